-- Base schema of the main database, at the current version.
-- Ids and accession numbers compare as text in byte order: the database is created with the C collation.

create table message_mst (
    msg_syu varchar(1) not null,
    msg_cd varchar(5) not null,
    msg_text text,
    primary key (msg_syu, msg_cd)
);

create table operation_log (
    syori_date timestamp,
    lib_id varchar(20),
    authoperate_id integer,
    ip varchar(255),
    kino varchar(255),
    naiyo text
);
create index operation_log_date on operation_log (syori_date);

create table syserr_log (
    syori_date timestamp,
    lib_id varchar(20),
    authoperate_id integer,
    ip varchar(255),
    kino varchar(255),
    naiyo text
);
create index syserr_log_date on syserr_log (syori_date);

create table master_mng (
    mastername varchar(40) not null primary key,
    code_len integer
);

create table m_nengou (
    start_date date not null,
    nengou varchar(10) not null,
    alpha varchar(2)
);

create table m_library (
    id varchar(20) not null primary key,
    license_key varchar(12),
    passwd varchar(20),
    libname varchar(40),
    libnamey varchar(40),
    barname varchar(40),
    area_cd integer,
    area_seg_cd integer,
    keepmonth smallint,
    accnsize smallint,
    book_barcode smallint,
    l_digit_kind smallint,
    l_digit_hifun smallint,
    useridsize smallint,
    user_barcode smallint,
    user_digit_kind smallint,
    user_digit_hifun smallint,
    free_reserve smallint,
    auto_keep smallint,
    accn_plus varchar(15),
    backcolor_id integer,
    mojicolor_id integer,
    kind smallint,
    rate integer,
    tax integer,
    tax2 smallint,
    cal_flg smallint,
    auth_ime smallint,
    auth_len smallint,
    auth_d smallint,
    auth_roma smallint,
    k_class smallint,
    sorvi_ehon_class smallint,
    ndc_select smallint,
    marc_select smallint,
    marc_id varchar(40),
    marc_pass varchar(40),
    bklabel_type smallint,
    l_barprint_type smallint,
    l_barprint_lno smallint,
    def_cardimg varchar(255),
    rese_comment_up varchar(200),
    rese_comment_down varchar(200),
    loose_comment_up varchar(100),
    loose_comment_down varchar(100),
    fumei_check_flg smallint,
    delstr varchar(200),
    zip varchar(10),
    addr1 varchar(200),
    tel varchar(20),
    email varchar(100),
    url varchar(200),
    sync_flg integer default 0,
    instime timestamp default now(),
    updtime timestamp default now()
);

create table m_library_yobi (
    id varchar(20) not null primary key,
    smallint_1 smallint,
    smallint_2 smallint,
    smallint_3 smallint,
    smallint_4 smallint,
    smallint_5 smallint,
    smallint_6 smallint,
    smallint_7 smallint,
    smallint_8 smallint,
    smallint_9 smallint,
    smallint_10 smallint,
    smallint_11 smallint,
    smallint_12 smallint,
    smallint_13 smallint,
    smallint_14 smallint,
    smallint_15 smallint,
    smallint_16 smallint,
    smallint_17 smallint,
    smallint_18 smallint,
    smallint_19 smallint,
    smallint_20 smallint,
    integer_1 integer,
    integer_2 integer,
    integer_3 integer,
    integer_4 integer,
    integer_5 integer,
    integer_6 integer,
    integer_7 integer,
    integer_8 integer,
    integer_9 integer,
    integer_10 integer,
    varchar_1 varchar(255),
    varchar_2 varchar(255),
    varchar_3 varchar(255),
    varchar_4 varchar(255),
    varchar_5 varchar(255),
    varchar_6 varchar(255),
    varchar_7 varchar(255),
    varchar_8 varchar(255),
    varchar_9 varchar(255),
    varchar_10 varchar(255),
    text_1 text,
    text_2 text,
    text_3 text,
    text_4 text,
    text_5 text,
    text_6 text,
    text_7 text,
    text_8 text,
    text_9 text,
    text_10 text,
    date_1 timestamp,
    date_2 timestamp,
    date_3 timestamp,
    date_4 timestamp,
    date_5 timestamp,
    date_6 timestamp,
    date_7 timestamp,
    date_8 timestamp,
    date_9 timestamp,
    date_10 timestamp,
    sync_flg integer default 0,
    instime timestamp default now(),
    updtime timestamp default now()
);

