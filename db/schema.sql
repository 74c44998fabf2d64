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
    pwd varchar(255),  -- the hash of a centre school's password
    nebiki_ritu double precision default 0,
    hasu smallint default 0
);
-- ==== end of start-up, backups and database naming ====

-- ==== scrambling settings shared by every workstation ====
-- One row: the position-shift amounts (comma-separated, 1 to 255) and the two keys of the
-- keyed scramble. Values already stored cannot be read back once these change.
create table m_scramble (
    id smallint not null primary key default 1 check (id = 1),
    shift text not null,
    crypt_key text not null,
    userid_key text not null
);
insert into m_scramble (id, shift, crypt_key, userid_key)
values (1, '3,7,2,9,4,1,8,5,6,2,7,3,9,1,5,4', 'QzHkTwMe', 'Ryo');
-- ==== end of scrambling settings ====

-- ==== circulation: users, titles, copies, loans, reservations, loan limits ====
-- User groups; their loan limits are the rows of m_use_limit.
create table m_kind_user1 (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    kind_flg smallint,
    sum_flg smallint,
    update_flg smallint,
    commend_flg smallint,
    rental_date smallint,
    rental_cnt smallint,
    extend_date smallint,
    extend_cnt smallint,
    reserve_cnt smallint,
    check_warnig smallint,
    check_block smallint,
    return_date date,
    kaijo_date date,
    keisho varchar(20),
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

-- Storage places and the shelf places within them.
create table m_possess (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    search_flg smallint default 1,
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

create table m_putplace (
    lib_id varchar(10) not null,
    possess_id varchar(20) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    search_flg smallint default 1,
    image text,
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, possess_id, id)
);

create table m_user (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_user1_id varchar(20),
    grade_id varchar(20),
    class_id varchar(20),
    spclass_id varchar(20),
    attend_no smallint,
    sex smallint,
    user_name varchar(250),
    user_name_yomi varchar(250),
    user_name_key varchar(250),
    user_name_yomi_key varchar(250),
    up_date date,
    new_student_flg smallint default 0,
    zaigaku_flg smallint default 1,
    valid_flg smallint default 1,
    instime timestamp default now(),
    updtime timestamp default now(),
    sync_flg smallint default 0,
    kind_user2_id varchar(20),
    kind_user3_id varchar(20),
    student_no varchar(20),
    grade varchar(20),
    class_str varchar(20),
    birth_date date,
    loose_cnt integer,
    loose_date date,
    rental_cnt integer,
    last_use_date date,
    reg_state smallint,
    reissue_date date,
    reissue_cnt integer,
    user_vali_date date,
    valid_date date,
    note text,
    primary key (lib_id, id)
);
create index m_user_upper_id on m_user (lib_id, upper(id));

create table book (
    book_id integer not null primary key,
    input_date date,
    title1 text, title1_yomi text, title1_yomi2 text,
    title2 text, title2_yomi text, title3 text, title3_yomi text,
    title_kanji text,
    n_title text, n_title_yomi text,
    sub_title text, sub_title_yomi text,
    titledefault text,
    serise text, serise_yomi text, servol text, servolno double precision,
    serise2 text, serise2_yomi text, servol2 text, servol2_yomi text, servol2no double precision,
    serise3 text, serise3_yomi text, serise_tenkyo text,
    vol_sort varchar(50),
    writerlist text, writerlist_yomi text,
    writer_kanji text,
    vol text, volno double precision,
    han text,
    pubfrom text, publica text, publica_yomi text,
    hanbaisya text, hanbaisya_yomi text,
    pubyear varchar(50), pubyear_sort varchar(50),
    page varchar(50), real_page integer,
    size varchar(50),
    price varchar(50),
    betu_mark varchar(20), class_mark varchar(50), auth_mark varchar(50), vol_mark varchar(50),
    ndc varchar(13), ndl varchar(10),
    marc_ndc varchar(50),
    jpno varchar(40),
    edit_kind smallint,
    marc_kind varchar(5),
    isbn varchar(20), isbn13 varchar(20), isbn_set varchar(20), isbn13_set varchar(20),
    isbn_b varchar(20), isbn13_b varchar(20), isbn_set_b varchar(20), isbn13_set_b varchar(20),
    chuki text,
    naiyou text, naiyou_yomi text,
    kenmei text,
    keyword text, keyword_yomi text,
    contens text, note text, introduction text,
    jpimage bytea,
    country varchar(3), lang varchar(3),
    magazin_id integer, kind smallint, magazine_code varchar(30), volid varchar(50),
    magazine_vol1 varchar(255), magazine_volno1 double precision, magazine_vol2 varchar(255),
    magazine_volno2 double precision, magazine_featuer text,
    keywordrealloc smallint, keywordreallocd timestamp with time zone,
    jw_id varchar(20), kind_book_id varchar(20),
    sync_year varchar(50), sync_pymd varchar(50),
    local_betu_mark varchar(20), local_class varchar(50), local_auth_mark varchar(50), local_vol_mark varchar(50),
    sk_title text, sk_keyword text, sk_auth text, sk_kenmei text, sk_publica text, sk_studylist text,
    sk_naiyou text, sk_introduction text, sk_aboutwriter text, sk_pubyear text, sk_pubyear_b text,
    sk_isbn text, sk_class text, sk_class_b text, sk_contens text, sk_magazine_code text, sk_volid text,
    sk_magazine_vol1 text, sk_magazine_vol2 text, sk_magazine_featuer text,
    lib_id varchar(20), inauth text, intitle text,
    valid_flg smallint default 1,
    instime timestamp with time zone default now(),
    updtime timestamp with time zone default now()
);

-- The copies. The inter-library-loan columns are added by the schema upgrade.
create table book_local (
    lib_id varchar(10) not null,
    accn varchar(20) not null,
    sub_accn varchar(20),
    book_id integer,
    old_accn varchar(20),
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    hon_possess_id varchar(20),
    hon_putplace_id varchar(20),
    now_possess_id varchar(20),
    now_putplace_id varchar(20),
    hon_possess_upddate date,
    now_possess_upddate date,
    class_mark varchar(50),
    auth_mark varchar(50),
    vol_mark varchar(50),
    betu_mark varchar(20),
    lib_mark varchar(20),
    askmarc_str varchar(160),
    label_str varchar(160),
    class_cr varchar(10),
    classn_cr varchar(10),
    classn varchar(50),
    rece_date date,
    input_date date,
    price integer,
    zeinuki_price integer,
    tax integer,
    recept_id varchar(20),
    estimate_id varchar(20),
    present_id varchar(20),
    tax_id varchar(20),
    yosan_id varchar(20),
    order_man_id varchar(20),
    kankuhindo_id varchar(20),
    order_busyo_id varchar(20),
    siharai_id varchar(20),
    order_state_id varchar(20),
    recept_state_id varchar(20),
    siharai_date date,
    order_date date,
    estimym varchar(10),
    rece_note varchar(50),
    pubyear varchar(50),
    note text,
    loss_id varchar(20),
    loss_date date,
    loss_upddate date,
    loss_cnt integer,
    lost_id smallint default 0,
    lost_date date,
    unknown_user_id varchar(20),
    unknown_flg smallint default 0,
    unknown_date date,
    ren_id varchar(20),
    ren_upddate date,
    open_flg smallint default 0,
    check_flg smallint,
    cond_date date,
    condition_id varchar(20),
    condition_upddate date,
    keep_flg smallint,
    saveterm date,
    seihon_id smallint,
    touroku_id smallint,
    kind_book2_id varchar(20),
    toukei_id varchar(20),
    kisoku_id varchar(20),
    remove_no varchar(20),
    appendix smallint,
    ownflg smallint,
    move_date date,
    rental_cnt integer,
    primary key (lib_id, accn)
);
create index book_local_book_id on book_local (book_id);
-- The inter-library state is looked up by accession number alone at every loan.
create index book_local_accn on book_local (accn);

-- One row per loan, with copies of the borrower's and the copy's columns at loan time.
create table rental (
    lib_id varchar(10) not null,
    id integer not null,
    accn varchar(20),
    user_id varchar(20),
    user_id_2 varchar(60),
    rental_date date,
    rental_time varchar(5),
    term_date date,
    return_date date,
    return_time varchar(5),
    edit_date date,
    extend_cnt integer,
    rental_flg smallint,
    rental_cond varchar(20),
    return_cond varchar(20),
    ren_possess_id varchar(20),
    ret_possess_id varchar(20),
    valid_flg smallint default 1,
    sync_flg smallint default 1,
    instime timestamp default now(),
    updtime timestamp default now(),
    u_student_no varchar(20), u_kind_user1_id varchar(20), u_kind_user2_id varchar(20), u_kind_user3_id varchar(20),
    u_grade varchar(20), u_grade_id varchar(20), u_class_str varchar(20), u_class_id varchar(20),
    u_attend_no smallint, u_spclass_id varchar(20), u_up_date date, u_birth_date date, u_sex smallint,
    u_loose_cnt integer, u_loose_date date, u_rental_cnt integer, u_last_use_date date, u_reg_state smallint,
    u_reissue_date date, u_reissue_cnt integer, u_zaigaku_flg smallint, u_user_vali_date date,
    u_valid_date date, u_note text,
    l_sub_accn varchar(20), l_hon_possess_id varchar(20), l_hon_putplace_id varchar(20),
    l_now_possess_id varchar(20), l_now_putplace_id varchar(20), l_loss_id varchar(20), l_seihon_id smallint,
    l_betu_mark varchar(20), l_class_mark varchar(50), l_auth_mark varchar(50), l_vol_mark varchar(50),
    l_rental_cnt integer, l_loss_cnt integer, l_touroku_id smallint, l_kind_book2_id varchar(20),
    l_toukei_id varchar(20), l_kisoku_id varchar(20), l_condition_upddate date, l_estimate_id varchar(20),
    l_yosan_id varchar(20), l_recept_id varchar(20), l_order_man_id varchar(20), l_kankuhindo_id varchar(20),
    l_order_busyo_id varchar(20), l_siharai_id varchar(20), l_order_state_id varchar(20),
    l_recept_state_id varchar(20), l_pubyear varchar(50), l_hon_possess_upddate date,
    l_now_possess_upddate date, l_rece_date date, l_loss_upddate date, l_ren_upddate date,
    l_siharai_date date, l_estimym varchar(10), l_cond_date date, l_saveterm date, l_keep_flg smallint,
    l_loss_date date, l_order_date date, l_price integer, l_rece_note varchar(50), l_old_accn varchar(20),
    l_tax_id varchar(20), l_zeinuki_price integer, l_tax integer, l_class_cr varchar(10), l_ren_id varchar(20),
    l_condition_id varchar(20), l_note text, l_remove_no varchar(20), l_appendix smallint, l_open_flg smallint,
    l_move_date date, l_classn varchar(50), l_classn_cr varchar(10), l_input_date date, l_ownflg smallint,
    l_present_id varchar(20), l_unknown_flg smallint, l_lib_mark varchar(20), l_unknown_date date,
    l_lost_id smallint, l_lost_date date, l_unknown_user_id varchar(20), l_label_str varchar(160),
    l_askmarc_str varchar(160),
    primary key (lib_id, id)
);
create index rental_open_accn on rental (lib_id, accn) where return_date is null;
-- A user's loans with the columns the counter counts: the counts read the index alone.
create index rental_user_counted on rental (lib_id, user_id)
    include (id, rental_date, return_date, l_ren_id, rental_flg, valid_flg);

-- Reservations. Writers insert rows by position: the column order is part of the definition.
create table reserve (
    lib_id varchar(10) not null,                 -- 1
    id integer not null,
    book_id integer,
    user_id varchar(20),
    reserve_date timestamp,                      -- 5
    rental_date date,
    yobi_1 varchar(20),
    yobi_2 varchar(20),
    sort_no integer,
    put_accn varchar(20),                        -- 10
    l_sub_accn varchar(20), l_hon_possess_id varchar(20), l_hon_putplace_id varchar(20),
    l_now_possess_id varchar(20), l_now_putplace_id varchar(20), l_loss_id varchar(20), l_seihon_id smallint,
    l_betu_mark varchar(20), l_class_mark varchar(50), l_auth_mark varchar(50), l_vol_mark varchar(50),
    l_rental_cnt integer, l_loss_cnt integer, l_touroku_id smallint, l_kind_book2_id varchar(20),
    l_toukei_id varchar(20), l_kisoku_id varchar(20), l_condition_upddate date, l_estimate_id varchar(20),
    l_yosan_id varchar(20), l_recept_id varchar(20), l_order_man_id varchar(20), l_kankuhindo_id varchar(20),
    l_order_busyo_id varchar(20), l_siharai_id varchar(20), l_order_state_id varchar(20),
    l_recept_state_id varchar(20), l_pubyear varchar(50), l_hon_possess_upddate date,
    l_now_possess_upddate date, l_rece_date date, l_loss_upddate date, l_ren_upddate date,
    l_siharai_date date, l_estimym varchar(10), l_cond_date date, l_saveterm date, l_keep_flg smallint,
    l_loss_date date, l_order_date date, l_price integer, l_rece_note varchar(50), l_old_accn varchar(20),
    l_tax_id varchar(20), l_zeinuki_price integer, l_tax integer, l_class_cr varchar(10), l_ren_id varchar(20),
    l_condition_id varchar(20), l_note text, l_remove_no varchar(20), l_appendix smallint, l_open_flg smallint,
    l_move_date date, l_classn varchar(50), l_classn_cr varchar(10), l_input_date date, l_ownflg smallint,
    l_present_id varchar(20), l_unknown_flg smallint, l_lib_mark varchar(20), l_unknown_date date,
    l_lost_id smallint, l_lost_date date, l_unknown_user_id varchar(20), l_label_str varchar(160),
    l_askmarc_str varchar(160),                  -- 77
    u_student_no varchar(20), u_kind_user1_id varchar(20), u_kind_user2_id varchar(20), u_kind_user3_id varchar(20),
    u_grade varchar(20), u_grade_id varchar(20), u_class_str varchar(20), u_class_id varchar(20),
    u_attend_no smallint, u_spclass_id varchar(20), u_up_date date, u_birth_date date, u_sex smallint,
    u_loose_cnt integer, u_loose_date date, u_rental_cnt integer, u_last_use_date date, u_reg_state smallint,
    u_reissue_date date, u_reissue_cnt integer, u_zaigaku_flg smallint, u_user_vali_date date,
    u_valid_date date, u_note text,              -- 101
    user_id_2 varchar(60),
    yobi_3 varchar(20), yobi_4 varchar(20), yobi_5 varchar(20), yobi_6 varchar(20), yobi_7 varchar(20),
    yobi_8 varchar(20), yobi_9 varchar(20), yobi_10 varchar(20), yobi_11 varchar(20), yobi_12 varchar(20),
    valid_flg smallint default 1,                -- 113
    yobi_13 varchar(20),
    instime timestamp default now(),
    updtime timestamp default now(),             -- 116
    primary key (lib_id, id)
);
create index reserve_put_accn on reserve (lib_id, put_accn) where put_accn is not null;
create index reserve_book on reserve (lib_id, book_id);
create index reserve_user on reserve (lib_id, user_id);

-- Loan limits per user group.
create table m_use_limit (
    lib_id varchar(10) not null,
    kind_user_id varchar(20) not null,
    rental_date smallint,
    rental_cnt smallint,
    extend_cnt smallint,
    extend_date smallint,
    reserve_cnt smallint,
    rental_date2 smallint,
    rental_cnt2 smallint,
    extend_date2 smallint,
    extend_cnt2 smallint,
    reserve_cnt2 smallint,
    sp_start_date date,
    sp_end_date date,
    sp_term_date date,
    sync_flg smallint,
    instime timestamp,
    updtime timestamp,
    sp_rental_cnt smallint,
    sp_rental_cnt2 smallint,
    primary key (lib_id, kind_user_id)
);

-- Changes of a copy's state made at the counter.
create table book_local_statuschange_log (
    lib_id varchar(10),
    change_date timestamp,
    ren_id integer,
    ret_id integer,
    accn varchar(20),
    user_id varchar(20),
    be_state integer,
    naiyo_id integer
);
create index book_local_statuschange_log_accn on book_local_statuschange_log (lib_id, accn);
-- Open and closed days of the library; a date without a row is closed on Saturday and Sunday.
create table m_calen (
    lib_id varchar(10) not null,
    sdate date not null,
    y_flg integer,
    sync_flg integer,
    instime timestamp,
    updtime timestamp,
    primary key (lib_id, sdate)
);

-- Loan awards: the loan count in a period at which the award window congratulates.
create table m_commend (
    lib_id varchar(10) not null,
    id integer not null,
    commend_flg smallint,
    start_month integer,
    start_date date,
    end_date date,
    rental_cnt integer,
    image varchar(255),
    msg1 varchar(100),
    msg2 varchar(100),
    msg3 varchar(100),
    sync_flg smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);
-- ==== end of circulation ====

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

-- ==== records, marks, stock check: shared routines ====
-- Child rows of a record without search keys; the others come with the record tables.
create table book_item (
    book_id integer not null,
    seq smallint not null,
    title text,
    title_yomi text,
    sub_title text,
    sub_title_yomi text,
    writer_name text,
    writer_namey text,
    writerdiv_id smallint,
    writerdiv_name text,
    page text,
    primary key (book_id, seq)
);

create table book_contents (
    book_id integer not null,
    seq smallint not null,
    contents text,
    primary key (book_id, seq)
);

-- The MARC text a record was made from, one row per record.
create table book_marc (
    book_id integer not null primary key,
    marc_kind varchar(5),
    jpno varchar(40),
    marc text,
    instime timestamp with time zone default now()
);

-- Reviews of a record, per library.
create table book_review (
    lib_id varchar(10) not null,
    book_id integer not null,
    seq smallint not null default 1,
    review text,
    instime timestamp with time zone default now(),
    updtime timestamp with time zone default now(),
    primary key (lib_id, book_id, seq)
);

-- Author roles; a new role takes the largest id of the whole table plus 1.
create table m_writerdiv (
    lib_id varchar(10) not null,
    id integer not null,
    kind_name text,
    sync_flg smallint default 0,
    instime timestamp with time zone default now(),
    updtime timestamp with time zone default now(),
    primary key (lib_id, id)
);

-- Class-mark length of a library (only id 1 is read).
create table m_lib_class (
    lib_id varchar(10) not null,
    id integer not null,
    len integer,
    primary key (lib_id, id)
);

-- Last serial handed out per local MARC number prefix, so two workstations never get the same number.
create table local_jpno_serial (
    prefix varchar(20) not null primary key,
    last_serial bigint not null
);

-- Stock-check scans.
create table tenken (
    lib_id varchar(10) not null,
    input_cnt smallint not null default 0,
    row_id smallint not null,
    accn varchar(20),
    ten_accn_flg smallint,
    instime timestamp with time zone default now(),
    updtime timestamp with time zone,
    tenken_date date,
    tenken_time varchar(8),
    primary key (lib_id, input_cnt, row_id)
);
create index tenken_accn on tenken (lib_id, accn);

-- The reservation-management list of each workstation.
create table tmp_reserve_kanri_list (
    lib_id varchar(10) not null,
    client_key varchar(100) not null,
    rowid integer,
    reserve_id integer not null,
    sort_no integer,
    svno varchar(40),
    book_id integer,
    title1 text,
    user_id varchar(20),
    user_name text,
    grade_id varchar(20),
    class_id varchar(20),
    spclass_id varchar(20),
    attend_no smallint,
    reserve_status smallint,
    reserve_date timestamp,
    primary key (lib_id, client_key, reserve_id)
);
-- ==== end of records, marks, stock check ====

-- ==== work record of a workstation (after the record tables it copies) ====
-- The work record of each workstation: the stored tables' columns with client_key in front
-- of their keys. In these tables book_id is a slot (1 the work record, 2 the editor's
-- author buffer), not a record number.
create table tmp_book (
    client_key varchar(50) not null,
    like book including defaults,
    primary key (client_key, book_id)
);

create table tmp_book_writer (
    client_key varchar(50) not null,
    like book_writer including defaults,
    primary key (client_key, book_id, seq)
);

create table tmp_book_keyword (
    client_key varchar(50) not null,
    like book_keyword including defaults,
    primary key (client_key, book_id, seq)
);

create table tmp_book_item (
    client_key varchar(50) not null,
    like book_item including defaults,
    primary key (client_key, book_id, seq)
);

create table tmp_book_contents (
    client_key varchar(50) not null,
    like book_contents including defaults,
    primary key (client_key, book_id, seq)
);

create table tmp_book_studylist (
    client_key varchar(50) not null,
    like book_studylist including defaults,
    primary key (client_key, book_id, seq)
);

create table tmp_book_aboutwriter (
    client_key varchar(50) not null,
    like book_aboutwriter including defaults,
    primary key (client_key, book_id, seq)
);

create table tmp_book_marc (
    client_key varchar(50) not null,
    like book_marc including defaults,
    primary key (client_key, book_id)
);

create table tmp_book_review (
    client_key varchar(50) not null,
    like book_review including defaults,
    primary key (client_key, lib_id, book_id, seq)
);

-- The copy being registered: one row per workstation and library. The schema upgrade adds
-- the inter-library columns here as it does to book_local.
create table tmp_book_local (
    client_key varchar(50) not null,
    like book_local including defaults,
    primary key (client_key, lib_id)
);
-- The copy gets its accession number only when it is scanned.
alter table tmp_book_local alter column accn drop not null;
-- ==== end of work record ====

-- ==== administration: the code masters not defined above, the library calendar ====
-- Funding sources; present_flg 1 = donation.
create table m_estimate (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    present_flg smallint,
    estim_price integer,
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

-- Special-support classes.
create table m_spclass (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    spclass_name varchar(250),
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);

-- Open (y_flg 0) and closed days; a date without a row is closed on Saturday and Sunday.
-- m_calen is defined with the circulation tables above.
-- ==== end of administration ====

-- ==== users: history per school year, the bulk change's list ====
-- Where each user stood in earlier school years (up_date: the year's 1 April).
create table m_user_history (
    lib_id varchar(10) not null,
    user_id varchar(20) not null,
    up_date date not null,
    grade_id varchar(20),
    class_id varchar(20),
    attend_no smallint,
    valid_flg smallint default 1,
    sync_flg smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, user_id, up_date)
);

-- The bulk change's list of one workstation: snapshots of the listed users.
create table tmp_user_replup (
    lib_id varchar(10) not null,
    client_key varchar(100) not null,
    id varchar(20) not null,
    kind_user1_id varchar(20),
    kind_user2_id varchar(20),
    kind_user3_id varchar(20),
    grade_id varchar(20),
    class_id varchar(20),
    attend_no smallint,
    spclass_id varchar(20),
    up_date date,
    user_name varchar(250),
    user_name_yomi varchar(250),
    sex smallint,
    zaigaku_flg smallint,
    note text,
    valid_flg smallint,
    instime timestamp,
    updtime timestamp,
    addtime timestamp default clock_timestamp(),
    primary key (lib_id, client_key, id)
);
-- ==== end of users ====

-- ==== MARC-source candidate lists ====
-- A workstation's candidates of the MARC-source and own-collection dialogs, in list order.
-- sortno is an integer: a TOOLi-S list is paged on up to tens of thousands of items.
create table tmp_search_marc (
    client_key varchar(50) not null,
    jpno varchar(40),
    sortno integer not null,
    title1 text,
    sub_title text,
    serise text,
    writerlist text,
    publica text,
    pubyear varchar(50),
    price varchar(50),
    status text,
    primary key (client_key, sortno)
);

create table tmp_search_marc2 (like tmp_search_marc including all);
-- ==== end of MARC-source candidate lists ====

-- ==== allocation dialogs: the NDC class names ====
-- NDC class names of a library per edition (ndc 0 the 9th, 1 the 10th): main classes (one
-- character), divisions (the second character, under a main class) and sections (a full number).
create table m_ndc_big (
    lib_id varchar(10) not null,
    ndc smallint not null default 0,
    id varchar(10) not null,
    kind_name varchar(100),
    color_id integer,
    sync_flg smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, ndc, id)
);
create table m_ndc_mid (
    lib_id varchar(10) not null,
    ndc smallint not null default 0,
    ndc_big_id varchar(10) not null,
    id varchar(10) not null,
    kind_name varchar(100),
    sync_flg smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, ndc, ndc_big_id, id)
);
create table m_ndc_small (
    lib_id varchar(10) not null,
    ndc smallint not null default 0,
    id varchar(20) not null,
    kind_name varchar(100),
    sync_flg smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, ndc, id)
);
-- ==== end of allocation dialogs ====
-- ==== catalogue search: spare copy columns, the result table, the search indexes ====
-- Spare columns of a copy, one row per book_local row (same key); deleted with its copy.
create table book_local_yobi (
    lib_id varchar(10) not null,
    accn varchar(20) not null,
    smallint_1 smallint, smallint_2 smallint, smallint_3 smallint, smallint_4 smallint, smallint_5 smallint,
    smallint_6 smallint, smallint_7 smallint, smallint_8 smallint, smallint_9 smallint, smallint_10 smallint,
    integer_1 integer, integer_2 integer, integer_3 integer, integer_4 integer, integer_5 integer,
    varchar_1 varchar(200), varchar_2 varchar(200), varchar_3 varchar(200), varchar_4 varchar(200),
    varchar_5 varchar(200),
    text_1 text, text_2 text, text_3 text,
    date_1 timestamp, date_2 timestamp, date_3 timestamp, date_4 timestamp, date_5 timestamp,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, accn)
);

