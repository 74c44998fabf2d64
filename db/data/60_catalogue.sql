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
