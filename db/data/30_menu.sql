-- Menu rights of operator 1: every group (menu_id -1) and every item of it.
insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg)
select 1, g.id, -1, 1 from generate_series(1, 7) as g(id);

insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg)
select 1, g.id, i.n, 1
  from (values (1, 1), (2, 1), (3, 11), (4, 14), (5, 10), (6, 8), (7, 12)) as g(id, items),
       lateral generate_series(1, g.items) as i(n);
-- The demo library takes its records from the local MARC database (m_library.marc_select 2),
-- and the MARC-source screen leaves the TRC MARC import (group 3, item 11) off for that source.
update m_opemenu set valid_flg = 0 where authoperate_id = 1 and menudiv_id = 3 and menu_id = 11;