-- The latest book search of each workstation, one row per record. The search inserts
-- without a column list: the column order is part of the definition.
create table tmp_book_find_list (
    lib_id varchar(10) not null,
    client_key varchar(100) not null,
    book_id integer not null,
    status_flg smallint,
    title1 text,
    publica text,
    pubyear varchar(50),
    class_mark varchar(50),
    auth_mark varchar(50),
    vol_mark varchar(50),
    rece_date text,
    sub_title text,
    writer_name text,
    primary key (lib_id, client_key, book_id)
);

-- Contains and begins-with searches on the search keys ("%`%word%`%"): trigram indexes.
-- They find Japanese words only in a database whose lc_ctype is a UTF-8 locale.
create extension if not exists pg_trgm;
create index book_sk_title_trgm on book using gin (sk_title gin_trgm_ops);
create index book_sk_auth_trgm on book using gin (sk_auth gin_trgm_ops);
create index book_sk_keyword_trgm on book using gin (sk_keyword gin_trgm_ops);
create index book_sk_publica_trgm on book using gin (sk_publica gin_trgm_ops);
create index book_sk_studylist_trgm on book using gin (sk_studylist gin_trgm_ops);
create index book_sk_naiyou_trgm on book using gin (sk_naiyou gin_trgm_ops);
create index book_sk_kenmei_trgm on book using gin (sk_kenmei gin_trgm_ops);
create index book_sk_introduction_trgm on book using gin (sk_introduction gin_trgm_ops);
create index book_sk_aboutwriter_trgm on book using gin (sk_aboutwriter gin_trgm_ops);
-- Exact number searches.
create index book_isbn on book (isbn);
create index book_isbn13 on book (isbn13);
create index book_jpno on book (jpno);
create index book_local_old_accn on book_local (lib_id, old_accn);
-- ==== end of catalogue search ====

