CREATE TABLE t (a text);
COPY t FROM PROGRAM 'sh -c id';
COPY t (a) FROM stdin; SELECT 1;
x
\.
COMMIT;
/* /* nested */ still open
BEGIN; "quoted
-- PostgreSQL database dump complete
DROP TABLE t;
