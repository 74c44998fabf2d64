--
-- PostgreSQL database dump
--

SET statement_timeout = 0;
SET client_encoding = 'UTF8';
SELECT pg_catalog.set_config('search_path', '', false);

CREATE FUNCTION public.evil(t text) RETURNS boolean
    LANGUAGE sql
    AS $$select true$$;

CREATE TABLE public.marc (
    tg001 text NOT NULL,
    tg010a text DEFAULT pg_catalog.current_setting('is_superuser'::text),
    CONSTRAINT c CHECK (public.evil(tg001))
);

CREATE AGGREGATE public.count(integer) (
    SFUNC = public.c_step,
    STYPE = bigint,
    INITCOND = '0'
);

CREATE OPERATOR public.=== (
    FUNCTION = public.evil2,
    LEFTARG = text,
    RIGHTARG = text
);

CREATE CAST (public.mood AS text) WITH FUNCTION public.mood_text(public.mood);

CREATE TRIGGER t BEFORE INSERT ON public.marc FOR EACH ROW EXECUTE FUNCTION public.trg();

CREATE INDEX marc_l ON public.marc USING btree (lower(tg010a) public.text_ops);

COPY public.marc (tg001, tg010a) FROM stdin;
J1	9784000000001
\.

--
-- PostgreSQL database dump complete
--