-- ==== allocation: loan kinds of copies, the recent copies ====
-- Loan kinds of copies ("0" the ordinary loan, any other id not for loan).
create table m_kind_ren (
    lib_id varchar(10) not null,
    id varchar(20) not null,
    kind_name varchar(250),
    valid_flg smallint default 1,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);
-- The recent-copies list takes a library's newest copies.
create index book_local_lib_instime on book_local (lib_id, instime);
-- ==== end of allocation ====

-- ==== overdue list: the overdue loans each workstation found ====
create table tmp_loose_list (
    client_key varchar(50) not null,
    rental_id integer not null,
    accn varchar(20),
    title1 text,
    user_id varchar(255),
    user_name varchar(250),
    attend_no smallint,
    rental_date date,
    term_date date,
    return_caption varchar(4),
    unknown_caption varchar(4),
    lost_caption varchar(4),
    grade_id varchar(20),
    grade_name varchar(250),
    class_id varchar(20),
    class_name varchar(250),
    spclass_id varchar(20),
    spclass_name varchar(250),
    naiyo text,
    vol_mark varchar(50),
    ren_id varchar(20),
    reserve_cnt integer,
    primary key (client_key, rental_id)
);
-- The overdue extraction looks for open loans due by a date.
create index rental_open_term on rental (lib_id, term_date) where return_date is null;
-- ==== end of overdue list ====

