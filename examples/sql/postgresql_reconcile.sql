-- The hosts the store holds: machineid_reconcile() matches each stored line
-- against all the others in one pass, as the match weighs chance, and
-- gives each row that is part of something: the first id of its host (rows
-- that are one host stored at several times), the first id of the same
-- text for an exact duplicate, the first id of its clone family (hosts
-- that kept one identity, every adapter changed) and of its re-image
-- family (hosts that kept adapters, the identity changed), and the largest
-- chance among the joins that made each. A row not listed is a host of its
-- own. In psql: \i postgresql_reconcile.sql
-- For app lines of one app ID, give it to machineid_reconcile() as its
-- last argument.
-- host_chance is NULL, not 0, where no join made the host (a host of one
-- row); clone_chance and reimage_chance, those of the joins that made
-- its families, NULL where it is in none.
SELECT r.id, h.label, r.host, r.duplicate_of, r.clone_family, r.reimage_family, nullif(r.host_chance, 0) AS host_chance,
       nullif(r.clone_chance, 0) AS clone_chance, nullif(r.reimage_chance, 0) AS reimage_chance
FROM jsonb_to_recordset((SELECT machineid_reconcile(id, line ORDER BY id) FROM hosts))
       AS r(id bigint, host bigint, duplicate_of bigint, clone_family bigint, reimage_family bigint, host_chance double precision,
            clone_chance double precision, reimage_chance double precision)
JOIN hosts AS h USING (id)
ORDER BY r.id;
