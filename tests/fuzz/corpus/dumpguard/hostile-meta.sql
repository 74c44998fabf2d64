--
-- PostgreSQL database dump
--

CREATE TABLE t (a text);
\! touch /tmp/x
SELECT 'a\' ; \gexec
\set q 'x'
SELECT :q, $$ unterminated
