--
-- PostgreSQL database dump
--

\restrict VrEIO3DOBV3j3NX9Von7f4KD6NjCgjTBW0vcyG1bUN1n2vV3JM2tHmiqypEfWXf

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

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: shelf; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.shelf (
    id integer NOT NULL,
    title text NOT NULL,
    note text
);


--
-- Data for Name: shelf; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.shelf (id, title, note) FROM stdin;
1	こころ	a\tb
2	O'Brien	\N
3	$$x$$	line\ntwo
\.


--
-- Name: shelf shelf_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.shelf
    ADD CONSTRAINT shelf_pkey PRIMARY KEY (id);


--
-- PostgreSQL database dump complete
--

\unrestrict VrEIO3DOBV3j3NX9Von7f4KD6NjCgjTBW0vcyG1bUN1n2vV3JM2tHmiqypEfWXf