-- ==== book barcode labels: colour master, print history ====
-- Colours of the label band and the NDC classes (rows come with the installation).
create table if not exists m_color (
    id integer not null primary key,
    lib_id varchar(10),
    kind_name varchar(40),
    rvalue varchar(3),
    gvalue varchar(3),
    bvalue varchar(3),
    vb_rep_id integer,
    colorflg1 smallint default 0,
    colorflg2 smallint default 0,
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now()
);
-- One row per printed run of book barcode labels, numbered per library.
create table hist_bar_cnse (
    lib_id varchar(20) not null,
    id integer not null,
    st_accn varchar(20),
    ed_accn varchar(20),
    pr_dt timestamp,
    pr_tm varchar(5),
    cp_name varchar(100),
    sync_flg smallint default 0,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, id)
);
-- ==== end of book barcode labels ====

-- ==== catalogue editors: the author-name list the author lookup reads ====
create table if not exists m_writername (
    lib_id varchar(10) not null,
    id integer not null,
    writer_name text,
    writer_namey text,
    sync_flg smallint default 0,
    instime timestamp with time zone default now(),
    updtime timestamp with time zone default now(),
    primary key (lib_id, id)
);

-- ==== user import: the import screen's choices and list, per library and workstation ====
create table tmp_user_textin_main (
    lib_id varchar(10) not null,
    client_key varchar(100) not null,
    file_name varchar(255),
    file_select smallint,
    file_charset smallint,
    sheet_name varchar(255),
    rdo_syori_mode smallint,
    chk_userid_checkdigit smallint,
    chk_userid_overwrite smallint,
    cbo_kind_user1_index integer,
    cbo_col1_index smallint, cbo_col2_index smallint, cbo_col3_index smallint, cbo_col4_index smallint,
    cbo_col5_index smallint, cbo_col6_index smallint, cbo_col7_index smallint, cbo_col8_index smallint,
    cbo_col9_index smallint, cbo_col10_index smallint, cbo_col11_index smallint, cbo_col12_index smallint,
    cbo_col13_index smallint, cbo_col14_index smallint, cbo_col15_index smallint, cbo_col16_index smallint,
    cbo_col17_index smallint, cbo_col18_index smallint, cbo_col19_index smallint, cbo_col20_index smallint,
    cbo_col21_index smallint, cbo_col22_index smallint, cbo_col23_index smallint, cbo_col24_index smallint,
    cbo_col25_index smallint,
    primary key (lib_id, client_key)
);
create table tmp_user_textin_grid (
    lib_id varchar(10) not null,
    client_key varchar(100) not null,
    row_no integer not null,
    row_del varchar(1),
    col1_value text, col2_value text, col3_value text, col4_value text, col5_value text,
    col6_value text, col7_value text, col8_value text, col9_value text, col10_value text,
    col11_value text, col12_value text, col13_value text, col14_value text, col15_value text,
    col16_value text, col17_value text, col18_value text, col19_value text, col20_value text,
    col21_value text, col22_value text, col23_value text, col24_value text, col25_value text,
    primary key (lib_id, client_key, row_no)
);
-- ==== end of user import ====

