-- Asked before a code-page-932 user export whose rows hold characters the code page lacks
-- (%1: those rows, one a line). Yes writes them as "?", No goes back to choose UTF-8.
insert into message_mst (msg_syu, msg_cd, msg_text) values
    ('I', '90031', E'次の行に、SJIS で出力できない文字があります。\n%1\nこのまま出力すると、その文字は「?」になります。出力しますか？\n（「いいえ」で戻り、「UTF8 (UNIコード) で出力」を選ぶと、そのまま出力できます。）')
on conflict do nothing;
