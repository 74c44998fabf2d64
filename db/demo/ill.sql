-- Inter-library loan of the demo library: a finished lending of two copies to a partner
-- school and a finished borrowing of one book from it, so the registers and the finished
-- lists have something to show.
insert into ill_lend (id, ill_code, brw_lib_id, brw_lib_name, ins_date, rental_date, term_date, return_date,
                      inspect_date, len_status, valid_flg) values
    (1, 'IL0000000001', 'S002', 'となり小学校', '2026-05-07', '2026-05-08', '2026-06-05', '2026-06-03', '2026-06-04', 3, 1)
on conflict do nothing;

insert into ill_lend_book (id, detailno, accn, barcode, book_detail, ret_read) values
    (1, 1, '10000001', '10000001',
     E'1\tIL0000000001\tS001\tボクラ小学校\tS002\tとなり小学校\t10000001\t10000001\t8\t \t \tぐりとぐら\tグリトグラ\t　\t　\t　\tなかがわ　りえこ\tナカガワ　リエコ\t福音館書店\tフクインカンショテン\t1967\t913\t \t \t913 ナ\t　', 1),
    (1, 2, '10000003', '10000003',
     E'2\tIL0000000001\tS001\tボクラ小学校\tS002\tとなり小学校\t10000003\t10000003\t8\t \t \tはらぺこあおむし\tハラペコアオムシ\t　\t　\t　\tエリック・カール\tエリック　カール\t偕成社\tカイセイシャ\t1976\t726\t \t \t726 エ\t　', 1)
on conflict do nothing;

insert into ill_borrow (id, ill_code, len_lib_id, len_lib_name, rental_date, term_date, borrow_date, return_date,
                        brw_status, valid_flg) values
    (1, 'IL0000000002', 'S002', 'となり小学校', '2026-06-10', '2026-07-08', '2026-06-11', '2026-07-06', 2, 1)
on conflict do nothing;

insert into ill_borrow_book (id, detailno, accn, barcode, title, seikyu, book_detail, brw_read, ret_read) values
    (1, 1, '20000101', '20000101', 'からすのパンやさん', '913 カ',
     E'1\tIL0000000002\tS002\tとなり小学校\tS001\tボクラ小学校\t20000101\t20000101\t8\t \t \tからすのパンやさん\tカラスノパンヤサン\t　\t　\t　\tかこ　さとし\tカコ　サトシ\t偕成社\tカイセイシャ\t1973\t913\t \t \t913 カ\t　', 1, 1)
on conflict do nothing;
