-- Messages of the resident launcher.
insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '00710', '通知領域（タスクトレイ）が見つからないため、Bokla運行管理プログラムのメニューをこの画面に表示しています。この画面を閉じると終了します。'),
('I', '00711', '更新ファイルをコピーできませんでした。保存先の空き容量と書き込みの権限を確認してください。');
