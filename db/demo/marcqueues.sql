-- Two demo titles taken from TRC MARC, with their ISBNs and a copy each, so that the bulk
-- update's counters and queue have titles to work on. Loaded by scripts/setup into a
-- database made just now.
insert into book (book_id, input_date, title1, title1_yomi, writerlist, writerlist_yomi, publica, pubyear, class_mark,
                  isbn, isbn13, jpno, marc_kind, edit_kind, valid_flg) values
    (101, '2026-04-01', 'ちいさなきつねのだいぼうけん', 'チイサナキツネノダイボウケン', 'あおやま　みどり', 'アオヤマ　ミドリ',
     'こもれび書房', '2021', '913', null, '9784860000004', 'TRC0000101', 'TRC', 0, 1),
    (102, '2026-04-01', 'おおきなこぐまのおるすばん', 'オオキナコグマノオルスバン', 'いしかわ　そうた', 'イシカワ　ソウタ',
     'そらいろ社', '2021', '726', null, '9784860000011', 'TRC0000102', 'TRC', 0, 1)
on conflict do nothing;

insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, hon_putplace_id, now_possess_id,
                        now_putplace_id, class_mark, auth_mark, askmarc_str, label_str, rece_date, input_date, ren_id,
                        open_flg, lost_id, unknown_flg) values
    ('001', '10000101', 101, 1, '01', '01', '01', '01', '913', 'ア', '913 ア', '913\nア\n', '2026-04-01', '2026-04-01', '0', 0, 0, 0),
    ('001', '10000102', 102, 1, '01', '01', '01', '01', '726', 'イ', '726 イ', '726\nイ\n', '2026-04-01', '2026-04-01', '0', 0, 0, 0)
on conflict do nothing;
