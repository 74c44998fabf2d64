/*
 * Makes up Japanese book records in large numbers, with titles, readings, authors, publishers and
 * ISBNs that repeat about as unevenly as in a real catalogue. The constructor builds the
 * vocabulary, the series and the author names from a seed, and next() then puts one record
 * together from them. Words are joined in a Phrase, which carries the written text and its reading
 * side by side. Random choices come from one shared generator, so adding, dropping or reordering a
 * draw changes the values that follow it. The same seed therefore gives the same records again
 * only if next() is called with the same serials in the same order.
 */
#include "bench/marcdb/MarcRecords.h"

#include <algorithm>
#include <cmath>

namespace bokla::bench {

namespace {

// A written form with its reading in katakana; an empty reading means the word adds nothing to the
// reading of a phrase.
struct Word {
    QString text, reading;
};

// Content words of children's and school book titles, roughly from the most frequent down;
// readings as spoken (small kana are folded when a reading is stored).
const char* const kCommonWords[][2] = {
    {"日本", "ニホン"},
    {"えほん", "エホン"},
    {"ひみつ", "ヒミツ"},
    {"世界", "セカイ"},
    {"ふしぎ", "フシギ"},
    {"おはなし", "オハナシ"},
    {"科学", "カガク"},
    {"歴史", "レキシ"},
    {"どうぶつ", "ドウブツ"},
    {"ねこ", "ネコ"},
    {"たんけん", "タンケン"},
    {"物語", "モノガタリ"},
    {"学校", "ガッコウ"},
    {"ともだち", "トモダチ"},
    {"こども", "コドモ"},
    {"むかしばなし", "ムカシバナシ"},
    {"おばけ", "オバケ"},
    {"なぞ", "ナゾ"},
    {"くらし", "クラシ"},
    {"ぼうけん", "ボウケン"},
    {"しごと", "シゴト"},
    {"いきもの", "イキモノ"},
    {"地球", "チキュウ"},
    {"くま", "クマ"},
    {"ことば", "コトバ"},
    {"うさぎ", "ウサギ"},
    {"いぬ", "イヌ"},
    {"自然", "シゼン"},
    {"環境", "カンキョウ"},
    {"からだ", "カラダ"},
    {"食べもの", "タベモノ"},
    {"動物", "ドウブツ"},
    {"恐竜", "キョウリュウ"},
    {"植物", "ショクブツ"},
    {"昆虫", "コンチュウ"},
    {"宇宙", "ウチュウ"},
    {"算数", "サンスウ"},
    {"漢字", "カンジ"},
    {"魔女", "マジョ"},
    {"魔法", "マホウ"},
    {"まち", "マチ"},
    {"もり", "モリ"},
    {"うみ", "ウミ"},
    {"そら", "ソラ"},
    {"ほし", "ホシ"},
    {"星", "ホシ"},
    {"海", "ウミ"},
    {"山", "ヤマ"},
    {"川", "カワ"},
    {"森", "モリ"},
    {"空", "ソラ"},
    {"花", "ハナ"},
    {"木", "キ"},
    {"水", "ミズ"},
    {"火", "ヒ"},
    {"家族", "カゾク"},
    {"友だち", "トモダチ"},
    {"音楽", "オンガク"},
    {"料理", "リョウリ"},
    {"工作", "コウサク"},
    {"実験", "ジッケン"},
    {"図書館", "トショカン"},
    {"電車", "デンシャ"},
    {"のりもの", "ノリモノ"},
    {"ロボット", "ロボット"},
    {"ドラゴン", "ドラゴン"},
    {"サッカー", "サッカー"},
    {"野球", "ヤキュウ"},
    {"スポーツ", "スポーツ"},
    {"忍者", "ニンジャ"},
    {"探偵", "タンテイ"},
    {"妖怪", "ヨウカイ"},
    {"王さま", "オウサマ"},
    {"おひめさま", "オヒメサマ"},
    {"プリンセス", "プリンセス"},
    {"戦争", "センソウ"},
    {"平和", "ヘイワ"},
    {"伝記", "デンキ"},
    {"人物", "ジンブツ"},
    {"昔話", "ムカシバナシ"},
    {"神話", "シンワ"},
    {"季節", "キセツ"},
    {"天気", "テンキ"},
    {"気象", "キショウ"},
    {"地震", "ジシン"},
    {"防災", "ボウサイ"},
    {"火山", "カザン"},
    {"人体", "ジンタイ"},
    {"健康", "ケンコウ"},
    {"病気", "ビョウキ"},
    {"心", "ココロ"},
    {"命", "イノチ"},
    {"夢", "ユメ"},
    {"雪", "ユキ"},
    {"雨", "アメ"},
    {"風", "カゼ"},
    {"虫", "ムシ"},
    {"鳥", "トリ"},
    {"魚", "サカナ"},
    {"猫", "ネコ"},
    {"犬", "イヌ"},
    {"馬", "ウマ"},
    {"熊", "クマ"},
    {"きつね", "キツネ"},
    {"たぬき", "タヌキ"},
    {"かえる", "カエル"},
    {"ぞう", "ゾウ"},
    {"さる", "サル"},
    {"おに", "オニ"},
    {"かいじゅう", "カイジュウ"},
    {"怪獣", "カイジュウ"},
    {"宝もの", "タカラモノ"},
    {"たからもの", "タカラモノ"},
    {"おまつり", "オマツリ"},
    {"おつかい", "オツカイ"},
    {"おかあさん", "オカアサン"},
    {"おとうさん", "オトウサン"},
    {"おじいさん", "オジイサン"},
    {"おばあさん", "オバアサン"},
    {"あかちゃん", "アカチャン"},
    {"せんせい", "センセイ"},
    {"パン", "パン"},
    {"ケーキ", "ケーキ"},
    {"おかし", "オカシ"},
    {"クリスマス", "クリスマス"},
    {"サンタクロース", "サンタクロース"},
    {"ハロウィン", "ハロウィン"},
    {"ペンギン", "ペンギン"},
    {"パンダ", "パンダ"},
    {"ライオン", "ライオン"},
    {"キリン", "キリン"},
    {"カブトムシ", "カブトムシ"},
    {"クワガタ", "クワガタ"},
    {"アリ", "アリ"},
    {"ちょう", "チョウ"},
    {"とんぼ", "トンボ"},
    {"ミツバチ", "ミツバチ"},
    {"新幹線", "シンカンセン"},
    {"飛行機", "ヒコウキ"},
    {"自動車", "ジドウシャ"},
    {"船", "フネ"},
    {"消防車", "ショウボウシャ"},
    {"宇宙人", "ウチュウジン"},
    {"宇宙船", "ウチュウセン"},
    {"宇宙飛行士", "ウチュウヒコウシ"},
    {"ロケット", "ロケット"},
    {"太陽", "タイヨウ"},
    {"月", "ツキ"},
    {"惑星", "ワクセイ"},
    {"銀河", "ギンガ"},
    {"子ねこ", "コネコ"},
    {"子猫", "コネコ"},
    {"黒ねこ", "クロネコ"},
    {"のらねこ", "ノラネコ"},
    {"招き猫", "マネキネコ"},
    {"化け猫", "バケネコ"},
    {"プログラミング", "プログラミング"},
    {"コンピューター", "コンピューター"},
    {"インターネット", "インターネット"},
    {"キャンプ", "キャンプ"},
    {"おりがみ", "オリガミ"},
    {"あやとり", "アヤトリ"},
    {"手品", "テジナ"},
    {"マジック", "マジック"},
    {"クイズ", "クイズ"},
    {"なぞなぞ", "ナゾナゾ"},
    {"パズル", "パズル"},
    {"迷路", "メイロ"},
    {"ゲーム", "ゲーム"},
    {"俳句", "ハイク"},
    {"短歌", "タンカ"},
    {"詩", "シ"},
    {"作文", "サクブン"},
    {"読書", "ドクショ"},
    {"英語", "エイゴ"},
    {"国語", "コクゴ"},
    {"理科", "リカ"},
    {"社会", "シャカイ"},
    {"地図", "チズ"},
    {"都道府県", "トドウフケン"},
    {"江戸時代", "エドジダイ"},
    {"戦国武将", "センゴクブショウ"},
    {"縄文時代", "ジョウモンジダイ"},
    {"世界遺産", "セカイイサン"},
    {"水族館", "スイゾクカン"},
    {"動物園", "ドウブツエン"},
    {"博物館", "ハクブツカン"},
    {"お寺", "オテラ"},
    {"神社", "ジンジャ"},
    {"お城", "オシロ"},
    {"田んぼ", "タンボ"},
    {"お米", "オコメ"},
    {"野菜", "ヤサイ"},
    {"くだもの", "クダモノ"},
    {"きのこ", "キノコ"},
    {"たまご", "タマゴ"},
    {"牛乳", "ギュウニュウ"},
    {"給食", "キュウショク"},
    {"遠足", "エンソク"},
    {"運動会", "ウンドウカイ"},
    {"夏休み", "ナツヤスミ"},
    {"自由研究", "ジユウケンキュウ"},
    {"ボランティア", "ボランティア"},
    {"福祉", "フクシ"},
    {"障害", "ショウガイ"},
    {"いじめ", "イジメ"},
    {"お金", "オカネ"},
    {"経済", "ケイザイ"},
    {"政治", "セイジ"},
    {"選挙", "センキョ"},
    {"法律", "ホウリツ"},
    {"憲法", "ケンポウ"},
    {"人権", "ジンケン"},
    {"国際", "コクサイ"},
    {"難民", "ナンミン"},
    {"エネルギー", "エネルギー"},
    {"電気", "デンキ"},
    {"磁石", "ジシャク"},
    {"光", "ヒカリ"},
    {"音", "オト"},
    {"色", "イロ"},
    {"かたち", "カタチ"},
    {"数", "カズ"},
    {"時計", "トケイ"},
    {"カレンダー", "カレンダー"},
    {"はかせ", "ハカセ"},
    {"発明", "ハツメイ"},
    {"発見", "ハッケン"},
    {"伝説", "デンセツ"},
    {"勇者", "ユウシャ"},
    {"騎士", "キシ"},
    {"海賊", "カイゾク"},
    {"怪盗", "カイトウ"},
    {"幽霊", "ユウレイ"},
    {"吸血鬼", "キュウケツキ"},
    {"ミイラ", "ミイラ"},
    {"ピラミッド", "ピラミッド"},
    {"化石", "カセキ"},
    {"宝石", "ホウセキ"},
    {"鉱物", "コウブツ"},
    {"石", "イシ"},
    {"岩", "イワ"},
    {"砂漠", "サバク"},
    {"ジャングル", "ジャングル"},
    {"南極", "ナンキョク"},
    {"北極", "ホッキョク"},
    {"島", "シマ"},
    {"湖", "ミズウミ"},
    {"雲", "クモ"},
    {"雷", "カミナリ"},
    {"にじ", "ニジ"},
    {"台風", "タイフウ"},
    {"ゆき", "ユキ"},
    {"はる", "ハル"},
    {"なつ", "ナツ"},
    {"あき", "アキ"},
    {"ふゆ", "フユ"},
    {"あさ", "アサ"},
    {"よる", "ヨル"},
    {"おやすみ", "オヤスミ"},
    {"おふろ", "オフロ"},
    {"トイレ", "トイレ"},
    {"はみがき", "ハミガキ"},
    {"おべんとう", "オベントウ"},
    {"ピクニック", "ピクニック"},
    {"おさんぽ", "オサンポ"},
    {"かくれんぼ", "カクレンボ"},
    {"おにごっこ", "オニゴッコ"},
    {"ひこうき", "ヒコウキ"},
    {"でんしゃ", "デンシャ"},
    {"じどうしゃ", "ジドウシャ"},
    {"はたらくくるま", "ハタラククルマ"},
    {"しょうぼうしゃ", "ショウボウシャ"},
    {"きゅうきゅうしゃ", "キュウキュウシャ"},
    {"パトカー", "パトカー"},
    {"ショベルカー", "ショベルカー"},
    {"トラック", "トラック"},
    {"バス", "バス"},
    {"ヘリコプター", "ヘリコプター"},
    {"ひみつきち", "ヒミツキチ"},
};

// Kanji with a reading each, the more common first, paired into the rarer words of the
// vocabulary.
const char* const kKanji[][2] = {
    {"日", "ニチ"},   {"大", "ダイ"},   {"人", "ジン"},   {"子", "シ"},     {"本", "ホン"},   {"山", "サン"},
    {"学", "ガク"},   {"生", "セイ"},   {"国", "コク"},   {"小", "ショウ"}, {"年", "ネン"},   {"時", "ジ"},
    {"心", "シン"},   {"手", "シュ"},   {"目", "モク"},   {"天", "テン"},   {"地", "チ"},     {"水", "スイ"},
    {"火", "カ"},     {"木", "モク"},   {"金", "キン"},   {"土", "ド"},     {"花", "カ"},     {"石", "セキ"},
    {"風", "フウ"},   {"空", "クウ"},   {"海", "カイ"},   {"川", "セン"},   {"森", "シン"},   {"林", "リン"},
    {"月", "ゲツ"},   {"星", "セイ"},   {"雨", "ウ"},     {"雪", "セツ"},   {"雲", "ウン"},   {"光", "コウ"},
    {"音", "オン"},   {"色", "ショク"}, {"白", "ハク"},   {"黒", "コク"},   {"赤", "セキ"},   {"青", "セイ"},
    {"緑", "リョク"}, {"東", "トウ"},   {"西", "セイ"},   {"南", "ナン"},   {"北", "ホク"},   {"春", "シュン"},
    {"夏", "カ"},     {"秋", "シュウ"}, {"冬", "トウ"},   {"朝", "チョウ"}, {"夜", "ヤ"},     {"女", "ジョ"},
    {"男", "ダン"},   {"王", "オウ"},   {"町", "チョウ"}, {"村", "ソン"},   {"道", "ドウ"},   {"家", "カ"},
    {"門", "モン"},   {"力", "リョク"}, {"紙", "シ"},     {"文", "ブン"},   {"字", "ジ"},     {"絵", "カイ"},
    {"歌", "カ"},     {"話", "ワ"},     {"語", "ゴ"},     {"書", "ショ"},   {"読", "ドク"},   {"校", "コウ"},
    {"友", "ユウ"},   {"親", "シン"},   {"父", "フ"},     {"母", "ボ"},     {"新", "シン"},   {"古", "コ"},
    {"長", "チョウ"}, {"高", "コウ"},   {"強", "キョウ"}, {"美", "ビ"},     {"楽", "ガク"},   {"安", "アン"},
    {"明", "メイ"},   {"百", "ヒャク"}, {"千", "セン"},   {"万", "マン"},   {"会", "カイ"},   {"社", "シャ"},
    {"世", "セイ"},   {"界", "カイ"},   {"平", "ヘイ"},   {"和", "ワ"},     {"戦", "セン"},   {"食", "ショク"},
    {"体", "タイ"},   {"育", "イク"},   {"球", "キュウ"}, {"走", "ソウ"},   {"泳", "エイ"},   {"遊", "ユウ"},
    {"笑", "ショウ"}, {"草", "ソウ"},   {"島", "トウ"},   {"湖", "コ"},     {"谷", "コク"},   {"岩", "ガン"},
    {"砂", "サ"},     {"氷", "ヒョウ"}, {"炎", "エン"},   {"雷", "ライ"},   {"電", "デン"},   {"車", "シャ"},
    {"船", "セン"},   {"橋", "キョウ"}, {"駅", "エキ"},   {"旅", "リョ"},   {"数", "スウ"},   {"算", "サン"},
    {"理", "リ"},     {"科", "カ"},     {"技", "ギ"},     {"機", "キ"},     {"化", "カ"},     {"歴", "レキ"},
    {"史", "シ"},     {"神", "シン"},   {"宝", "ホウ"},   {"玉", "ギョク"}, {"命", "メイ"},   {"愛", "アイ"},
    {"夢", "ム"},     {"法", "ホウ"},   {"術", "ジュツ"}, {"魔", "マ"},     {"鏡", "キョウ"}, {"剣", "ケン"},
    {"城", "ジョウ"}, {"勇", "ユウ"},   {"者", "シャ"},   {"鬼", "キ"},     {"妖", "ヨウ"},   {"怪", "カイ"},
    {"霊", "レイ"},   {"忍", "ニン"},   {"侍", "ジ"},     {"姫", "キ"},     {"季", "キ"},     {"節", "セツ"},
    {"祭", "サイ"},   {"料", "リョウ"}, {"菓", "カ"},     {"薬", "ヤク"},   {"医", "イ"},     {"病", "ビョウ"},
    {"冒", "ボウ"},   {"険", "ケン"},   {"探", "タン"},   {"謎", "メイ"},   {"秘", "ヒ"},     {"密", "ミツ"},
    {"宇", "ウ"},     {"宙", "チュウ"}, {"竜", "リュウ"}, {"虎", "コ"},     {"犬", "ケン"},   {"鳥", "チョウ"},
    {"魚", "ギョ"},   {"馬", "バ"},     {"牛", "ギュウ"}, {"羊", "ヨウ"},   {"虫", "チュウ"}, {"貝", "バイ"},
    {"猫", "ビョウ"},
};

// Made-up names of heroes and characters are strung from these.
const char* const kSyllables[] = {
    "ア", "カ", "サ", "タ", "ナ", "ハ", "マ", "ヤ", "ラ", "ワ", "イ", "キ", "シ", "チ", "ニ",   "ヒ",   "ミ",   "リ",
    "ウ", "ク", "ス", "ツ", "ヌ", "フ", "ム", "ユ", "ル", "エ", "ケ", "セ", "テ", "ネ", "ヘ",   "メ",   "レ",   "オ",
    "コ", "ソ", "ト", "ノ", "ホ", "モ", "ヨ", "ロ", "ガ", "ギ", "グ", "ゲ", "ゴ", "ザ", "ジ",   "ズ",   "ゼ",   "ゾ",
    "ダ", "デ", "ド", "バ", "ビ", "ブ", "ベ", "ボ", "パ", "ピ", "プ", "ペ", "ポ", "ン", "チャ", "チョ", "ニャ",
};

// What a book is: joined to a topic ("恐竜図鑑", "宇宙のえほん"); most frequent first.
const char* const kKinds[][2] = {
    {"図鑑", "ズカン"},         {"えほん", "エホン"},         {"ずかん", "ズカン"},       {"大図鑑", "ダイズカン"},
    {"事典", "ジテン"},         {"ものがたり", "モノガタリ"}, {"絵本", "エホン"},         {"入門", "ニュウモン"},
    {"大百科", "ダイヒャッカ"}, {"百科", "ヒャッカ"},         {"ドリル", "ドリル"},       {"ブック", "ブック"},
    {"ガイド", "ガイド"},       {"大作戦", "ダイサクセン"},   {"大冒険", "ダイボウケン"}, {"日記", "ニッキ"},
    {"事件", "ジケン"},         {"きほん", "キホン"},
};

// Words put in front of a topic ("はじめての", "ちいさな").
const char* const kLeads[][2] = {
    {"はじめての", "ハジメテ ノ"},
    {"ちいさな", "チイサナ"},
    {"おおきな", "オオキナ"},
    {"ふしぎな", "フシギ ナ"},
    {"みんなの", "ミンナ ノ"},
    {"たのしい", "タノシイ"},
    {"よくわかる", "ヨク ワカル"},
    {"ぼくの", "ボク ノ"},
    {"わたしの", "ワタシ ノ"},
    {"すてきな", "ステキ ナ"},
    {"こわい", "コワイ"},
    {"なぜなに", "ナゼナニ"},
    {"まいごの", "マイゴ ノ"},
    {"げんきな", "ゲンキ ナ"},
    {"まほうの", "マホウ ノ"},
    {"ひとりぼっちの", "ヒトリボッチ ノ"},
    {"くいしんぼうの", "クイシンボウ ノ"},
    {"あたらしい", "アタラシイ"},
    {"マンガでわかる", "マンガ デ ワカル"},
    {"しらべよう", "シラベヨウ"},
};

// Ends of story titles ("ねこをさがせ", "くまがやってきた").
const char* const kEnds[][2] = {
    {"をさがせ", "ヲ サガセ"},     {"がやってきた", "ガ ヤッテキタ"},
    {"になりたい", "ニ ナリタイ"}, {"のいちにち", "ノ イチニチ"},
    {"はどこ？", "ハ ドコ"},       {"だいすき！", "ダイスキ"},
    {"がいっぱい", "ガ イッパイ"}, {"のたんじょうび", "ノ タンジョウビ"},
    {"とあそぼう", "ト アソボウ"}, {"のおひっこし", "ノ オヒッコシ"},
};

// Heads of subtitles around a topic.
const char* const kSubtitleEnds[][2] = {
    {"をしらべよう", "ヲ シラベヨウ"},       {"のすべてがわかる", "ノ スベテ ガ ワカル"},
    {"のなぞをさぐる", "ノ ナゾ ヲ サグル"}, {"とくらす", "ト クラス"},
    {"のおはなし", "ノ オハナシ"},           {"にチャレンジ", "ニ チャレンジ"},
};

// Heads of story series around a hero ("かいけつピピ").
const char* const kHeroSeries[][2] = {
    {"かいけつ", "カイケツ"},  {"めいたんてい", "メイタンテイ"}, {"まじょの子", "マジョ ノ コ"},
    {"おばけの", "オバケ ノ"}, {"ようかい", "ヨウカイ"},         {"", ""},
};

// The position matters twice: earlier names are drawn more often, and the index becomes three
// digits of the ISBN as 100 + 7 * index. The fifty names reach 443; beyond 129 names the number
// would need a fourth digit.
const char* const kPublishers[] = {
    "ポプラ社",       "偕成社",
    "岩崎書店",       "学研プラス",
    "小学館",         "講談社",
    "福音館書店",     "あかね書房",
    "童心社",         "金の星社",
    "汐文社",         "理論社",
    "くもん出版",     "フレーベル館",
    "ほるぷ出版",     "文研出版",
    "鈴木出版",       "ひさかたチャイルド",
    "岩波書店",       "集英社",
    "KADOKAWA",       "少年写真新聞社",
    "合同出版",       "大月書店",
    "河出書房新社",   "PHP研究所",
    "成美堂出版",     "誠文堂新光社",
    "ミネルヴァ書房", "国土社",
    "さ・え・ら書房", "新日本出版社",
    "光村図書出版",   "教育画劇",
    "チャイルド本社", "世界文化社",
    "主婦の友社",     "旺文社",
    "評論社",         "徳間書店",
    "BL出版",         "アリス館",
    "佼成出版社",     "文溪堂",
    "小峰書店",       "ゆまに書房",
    "玉川大学出版部", "東京書籍",
    "朝日新聞出版",   "講談社サイエンティフィク",
};

// Joined with a given name by even draws. 84 family names and 55 given names allow 4620 different
// authors at most, so the 20000 places in the author list hold repeats.
const char* const kFamilies[] = {
    "山田", "佐藤", "鈴木", "高橋",   "田中", "伊藤", "渡辺", "中村", "小林", "加藤", "吉田", "山本", "松本", "井上",
    "木村", "林",   "斎藤", "清水",   "山口", "森",   "池田", "橋本", "阿部", "石川", "山崎", "中島", "前田", "藤田",
    "小川", "後藤", "岡田", "長谷川", "村上", "近藤", "石井", "坂本", "遠藤", "青木", "藤井", "西村", "福田", "太田",
    "三浦", "岡本", "松田", "中川",   "中野", "原田", "小野", "田村", "竹内", "金子", "和田", "中山", "石田", "上田",
    "森田", "原",   "柴田", "酒井",   "工藤", "横山", "宮崎", "宮本", "内田", "高木", "安藤", "谷口", "大野", "丸山",
    "今井", "河野", "藤原", "村田",   "武田", "上野", "杉山", "増田", "平野", "大塚", "千葉", "久保", "松井", "小島",
};

// Unlike the word lists, the names carry no reading, because the author statement is written
// without one.
const char* const kGivens[] = {
    "太郎",   "花子",   "一郎",   "洋子",   "健",     "由美",   "誠",     "恵子",   "浩",     "直子",   "学",
    "美穂",   "修",     "裕子",   "大輔",   "陽子",   "翔",     "さくら", "ひろし", "けいこ", "みどり", "あきら",
    "のぶこ", "まさお", "えみこ", "ゆうじ", "かずこ", "たかし", "ともこ", "ひでお", "さちこ", "しげる", "なおみ",
    "ひろみ", "まり",   "翼",     "葵",     "蓮",     "陽菜",   "悠人",   "結衣",   "健太",   "愛",     "亮",
    "舞",     "聡",     "真理子", "和夫",   "典子",   "哲也",   "智子",   "俊介",   "香織",   "直樹",   "綾",
};

// Taking the array by reference lets N be deduced from the list, so a word can be added to a table
// without changing a count.
template <size_t N>
std::vector<Word> words(const char* const (&list)[N][2]) {
    std::vector<Word> out;
    for (const auto& w : list) out.push_back({QString::fromUtf8(w[0]), QString::fromUtf8(w[1])});
    return out;
}

// Draws ranks 0..n-1 with weight 1 / (rank + 1 + shift)^exponent.
class Skewed {
public:
    // Stores running totals instead of single weights, so that a draw is one binary search. For n
    // = 3, exponent 1 and shift 0 the weights 1, 0.5 and 0.333 become 0.545, 0.818 and 1. A larger
    // shift flattens the head of the list. n must be at least 1, as an empty table has no rank to
    // give.
    Skewed(size_t n, double exponent, double shift) : mCum(n) {
        double sum = 0;
        for (size_t r = 0; r < n; ++r) mCum[r] = sum += 1.0 / std::pow(double(r) + 1.0 + shift, exponent);
        // Dividing by the total makes the last entry exactly 1, above any u that uniform()
        // returns.
        for (double& c : mCum) c /= sum;
    }
    size_t draw(double u) const {
        // Finds the first total greater than u: with the totals 0.545, 0.818 and 1, u = 0.6 gives
        // rank 1. The limit keeps the rank inside the table should u be 1 or more.
        return std::min(mCum.size() - 1, size_t(std::upper_bound(mCum.begin(), mCum.end(), u) - mCum.begin()));
    }

private:
    std::vector<double> mCum;
};

// MARC readings hold large kana only.
QString folded(QString reading) {
    // The two strings pair up by position, so they must stay the same length and in the same
    // order. ガッコウ becomes ガツコウ.
    static const QString small = QStringLiteral("ァィゥェォャュョッ"), large = QStringLiteral("アイウエオヤユヨツ");
    for (int i = 0; i < small.size(); ++i) reading.replace(small.at(i), large.at(i));
    return reading;
}

// Expects n of zero or more, since each character is shifted as a digit and a minus sign would
// turn into something else. 12 gives １２.
QString fullWidthNumber(int n) {
    QString s = QString::number(n);
    for (QChar& c : s) c = QChar(c.unicode() - '0' + 0xFF10);
    return s;
}

// A title and its reading, built word by word.
struct Phrase {
    QString text;
    QStringList reading;
    // The text is run together while the reading stays a list of words: 恐竜, の and 図鑑 give 恐竜の図鑑
    // and キヨウリユウ ノ ズカン. A blank reading is left out, so joining does not produce a double space.
    // Returns itself so that calls can be chained.
    Phrase& add(const Word& w) {
        text += w.text;
        if (!w.reading.isEmpty()) reading << w.reading;
        return *this;
    }
    Phrase& add(const char* text, const char* reading) {
        return add(Word{QString::fromUtf8(text), QString::fromUtf8(reading)});
    }
    // Small kana are folded here, at the end, so the word tables can keep readings as spoken.
    QString readingText() const { return folded(reading.join(QLatin1Char(' '))); }
};

// A series keeps its hero apart from its title, so that title() can put the same name into the
// titles of its books.
struct Series {
    QString title;
    Word hero;  // empty for a series without one
};

// The part of a record that a later edition repeats; author, publisher, date and ISBN are made
// afresh for it.
struct Previous {
    QString title, reading, subtitle, subtitleReading;
};

}  // namespace

// The tables are filled once by the constructor and stay as they are; after that, rng moves with
// every record and recent with every new title.
struct MarcRecords::Impl {
    std::mt19937_64 rng;
    std::vector<Word> vocabulary, kinds, leads, ends, subtitleEnds;
    std::vector<Series> series;
    QStringList authors;
    // A drawn rank is used as an index without a further check, so each table must be built with
    // the length of the list it serves.
    Skewed vocabularyRank, kanjiRank, kindRank, seriesRank, authorRank, publisherRank;
    // Titles that may come back as another edition, held to 1000 entries by next().
    std::vector<Previous> recent;

