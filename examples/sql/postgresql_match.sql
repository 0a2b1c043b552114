-- Which stored host is the line :'line' (psql: \set line '6eWH-...')? The
-- stored lines that share a piece of evidence with it are found through the
-- GIN index and judged once each, the stored line first (machineid_judge:
-- the verdict, its case, the rank among candidates, the pieces shared). One
-- row: the outcome, 'known' (exactly one is the same host), 'ambiguous'
-- (several are), 'clone-of' or 're-image-of' (none is, but the best-ranked
-- candidate kept the identity and every adapter changed, or kept adapters),
-- or 'new'; the deciding hosts' ids, in rank order; and how many stored
-- lines were judged.
WITH judged AS (
  SELECT h.id, j.*
  FROM hosts AS h CROSS JOIN LATERAL machineid_judge(h.line, :'line') AS j
  WHERE machineid_evidence(h.line) && machineid_evidence(:'line')
), placed AS (
  SELECT id, "case", rank, row_number() OVER (ORDER BY rank, pieces_shared DESC, identity_shared DESC, id) AS place
  FROM judged
)
SELECT CASE
         WHEN (SELECT count(*) FROM placed WHERE rank = 0) = 1 THEN 'known'
         WHEN (SELECT count(*) FROM placed WHERE rank = 0) > 1 THEN 'ambiguous'
         WHEN (SELECT rank FROM placed WHERE place = 1) = 1 THEN
           CASE (SELECT "case" FROM placed WHERE place = 1)
             WHEN 'identity-kept-adapters-changed' THEN 'clone-of' ELSE 're-image-of' END
         ELSE 'new'
       END AS outcome,
       (SELECT string_agg(id::text, ',' ORDER BY place) FROM placed WHERE rank = 0 OR (place = 1 AND rank = 1)) AS hosts,
       (SELECT count(*) FROM placed) AS judged;
