-- Which stored host is the line :line? The stored lines that share a piece
-- of evidence with it are found through host_evidence and judged by the
-- comparison, the stored line first. One row: the outcome, 'known'
-- (exactly one is the same host), 'ambiguous' (several are), 'clone-of' or
-- 're-image-of' (none is, but the best-ranked candidate kept the identity
-- and every adapter changed, or kept adapters), or 'new'; the deciding
-- hosts' ids, in rank order; and how many stored lines were judged.
-- In the shell:
--   .parameter set :line '6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'
--   .read sqlite_match.sql
-- For app lines of one app ID, give it to machineid_evidence() and
-- machineid_compare() as their last argument.
WITH judged AS (
  SELECT h.id, machineid_compare(h.line, :line) AS c
  FROM hosts AS h
  WHERE h.id IN (SELECT host FROM host_evidence
                 WHERE piece IN (SELECT value FROM json_each(machineid_evidence(:line))))
), ranked AS (
  SELECT id, c ->> '$.case' AS "case",
         CASE WHEN c ->> '$.verdict' = 'same-host' THEN 0
              WHEN c ->> '$.case' IN ('identity-kept-adapters-changed', 'identity-changed-adapters-kept',
                                      'no-identity-adapters-kept') THEN 1
              ELSE 2 END AS rank,
         row_number() OVER (ORDER BY CASE WHEN c ->> '$.verdict' = 'same-host' THEN 0
                                          WHEN c ->> '$.case' IN ('identity-kept-adapters-changed',
                                                                  'identity-changed-adapters-kept',
                                                                  'no-identity-adapters-kept') THEN 1
                                          ELSE 2 END,
                                     c ->> '$.pieces_shared' DESC, c ->> '$.identity_shared' DESC, id) AS place
  FROM judged
)
SELECT CASE
         WHEN (SELECT count(*) FROM ranked WHERE rank = 0) = 1 THEN 'known'
         WHEN (SELECT count(*) FROM ranked WHERE rank = 0) > 1 THEN 'ambiguous'
         WHEN (SELECT rank FROM ranked WHERE place = 1) = 1 THEN
           CASE (SELECT "case" FROM ranked WHERE place = 1)
             WHEN 'identity-kept-adapters-changed' THEN 'clone-of' ELSE 're-image-of' END
         ELSE 'new'
       END AS outcome,
       (SELECT group_concat(id, ',') FROM (SELECT id FROM ranked
                                           WHERE rank = 0 OR (place = 1 AND rank = 1) ORDER BY place)) AS hosts,
       (SELECT count(*) FROM ranked) AS judged;
