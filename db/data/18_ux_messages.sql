-- Messages of the help, the voice set-up and the screens' service notices.
insert into message_mst (msg_syu, msg_cd, msg_text) values
('I', '91900', 'この端末には音声の出力先（スピーカーなど）が見つからないため、音声ガイダンスは流れません。'),
('I', '91901', 'リストアするファイルは「参照」ボタンを押して選んでください。'),
('I', '91902', 'MARCのWebサービスが設定されていないため、ダウンロードできません。「ネットワーク設定」で「MARC URL」を設定してください。'),
('I', '91903', '相互貸借サーバーが設定されていないため、通信できません。設定ファイル（BOKLALogin.ini）の[InterLibLoan]に「ILURL」を設定してください。');
