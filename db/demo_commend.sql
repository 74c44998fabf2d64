-- The demo library's loan commendations, loaded by scripts/setup into the school's database
-- only (tests make their own): the tenth loan of a month, the fiftieth of the school year
-- from April, each on a frame of image set 5.
insert into m_commend (lib_id, id, commend_flg, start_month, rental_cnt, image, msg1, msg2, msg3) values
    ('001', 1, 0, null, 10, 'commend_hana.gif', 'おめでとう', '今月１０冊目の', '本です'),
    ('001', 2, 1, 4, 50, 'commend_hoshi.gif', 'すごいね', '今年５０冊目の', '本です')
on conflict do nothing;
