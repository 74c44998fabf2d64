-- Stand-ins for the record, copy, loan and master tables that other parts of the system
-- create; only the columns the background update, the NDC repair and the sync count use.
create table if not exists book (
    book_id integer not null primary key,
    title1 text, title1_yomi text, title_kanji text, sub_title text, sub_title_yomi text,
    serise text, serise_yomi text, serise2 text, serise2_yomi text, serise3 text, serise3_yomi text,
    chuki text, naiyou text, naiyou_yomi text, publica text, publica_yomi text,
    hanbaisya text, hanbaisya_yomi text, introduction text, writer_kanji text,
    keyword text, keyword_yomi text, class_mark varchar(50), marc_ndc varchar(50),
    sk_title text, sk_keyword text, sk_auth text, sk_kenmei text, sk_publica text, sk_studylist text,
    sk_naiyou text, sk_introduction text, sk_aboutwriter text
);
create table if not exists book_local (
    lib_id varchar(10) not null, accn varchar(20) not null, book_id integer,
    valid_flg smallint default 1, sync_flg smallint default 0,
    hon_possess_id varchar(20), recept_id varchar(20), estimate_id varchar(20),
    class_mark varchar(50), auth_mark varchar(50), vol_mark varchar(50),
    askmarc_str varchar(160), label_str varchar(160), rece_date date,
    primary key (lib_id, accn)
);
create index if not exists book_local_book_id on book_local (book_id);
create table if not exists book_marc (
    book_id integer not null primary key, marc_kind varchar(5), marc text,
    instime timestamp with time zone default now()
);
create table if not exists rental (
    lib_id varchar(10) not null, id integer not null, accn varchar(20),
    valid_flg smallint default 1, sync_flg smallint default 0,
    primary key (lib_id, id)
);
create table if not exists m_possess (
    lib_id varchar(20) not null, id varchar(20) not null, valid_flg smallint default 1, sync_flg integer default 0,
    primary key (lib_id, id)
);
create table if not exists m_estimate (
    lib_id varchar(20) not null, id varchar(20) not null, valid_flg smallint default 1,
    primary key (lib_id, id)
);
