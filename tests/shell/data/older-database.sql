-- A database as an earlier version left it: none of the tables or columns of the schema
-- upgrade, two of the work tables that get columns missing altogether, a few rows.
create table m_library (
    id varchar(20) not null primary key,
    libname varchar(40),
    kind smallint,
    marc_select smallint,
    delstr varchar(200)
);
create table m_authoperate (
    id smallint not null primary key,
    lib_id varchar(20),
    login_id varchar(16),
    passwd varchar(255),
    auth_name varchar(20),
    kind smallint default 1
);
create table m_opemenu (
    authoperate_id smallint not null,
    menudiv_id smallint not null,
    menu_id smallint not null,
    valid_flg smallint default 1,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (authoperate_id, menudiv_id, menu_id)
);
create table m_menu (
    menudiv_id smallint not null,
    id smallint not null,
    btn_name varchar(40),
    primary key (menudiv_id, id)
);
create table m_school (
    id varchar(20) not null primary key,
    pwd varchar(50),
    nebiki_ritu double precision default 0,
    hasu smallint default 0
);
create table m_lib_margin (
    lib_id varchar(20) not null,
    id integer not null,
    leftmargin integer,
    topmargin integer,
    sync_flg smallint default 0,
    primary key (lib_id, id)
);
create table m_bk_label (
    lib_id varchar(20) not null,
    id smallint not null,
    defautflag smallint,
    step smallint,
    primary key (lib_id, id)
);
create table verup_log (
    syori_date timestamp default now(),
    ip varchar(100),
    kino_id varchar(1),
    kino varchar(100),
    naiyo text
);
create table book_local (
    lib_id varchar(20) not null,
    accn varchar(20) not null,
    book_id integer,
    class_mark varchar(50),
    primary key (lib_id, accn)
);
create index book_local_idx1 on book_local (book_id);
create table tmp_book_local (
    client_key varchar(50) not null,
    lib_id varchar(20) not null,
    accn varchar(20) not null,
    primary key (client_key, lib_id, accn)
);
create table tmp_reading_user (
    client_key varchar(50) not null,
    user_id varchar(20) not null,
    user_name varchar(250),
    primary key (client_key, user_id)
);

insert into m_library (id, libname, kind, marc_select) values ('001', '第一小学校', 1, 1), ('002', '第二小学校', 1, 0);
insert into m_authoperate (id, lib_id, auth_name) values
    (1, '001', '管理者'), (2, '001', '司書'), (3, null, '巡回'), (4, '002', '管理者');
-- Operator 2 already holds rights of two of the newer buttons from an earlier attempt.
insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values
    (1, 4, -1, 1), (1, 4, 1, 1), (2, 4, 12, 1), (2, 4, 13, 1);
insert into m_menu (menudiv_id, id, btn_name) values (4, 1, '蔵書点検'), (4, 11, '蔵書除籍処理／貸出履歴');
insert into m_school (id, pwd, nebiki_ritu, hasu) values ('1', '', 0.15, 1), ('2', '', 0.2, 2);
insert into m_lib_margin (lib_id, id, leftmargin, topmargin, sync_flg) values ('001', 16, 7, 9, 1);
insert into m_bk_label (lib_id, id, defautflag, step) values ('001', 1, 1, 2);
insert into book_local (lib_id, accn, book_id, class_mark) values
    ('001', '00000001', 1, '913'), ('001', '00000002', 2, '480'), ('002', '00000001', 1, '913');
insert into tmp_book_local (client_key, lib_id, accn) values ('PC1', '001', '00000001');
