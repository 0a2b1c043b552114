-- Stored lines in SQLite, with the index of their evidence beside them.
-- In the shell, after loading the extension
-- (.load /usr/lib/x86_64-linux-gnu/sqlite3/mod_machineid, the path
-- libsqlite3-mod-machineid installs it to on amd64):
--   .read sqlite_schema.sql
-- It stops at its first error, before creating anything when the extension
-- is not loaded, and may be read again over a database that has it. A
-- program runs the statements after load_extension(); the dot-command is
-- the shell's. For app lines of one app ID, give it to each
-- machineid_evidence() below: machineid_evidence(NEW.line, 'APP-ID').
.bail on
SELECT 1 WHERE machineid_evidence('L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x') IS NULL;

CREATE TABLE IF NOT EXISTS hosts (
  id    INTEGER PRIMARY KEY,  -- in the order stored: the last tie-break of a match
  label TEXT,
  line  TEXT NOT NULL
);

-- One row per piece of evidence of each stored line ('identity:6eWH',
-- 'adapter:W2iu'): two lines can only be one host, or a clone or re-image
-- of one another, when they share a piece.
CREATE TABLE IF NOT EXISTS host_evidence (
  piece TEXT NOT NULL,
  host  INTEGER NOT NULL REFERENCES hosts (id) ON DELETE CASCADE,
  PRIMARY KEY (piece, host)
) WITHOUT ROWID;

-- How many lines are stored, kept by the triggers: the match weighs chance
-- in a store of this size, and count(*) would read every row.
CREATE TABLE IF NOT EXISTS host_count (n INTEGER NOT NULL);
INSERT INTO host_count (n) SELECT (SELECT count(*) FROM hosts) WHERE NOT EXISTS (SELECT 1 FROM host_count);

CREATE TRIGGER IF NOT EXISTS hosts_evidence_insert AFTER INSERT ON hosts BEGIN
  INSERT INTO host_evidence (piece, host) SELECT value, NEW.id FROM json_each(machineid_evidence(NEW.line));
  UPDATE host_count SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS hosts_evidence_update AFTER UPDATE OF line ON hosts BEGIN
  DELETE FROM host_evidence WHERE host = OLD.id;
  INSERT INTO host_evidence (piece, host) SELECT value, NEW.id FROM json_each(machineid_evidence(NEW.line));
END;
CREATE TRIGGER IF NOT EXISTS hosts_evidence_delete AFTER DELETE ON hosts BEGIN
  DELETE FROM host_evidence WHERE host = OLD.id;
  UPDATE host_count SET n = n - 1;
END;

-- How many identity pieces and adapter pieces the stored lines hold, kept by
-- the triggers: the match weighs each piece's expected holders from them.
CREATE TABLE IF NOT EXISTS host_piece_kinds (kind TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR IGNORE INTO host_piece_kinds (kind, n)
  SELECT kind, (SELECT count(*) FROM host_evidence WHERE piece LIKE kind || ':%') FROM (SELECT 'identity' AS kind UNION ALL SELECT 'adapter');

CREATE TRIGGER IF NOT EXISTS hosts_piece_kinds_insert AFTER INSERT ON hosts BEGIN
  UPDATE host_piece_kinds SET n = n + (SELECT count(*) FROM json_each(machineid_evidence(NEW.line)) WHERE value LIKE kind || ':%');
END;
CREATE TRIGGER IF NOT EXISTS hosts_piece_kinds_update AFTER UPDATE OF line ON hosts BEGIN
  UPDATE host_piece_kinds SET n = n + (SELECT count(*) FROM json_each(machineid_evidence(NEW.line)) WHERE value LIKE kind || ':%')
                                    - (SELECT count(*) FROM json_each(machineid_evidence(OLD.line)) WHERE value LIKE kind || ':%');
END;
CREATE TRIGGER IF NOT EXISTS hosts_piece_kinds_delete AFTER DELETE ON hosts BEGIN
  UPDATE host_piece_kinds SET n = n - (SELECT count(*) FROM json_each(machineid_evidence(OLD.line)) WHERE value LIKE kind || ':%');
END;