create table m_network (
    lib_id varchar(20) not null primary key,
    marc_uri text,
    sync3_uri text,
    kyoiku_system_uri text,
    versionup_sv_version_uri text,
    versionup_sv_download_uri text,
    proxy_addr text,
    proxy_port text,
    proxy_user text,
    proxy_password text,
    proxy_basic integer default 0,
    protocol text default '1.1',
    sync3_flag integer default 1,
    updtime timestamp default now()
);

create table m_authoperate (
    id smallint not null primary key,
    lib_id varchar(20),
    login_id varchar(16),
    passwd varchar(255),
    auth_name varchar(20),
    kind smallint default 1,
    msg_rese_return varchar(30),
    search_user_list varchar(200),
    valid_search_user smallint default 0,
    valid_return smallint default 0,
    valid_lost smallint default 0,
    cancel_rental smallint default 0,
    popup_time smallint default 0,
    msgtype_rese_wait smallint default 0,
    msgtype_ret_rese smallint default 0,
    loose_rental smallint default 0,
    msgtype_loose smallint default 0,
    msgtype_kintai smallint default 0,
    msgtype_me_ren smallint default 0,
    msgtype_other_ren smallint default 0,
    msgtype_ren_rese smallint default 0,
    msgtype_unknown smallint default 0,
    msgtype_lost smallint default 0,
    msgtype_loss smallint default 0,
    priv_chk smallint default 0,
    search_openflg smallint default 0,
    rental_inf_dsp smallint default 0,
    renret_dsp_no smallint default 0,
    popup_time_rental smallint,
    reserve_can_flg smallint,
    disp_ret smallint,
    disp_info smallint,
    image_flg smallint,
    rental_rece smallint,
    soundcheck smallint,
    c_mode smallint,
    fdexp smallint,
    rese_cancel smallint,
    resemes smallint,
    skuser smallint,
    prren_chk smallint,
    cancel_flg smallint,
    end_dbbackup smallint,
    ret_rese smallint,
    infosele smallint,
    can_update smallint,
    search_form smallint,
    search_full smallint,
    search_fout smallint,
    search_trans smallint,
    search_validdate smallint,
    sync_flg smallint default 0,
    ret_rese_file varchar(30),
    instime timestamp default now(),
    updtime timestamp default now()
);

create table m_authoperate_yobi (
    id smallint not null primary key,
    smallint_1 smallint,
    smallint_2 smallint,
    smallint_3 smallint,
    smallint_4 smallint,
    smallint_5 smallint,
    smallint_6 smallint,
    smallint_7 smallint,
    smallint_8 smallint,
    smallint_9 smallint,
    smallint_10 smallint,
    smallint_11 smallint,
    smallint_12 smallint,
    smallint_13 smallint,
    smallint_14 smallint,
    smallint_15 smallint,
    smallint_16 smallint,
    smallint_17 smallint,
    smallint_18 smallint,
    smallint_19 smallint,
    smallint_20 smallint,
    integer_1 integer,
    integer_2 integer,
    integer_3 integer,
    integer_4 integer,
    integer_5 integer,
    integer_6 integer,
    integer_7 integer,
    integer_8 integer,
    integer_9 integer,
    integer_10 integer,
    varchar_1 varchar(200),
    varchar_2 varchar(200),
    varchar_3 varchar(200),
    varchar_4 varchar(200),
    varchar_5 varchar(200),
    varchar_6 varchar(200),
    varchar_7 varchar(200),
    varchar_8 varchar(200),
    varchar_9 varchar(200),
    varchar_10 varchar(200),
    text_1 text,
    text_2 text,
    text_3 text,
    text_4 text,
    text_5 text,
    text_6 text,
    text_7 text,
    text_8 text,
    text_9 text,
    text_10 text,
    date_1 timestamp,
    date_2 timestamp,
    date_3 timestamp,
    date_4 timestamp,
    date_5 timestamp,
    date_6 timestamp,
    date_7 timestamp,
    date_8 timestamp,
    date_9 timestamp,
    date_10 timestamp,
    sync_flg integer default 0,
    instime timestamp default now(),
    updtime timestamp default now()
);

