-- Code lengths of the code masters and the demo library's first codes (the grades, 006 to
-- 017 and 099, come with the counter data).

insert into master_mng (mastername, code_len) values
    ('m_estimate', 3), ('m_recept', 3), ('m_present', 3), ('m_possess', 2), ('m_loss', 3),
    ('m_spclass', 3), ('m_grade', 3), ('m_kind_user1', 2)
on conflict do nothing;

insert into m_estimate (lib_id, id, kind_name, present_flg, valid_flg) values
    ('001', '001', '公費', 0, 1),
    ('001', '002', '寄贈', 1, 1)
on conflict do nothing;

insert into m_recept (lib_id, id, kind_name, valid_flg) values
    ('001', '001', '書店', 1)
on conflict do nothing;

insert into m_present (lib_id, id, kind_name, valid_flg) values
    ('001', '001', 'ＰＴＡ', 1)
on conflict do nothing;

insert into m_loss (lib_id, id, kind_name, valid_flg) values
    ('001', '001', '汚損・破損', 1),
    ('001', '002', '紛失', 1)
on conflict do nothing;

insert into m_spclass (lib_id, id, spclass_name, valid_flg) values
    ('001', '001', 'ひまわり学級', 1)
on conflict do nothing;

-- A workstation refuses to log an operator of the system administration group in without
-- a password.
insert into message_mst (msg_syu, msg_cd, msg_text) values
    ('I', '90068', 'システム管理の権限を持つ操作者は、自動ログインに設定できません。')
on conflict do nothing;

