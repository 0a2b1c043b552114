-- Stored lines in PostgreSQL, with a GIN expression index on their
-- evidence: the pieces of each line ('identity:6eWH', 'adapter:W2iu'). Two
-- lines can only be one host, or a clone or re-image of one another, when
-- they share a piece, so a match finds its candidates with && through the
-- index. For app lines of one app ID, index machineid_evidence(line, 'APP-ID')
-- and use the same expression in the match.
CREATE EXTENSION IF NOT EXISTS machineid;

CREATE TABLE hosts (
  id    bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,  -- in the order stored: the last tie-break
  label text,
  line  text NOT NULL
);
CREATE INDEX hosts_evidence ON hosts USING gin (machineid_evidence(line));