-- ==== backup and restore: the schema version a restore compares ====
create table sys_version (
    db_major integer not null,
    db_minor integer not null,
    db_revision integer not null
);
insert into sys_version (db_major, db_minor, db_revision) values (7, 0, 0);
-- ==== end of backup and restore ====

-- ==== withdrawal list: the copies each workstation lists for withdrawal ====
create table tmp_waste (
    lib_id varchar(10) not null,
    client_key varchar(50) not null,
    row_no integer not null,
    accn varchar(20) not null,
    primary key (lib_id, client_key, row_no),
    unique (lib_id, client_key, accn)
);
-- ==== end of withdrawal list ====

-- ==== holdings text import ====
-- One row per line of a supplier's holdings file, per library and workstation, with the
-- check flags of each field.
create table tmp_book_textin (
    lib_id varchar(10) not null,
    client_key varchar(50) not null,
    row_no integer not null,
    book_kind text, accn text, title text, sub_title text, serise text, naiyou text,
    rece_date text, recept text, estimate text, possess text, putplace text, marc_no text,
    title_yomi text, ren_id text, class_mark text, auth_mark text, vol_mark text, isbn text,
    writer text, writer_yomi text, publica text, publica_yomi text, pubyear text, price text,
    size text, page text, chuki text, sub_title_yomi text, serise_yomi text, naiyou_yomi text,
    keyword text, keyword_yomi text, vol_no text, media text, note1 text, note2 text,
    book_keyword text,
    rece_date_flg integer default 0, accn_flg integer default 0, class_mark_flg integer default 0,
    isbn_flg integer default 0, writer_flg integer default 0, possess_flg integer default 0,
    recept_flg integer default 0, estimate_flg integer default 0, marc_no_flg integer default 0,
    putplace_flg integer default 0,
    worning_count integer default 0, error_count integer default 0,
    primary key (lib_id, client_key, row_no)
);
-- ==== end of holdings text import ====

