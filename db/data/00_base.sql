-- Installation data: the demo library "001", its settings rows, the code masters' lengths
-- and the first operator. The operator's password is set at first start-up (see README).

-- marc_select 2: the library takes its records from the local MARC database "marcdb" (its
-- generated demo records come with db/marc_demo.sql).
insert into m_library (id, license_key, libname, libnamey, barname, accnsize, book_barcode, l_digit_kind,
                       l_digit_hifun, useridsize, user_barcode, user_digit_kind, user_digit_hifun, free_reserve,
                       auto_keep, kind, rate, tax, tax2, cal_flg, ndc_select, marc_select)
values ('001', '', 'ボクラ小学校', 'ボクラショウガッコウ', 'ボクラ小学校', 8, 1, 0, 0, 8, 1, 0, 0, 0, 0, 1,
        10000, 1000, 0, 0, 0, 2);

insert into m_library_yobi (id, smallint_2, smallint_3, smallint_4, smallint_7, varchar_1)
values ('001', 0, 0, 1, 0, '1111110');

insert into m_network (lib_id, marc_uri, sync3_uri, kyoiku_system_uri, versionup_sv_version_uri,
                       versionup_sv_download_uri, proxy_addr, proxy_port, proxy_user, proxy_password, proxy_basic,
                       protocol, sync3_flag)
values ('001', '', '', '', '', '', '', '-0', '', '', 0, '1.1', 1);

insert into m_menudiv (id, menu_name) values
    (1, '蔵書検索'), (2, '貸出・返却'), (3, '装備処理'), (4, '蔵書管理'), (5, '利用者管理'), (6, 'マスタ登録'), (7, 'システム管理');

insert into master_mng (mastername, code_len) values
    ('m_library', 3), ('m_putplace', 0), ('m_class', 0), ('m_user', 0);

insert into m_nengou (start_date, nengou, alpha) values
    ('1868-09-08', '明治', 'M'), ('1912-07-30', '大正', 'T'), ('1926-12-25', '昭和', 'S'), ('1989-01-08', '平成', 'H'),
    ('2019-05-01', '令和', 'R');

-- Operator 1 of the demo library; login rights for every group and item are added with the menu.
-- At the counter it sees titles and names (priv_chk 1), and pop-ups, refusals and the award
-- window stay long enough to read (tenths of a second: 2 s, an award 3 s).
insert into m_authoperate (id, lib_id, passwd, auth_name, kind, priv_chk, popup_time)
values (1, '001', null, '管理者', 1, 1, 20);
insert into m_authoperate_yobi (id, smallint_1, smallint_2, smallint_3, smallint_4, smallint_5, smallint_8)
values (1, 20, 20, 30, 0, 1, 20);
