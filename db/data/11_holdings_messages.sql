-- Message texts of holdings maintenance (kind I, codes 00610 to 00629).

insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '00610', '処理を中止しました。蔵書は変更されていません。'),
('I', '00611', '蔵書番号「%1」の本は%2です。除籍すると取置は解除されます（貸出はそのまま残ります）。除籍しますか？'),
('I', '00612', E'確認リストに貸出中・取置中の本が%1冊あります。\r\n%2\r\n除籍すると取置は解除されます（貸出はそのまま残ります）。除籍しますか？');
