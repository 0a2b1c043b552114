-- Stored lines in SQLite, with the index of their evidence beside them.
-- Load the extension first (.load mod_machineid in the shell, or
-- load_extension() in a program). For app lines of one app ID, give it to
-- each machineid_evidence() below: machineid_evidence(NEW.line, 'APP-ID').

CREATE TABLE hosts (
  id    INTEGER PRIMARY KEY,  -- in the order stored: the last tie-break of a match
  label TEXT,
  line  TEXT NOT NULL
);

-- One row per piece of evidence of each stored line ('identity:6eWH',
-- 'adapter:W2iu'): two lines can only be one host, or a clone or re-image
-- of one another, when they share a piece.
CREATE TABLE host_evidence (
  piece TEXT NOT NULL,
  host  INTEGER NOT NULL REFERENCES hosts (id) ON DELETE CASCADE,
  PRIMARY KEY (piece, host)
) WITHOUT ROWID;

-- How many lines are stored, kept by the triggers: the match weighs chance
-- in a store of this size, and count(*) would read every row.
CREATE TABLE host_count (n INTEGER NOT NULL);
INSERT INTO host_count (n) VALUES (0);

CREATE TRIGGER hosts_evidence_insert AFTER INSERT ON hosts BEGIN
  INSERT INTO host_evidence (piece, host) SELECT value, NEW.id FROM json_each(machineid_evidence(NEW.line));
  UPDATE host_count SET n = n + 1;
END;
CREATE TRIGGER hosts_evidence_update AFTER UPDATE OF line ON hosts BEGIN
  DELETE FROM host_evidence WHERE host = OLD.id;
  INSERT INTO host_evidence (piece, host) SELECT value, NEW.id FROM json_each(machineid_evidence(NEW.line));
END;
CREATE TRIGGER hosts_evidence_delete AFTER DELETE ON hosts BEGIN
  DELETE FROM host_evidence WHERE host = OLD.id;
  UPDATE host_count SET n = n - 1;
END;