-- ==== promotion ====
create table promotion (
    lib_id varchar(10) not null primary key,
    state smallint,
    deal smallint
);
create table promotion_file (
    lib_id varchar(10) not null,
    state smallint not null,
    file_name varchar(255),
    file_select smallint,
    file_charset smallint,
    cbo_grade_index integer,
    cbo_class_index integer,
    cbo_kind_user1_index integer,
    chk_userid_chkdgt smallint,
    chk_userid_overwrite smallint,
    cbo_col1_index smallint, cbo_col2_index smallint, cbo_col3_index smallint, cbo_col4_index smallint, cbo_col5_index smallint, cbo_col6_index smallint, cbo_col7_index smallint, cbo_col8_index smallint, cbo_col9_index smallint, cbo_col10_index smallint, cbo_col11_index smallint, cbo_col12_index smallint, cbo_col13_index smallint, cbo_col14_index smallint, cbo_col15_index smallint, cbo_col16_index smallint, cbo_col17_index smallint, cbo_col18_index smallint, cbo_col19_index smallint, cbo_col20_index smallint, cbo_col21_index smallint, cbo_col22_index smallint, cbo_col23_index smallint, cbo_col24_index smallint, cbo_col25_index smallint,
    primary key (lib_id, state)
);
create table promotion_filedata (
    lib_id varchar(10) not null,
    state smallint not null,
    row_no integer not null,
    row_del varchar(1),
    user_id_jyoutai varchar(1),
    user_id text,
    get_userid_col varchar(5),
    col1_value text, col2_value text, col3_value text, col4_value text, col5_value text, col6_value text, col7_value text, col8_value text, col9_value text, col10_value text, col11_value text, col12_value text, col13_value text, col14_value text, col15_value text, col16_value text, col17_value text, col18_value text, col19_value text, col20_value text, col21_value text, col22_value text, col23_value text, col24_value text, col25_value text,
    primary key (lib_id, state, row_no)
);
-- ==== end of promotion ====

-- Stock inventory: the scope of each library, a 32-bit scan order, the missing runs counted once.
create table tenken_ob (
    lib_id varchar(10) not null,
    id integer not null,
    possess_id varchar(20),
    putplace_id varchar(20),
    primary key (lib_id, id)
);
alter table tenken alter column row_id type integer;
create table tenken_humei (
    lib_id varchar(10) primary key,
    run_date date not null
);

-- ==== bulk holdings update: the change list of each workstation ====
create table tmp_local_replup (
    lib_id varchar(10) not null,
    client_key varchar(50) not null,
    row_no integer not null,
    accn varchar(20) not null,
    color_flg smallint,
    primary key (lib_id, client_key, accn)
);
-- ==== end of bulk holdings update ====

