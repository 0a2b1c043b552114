-- From 1.5 to 1.6: the rows of a store file as every reader takes them.
-- ALTER EXTENSION machineid UPDATE runs it on a database of 1.5 (or older,
-- after the scripts before it), and CREATE EXTENSION machineid after them.
-- No index changes: nothing to REINDEX.
\echo Use "ALTER EXTENSION machineid UPDATE" to load this file. \quit

-- machineid_row_line(store_row, row_number) and machineid_row_label(store_row,
-- row_number): a
-- row of a store file (without its line feed; a CR LF row end is taken) as
-- getmachineid-inspect reads it: a line, then an optional label after
-- spaces or tabs; NULL for a blank row, a comment or no label. A malformed
-- row or line is an error that names the row's number.
CREATE FUNCTION machineid_row_line(store_row text, row_number bigint) RETURNS text
  AS 'MODULE_PATHNAME', 'machineid_pg_row_line' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION machineid_row_label(store_row text, row_number bigint) RETURNS text
  AS 'MODULE_PATHNAME', 'machineid_pg_row_label' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION machineid_row_line(text, bigint) IS 'The line of a row of a store file, NULL for a blank row or a comment';
COMMENT ON FUNCTION machineid_row_label(text, bigint) IS 'The label of a row of a store file, NULL for none';

-- machineid_stored_lines names what it cannot count: a NULL or a dropped
-- table is an error, not a query built from nothing.
CREATE OR REPLACE FUNCTION machineid_stored_lines(store regclass) RETURNS bigint LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
  estimate real;
  counted bigint;
BEGIN
  IF store IS NULL THEN
    RAISE EXCEPTION 'machineid_stored_lines: no table given';
  END IF;
  SELECT reltuples INTO estimate FROM pg_catalog.pg_class WHERE oid = store;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'machineid_stored_lines: no table of oid %', store::oid;
  END IF;
  IF estimate >= 0 THEN
    RETURN estimate::bigint;
  END IF;
  EXECUTE format('SELECT count(*) FROM %s', store) INTO counted;
  RETURN counted;
END
$$;
