-- Messages of the administration screens added since the base set.
insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '00680', '%1のアドレスが設定されていないか、正しくありません。システム管理者に確認してください。'),
('I', '00681', '蔵書番号の前後に空白がある蔵書が%1件あります。空白を取り除いて直しますか？（貸出・予約・ブックリストも新しい番号に引き継ぎます）'),
('I', '00682', '相互貸借サーバーに履歴データがありません。この学校の相互貸借データが残っているため、リストアを中止しました。');
