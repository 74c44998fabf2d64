-- Counter data of the demo library "001": user groups with their loan limits, grades,
-- classes, places, a few users and copies, so that a book can be lent on the first start.

insert into m_kind_user1 (lib_id, id, kind_name, kind_flg, sum_flg, update_flg, valid_flg) values
    ('001', '01', '児童', 0, 1, 1, 1),
    ('001', '02', '教職員', 0, 0, 0, 1),
    ('001', '03', '学級文庫', 1, 0, 0, 1)
on conflict do nothing;

-- The group master's defaults for a new group.
insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt, extend_cnt, extend_date, reserve_cnt,
                         rental_date2, rental_cnt2, extend_date2, extend_cnt2, reserve_cnt2,
                         sp_rental_cnt, sp_rental_cnt2)
select lib_id, id, 7, 2, 1, 7, 5, 1, 7, 7, 1, 1, 2, 7 from m_kind_user1 where lib_id = '001'
on conflict do nothing;

-- Grades on the codes the school-type switch addresses: 006 to 011 for an elementary school
-- (in use), 012 to 014 lower and 015 to 017 upper secondary (not in use), 099 the staff.
insert into m_grade (lib_id, id, age_name, grade_name, imp_id, valid_flg) values
    ('001', '006', '小学１年', '１年', 1, 1),
    ('001', '007', '小学２年', '２年', 2, 1),
    ('001', '008', '小学３年', '３年', 3, 1),
    ('001', '009', '小学４年', '４年', 4, 1),
    ('001', '010', '小学５年', '５年', 5, 1),
    ('001', '011', '小学６年', '６年', 6, 1),
    ('001', '012', '中学１年', '中学１年', null, 0),
    ('001', '013', '中学２年', '中学２年', null, 0),
    ('001', '014', '中学３年', '中学３年', null, 0),
    ('001', '015', '高校１年', '高校１年', null, 0),
    ('001', '016', '高校２年', '高校２年', null, 0),
    ('001', '017', '高校３年', '高校３年', null, 0),
    ('001', '099', '', '教職員', 0, 1)
on conflict do nothing;

-- Class names without "組": every display adds it ("１年１組3番").
insert into m_class (lib_id, id, class_name, valid_flg) values
    ('001', '1', '１', 1),
    ('001', '2', '２', 1)
on conflict do nothing;

insert into m_possess (lib_id, id, kind_name, search_flg, valid_flg) values
    ('001', '01', '図書室', 1, 1),
    ('001', '02', '書庫', 1, 1)
on conflict do nothing;

insert into m_putplace (lib_id, possess_id, id, kind_name, search_flg, valid_flg) values
    ('001', '01', '01', '絵本の棚', 1, 1),
    ('001', '01', '02', '読み物の棚', 1, 1),
    ('001', '02', '01', '書庫の棚', 1, 1)
on conflict do nothing;

-- The name keys are the names as cfMkStr makes them (hiragana, no blanks), as the user search matches them.
insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name, user_name_yomi,
                    user_name_key, user_name_yomi_key, up_date, zaigaku_flg, valid_flg) values
    ('001', '20260001', '01', '006', '1', 1, 1, 'あおき　そら', 'アオキ　ソラ', 'あおきそら', 'あおきそら', '2026-04-01', 1, 1),
    ('001', '20260002', '01', '006', '1', 2, 2, 'いとう　はな', 'イトウ　ハナ', 'いとうはな', 'いとうはな', '2026-04-01', 1, 1),
    ('001', '20260003', '01', '008', '2', 1, 1, 'うえだ　りく', 'ウエダ　リク', 'うえだりく', 'うえだりく', '2026-04-01', 1, 1),
    ('001', '20260004', '01', '011', '1', 5, 2, 'えんどう　ゆい', 'エンドウ　ユイ', 'えんどうゆい', 'えんどうゆい', '2026-04-01', 1, 1),
    ('001', '90000001', '02', '099', null, null, 0, '図書　先生', 'トショ　センセイ', '図書先生', 'としょせんせい', '2026-04-01', 1, 1)
on conflict do nothing;

-- The demo books with their search keys as the catalogue makes them (cpUpdSearchKeyWord:
-- each text normalised by cfMkStr and wrapped in backquotes), so search finds them at once.
insert into book (book_id, input_date, title1, title1_yomi, writerlist, writerlist_yomi, publica, pubyear, class_mark,
                  sk_title, sk_publica, sk_keyword, sk_auth, sk_studylist, sk_naiyou, sk_introduction, sk_aboutwriter,
                  sk_kenmei, valid_flg) values
    (1, '2026-04-01', 'ぐりとぐら', 'グリトグラ', 'なかがわ　りえこ', 'ナカガワ　リエコ', '福音館書店', '1967', '913',
     '`ぐりとぐら``ぐりとぐら`', '`福音館書店`', '', '`なかがわりえこ``なかがわりえこ`', '', '', '', '', '', 1),
    (2, '2026-04-01', 'はらぺこあおむし', 'ハラペコアオムシ', 'エリック・カール', 'エリック　カール', '偕成社', '1976', '726',
     '`はらぺこあおむし``はらぺこあおむし`', '`偕成社`', '', '`えりっく・かーる``えりっくかーる`', '', '', '', '', '', 1),
    (3, '2026-04-01', 'こども図鑑　植物', 'コドモズカンショクブツ', '', '', '学研', '2020', '470',
     '`こども図鑑植物``こどもずかんしょくぶつ`', '`学研`', '', '', '', '', '', '', '', 1)
on conflict do nothing;

insert into book_writer (book_id, seq, writer_name, writer_namey, writer_name_key, writer_namey_key) values
    (1, 1, 'なかがわ　りえこ', 'ナカガワ　リエコ', 'なかがわりえこ', 'なかがわりえこ'),
    (2, 1, 'エリック・カール', 'エリック　カール', 'えりっく・かーる', 'えりっくかーる')
on conflict do nothing;

-- Copy 10000005 is a reference book ("1": not for ordinary loan). Call numbers and labels as
-- the library's default patterns (60_catalogue.sql) make them.
insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, hon_putplace_id, now_possess_id,
                        now_putplace_id, class_mark, auth_mark, askmarc_str, label_str, rece_date, input_date, ren_id,
                        open_flg, lost_id, unknown_flg) values
    ('001', '10000001', 1, 1, '01', '01', '01', '01', '913', 'ナ', '913 ナ', '913\nナ\n', '2026-04-01', '2026-04-01', '0', 0, 0, 0),
    ('001', '10000002', 1, 1, '01', '01', '01', '01', '913', 'ナ', '913 ナ', '913\nナ\n', '2026-04-01', '2026-04-01', '0', 0, 0, 0),
    ('001', '10000003', 2, 1, '01', '01', '01', '01', '726', 'エ', '726 エ', '726\nエ\n', '2026-04-01', '2026-04-01', '0', 0, 0, 0),
    ('001', '10000004', 2, 1, '01', '02', '01', '02', '726', 'エ', '726 エ', '726\nエ\n', '2026-04-01', '2026-04-01', '0', 0, 0, 0),
    ('001', '10000005', 3, 1, '02', '01', '02', '01', '470', '', '470 ', '470\n\n', '2026-04-01', '2026-04-01', '1', 0, 0, 0)
on conflict do nothing;

-- Said by a button whose screen is not part of the program yet.
insert into message_mst (msg_syu, msg_cd, msg_text) values
    ('I', '90001', 'この機能は、まだ使えません。')
on conflict do nothing;