    // The shifts set how far the first entries stand out. With 6 for the vocabulary, the first two
    // words weigh 1/7 and 1/8, nearly the same; with 0.5 for the kinds, they weigh 1/1.5 and
    // 1/2.5.
    explicit Impl(quint64 seed)
        : rng(seed), vocabularyRank(kVocabularySize, 1.0, 6.0), kanjiRank(std::size(kKanji), 1.0, 3.0),
          kindRank(std::size(kKinds), 1.0, 0.5), seriesRank(kSeriesCount, 1.0, 3.0),
          authorRank(kAuthorCount, 1.0, 10.0), publisherRank(std::size(kPublishers), 1.0, 1.0) {
        kinds = words(kKinds);
        leads = words(kLeads);
        ends = words(kEnds);
        subtitleEnds = words(kSubtitleEnds);
        // Must come before makeSeries(), whose titles take topics from the vocabulary and also use
        // the leads and kinds filled above.
        makeVocabulary();
        makeSeries();
        // Names are drawn evenly here; the unevenness comes later from authorRank, which favours
        // the front of the list. A name that occurs at several places is drawn with their weights
        // added together.
        for (int i = 0; i < kAuthorCount; ++i)
            authors << QString::fromUtf8(kFamilies[below(std::size(kFamilies))]) +
                           QString::fromUtf8(kGivens[below(std::size(kGivens))]);
    }

