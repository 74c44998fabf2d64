-- The demo library's copies found again at the counter, for the state-change log (loaded with the demo loans).
insert into book_local_statuschange_log (lib_id, change_date, ren_id, ret_id, accn, user_id, be_state, naiyo_id) values
    ('001', date_trunc('second', now()) - interval '2 hours', -1, -1, '10000002', '20260002', 1, 4),
    ('001', date_trunc('second', now()) - interval '3 days', -1, -1, '10000003', '20260003', 2, 5);
