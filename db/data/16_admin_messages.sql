-- Messages of the administration screens added since the base set.
insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '00680', '%1のアドレスが設定されていないか、正しくありません。システム管理者に確認してください。');