-- ==== catalogue archive import: this workstation's rows of an archive and its list ====
create table tmp_bookio_book (
    client_key varchar(50) not null,
    book_id integer not null,
    input_date date,
    title1 text,
    title1_yomi text,
    title1_yomi2 text,
    title2 text,
    title2_yomi text,
    title3 text,
    title3_yomi text,
    title_kanji text,
    n_title text,
    n_title_yomi text,
    sub_title text,
    sub_title_yomi text,
    titledefault text,
    serise text,
    serise_yomi text,
    servol text,
    servolno double precision,
    serise2 text,
    serise2_yomi text,
    servol2 text,
    servol2_yomi text,
    servol2no double precision,
    serise3 text,
    serise3_yomi text,
    serise_tenkyo text,
    vol_sort varchar(50),
    writerlist text,
    writerlist_yomi text,
    writer_kanji text,
    vol text,
    volno double precision,
    han text,
    pubfrom text,
    publica text,
    publica_yomi text,
    hanbaisya text,
    hanbaisya_yomi text,
    pubyear varchar(50),
    pubyear_sort varchar(50),
    page varchar(50),
    real_page integer,
    size varchar(50),
    price varchar(50),
    betu_mark varchar(20),
    class_mark varchar(50),
    auth_mark varchar(50),
    vol_mark varchar(50),
    ndc varchar(13),
    ndl varchar(10),
    marc_ndc varchar(50),
    jpno varchar(40),
    edit_kind smallint,
    isbn varchar(20),
    isbn_b varchar(20),
    isbn13 varchar(20),
    isbn13_b varchar(20),
    chuki text,
    naiyou text,
    naiyou_yomi text,
    kenmei text,
    keyword text,
    keyword_yomi text,
    contens text,
    note text,
    jpimage bytea,
    isbn_set varchar(20),
    isbn_set_b varchar(20),
    isbn13_set varchar(20),
    isbn13_set_b varchar(20),
    country varchar(3),
    lang varchar(3),
    introduction text,
    marc_kind varchar(5),
    magazin_id integer,
    kind smallint,
    magazine_code varchar(30),
    volid varchar(50),
    magazine_vol1 varchar(255),
    magazine_volno1 double precision,
    magazine_vol2 varchar(255),
    magazine_volno2 double precision,
    magazine_featuer text,
    keywordrealloc smallint,
    keywordreallocd timestamp with time zone,
    jw_id varchar(20),
    kind_book_id varchar(20),
    sync_year varchar(50),
    sync_pymd varchar(50),
    local_betu_mark varchar(20),
    local_class varchar(50),
    local_auth_mark varchar(50),
    local_vol_mark varchar(50),
    sk_title text,
    sk_keyword text,
    sk_auth text,
    sk_kenmei text,
    sk_publica text,
    sk_studylist text,
    sk_naiyou text,
    sk_introduction text,
    sk_aboutwriter text,
    sk_pubyear text,
    sk_pubyear_b text,
    sk_isbn text,
    sk_class text,
    sk_class_b text,
    sk_contens text,
    sk_magazine_code text,
    sk_volid text,
    sk_magazine_vol1 text,
    sk_magazine_vol2 text,
    sk_magazine_featuer text,
    lib_id varchar(20),
    inauth text,
    intitle text,
    primary key (client_key, book_id)
);
create table tmp_bookio_book_aboutwriter (
    client_key varchar(50) not null,
    book_id integer not null,
    seq smallint not null,
    aboutwriter text,
    primary key (client_key, book_id, seq)
);
create table tmp_bookio_book_contents (
    client_key varchar(50) not null,
    book_id integer not null,
    seq smallint not null,
    contents text,
    primary key (client_key, book_id, seq)
);
create table tmp_bookio_book_item (
    client_key varchar(50) not null,
    book_id integer not null,
    seq smallint not null,
    title text,
    title_yomi text,
    sub_title text,
    sub_title_yomi text,
    writer_name text,
    writer_namey text,
    writerdiv_id smallint,
    writerdiv_name text,
    page text,
    primary key (client_key, book_id, seq)
);
create table tmp_bookio_book_keyword (
    client_key varchar(50) not null,
    book_id integer not null,
    seq smallint not null,
    keyword text,
    keyword_yomi text,
    keyword_key text,
    keyword_yomi_key text,
    primary key (client_key, book_id, seq)
);
create table tmp_bookio_book_studylist (
    client_key varchar(50) not null,
    book_id integer not null,
    seq smallint not null,
    title text,
    title_yomi text,
    page text,
    primary key (client_key, book_id, seq)
);
create table tmp_bookio_book_writer (
    client_key varchar(50) not null,
    book_id integer not null,
    seq smallint not null,
    writer_name text,
    writer_namey text,
    writer_name_key text,
    writer_namey_key text,
    writerdiv_id smallint,
    writerdiv_name text,
    primary key (client_key, book_id, seq)
);
create table tmp_bookio_book_local (
    client_key varchar(50) not null,
    accn varchar(20) not null,
    book_id integer,
    sub_accn varchar(20),
    old_accn varchar(20),
    hon_possess_id varchar(20),
    hon_putplace_id varchar(20),
    now_possess_id varchar(20),
    now_putplace_id varchar(20),
    hon_possess_upddate date,
    now_possess_upddate date,
    class_mark varchar(50),
    auth_mark varchar(50),
    vol_mark varchar(50),
    betu_mark varchar(20),
    lib_mark varchar(20),
    askmarc_str varchar(160),
    label_str varchar(160),
    class_cr varchar(10),
    classn_cr varchar(10),
    classn varchar(50),
    rece_date date,
    input_date date,
    price integer,
    zeinuki_price integer,
    tax integer,
    recept_id varchar(20),
    estimate_id varchar(20),
    present_id varchar(20),
    tax_id varchar(20),
    yosan_id varchar(20),
    order_man_id varchar(20),
    kankuhindo_id varchar(20),
    order_busyo_id varchar(20),
    siharai_id varchar(20),
    order_state_id varchar(20),
    recept_state_id varchar(20),
    siharai_date date,
    order_date date,
    estimym varchar(10),
    rece_note varchar(50),
    pubyear varchar(50),
    note text,
    loss_id varchar(20),
    loss_date date,
    loss_upddate date,
    loss_cnt integer,
    lost_id smallint default 0,
    lost_date date,
    unknown_user_id varchar(20),
    unknown_flg smallint default 0,
    unknown_date date,
    ren_id varchar(20),
    ren_upddate date,
    open_flg smallint default 0,
    check_flg smallint,
    cond_date date,
    condition_id varchar(20),
    condition_upddate date,
    keep_flg smallint,
    saveterm date,
    seihon_id smallint,
    touroku_id smallint,
    kind_book2_id varchar(20),
    toukei_id varchar(20),
    kisoku_id varchar(20),
    remove_no varchar(20),
    appendix smallint,
    ownflg smallint,
    move_date date,
    rental_cnt integer,
    hon_possess_name varchar(250),
    estimate_name varchar(250),
    recept_name varchar(250),
    present_name varchar(250),
    primary key (client_key, accn)
);
create table tmp_book_tablein (
    client_key varchar(250) not null,
    row_no integer not null,
    book_kind varchar(4),
    accn varchar(20),
    old_accn varchar(20),
    book_id integer,
    title text,
    title_yomi text,
    sub_title text,
    serise text,
    naiyou text,
    jpno varchar(40),
    isbn varchar(20),
    writerlist text,
    writerlist_yomi text,
    publica text,
    publica_yomi text,
    pubyear varchar(50),
    size varchar(50),
    page varchar(50),
    sub_title_yomi text,
    serise_yomi text,
    naiyou_yomi text,
    keyword text,
    keyword_yomi text,
    chuki text,
    price varchar(50),
    rece_date date,
    class_mark varchar(50),
    auth_mark varchar(50),
    vol_mark varchar(50),
    recept_name varchar(250),
    estimate_name varchar(250),
    hon_possess_name varchar(250),
    present_name varchar(250),
    accn_flg integer default 0,
    writer_flg integer default 0,
    possess_flg integer default 0,
    recept_flg integer default 0,
    estimate_flg integer default 0,
    present_flg integer default 0,
    error_count integer default 0,
    primary key (client_key, row_no)
);
-- ==== end of catalogue archive import ====

