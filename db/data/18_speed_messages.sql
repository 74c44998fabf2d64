-- Messages of the network settings' connection tests.
insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '91050', '同期テスト用のアカウントが設定ファイルの [NetworkTest] ID と Password にないため、同期サーバーのテストをしませんでした。'),
('I', '91051', 'オンライン目録の確認ページのホストが設定ファイルの [Luncher] SyncCheckHost にないため、Opalixホームページ接続のテストをしませんでした。');
