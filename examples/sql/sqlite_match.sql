-- Which stored host is the line :line? The stored lines that share a piece
-- of evidence with it are found through host_evidence, and
-- machineid_match() judges them in one call, each weighed against chance in
-- a store of this size. One row: the outcome, 'known' (one stored host
-- is the same host: its rows, the newest first), 'ambiguous' (several
-- stored hosts are), 'clone-of' or 're-image-of' (none
-- is, but the best-ranked candidate kept the identity and every adapter
-- changed, or kept adapters), or 'new'; the deciding hosts' ids, in rank
-- order; how many stored lines were judged; for a 'new' line whose best
-- candidate chance explains, what it possibly is and its id; and the chance
-- of the first candidate. The store's size is host_count's and its
-- identity and adapter pieces host_piece_kinds', which the schema's
-- triggers keep.
-- In the shell (-header, or .headers on, names the columns):
--   .parameter set :line '6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'
--   .read sqlite_match.sql
-- Without :line the query fails ("machineid_evidence: the line has 0
-- characters"), as it does for an empty line: nothing is matched.
-- The ids are the hosts table's, given in the order the rows were loaded:
-- the inspector numbers the rows of the file, comments and blank rows
-- included, so the two differ where a file has those.
-- For app lines of one app ID, give it to machineid_evidence() and
-- machineid_match() as their last argument.
SELECT m ->> '$.outcome' AS outcome,
       (SELECT group_concat(value, ',') FROM json_each(m, '$.hosts')) AS hosts,
       m ->> '$.judged' AS judged, m ->> '$.possibly' AS possibly, m ->> '$.possible_host' AS possible_host,
       m ->> '$.chance' AS chance
FROM (
  SELECT machineid_match(h.id, h.line, :line, (SELECT n FROM host_count),
                         (SELECT n FROM host_piece_kinds WHERE kind = 'identity'), (SELECT n FROM host_piece_kinds WHERE kind = 'adapter')) AS m
  FROM hosts AS h
  WHERE h.id IN (SELECT host FROM host_evidence
                 WHERE piece IN (SELECT value FROM json_each(machineid_evidence(coalesce(:line, '')))))
);
