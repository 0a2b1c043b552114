-- Which stored host is the line :line? The stored lines that share a piece
-- of evidence with it are found through host_evidence and judged once each,
-- the stored line first (machineid_judge: the verdict, its case, the rank
-- among candidates, the pieces shared). One row: the outcome, 'known'
-- (exactly one is the same host), 'ambiguous' (several are), 'clone-of' or
-- 're-image-of' (none is, but the best-ranked candidate kept the identity
-- and every adapter changed, or kept adapters), or 'new'; the deciding
-- hosts' ids, in rank order; and how many stored lines were judged.
-- In the shell:
--   .parameter set :line '6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'
--   .read sqlite_match.sql
-- For app lines of one app ID, give it to machineid_evidence() and
-- machineid_judge() as their last argument.
WITH judged AS MATERIALIZED (
  SELECT h.id, machineid_judge(h.line, :line) AS j
  FROM hosts AS h
  WHERE h.id IN (SELECT host FROM host_evidence
                 WHERE piece IN (SELECT value FROM json_each(machineid_evidence(:line))))
), placed AS MATERIALIZED (
  SELECT id, j ->> '$.case' AS "case", j ->> '$.rank' AS rank,
         row_number() OVER (ORDER BY j ->> '$.rank', j ->> '$.pieces_shared' DESC, j ->> '$.identity_shared' DESC, id) AS place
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
       (SELECT group_concat(id, ',') FROM (SELECT id FROM placed WHERE rank = 0 OR (place = 1 AND rank = 1) ORDER BY place)) AS hosts,
       (SELECT count(*) FROM placed) AS judged;
