-- The hosts the store holds: machineid_reconcile() matches each stored line
-- against all the others in one pass, as the match weighs chance, and
-- gives each row that is part of something: the first id of its host (rows
-- that are one host stored at several times), the first id of the same
-- text for an exact duplicate, the first id of its clone family (hosts
-- that kept one identity, every adapter changed) and of its re-image
-- family (hosts that kept adapters, the identity changed), and the largest
-- chance among the joins that made each. A row not listed is a host of its
-- own. In the shell: .read sqlite_reconcile.sql
-- For app lines of one app ID, give it to machineid_reconcile() as its
-- last argument.
SELECT r.value ->> '$.id' AS id, h.label, r.value ->> '$.host' AS host, r.value ->> '$.duplicate_of' AS duplicate_of,
       r.value ->> '$.clone_family' AS clone_family, r.value ->> '$.reimage_family' AS reimage_family,
       -- NULL, not 0, where no join made the host (a host of one row) or the family.
       nullif(r.value ->> '$.host_chance', 0) AS host_chance,
       nullif(r.value ->> '$.clone_chance', 0) AS clone_chance, nullif(r.value ->> '$.reimage_chance', 0) AS reimage_chance
FROM json_each((SELECT machineid_reconcile(id, line) FROM (SELECT id, line FROM hosts ORDER BY id))) AS r
JOIN hosts AS h ON h.id = r.value ->> '$.id'
ORDER BY r.key;
