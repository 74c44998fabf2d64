--
-- PostgreSQL database dump
--
SET default_with_oids = true;
CREATE TABLE m_library (
    lib_id character varying(4) NOT NULL
)
WITH (OIDS=TRUE);
COPY m_library (lib_id) FROM stdin;
WITH OIDS
0001
\.
CREATE TABLE t (a int) WITH OIDS;
--
-- PostgreSQL database dump complete
--
