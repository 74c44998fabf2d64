-- A few loans of the demo library, dated from the day the installation is made so that the
-- loan and return lists have something recent to show: two books out now and two returned.
-- Each loan records the borrower's group of lending time, as the counter does. scripts/setup
-- loads it into a database it has just made; the tests and benchmarks start without loans.
insert into rental (lib_id, id, accn, user_id, rental_date, rental_time, term_date, return_date, return_time,
                    extend_cnt, rental_flg, valid_flg, sync_flg, u_kind_user1_id, u_grade_id, u_class_id, u_attend_no,
                    instime, updtime) values
    ('001', 1, '10000004', '20260001', current_date - 20, '10:20', current_date - 6, current_date - 13, '08:45',
     0, 1, 1, 1, '01', '006', '1', 1, current_date - 20 + time '10:20', current_date - 13 + time '08:45'),
    ('001', 2, '10000002', '20260002', current_date - 10, '09:30', current_date + 4, current_date - 4, '12:05',
     0, 1, 1, 1, '01', '006', '1', 2, current_date - 10 + time '09:30', current_date - 4 + time '12:05'),
    ('001', 3, '10000001', '20260001', current_date - 3, '10:15', current_date + 11, null, null,
     0, 1, 1, 1, '01', '006', '1', 1, current_date - 3 + time '10:15', current_date - 3 + time '10:15'),
    ('001', 4, '10000003', '20260003', current_date - 1, '13:40', current_date + 13, null, null,
     0, 1, 1, 1, '01', '008', '2', 1, current_date - 1 + time '13:40', current_date - 1 + time '13:40')
on conflict do nothing;
