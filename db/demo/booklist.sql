-- The demo library's first book list, so that the book-list screen opens on a list with
-- books: "○○市のおすすめ" for the first and second years. Loaded by scripts/setup; adds
-- nothing to a list that already holds books.
do $$
begin
    if to_regclass('book_list') is not null then
        insert into book_list (lib_id, book_item1_id, book_item2_id, book_item3_id, id, sort_no, book_id, accn, valid_flg)
        select '001', v.b1, v.b2, v.b3, v.id, v.id, v.book_id, v.accn, 1
          from (values (1, 1, 1, 1, 1, '10000001'), (1, 1, 1, 2, 2, '10000003'), (1, 1, 2, 1, 3, '10000005'))
               as v(b1, b2, b3, id, book_id, accn)
         where exists (select 1 from book_local bk where bk.lib_id = '001' and bk.accn = v.accn)
           and not exists (select 1 from book_list bl where bl.lib_id = '001' and bl.book_item1_id = v.b1
                              and bl.book_item2_id = v.b2 and bl.book_item3_id = v.b3);
    end if;
end $$;
