-- Loan kinds of the demo library.
insert into m_kind_ren (lib_id, id, kind_name, valid_flg) values
    ('001', '0', '貸出可', 1),
    ('001', '1', '禁帯出', 1)
on conflict do nothing;

-- Said when another workstation holds the registration of the same MARC record longer than
-- the allocation waits.
insert into message_mst (msg_syu, msg_cd, msg_text) values
    ('I', '90002', 'ほかの端末で同じ書誌を登録中です。しばらくしてから、もう一度引当してください。')
on conflict do nothing;

-- The demo library's patterns in force, so that every copy registered gets its call number
-- ("913 ナ": class mark, blank, author mark) and its three-row spine label (class mark,
-- author mark, volume mark). Factor codes: 2 class, 3 author, 5 volume; separator 1 a blank.
insert into m_askmarc (lib_id, id, defautflag, factor1, stop1, factor2, stop2, factor3, stop3, factor4, stop4, factor5)
values ('001', 1, 1, 2, 1, 3, 0, 0, 0, 0, 0, 0)
on conflict do nothing;

insert into m_bk_label (lib_id, id, defautflag, factorleft1, stop1, factorright1, factorleft2, stop2, factorright2,
                        factorleft3, stop3, factorright3, step, ndc_marc, ndc_marc1, oldtype, frameout)
values ('001', 1, 1, 2, 0, 0, 3, 0, 0, 5, 0, 0, 3, 0, 0, 0, 1)
on conflict do nothing;

-- The row the class-number rules save into: 0 keeps every character of the class mark.
insert into m_lib_class (lib_id, id, len) values ('001', 1, 0)
on conflict do nothing;
