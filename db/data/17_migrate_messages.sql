-- Messages of the data converter added since the base set.
insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '00720', 'データ変換は既に起動しています。');
