-- The demo library's reading year: returned loans of its four pupils, one every nine days
-- back from the day the database is made, so the reading-trend statistics, the rankings and
-- the award candidates have a year of loans to show.
insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date, return_date, return_time,
                    extend_cnt, rental_flg, valid_flg, sync_flg, u_kind_user1_id, u_grade_id, u_class_id,
                    u_attend_no, u_spclass_id, l_class_mark, l_ren_id)
select '001', 100000 + k, c.accn, u.id, current_date - k * 9, '10:30', current_date - k * 9 + 7,
       least(current_date, current_date - k * 9 + 5), '10:40', 0, 1, 1, 1, u.kind_user1_id, u.grade_id,
       u.class_id, u.attend_no, u.spclass_id, c.class_mark, c.ren_id
  from generate_series(0, 36) as k
       join m_user u on u.lib_id = '001'
                    and u.id = (array['20260001', '20260002', '20260003', '20260004'])[k % 4 + 1]
       join book_local c on c.lib_id = '001'
                        and c.accn = (array['10000001', '10000003', '10000002', '10000004'])[(k / 4) % 4 + 1]
on conflict do nothing;
