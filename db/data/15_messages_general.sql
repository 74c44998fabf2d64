-- Messages for failures whose reason is written for the error log: the box says what
-- happened in words a librarian reads, the reason and any path stay in syserr_log.
insert into message_mst (msg_syu, msg_cd, msg_text) values
('E', '00090', 'データベースの処理でエラーが発生しました。詳しい内容はエラー記録に残しました。'),
('E', '00091', 'アプリケーションエラーが発生しました。詳しい内容はエラー記録に残しました。'),
('E', '00092', 'ローカルMARC番号を採番できません。登録済みの番号「%1」の末尾が数字ではありません。'),
('I', '00290', 'このアーカイブは以前の共通パスワードで作成されています。だれでも作成できる形式のため、内容を確かめたうえでリストアしてください。リストアしますか？');