    // Sets both the size of vocabularyRank and the length makeVocabulary() fills up to, so that
    // each rank has a word.
    static constexpr size_t kVocabularySize = 40000;
    static constexpr size_t kSeriesCount = 4000;
    static constexpr int kAuthorCount = 20000;

    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // result runs from 0 up to but not including 1.
    double uniform() { return double(rng() >> 11) * 0x1.0p-53; }
    // Gives 0 to n - 1: for n = 3, a draw of 0.9 makes 2.7 and is cut to 2. For n = 0 it still
    // returns 0, so callers must pass the size of a list that is not empty.
    int below(size_t n) { return int(uniform() * double(n)); }
    bool chance(double p) { return uniform() < p; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[size_t(below(v.size()))];
    }

    // Aims at two to four characters, counted as QString counts them, so チャ is two. The last step
    // may overshoot: カ with a target of 2 can become カチャー.
    Word name() {
        QString text;
        const int n = 2 + below(3);
        const QString first = QString::fromUtf8(kSyllables[below(std::size(kSyllables))]);
        text = first;
        if (chance(0.2)) text += first;  // "ピピ", "ルル"
        // A doubled first syllable already fills a target of two, which is how a name like ピピ
        // comes out without more syllables.
        while (text.size() < n) {
            text += QString::fromUtf8(kSyllables[below(std::size(kSyllables))]);
            if (chance(0.1)) text += QStringLiteral("ー");
        }
        // The name is written in katakana, so it serves as its own reading.
        return {text, text};
    }