-- The empty bibliographic records each workstation found, in their list's order.
create table tmp_bookrepl (
    client_key text not null,
    row_no integer not null,
    book_id integer not null
);
create index tmp_bookrepl_key on tmp_bookrepl (client_key, row_no);

-- ==== reading records: the pupils each workstation listed with their loan counts ====
create table tmp_reading_user (
    client_key varchar(50) not null,
    user_id varchar(20) not null,
    grade_id varchar(20),
    grade_name varchar(250),
    class_id varchar(20),
    class_name varchar(250),
    attend_no smallint,
    spclass_id varchar(20),
    spclass_name varchar(250),
    user_name varchar(250),
    user_name_yomi varchar(250),
    rental_cnt integer,
    primary key (client_key, user_id)
);
-- ==== end of reading records ====

-- ==== rankings: the users and titles each workstation ranked ====
create table tmp_user_ranking (
    client_key varchar(50) not null,
    global_rank integer default 0,
    grade_rank integer default 0,
    class_rank integer default 0,
    user_id varchar(20) not null,
    grade_id varchar(20),
    grade_name varchar(250),
    class_id varchar(20),
    class_name varchar(250),
    attend_no smallint,
    spclass_id varchar(20),
    spclass_name varchar(250),
    sex smallint,
    sex_name varchar(6),
    user_name varchar(250),
    rental_cnt integer,
    page_cnt integer,
    primary key (client_key, user_id)
);
create table tmp_book_ranking (
    client_key varchar(50) not null,
    ranking integer default 0,
    book_id integer not null,
    title1 text,
    naiyou text,
    writerlist text,
    publica text,
    askmarc_str varchar(160),
    rental_cnt integer,
    page_cnt integer,
    primary key (client_key, book_id)
);
-- ==== end of rankings ====

-- ==== awards: certificate templates and the candidates each workstation found ====
create table m_award (
    lib_id varchar(10) not null,
    title varchar(40) not null,
    word varchar(40),
    sentense varchar(400),
    wakudata varchar(255),
    grade_id varchar(20),
    prnt_m01 integer,
    prnt_m02 integer,
    prnt_m22 integer,
    prnt_cnt integer,
    count_s integer,
    count_e integer,
    footer varchar(100),
    sync_flg smallint,
    instime timestamp default now(),
    updtime timestamp default now(),
    primary key (lib_id, title)
);
create table tmp_award_user (
    client_key varchar(50) not null,
    user_id varchar(20) not null,
    grade_id varchar(20),
    grade_name varchar(250),
    class_id varchar(20),
    class_name varchar(250),
    attend_no smallint,
    spclass_id varchar(20),
    spclass_name varchar(250),
    user_name varchar(250),
    rental_cnt integer,
    primary key (client_key, user_id)
);
-- ==== end of awards ====

-- ==== TRC MARC import work tables ====
-- One row set per record read from a TRC MARC file, per workstation; each table carries the
-- columns of its catalogue table under the same names, since the import copies them by name.
-- torikomi_flg: 0 to be imported, -1 excluded by the operator, 1 imported.
create table tmp_marcbook (
    client_key varchar(50) not null,
    like book including defaults,
    torikomi_flg smallint,
    primary key (client_key, book_id)
);
create table tmp_marcbook_writer (client_key varchar(50) not null, like book_writer including defaults,
    primary key (client_key, book_id, seq));
create table tmp_marcbook_keyword (client_key varchar(50) not null, like book_keyword including defaults,
    primary key (client_key, book_id, seq));
create table tmp_marcbook_item (client_key varchar(50) not null, like book_item including defaults,
    primary key (client_key, book_id, seq));
create table tmp_marcbook_contents (client_key varchar(50) not null, like book_contents including defaults,
    primary key (client_key, book_id, seq));
create table tmp_marcbook_studylist (client_key varchar(50) not null, like book_studylist including defaults,
    primary key (client_key, book_id, seq));
create table tmp_marcbook_aboutwriter (client_key varchar(50) not null, like book_aboutwriter including defaults,
    primary key (client_key, book_id, seq));
create table tmp_marcbook_marc (client_key varchar(50) not null, like book_marc including defaults,
    primary key (client_key, book_id));
-- One copy per work title; the schema upgrade adds the inter-library columns as to book_local.
create table tmp_marcbook_local (
    client_key varchar(50) not null,
    like book_local including defaults,
    torikomi_flg smallint,
    primary key (client_key, book_id)
);
alter table tmp_marcbook_local alter column accn drop not null;
alter table tmp_marcbook_local alter column book_id set not null;
create table tmp_marcbook_local_yobi (
    client_key varchar(50) not null,
    book_id integer not null,
    like book_local_yobi including defaults,
    primary key (client_key, book_id)
);
alter table tmp_marcbook_local_yobi alter column accn drop not null;
-- The list marks conflicts by accession number and by MARC number.
create index tmp_marcbook_local_accn on tmp_marcbook_local (client_key, accn);
create index tmp_marcbook_jpno on tmp_marcbook (client_key, jpno);
-- The delivery files TOOLi-S offers, per workstation, in the order of its reply.
create table tmp_marcdeliv (
    client_key varchar(50) not null,
    seq integer not null,
    marc_division varchar(50),
    deliv_date varchar(20),
    entry_cnt integer,
    marc_path text,
    marc_filename text,
    primary key (client_key, seq)
);
-- ==== end of TRC MARC import work tables ====

-- ==== online-catalogue sync: the copies and loans the catalogue knew at its last full list ====
create table tmp_sync_book_local (
    lib_id varchar(10) not null,
    accn varchar(20) not null,
    primary key (lib_id, accn)
);
create table tmp_sync_rental (
    lib_id varchar(10) not null,
    id integer not null,
    primary key (lib_id, id)
);
-- ==== end of online-catalogue sync ====
