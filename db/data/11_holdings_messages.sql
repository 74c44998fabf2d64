-- Message texts of holdings maintenance (kind I, codes 00610 to 00629).

insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '00610', '処理を中止しました。蔵書は変更されていません。');
