-- Code lengths of the code masters and the demo library's first codes. Grades come with
-- the database: 006 to 017 (the school-type switch addresses them) and 099.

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

insert into m_grade (lib_id, id, age_name, grade_name, imp_id, valid_flg) values
    ('001', '012', '中学１年', '中学１年', null, 0),
    ('001', '013', '中学２年', '中学２年', null, 0),
    ('001', '014', '中学３年', '中学３年', null, 0),
    ('001', '015', '高校１年', '高校１年', null, 0),
    ('001', '016', '高校２年', '高校２年', null, 0),
    ('001', '017', '高校３年', '高校３年', null, 0)
on conflict do nothing;
