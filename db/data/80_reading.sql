-- The demo copies' prices for the holdings statistics (the demo's year of loans is in
-- db/demo/statistics.sql, loaded only into a database made by the set-up).
update book_local set price = v.price
  from (values ('10000001', 1430), ('10000002', 1430), ('10000003', 1320), ('10000004', 1320), ('10000005', 3080))
       as v (accn, price)
 where book_local.lib_id = '001' and book_local.accn = v.accn and book_local.price is null;