    // The common words first, then two-kanji words and made-up names, rarer and rarer.
    void makeVocabulary() {
        // The hand-made list goes first because its order gives the lowest ranks, which are drawn
        // most often.
        vocabulary = words(kCommonWords);
        while (vocabulary.size() < kVocabularySize) {
            // About three in ten of the added words are names and the rest are kanji pairs.
            // Nothing is checked for repeats, so a word can stand at more than one rank.
            if (chance(0.3)) {
                vocabulary.push_back(name());
            } else {
                const auto& a = kKanji[kanjiRank.draw(uniform())];
                const auto& b = kKanji[kanjiRank.draw(uniform())];
                // The two readings are joined without a space, as the pair counts as one word: 海
                // and 星 give 海星 with カイセイ.
                vocabulary.push_back({QString::fromUtf8(a[0]) + QString::fromUtf8(b[0]),
                                      QString::fromUtf8(a[1]) + QString::fromUtf8(b[1])});
            }
        }
    }

    // Returns a reference into the vocabulary, which stays valid because the list no longer
    // changes once it has been filled.
    const Word& topic() { return vocabulary[vocabularyRank.draw(uniform())]; }
    const Word& kind() { return kinds[kindRank.draw(uniform())]; }

    // Makes three sorts of series: 30 in 100 around a hero, 45 around a topic, and 25 named after
    // a publisher. The written title and the hero are kept; the readings gathered on the way are
    // dropped.
    void makeSeries() {
        for (size_t i = 0; i < kSeriesCount; ++i) {
            Series s;
            const double r = uniform();
            Phrase p;
            if (r < 0.3) {
                s.hero = name();
                // One of the heads is blank, so some series begin with the bare name of the hero.
                const auto& head = kHeroSeries[below(std::size(kHeroSeries))];
                p.add(head[0], head[1]).add(s.hero);
                if (chance(0.5)) p.add("シリーズ", "シリーズ");
            } else if (r < 0.75) {
                if (chance(0.4)) p.add(pick(leads));
                p.add(topic());
                if (chance(0.5)) p.add("の", "ノ");
                p.add(kind());
            } else {
                // The readings are left blank because a series title is stored without one.
                p.add(kPublishers[publisherRank.draw(uniform())], "").add("の", "").add(kind());
            }
            s.title = p.text;
            series.push_back(s);
        }
    }

