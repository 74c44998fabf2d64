-- Returned loans of the demo pupils over the last weeks, so that the reading-record screen
-- lists them and prints their records at once; "ぐりとぐら" is on the librarian's book list.
-- Loaded by scripts/setup once (nothing is added when the pupils already have loans).
insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date, return_date, return_time,
                    extend_cnt, rental_flg, valid_flg, sync_flg, u_grade_id, u_class_id, u_attend_no, u_kind_user1_id)
select '001', base.n + s.k, s.accn, s.user_id, s.day, '10:' || lpad((s.k % 60)::text, 2, '0'), s.day + 7, s.day + 3,
       '10:30', 0, 1, 1, 1, u.grade_id, u.class_id, u.attend_no, u.kind_user1_id
  from (select coalesce(max(id), 0) as n from rental where lib_id = '001') base,
       (select row_number() over (order by p.user_id, g.i) as k, p.user_id,
               (array['10000001', '10000002', '10000003', '10000004'])[1 + (g.i % 4)] as accn,
               current_date - (p.span - g.i) * 2 - 4 as day
          from (values ('20260001', 24), ('20260002', 9), ('20260003', 4), ('20260004', 1)) as p(user_id, span),
               generate_series(1, 24) as g(i)
         where g.i <= p.span) s
       inner join m_user u on u.lib_id = '001' and u.id = s.user_id
 where not exists (select 1 from rental r where r.lib_id = '001'
                      and r.user_id in ('20260001', '20260002', '20260003', '20260004'));

do $$
begin
    if to_regclass('book_list') is not null then
        insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, sort_no, book_id, accn, valid_flg)
        select '001', 1, 2, 1, 1, 1, 1, '10000001', 1
         where not exists (select 1 from book_list where lib_id = '001' and book_id = 1);
    end if;
end $$;

-- Two reading-progress templates: one for lower grades, one for higher grades.
insert into readers_inter (lib_id, template_name, wakudata, title, comment_kind, comment1, comment2, comment3,
                           class_0, class_1, class_2, class_3, class_4, class_5, class_6, class_7, class_8, class_9,
                           class_e, class_etc, sync_flg)
values ('001', '１学期（低学年）', 'syo_ayumi_hana.gif', 'どくしょのあゆみ', 1, 'たくさん よんだね。', '', '',
        'そうき', 'てつがく', 'れきし', 'しゃかい', 'しぜん', 'ぎじゅつ', 'さんぎょう', 'げいじゅつ', 'ことば', 'ものがたり',
        'えほん', 'そのほか', 1),
       ('001', '１学期（高学年）', 'syo_ayumi_sora_h.gif', '読書のあゆみ', 2, '夏休みにも本を読みましょう。',
        '図書室は夏休みも開いています。', '',
        '総記', '哲学', '歴史', '社会科学', '自然科学', '技術・工学', '産業', '芸術・美術', '言語', '文学', '絵本', 'その他', 1)
on conflict do nothing;
