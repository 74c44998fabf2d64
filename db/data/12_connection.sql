-- The start-up connection test's refusals: the program shows these texts as they are here
-- (no database is reached to read them).
insert into message_mst (msg_syu, msg_cd, msg_text) values
    ('I', '90061', 'このパソコンは、サーバーへの接続を許可されていません。サーバーの管理者に、このパソコンから接続できるよう設定を依頼してください。'),
    ('I', '90062', 'サーバーの証明書が、このパソコンに入っている証明書と違うため、接続を中止しました。サーバーのセットアップで作られた証明書を、このパソコンのプログラムフォルダーに入れてください。');