    // A null pointer stands for a book outside a series. A series with a hero puts the name in
    // front in six of ten titles; the others, like the books of a series without a hero, take the
    // general patterns below.
    Phrase title(const Series* in) {
        Phrase p;
        if (in && !in->hero.text.isEmpty() && chance(0.6)) {
            p.add(in->hero);
            // Half of the hero titles join a topic with の, a quarter join one with と, and a
            // quarter take a story ending.
            const double r = uniform();
            if (r < 0.5)
                p.add("の", "ノ").add(topic());
            else if (r < 0.75)
                p.add("と", "ト").add(topic());
            else
                p.add(pick(ends));
            return p;
        }
        // The limits are cumulative, so the share of a pattern is the gap to the limit before it:
        // lead and topic has 0.32 - 0.22, or 10 in 100. Changing one limit changes the share of
        // the next pattern too.
        const double r = uniform();
        if (r < 0.22)
            p.add(topic()).add("の", "ノ").add(topic());
        else if (r < 0.32)
            p.add(pick(leads)).add(topic());
        else if (r < 0.40)
            p.add(pick(leads)).add(topic()).add("の", "ノ").add(topic());
        else if (r < 0.50)
            p.add(topic()).add(kind());
        else if (r < 0.58)
            p.add(topic()).add("の", "ノ").add(kind());
        else if (r < 0.65)
            p.add(topic()).add("と", "ト").add(topic());
        else if (r < 0.72)
            p.add(topic()).add(pick(ends));
        else if (r < 0.78)
            p.add(name()).add("の", "ノ").add(topic());
        else if (r < 0.83)
            p.add(name()).add("と", "ト").add(topic());
        else if (r < 0.89)
            p.add(topic());
        else
            p.add(topic()).add("の", "ノ").add(topic()).add("と", "ト").add(topic());
        return p;
    }

