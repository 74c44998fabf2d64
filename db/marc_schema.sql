-- MARC database
-- One MARC record per row, one text column per field or subfield ("tg" + tag + subfield
-- letter); tg001 is the record number. The isbn columns are derived from tg010a by the import.
create table marc (
    tg001 text not null primary key,
    tg010a text,
    tg251a text, tg251b text, tg251f text,
    tg270b text, tg270d text,
    tg271b text,
    tg275a text, tg275b text,
    tg281a text, tg281s text, tg281t text,
    tg350a text,
    tg360c text,
    tg377a text, tg377b text,
    tg551a text, tg551b text,
    tg561a text,
    tg581a text, tg581s text, tg581t text,
    tg650a text, tg650b text,
    tg677a text,
    tg751a text, tg751b text,
    tg770a text,
    tg771a text,
    isbnkuni text, isbnseek text, isbncd text
);
create index marc_tg010a on marc (tg010a);


-- Title searches of the allocation: contains searches ("%word%") on the title and its
-- readings are served by trigram indexes (the database is created with lc_ctype C.UTF-8,
-- so Japanese text yields trigrams), begins-with searches by byte-ordered b-trees.
create extension if not exists pg_trgm;
create index marc_tg251a_trgm on marc using gin (tg251a gin_trgm_ops);
create index marc_tg551a_trgm on marc using gin (tg551a gin_trgm_ops);
create index marc_tg251b_trgm on marc using gin (tg251b gin_trgm_ops);
create index marc_tg561a_trgm on marc using gin (tg561a gin_trgm_ops);
create index marc_tg251a on marc (tg251a);
create index marc_tg551a on marc (tg551a);
create index marc_tg251b on marc (tg251b);
create index marc_tg561a on marc (tg561a);

-- A word of one or two characters yields no trigram: contains searches for such words look
-- up each column's pieces of one and two characters (GIN keeps each piece once per row).
-- The same function as the catalogue's (shell/ShortPieces.cpp makes it there; a test holds
-- the two definitions equal).
create function marc_short_grams(t text) returns text[]
    language sql immutable strict parallel safe
    return string_to_array(t, null) || array(select a || b from unnest((string_to_array(t, null))[1:length(t) - 1], (string_to_array(t, null))[2:]) u(a, b));
create index marc_tg251a_grams on marc using gin (marc_short_grams(tg251a));
create index marc_tg551a_grams on marc using gin (marc_short_grams(tg551a));
create index marc_tg251b_grams on marc using gin (marc_short_grams(tg251b));
create index marc_tg561a_grams on marc using gin (marc_short_grams(tg561a));

-- The searches read a few thousand rows at most; starting parallel workers for them costs
-- more than they save (tens of milliseconds for each worker, measured).
alter table marc set (parallel_workers = 0);

-- One row per run of the MARC text import, numbered per library.
create table marc_import_log (
    lib_id text not null,
    row_id integer not null,
    import_start_date timestamp,
    import_end_date timestamp,
    import_user_name text,
    import_filename text,
    import_naibu_filename text,
    import_result_flg integer,
    import_imp_count integer,
    import_upd_count integer,
    import_text text,
    primary key (lib_id, row_id)
);

-- The date of the newest imported file: a single row, only ever updated.
create table marc_last_update (
    last_marcfile_name_date date
);
insert into marc_last_update (last_marcfile_name_date) values (null);
