-- Demo records of the MARC database: 300 generated children's books, so that a new
-- library that takes its records from this database finds one for an ISBN on the first
-- day. Deterministic: record n (0 to 299) is built from fixed word lists by its digits.
-- MARC numbers "DEMO" + four digits; ISBN-13 978-4-86000-nnn-c with a valid check digit.
with adj(i, w, r) as (
    values (0, 'ちいさな', 'チイサナ'), (1, 'おおきな', 'オオキナ'), (2, 'げんきな', 'ゲンキナ'), (3, 'ねぼすけ', 'ネボスケ'),
           (4, 'くいしんぼうの', 'クイシンボウノ'), (5, 'はずかしがりの', 'ハズカシガリノ'), (6, 'まいごの', 'マイゴノ'),
           (7, 'ゆうかんな', 'ユウカンナ'), (8, 'のんびりした', 'ノンビリシタ'), (9, 'おしゃれな', 'オシャレナ')
), animal(i, w, r, place, place_r) as (
    values (0, 'きつね', 'キツネ', 'もりの', 'モリノ'), (1, 'こぐま', 'コグマ', 'やまの', 'ヤマノ'),
           (2, 'うさぎ', 'ウサギ', 'のはらの', 'ノハラノ'), (3, 'ぺんぎん', 'ペンギン', 'こおりの', 'コオリノ'),
           (4, 'かえる', 'カエル', 'いけの', 'イケノ'), (5, 'ねこ', 'ネコ', 'まちの', 'マチノ'),
           (6, 'たぬき', 'タヌキ', 'さとの', 'サトノ'), (7, 'りす', 'リス', 'こずえの', 'コズエノ'),
           (8, 'くじら', 'クジラ', 'うみの', 'ウミノ'), (9, 'ぞう', 'ゾウ', 'みなみの', 'ミナミノ')
), theme(i, w, r, ndc, pages, size) as (
    values (0, 'だいぼうけん', 'ダイボウケン', '913', '79p', '22cm'),
           (1, 'おるすばん', 'オルスバン', '726', '32p', '27cm'),
           (2, 'たんじょうび', 'タンジョウビ', 'E', '28p', '25cm')
), author(i, w, r) as (
    values (0, 'あおやま　みどり', 'アオヤマ　ミドリ'), (1, 'いしかわ　そうた', 'イシカワ　ソウタ'),
           (2, 'うちだ　さくら', 'ウチダ　サクラ'), (3, 'えのもと　はると', 'エノモト　ハルト'),
           (4, 'おかだ　ゆうな', 'オカダ　ユウナ'), (5, 'かとう　れん', 'カトウ　レン'),
           (6, 'きむら　あかり', 'キムラ　アカリ'), (7, 'くどう　ひなた', 'クドウ　ヒナタ'),
           (8, 'こばやし　みお', 'コバヤシ　ミオ'), (9, 'さいとう　いつき', 'サイトウ　イツキ'),
           (10, 'しまだ　こはる', 'シマダ　コハル')
), publisher(i, w, r) as (
    values (0, 'こもれび書房', 'コモレビショボウ'), (1, 'そらいろ社', 'ソライロシャ'), (2, 'みずうみ出版', 'ミズウミシュッパン'),
           (3, 'ほしぞら館', 'ホシゾラカン'), (4, 'あさがお社', 'アサガオシャ')
), rec as (
    select n, a.w || animal.w || 'の' || t.w as title, a.r || animal.r || 'ノ' || t.r as title_yomi,
           animal.place || animal.w || 'シリーズ' as series, animal.place_r || animal.r || 'シリーズ' as series_yomi,
           au.w as author, au.r as author_yomi, p.w as publisher, p.r as publisher_yomi,
           t.ndc, t.pages, t.size, '978486000' || lpad(n::text, 3, '0') as isbn12
      from generate_series(0, 299) as g(n)
      join adj a on a.i = n % 10
      join animal on animal.i = n / 10 % 10
      join theme t on t.i = n / 100
      join author au on au.i = n % 11
      join publisher p on p.i = n % 5
)
insert into marc (tg001, tg010a, tg251a, tg251f, tg270b, tg270d, tg275a, tg275b, tg281a, tg360c, tg551a, tg581a,
                  tg677a, tg751a, tg751b, tg770a)
select 'DEMO' || lpad(n::text, 4, '0'),
       -- ISBN-13 check digit: weights 1, 3, 1, 3 ... over the twelve digits, then 10 - sum mod 10.
       isbn12 || ((10 - (select sum(substr(isbn12, k, 1)::int * case when k % 2 = 1 then 1 else 3 end)
                          from generate_series(1, 12) k)::int % 10) % 10)::text,
       title, author || '∥作', publisher, (2005 + n % 20)::text, pages, size, series,
       (1000 + n % 8 * 100)::text, title_yomi, series_yomi, ndc, author_yomi, author, publisher_yomi
  from rec
on conflict do nothing;

-- The load of these records as the library's first import, so the import history of the
-- MARC source screen starts with what the database holds, named by a word, not the script.
insert into marc_import_log (lib_id, row_id, import_start_date, import_end_date, import_user_name, import_filename,
                             import_naibu_filename, import_result_flg, import_imp_count, import_upd_count)
select '001', 1, now(), now(), '管理者', 'デモ書誌', 'デモ書誌（導入時）', 0, count(*), 0 from marc
on conflict do nothing;
