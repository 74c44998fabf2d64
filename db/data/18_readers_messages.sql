-- Message texts of the readers of outside files (kind I, codes 91500 to 91599).

insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '91500', 'ファイルの行数が多すぎるため読み込めません（%1行まで）。');