    // Draws its own topics, independent of those in the title, and uses cumulative limits as
    // title() does: 35, 30, 20 and 15 in 100.
    Phrase subtitle() {
        Phrase p;
        const double r = uniform();
        if (r < 0.35)
            p.add(topic()).add("の", "ノ").add(topic());
        else if (r < 0.65)
            p.add(topic()).add(pick(subtitleEnds));
        else if (r < 0.85)
            p.add(pick(leads)).add(topic());
        else
            p.add(topic()).add("と", "ト").add(topic());
        return p;
    }

    QString authorStatement() {
        // Both names are drawn even where one is used, so a statement takes three draws whatever
        // its form and the draws after it do not move. The two may turn out to be the same name.
        const QString a = authors[int(authorRank.draw(uniform()))], b = authors[int(authorRank.draw(uniform()))];
        const double r = uniform();
        // ∥ stands between a name and its role, and // between two people.
        if (r < 0.35) return a + QStringLiteral("∥作//") + b + QStringLiteral("∥絵");
        if (r < 0.7) return a + QStringLiteral("∥著");
        if (r < 0.85) return a + QStringLiteral("∥文//") + b + QStringLiteral("∥絵");
        return a + QStringLiteral("∥監修");
    }

    // Builds twelve digits from the publisher index and the last five digits of the serial, then
    // adds the check digit. Serials 100000 apart under the same publisher therefore give the same
    // number. The serial must not be negative, as a minus sign would be taken as a digit.
    static QString isbn(int publisher, int serial) {
        QString digits = QStringLiteral("9784%1%2")
                             .arg(100 + publisher * 7, 3, 10, QLatin1Char('0'))
                             .arg(serial % 100000, 5, 10, QLatin1Char('0'));
        int sum = 0;
        // Digits at odd positions, counted from 0, weigh three. Publisher 0 with serial 1 gives
        // 978410000001 and the sum 54, so the check digit is 6 and the result 978-4-100-00001-6.
        for (int i = 0; i < 12; ++i) sum += (digits[i].unicode() - '0') * (i % 2 ? 3 : 1);
        // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
        digits += QChar('0' + (10 - sum % 10) % 10);
        return digits.left(3) + '-' + digits.mid(3, 1) + '-' + digits.mid(4, 3) + '-' + digits.mid(7, 5) + '-' +
               digits.mid(12);
    }
};

MarcRecords::MarcRecords(quint64 seed) : d(new Impl(seed)) {}

// Frees the state allocated by the constructor.
MarcRecords::~MarcRecords() { delete d; }

// The names stand in the order in which next() fills its values, so a column added or moved here
// needs the same change there. The list is built on the first call, and the reference stays valid
// afterwards.
const QStringList& MarcRecords::columns() {
    static const QStringList c = {QStringLiteral("tg001"),  QStringLiteral("tg010a"), QStringLiteral("tg251a"),
                                  QStringLiteral("tg251b"), QStringLiteral("tg251f"), QStringLiteral("tg270b"),
                                  QStringLiteral("tg270d"), QStringLiteral("tg281a"), QStringLiteral("tg360c"),
                                  QStringLiteral("tg551a"), QStringLiteral("tg561a")};
    return c;
}

// The serial decides the first value, the end of the ISBN and the place overwritten in recent; the
// rest comes from the generator. It should count up from zero or more.
MarcRecord MarcRecords::next(int serial) {
    Impl& m = *d;
    // The series is drawn before it is known whether the title will be a repeat, so it is chosen
    // independently of a repeated title.
    const Series* in = m.chance(0.45) ? &m.series[m.seriesRank.draw(m.uniform())] : nullptr;
    Previous record;
    // The test for an empty list comes first, since the first record has nothing to repeat. A
    // repeat is not entered into recent again.
    if (!m.recent.empty() && m.chance(0.03)) {
        // Another edition of a book listed shortly before.
        record = m.recent[size_t(m.below(m.recent.size()))];
    } else {
        Phrase t = m.title(in);
        if (in && m.chance(0.3)) {
            // A volume from 1 to 20 follows the title after a full-width space, and the same
            // digits close the reading.
            const QString volume = fullWidthNumber(1 + m.below(20));
            t.text += QStringLiteral("　") + volume;
            t.reading << volume;
        }
        record.title = t.text;
        record.reading = t.readingText();
        if (m.chance(0.35)) {
            const Phrase s = m.subtitle();
            record.subtitle = s.text;
            record.subtitleReading = s.readingText();
        }
        // Grows to 1000 titles and then overwrites the place given by the serial, so with serials
        // counting up the older entries give way in turn: serial 2345 replaces entry 345.
        if (m.recent.size() < 1000)
            m.recent.push_back(record);
        else
            m.recent[size_t(serial) % 1000] = record;
    }
    // The same index serves the ISBN and the name, so the two stay matched within a record.
    const int publisher = int(m.publisherRank.draw(m.uniform()));
    // The power pulls draws towards zero and so favours recent years: a draw of 0.5 gives about
    // 0.31, 13 whole years back, or 2011. The range is 2024 down to 1981.
    const int year = 2024 - int(44.0 * std::pow(m.uniform(), 1.7));
    MarcRecord r;
    // Follows the order of columns(). A braced list is evaluated from left to right, so the draws
    // for author, month and the amount of 800 to 3700 happen in a fixed order.
    r.values = {QStringLiteral("%1").arg(serial, 10, 10, QLatin1Char('0')),
                Impl::isbn(publisher, serial),
                record.title,
                record.subtitle,
                m.authorStatement(),
                QString::fromUtf8(kPublishers[publisher]),
                QStringLiteral("%1.%2").arg(year).arg(1 + m.below(12)),
                in ? in->title : QString(),
                QString::number(800 + 100 * m.below(30)),
                record.reading,
                record.subtitleReading};
    return r;
}

}  // namespace bokla::bench