create table m_menudiv (
    id smallint not null primary key,
    menu_name varchar(40)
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

-- ==== Code masters read by the master lists (grades, classes, suppliers, donors, withdrawal reasons) ====
create table m_grade (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    age_name varchar(250),
    grade_name varchar(250),
    imp_id smallint,
    note text,
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

create table m_class (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    class_name varchar(250),
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

create table m_recept (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    dsct_per float8,
    dsct_calc smallint,
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

create table m_present (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

create table m_loss (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);
-- ==== end of the code masters ====

-- ==== start-up, backups and database naming ====
-- Version-up steps of every program of the system.
create table verup_log (
    syori_date timestamp default now(),
    ip varchar(100),
    kino_id varchar(1),
    kino varchar(100),
    naiyo text
);
create index verup_log_ip_date on verup_log (ip, syori_date);

-- Schools of a centre server (read in its administration database).
create table m_school (
    id varchar(20) not null primary key,
    pwd varchar(50),
    nebiki_ritu double precision default 0,
    hasu smallint default 0
);
-- ==== end of start-up, backups and database naming ====

-- ==== menu buttons, search-text rules, call-number and label patterns, print margins, book child rows ====
-- Menu buttons; the schema upgrade adds those of newer versions.
create table m_menu (
    menudiv_id smallint not null,
    id smallint not null,
    btn_name varchar(40),
    primary key (menudiv_id, id)
);

-- Replacement rules of search texts, applied in id order.
create table m_kind_expression (
    lib_id varchar(20) not null,
    id integer not null,
    d_name varchar(250),
    r_name varchar(250),
    use_flg smallint default 1,
    primary key (lib_id, id)
);

-- Call-number patterns; defautflag 1 = the pattern in force.
create table m_askmarc (
    lib_id varchar(20) not null,
    id smallint not null,
    defautflag smallint default 0,
    factor1 smallint, factor2 smallint, factor3 smallint, factor4 smallint, factor5 smallint,
    stop1 smallint, stop2 smallint, stop3 smallint, stop4 smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

-- Spine-label patterns (print_ndc comes with the schema upgrade).
create table m_bk_label (
    lib_id varchar(20) not null,
    id smallint not null,
    defautflag smallint default 0,
    factorleft1 smallint, stop1 smallint, factorright1 smallint,
    factorleft2 smallint, stop2 smallint, factorright2 smallint,
    factorleft3 smallint, stop3 smallint, factorright3 smallint,
    step smallint,
    ndc_marc smallint,
    ndc_marc1 smallint,
    oldtype smallint,
    frameout smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

-- Print margins per layout.
create table m_lib_margin (
    lib_id varchar(20) not null,
    id integer not null,
    leftmargin integer,
    topmargin integer,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);
-- Child rows of a bibliographic record, numbered by seq from 1 in display order.
create table book_writer (
    book_id integer not null,
    seq smallint not null,
    writer_name text,
    writer_namey text,
    writer_name_key text,
    writer_namey_key text,
    writerdiv_id smallint,
    writerdiv_name text,
    valid_flg smallint default 1,
    instime timestamp with time zone default now(),
    updtime timestamp with time zone default now(),
    primary key (book_id, seq)
);

create table book_keyword (
    book_id integer not null,
    seq smallint not null,
    keyword text,
    keyword_yomi text,
    keyword_key text,
    keyword_yomi_key text,
    valid_flg smallint default 1,
    instime timestamp with time zone default now(),
    primary key (book_id, seq)
);

create table book_studylist (
    book_id integer not null,
    seq smallint not null,
    title text,
    title_yomi text,
    page text,
    primary key (book_id, seq)
);

create table book_aboutwriter (
    book_id integer not null,
    seq smallint not null,
    aboutwriter text,
    primary key (book_id, seq)
);
-- ==== end of menu buttons, rules, patterns and margins ====
