--
-- PostgreSQL database dump
--

\restrict kudpOJfcoJFGTIOme8V9vcg3M7BWzITXYkn5Yo4E3LY6pK6G9TplSlPqIkXeldw

-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

--
-- Name: pg_trgm; Type: EXTENSION; Schema: -; Owner: -
--

CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA public;


--
-- Name: EXTENSION pg_trgm; Type: COMMENT; Schema: -; Owner: -
--

COMMENT ON EXTENSION pg_trgm IS 'text similarity measurement and index searching based on trigrams';


--
-- Name: marc_short_grams(text); Type: FUNCTION; Schema: public; Owner: -
--

CREATE FUNCTION public.marc_short_grams(t text) RETURNS text[]
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN (string_to_array(t, NULL::text) || ARRAY(SELECT substr(marc_short_grams.t, i.i, 2) AS substr FROM generate_series(1, (length(marc_short_grams.t) - 1)) i(i)));


SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: marc; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.marc (
    tg001 text NOT NULL,
    tg010a text,
    tg251a text,
    tg251b text,
    tg251f text,
    tg270b text,
    tg270d text,
    tg271b text,
    tg275a text,
    tg275b text,
    tg281a text,
    tg281s text,
    tg281t text,
    tg350a text,
    tg360c text,
    tg377a text,
    tg377b text,
    tg551a text,
    tg551b text,
    tg561a text,
    tg581a text,
    tg581s text,
    tg581t text,
    tg650a text,
    tg650b text,
    tg677a text,
    tg751a text,
    tg751b text,
    tg770a text,
    tg771a text,
    isbnkuni text,
    isbnseek text,
    isbncd text
)
WITH (parallel_workers='0');


--
-- Name: marc_import_log; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.marc_import_log (
    lib_id text NOT NULL,
    row_id integer NOT NULL,
    import_start_date timestamp without time zone,
    import_end_date timestamp without time zone,
    import_user_name text,
    import_filename text,
    import_naibu_filename text,
    import_result_flg integer,
    import_imp_count integer,
    import_upd_count integer,
    import_text text
);


--
-- Name: marc_last_update; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.marc_last_update (
    last_marcfile_name_date date
);


--
-- Name: seqd; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.seqd (
    id integer NOT NULL,
    n text DEFAULT 'x'::text,
    t timestamp without time zone DEFAULT now()
);


--
-- Name: seqd_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.seqd_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: seqd_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.seqd_id_seq OWNED BY public.seqd.id;


--
-- Name: seqd id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.seqd ALTER COLUMN id SET DEFAULT nextval('public.seqd_id_seq'::regclass);


--
-- Data for Name: marc; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.marc (tg001, tg010a, tg251a, tg251b, tg251f, tg270b, tg270d, tg271b, tg275a, tg275b, tg281a, tg281s, tg281t, tg350a, tg360c, tg377a, tg377b, tg551a, tg551b, tg561a, tg581a, tg581s, tg581t, tg650a, tg650b, tg677a, tg751a, tg751b, tg770a, tg771a, isbnkuni, isbnseek, isbncd) FROM stdin;
J1	9784000000001	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N
\.


--
-- Data for Name: marc_import_log; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.marc_import_log (lib_id, row_id, import_start_date, import_end_date, import_user_name, import_filename, import_naibu_filename, import_result_flg, import_imp_count, import_upd_count, import_text) FROM stdin;
\.


--
-- Data for Name: marc_last_update; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.marc_last_update (last_marcfile_name_date) FROM stdin;
\N
\.


--
-- Data for Name: seqd; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.seqd (id, n, t) FROM stdin;
1	a	2026-12-19 19:06:14.291944
\.


--
-- Name: seqd_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.seqd_id_seq', 1, true);


--
-- Name: marc_import_log marc_import_log_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.marc_import_log
    ADD CONSTRAINT marc_import_log_pkey PRIMARY KEY (lib_id, row_id);


--
-- Name: marc marc_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.marc
    ADD CONSTRAINT marc_pkey PRIMARY KEY (tg001);


--
-- Name: seqd seqd_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.seqd
    ADD CONSTRAINT seqd_pkey PRIMARY KEY (id);


--
-- Name: marc_tg010a; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg010a ON public.marc USING btree (tg010a);


--
-- Name: marc_tg251a; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg251a ON public.marc USING btree (tg251a);


--
-- Name: marc_tg251a_grams; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg251a_grams ON public.marc USING gin (public.marc_short_grams(tg251a));


--
-- Name: marc_tg251a_trgm; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg251a_trgm ON public.marc USING gin (tg251a public.gin_trgm_ops);


--
-- Name: marc_tg251b; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg251b ON public.marc USING btree (tg251b);


--
-- Name: marc_tg251b_grams; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg251b_grams ON public.marc USING gin (public.marc_short_grams(tg251b));


--
-- Name: marc_tg251b_trgm; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg251b_trgm ON public.marc USING gin (tg251b public.gin_trgm_ops);


--
-- Name: marc_tg551a; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg551a ON public.marc USING btree (tg551a);


--
-- Name: marc_tg551a_grams; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg551a_grams ON public.marc USING gin (public.marc_short_grams(tg551a));


--
-- Name: marc_tg551a_trgm; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg551a_trgm ON public.marc USING gin (tg551a public.gin_trgm_ops);


--
-- Name: marc_tg561a; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg561a ON public.marc USING btree (tg561a);


--
-- Name: marc_tg561a_grams; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg561a_grams ON public.marc USING gin (public.marc_short_grams(tg561a));


--
-- Name: marc_tg561a_trgm; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX marc_tg561a_trgm ON public.marc USING gin (tg561a public.gin_trgm_ops);


--
-- PostgreSQL database dump complete
--

\unrestrict kudpOJfcoJFGTIOme8V9vcg3M7BWzITXYkn5Yo4E3LY6pK6G9TplSlPqIkXeldw

