-- The demo copies' prices for the holdings statistics (the demo's year of loans is in
-- db/demo/statistics.sql, loaded only into a database made by the set-up).
update book_local set price = v.price
  from (values ('10000001', 1430), ('10000002', 1430), ('10000003', 1320), ('10000004', 1320), ('10000005', 3080))
       as v (accn, price)
 where book_local.lib_id = '001' and book_local.accn = v.accn and book_local.price is null;

-- A certificate template of the demo library for its readers of ten books or more.
insert into m_award (lib_id, title, word, sentense, wakudata, grade_id, prnt_m01, prnt_m02, prnt_m22, prnt_cnt,
                     count_s, count_e, footer)
values ('001', '多読賞', '賞状', 'あなたはこの一年間にたくさんの本を読みました。' || chr(10) || 'よってここに表彰します。', 'syouzyou_01.gif', '',
        1, 1, 0, 1, 10, null, 'ボクラ小学校　図書委員会')
on conflict do nothing;
