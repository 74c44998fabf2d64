/*
 * Maintains the library operators: their passwords, lending and return settings, and menu rights.
 * Two tables drive it: one row per setting names a control, its column and its kind, and the menu
 * lists give the keys of the right boxes. Picking an operator resets the screen, then loads three
 * database tables into the controls; saving checks the input, gathers the controls into one record
 * and writes it to the same tables in one transaction. The loading flag keeps programmatic changes
 * from counting as edits, and the change flag decides which save button is offered. The free rule
 * functions work on plain values, without the widgets.
 */
#include "admin/M_Authoperate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "admin/AuthUserSelect.h"
#include "admin/InputPassword.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/Login.h"
#include "shell/Main.h"

namespace bokla {

namespace {

// Indexed by group number minus one: group 7 reads entry 6. The same numbers are stored as
// menudiv_id, so the order is part of the data.
const char16_t* const kGroupCaptions[7] = {u"蔵書検索",   u"貸出・返却", u"装備処理",    u"蔵書管理",
                                           u"利用者管理", u"マスタ登録", u"システム管理"};
// In these seven lists an item's position, counted from 1, is its menu_id in m_opemenu. Inserting
// or reordering an entry would attach the stored rights to a different caption, so a new item
// belongs at the end.
const char16_t* const kItems1[] = {u"蔵書検索"};
const char16_t* const kItems2[] = {u"貸出・返却"};
const char16_t* const kItems3[] = {u"蔵書引当・更新",
                                   u"蔵書テキスト取込（一括）",
                                   u"蔵書バーコード印刷",
                                   u"背ラベル印刷",
                                   u"蔵書一括変更",
                                   u"ＳＶＮＯキーワード再引当",
                                   u"蔵書引当・更新　接続先",
                                   u"蔵書検索（管理者）",
                                   u"蔵書書誌更新",
                                   u"蔵書書誌更新（一括）",
                                   u"TRC MARC取込"};
const char16_t* const kItems4[] = {u"蔵書点検",
                                   u"延滞督促処理",
                                   u"予約管理",
                                   u"台帳印刷（テキスト出力）",
                                   u"貸出返却一覧",
                                   u"各種ランキング印刷",
                                   u"賞状印刷",
                                   u"読書記録",
                                   u"読書傾向一覧印刷",
                                   u"分類別統計印刷",
                                   u"蔵書除籍処理／貸出履歴",
                                   u"相互貸借",
                                   u"相互貸借台帳",
                                   u"ブックリスト"};
const char16_t* const kItems5[] = {
    u"利用者登録", u"利用者取込（一括）", u"利用者バーコード印刷",   u"進級処理",     u"利用者一括変更",
    u"学年設定",   u"クラス名設定",       u"特別支援等の学級名設定", u"グループ登録", u"貸出点数・期間設定"};
const char16_t* const kItems6[] = {u"財源設定",
                                   u"受入先設定",
                                   u"寄贈者設定",
                                   u"場所設定",
                                   u"排架場所設定",
                                   u"廃棄事由設定",
                                   u"貸出表彰メッセージ設定",
                                   u"カレンダー設定"};
const char16_t* const kItems7[] = {u"図書館マスタ設定",       u"操作権限マスタ",
                                   u"設定ファイル更新",       u"Opalix同期",
                                   u"データバックアップ",     u"データリストア",
                                   u"ネットワーク設定",       u"データ一括削除",
                                   u"貸出データメンテナンス", u"蔵書番号データメンテナンス",
                                   u"蔵書状態変更記録",       u"リモートメンテナンス＆サポート"};
// The lists differ in length, and a bare pointer loses the array size, so the count travels with
// it.
struct TItemList {
    const char16_t* const* items;
    int count;
};
// The counts are written by hand and must match the arrays above. One too high reads past the end
// of a list; one too low drops the last item from the rights page and from the rows saved.
const TItemList kItemLists[7] = {{kItems1, 1},  {kItems2, 1}, {kItems3, 11}, {kItems4, 14},
                                 {kItems5, 10}, {kItems6, 8}, {kItems7, 12}};

// Stored popup times are tenths of a second: index 2 stores 5 and shows "0.5". Both arrays are
// read with the same index and must stay in step.
const int kTimes[8] = {0, 1, 5, 10, 20, 30, 40, 50};
const char* const kTimeTexts[8] = {"0.0", "0.1", "0.5", "1.0", "2.0", "3.0", "4.0", "5.0"};

// Decides which control is built and how its value is stored. Time and Three go through a
// conversion between stored value and list index; Ichiji and Four store the index itself; Check
// stores 0 for ticked and 1 for unticked.
enum class TKind { Check, Text, Time, Ichiji, Three, Four };
// The control string becomes the widget's object name, by which loading and saving find it again.
// yobi selects the table holding the column: m_authoperate_yobi when true, m_authoperate when
// false.
struct TSetting {
    const char* control;
    const char* column;
    bool yobi;
    TKind kind;
    const char16_t* caption;
};
// A row added here is built, loaded and saved without further code, provided its column exists in
// the table chosen by yobi. The row order is also the order on the page. smallint_7 is taken
// already: it holds the first menu and is handled apart from this table.
const TSetting kSettings[] = {
    {"chkValidSearchUser", "valid_search_user", false, TKind::Check, u"「利用者検索ボタン」を有効にする。"},
    {"chkValidReturn", "valid_return", false, TKind::Check, u"「強制返却ボタン」機能を有効にする。"},
    {"chkValidLost", "valid_lost", false, TKind::Check, u"「紛失ボタン」機能を有効にする。"},
    {"chkCancelRental", "cancel_rental", false, TKind::Check, u"「貸出取消ボタン」機能を有効にする。"},
    {"edtMsgReseReturn", "msg_rese_return", false, TKind::Text,
     u"予約待ち本が返却された時に表示するメッセージ（３０文字まで）"},
    {"cboPopupTime", "popup_time", false, TKind::Time, u"貸出時のポップアップメッセージの表示時間０．０～５．０（秒）"},
    {"cboRenPopupTime", "smallint_1", true, TKind::Time,
     u"貸出完了時ののポップアップメッセージの表示時間０．０～５．０（秒）"},
    {"cboRetPopupTime", "smallint_2", true, TKind::Time,
     u"返却時のポップアップメッセージの表示時間０．０～５．０（秒）"},
    {"cboRetEndPopupTime", "smallint_8", true, TKind::Time,
     u"返却完了時ののポップアップメッセージの表示時間０．０～５．０（秒）"},
    {"cboCommendPopupTime", "smallint_3", true, TKind::Time,
     u"貸出表彰時のポップアップメッセージの表示時間０．０～５．０（秒）"},
    {"cboIchijiRental", "smallint_4", true, TKind::Ichiji, u"一時貸出機能を使用する"},
    {"cboMsgtypeReseWait", "msgtype_rese_wait", false, TKind::Three, u"予約待ち者読込み時の処理"},
    {"cboMsgtypeRetRese", "msgtype_ret_rese", false, TKind::Three, u"返却時予約されている本読取時の処理"},
    {"chkLooseRental", "loose_rental", false, TKind::Check, u"延滞者読取時の貸出を禁止する"},
    {"cboMsgtypeLoose", "msgtype_loose", false, TKind::Four, u"延滞者読取時の処理"},
    {"cboMsgtypeKintai", "msgtype_kintai", false, TKind::Four, u"禁帯出本読取時の処理"},
    {"cboMsgtypeMeRen", "msgtype_me_ren", false, TKind::Four, u"既に本人の貸出中本読取時の処理"},
    {"cboMsgtypeOtherRen", "msgtype_other_ren", false, TKind::Four, u"既に他人の貸出中本読取時の処理"},
    {"cboMsgtypeRenRese", "msgtype_ren_rese", false, TKind::Four, u"貸出時予約されている本読取時の処理"},
    {"cboMsgtypeUnknown", "msgtype_unknown", false, TKind::Four, u"不明本読取時の処理"},
    {"cboMsgtypeLost", "msgtype_lost", false, TKind::Four, u"紛失本読取時の処理"},
    {"cboMsgtypeLoss", "msgtype_loss", false, TKind::Four, u"除籍本読取時の処理"},
    {"chkPrivChk", "priv_chk", false, TKind::Check, u"「プライバシー保護」を有効にする"},
    {"chkSearchOpenflg", "search_openflg", false, TKind::Check, u"検索非公開設定でもヒットさせる"},
    {"chkRentalInfDsp", "rental_inf_dsp", false, TKind::Check, u"蔵書の検索時に「貸出者」を表示する"},
    {"chkReserveMan", "smallint_6", true, TKind::Check, u"予約他者を表示する"},
    {"chkVoice", "smallint_5", true, TKind::Check, u"音声ガイダンス機能を有効にする"},
};

const QColor kTileOn(255, 112, 112);

// The "selected" property is the actual state, which selectedTile() reads back; the colour only
// shows it. The style rule selects by object name, so the tile must be named before it is painted,
// and the label inside it is not coloured along with it.
void paintTile(QFrame* tile, bool on) {
    tile->setProperty("selected", on);
    tile->setStyleSheet(on ? QStringLiteral("QFrame#%1 { background: rgb(255,112,112); }").arg(tile->objectName())
                           : QStringLiteral("QFrame#%1 { background: white; }").arg(tile->objectName()));
}

// Goes by way of text, so numbers and digit strings read alike. A null, blank or non-numeric value
// gives def.
int toInt(const QVariant& v, int def = 0) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : def;
}

}  // namespace

// ---- rules ----

QString cfMenuGroupCaption(int group) {
    // A group outside 1 to 7 gives an empty string and never indexes the array.
    return group >= 1 && group <= 7 ? QString::fromUtf16(kGroupCaptions[group - 1]) : QString();
}

// Zero for an unknown group lets callers loop from 1 to the count without checking the group
// themselves.
int cfMenuItemCount(int group) { return group >= 1 && group <= 7 ? kItemLists[group - 1].count : 0; }

QString cfMenuItemCaption(int group, int item) {
    // This one test covers the group as well: group 9 has a count of 0, so each item from 1 up is
    // refused before kItemLists is touched.
    if (item < 1 || item > cfMenuItemCount(group)) return QString();
    return QString::fromUtf16(kItemLists[group - 1].items[item - 1]);
}

// Turns stored tenths into a list index: 20 gives index 4, shown as "2.0". Null and values missing
// from the scale, such as 7, give index 0.
int cfPopupTimeIndex(const QVariant& stored) {
    if (stored.isNull()) return 0;
    // The default of -1 matches no entry of kTimes, so unreadable text ends at the fallback below.
    const int v = toInt(stored, -1);
    for (int i = 0; i < 8; ++i)
        if (kTimes[i] == v) return i;
    return 0;
}

// The reverse of cfPopupTimeIndex. An index of -1, which a combo box reports when nothing is
// chosen, is stored as 0.
int cfPopupTimeValue(int index) { return index >= 0 && index < 8 ? kTimes[index] : 0; }

// Four stored values share three entries: 0 shows the first, 1 and 2 the second, 3 the third.
int cfThreeWayIndex(const QVariant& stored) {
    switch (toInt(stored, 0)) {
    case 1:
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 0;  // 0 and values off the scale show the first entry
    }
}

// Not a full inverse of cfThreeWayIndex: a stored 2 is shown as entry 1 and saved as 1, while 3
// goes to entry 2 and back to 3.
int cfThreeWayValue(int index) { return index == 1 ? 1 : index == 2 ? 3 : 0; }

// The stored sense is reversed: 1 means unticked; 0, null and anything else mean ticked. record()
// writes the same way round, and both must change together.
bool cfTickedOf(const QVariant& stored) { return stored.isNull() || toInt(stored, 0) != 1; }

// Decides whether a right is shown, not whether it is granted. The fixed cases are tested before
// the general rule at the end, so for those keys neither the mode nor an existing row matters.
// Example: item 9 of group 7 shows only at level 0, item 11 of the same group at levels below 3.
bool cfRightBoxVisible(int group, int item, int privLevel, int marcSelect, bool newMode, bool hasRow) {
    const TRightKey k(group, item);
    if (k == TRightKey(4, 7) || k == TRightKey(4, 8) || k == TRightKey(6, 7) || k == TRightKey(7, 9))
        return privLevel == 0;
    if (k == TRightKey(7, 11)) return privLevel < 3;
    if (k == TRightKey(4, 5) || k == TRightKey(4, 6) || k == TRightKey(4, 9)) return true;
    if (k == TRightKey(3, 6) || k == TRightKey(3, 10)) return marcSelect != 0;
    // The remaining boxes need a row in m_opemenu when an existing operator is shown, because an
    // update changes rows but adds none. A new operator gets a row for each key, so there all of
    // these show.
    return newMode || hasRow;
}

// A group counts as usable only when its own box is ticked and at least one of its items is too. A
// ticked group 3 with no ticked item is not usable, nor are ticked items under an unticked group.
bool cfGroupUsable(const TRights& rights, int group) {
    if (!rights.value(TRightKey(group, -1))) return false;
    for (int i = 1; i <= cfMenuItemCount(group); ++i)
        if (rights.value(TRightKey(group, i))) return true;
    return false;
}

// The first failing rule decides the answer, so the order sets which message the operator sees. A
// failure carries either a message code, with an optional parameter, or a ready text; rightsTab
// asks the screen to turn to the page where the cause lies.
TOperatorCheck cfCheckOperatorInput(bool passwordSet, bool existing, int id, const TRights& rights, int firstMenu) {
    TOperatorCheck c;
    c.ok = false;
    if (!passwordSet) {
        c.code = QStringLiteral("00035");
        return c;
    }
    // Operator 1 has to keep group 7 and its item 2, the entry of this very screen. Since operator
    // 1 also cannot be deleted, one operator can still reach the rights. The rule applies to
    // changes of an existing record, not to a new one.
    if (existing && id == 1) {
        if (!rights.value(TRightKey(7, -1))) {
            c.code = QStringLiteral("00036");
            c.param = QStringLiteral("システム管理");
            return c;
        }
        if (!rights.value(TRightKey(7, 2))) {
            c.code = QStringLiteral("00036");
            c.param = QStringLiteral("システム管理：操作権限マスタ");
            return c;
        }
    }
    // At least one usable group is required; otherwise the operator could log in to a menu without
    // a single entry.
    bool any = false;
    for (int g = 1; g <= 7; ++g) any = any || cfGroupUsable(rights, g);
    if (!any) {
        c.code = QStringLiteral("00183");
        c.rightsTab = true;
        return c;
    }
    // Index 0 is the blank entry, meaning no first menu, and is accepted as it is. From 1 up the
    // index is taken as the group number: 3 is refused when group 3 is ticked but none of its
    // items are.
    if (firstMenu >= 1 && !cfGroupUsable(rights, firstMenu)) {
        c.text = QStringLiteral("指定された「最初に開くメニュー」は、無効なメニューです。");
        c.rightsTab = true;
        return c;
    }
    c.ok = true;
    return c;
}

// Numbers 1 and 99 are protected, and so is the operator now logged in. The test id > 0 refuses
// the 0 that the screen holds while no stored operator is shown.
bool cfOperatorDeletable(int id, int loggedIn) { return id != 1 && id != 99 && id != loggedIn && id > 0; }

// Lists the unused numbers from 1 to 99 in ascending order. With 1, 2 and 99 taken the list runs
// from 3 to 98; with all taken it is empty, and the caller disables adding.
QList<int> cfFreeOperatorIds() {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select n from generate_series(1, 99) as s(n)"
                             " where not exists (select 1 from m_authoperate a where a.id = s.n) order by n"));
    q->open();
    QList<int> ids;
    for (; !q->eof(); q->next()) ids << q->i32(QStringLiteral("n"));
    return ids;
}

namespace {

// Insert order: the seven group rows, then the items group by group.
QList<TRightKey> rightOrder() {
    // With the present lists this yields 7 group keys and 57 item keys, so a new operator gets 64
    // rows in m_opemenu. An item of -1 marks the group's own row.
    QList<TRightKey> keys;
    for (int g = 1; g <= 7; ++g) keys << TRightKey(g, -1);
    for (int g = 1; g <= 7; ++g)
        for (int i = 1; i <= cfMenuItemCount(g); ++i) keys << TRightKey(g, i);
    return keys;
}

// Each name serves three times: as column in the SQL text, as bind name, and as key in the
// record's value map. The names added below the loop have no row in kSettings, so record() has to
// insert them by hand.
QStringList columnsOf(bool yobi) {
    QStringList c;
    for (const TSetting& s : kSettings)
        if (s.yobi == yobi) c << QLatin1String(s.column);
    if (!yobi)
        c << QStringLiteral("search_user_list") << QStringLiteral("renret_dsp_no");
    else
        c << QStringLiteral("smallint_7");
    return c;
}

// Works only because the statements name each placeholder after its column.
void bindAll(db::Query& q, const QVariantMap& values, const QStringList& columns) {
    for (const QString& c : columns) q.bind(c, values.value(c));
}

// Whether another operator has these digits as password. The stored forms are salted
// hashes, so no constraint can tell; the lock, held to the end of the caller's transaction,
// makes each check and its write one step against every other save of a new password.
bool pinTaken(int id, const QString& pin) {
    db::Query q(*pconMain);
    // The lock function returns void; counting over the subselect turns the call into an ordinary
    // one-row result. The lock has to be taken before the passwords are read, or two saves could
    // each miss the other's new row.
    q.openSql(
        QStringLiteral("select count(*) from (select pg_advisory_xact_lock(hashtext('operator_password'))) locked"));
    // Leaving out the operator's own row lets someone set the same digits again. Rows without a
    // password have nothing to compare.
    q.setSql(QStringLiteral("select passwd from m_authoperate where id <> :id and coalesce(passwd, '') <> ''"));
    q.bind(QStringLiteral("id"), id);
    q.open();
    // Salting makes equal digits give different hashes, so the search cannot be done in SQL: the
    // digits are verified against each stored form in turn until one matches.
    for (; !q.eof(); q.next())
        if (cfVerifyPassword(q.str(QStringLiteral("passwd")), pin)) return true;
    return false;
}

}  // namespace

// Writes the operator, the additional settings and the rights as one unit. Returns false, before
// anything is written, when the password belongs to another operator; database errors leave as
// exceptions for the caller to show.
bool cpInsertOperator(const TOperatorRecord& r) {
    // The transaction has to be open before pinTaken() runs: its lock belongs to the transaction
    // and would otherwise not last until the insert.
    db::Transaction tx(*pconMain);
    // The pin is filled only when new digits were keyed in since the record was loaded. Without it
    // there is nothing to compare, since the stored hash does not give the digits back.
    if (!r.pin.isEmpty() && pinTaken(r.id, r.pin)) return false;
    db::Query q(*pconMain);
    const QStringList main = columnsOf(false), yobi = columnsOf(true);
    // The second join uses ", :" and the text has a colon before %2, so columns a and b become "a,
    // b" and ":a, :b". Only names from the fixed table enter the SQL; the values are bound.
    q.setSql(QStringLiteral("insert into m_authoperate (id, lib_id, passwd, auth_name, kind, %1, instime, updtime)"
                            " values (:id, :lib, :passwd, :name, 1, :%2, now(), now())")
                 .arg(main.join(QStringLiteral(", ")), main.join(QStringLiteral(", :"))));
    q.bind(QStringLiteral("id"), r.id);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("passwd"), r.passwd);
    q.bind(QStringLiteral("name"), r.auth_name);
    bindAll(q, r.main, main);
    q.exec();
    q.setSql(QStringLiteral("insert into m_authoperate_yobi (id, %1, instime, updtime) values (:id, :%2, now(), now())")
                 .arg(yobi.join(QStringLiteral(", ")), yobi.join(QStringLiteral(", :"))));
    q.bind(QStringLiteral("id"), r.id);
    bindAll(q, r.yobi, yobi);
    q.exec();
    // One statement serves all rights; just the bound values change from pass to pass.
    q.setSql(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg, instime, updtime)"
                            " values (:id, :g, :m, :v, now(), now())"));
    for (const TRightKey& k : rightOrder()) {
        q.bind(QStringLiteral("id"), r.id);
        q.bind(QStringLiteral("g"), k.first);
        q.bind(QStringLiteral("m"), k.second);
        // Every key gets a row, with 0 for a right not granted. Later updates depend on the row
        // being there.
        q.bind(QStringLiteral("v"), r.rights.value(k) ? 1 : 0);
        q.exec();
    }
    tx.commit();
    return true;
}

// The counterpart of cpInsertOperator for an existing number, with the same false result for a
// password in use. It sets only the listed columns, so lib_id, kind and instime keep their values.
bool cpUpdateOperator(const TOperatorRecord& r) {
    db::Transaction tx(*pconMain);
    if (!r.pin.isEmpty() && pinTaken(r.id, r.pin)) return false;
    db::Query q(*pconMain);
    const QStringList main = columnsOf(false), yobi = columnsOf(true);
    QStringList sets;
    // Builds "column = :column" pairs, so the same bindAll() call fits both insert and update.
    for (const QString& c : main) sets << c + QStringLiteral(" = :") + c;
    q.setSql(QStringLiteral("update m_authoperate set passwd = :passwd, auth_name = :name, %1, updtime = now()"
                            " where id = :id")
                 .arg(sets.join(QStringLiteral(", "))));
    q.bind(QStringLiteral("passwd"), r.passwd);
    q.bind(QStringLiteral("name"), r.auth_name);
    q.bind(QStringLiteral("id"), r.id);
    bindAll(q, r.main, main);
    q.exec();
    // The list is used again for the second table; without clearing it, the columns of the first
    // would end up in this statement too.
    sets.clear();
    for (const QString& c : yobi) sets << c + QStringLiteral(" = :") + c;
    q.setSql(QStringLiteral("update m_authoperate_yobi set %1, updtime = now() where id = :id")
                 .arg(sets.join(QStringLiteral(", "))));
    q.bind(QStringLiteral("id"), r.id);
    bindAll(q, r.yobi, yobi);
    q.exec();
    // An entry without a row stays without one; the schema upgrade adds newer items.
    q.setSql(QStringLiteral("update m_opemenu set valid_flg = :v, updtime = now()"
                            " where authoperate_id = :id and menudiv_id = :g and menu_id = :m"));
    for (const TRightKey& k : rightOrder()) {
        q.bind(QStringLiteral("v"), r.rights.value(k) ? 1 : 0);
        q.bind(QStringLiteral("id"), r.id);
        q.bind(QStringLiteral("g"), k.first);
        q.bind(QStringLiteral("m"), k.second);
        q.exec();
    }
    tx.commit();
    return true;
}

// Checks the rule itself and does not rely on the delete button being hidden. False means the
// number is protected and nothing was touched.
bool cpDeleteOperator(int id) {
    if (!cfOperatorDeletable(id, precAuthoperate.id)) return false;
    db::Transaction tx(*pconMain);
    db::Query q(*pconMain);
    // The three tables are cleared in one transaction, so no settings or rights are left behind
    // for a number that cfFreeOperatorIds() will offer again.
    for (const char* sql : {"delete from m_authoperate where id = :id", "delete from m_authoperate_yobi where id = :id",
                            "delete from m_opemenu where authoperate_id = :id"}) {
        q.setSql(QLatin1String(sql));
        q.bind(QStringLiteral("id"), id);
        q.exec();
    }
    tx.commit();
    return true;
}

// ---- the screen ----

TfM_Authoperate::TfM_Authoperate(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fM_Authoperate"));
    setWindowTitle(QStringLiteral("操作権限マスタ"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    THeadingStyle style;
    style.backName = "imgClose";
    cfAddScreenHeading(this, windowTitle(), style);
    buildList();
    // The guide and the tab pages lie on the same spot of the window; whoever shows one has to
    // hide the other. The screen starts with the guide.
    pnlGuide = cfPlaced<QFrame>(this, "pnlGuide", QRect(260, 60, 750, 640));
    auto* guide = cfPlacedLabel(pnlGuide, nullptr,
                                QStringLiteral("左のユーザーを選ぶと、操作設定項目が現れます。\n\n"
                                               "変更：左のユーザーを選び、設定を変えて［更新］を押してください。\n"
                                               "新規追加：［新規追加］を押し、設定して［登録］を押してください。\n"
                                               "削除：左のユーザーを選び、［削除］を押してください。"),
                                QRect(20, 20, 700, 200));
    pnlEnv = cfPlaced<QTabWidget>(this, "pnlEnv", QRect(260, 60, 750, 646));
    auto* page1 = new QWidget;
    auto* page2 = new QWidget;
    pnlEnv->addTab(page1, QStringLiteral("貸出・返却　設定"));
    pnlEnv->addTab(page2, QStringLiteral("操作メニュー権限"));
    // The two builders fill mTiles and mBoxes and create the named controls, which the methods
    // that reset and load the screen use without checking for them.
    buildSettings(page1);
    buildRights(page2);
    pnlEnv->hide();
}

void TfM_Authoperate::buildList() {
    DBGrid1 =
        cfStripedGrid(this, "DBGrid1", {QStringLiteral("コード"), QStringLiteral("ユーザー")}, QRect(12, 60, 236, 600));
    DBGrid1->setColumnWidth(0, 60);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    // Clicks arrive through cellClicked, but moving with the arrow keys does not raise that
    // signal, so the filter handles the keyboard.
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { pSelectOperator(row); });
    btNewAdd = cfPlacedButton(this, "btNewAdd", QStringLiteral("新規追加"), QRect(12, 670, 236, 36));
    connect(btNewAdd, &QPushButton::clicked, this, [this] { btNewAddClick(); });
    // Makes the three action buttons alike: hidden until pOfferButtons() shows them, and without
    // keyboard focus, so that a click does not take the cursor out of the field being edited.
    auto pic = [this](const char* name, const QString& caption, int x, void (TfM_Authoperate::*click)()) {
        auto* b = cfPlacedButton(this, name, caption, QRect(x, 712, 110, 40));
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        connect(b, &QPushButton::clicked, this, click);
        return b;
    };
    imgIns = pic("imgIns", QStringLiteral("登録"), 600, &TfM_Authoperate::imgInsClick);
    imgUpd = pic("imgUpd", QStringLiteral("更新"), 720, &TfM_Authoperate::imgUpdClick);
    imgDel = pic("imgDel", QStringLiteral("削除"), 840, &TfM_Authoperate::imgDelClick);
}

void TfM_Authoperate::buildSettings(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(2);
    int row = 0;
    auto* idCaption = new QLabel(QStringLiteral("コード"), page);
    grid->addWidget(idCaption, row, 0);
    // The number box and the number label share one cell. pInitializeItem() shows the box for a
    // new operator and the label for an existing one, whose number cannot be changed.
    cboId = cfPlaced<QComboBox>(page, "cboId");
    lblId = cfPlaced<QLabel>(page, "lblId");
    auto* idBox = new QHBoxLayout;
    idBox->addWidget(cboId);
    idBox->addWidget(lblId);
    grid->addLayout(idBox, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("ユーザー"), page), row, 0);
    edtName = cfPlaced<QLineEdit>(page, "edtName");
    edtName->setMaxLength(20);
    grid->addWidget(edtName, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("パスワード"), page), row, 0);
    edtPassDummy = cfPlaced<QLineEdit>(page, "edtPassDummy");
    // Shows only a row of stars and accepts no typing. A double click on it, caught by the event
    // filter, opens the keypad just as the button does.
    edtPassDummy->setReadOnly(true);
    edtPassDummy->installEventFilter(this);
    btPassword = cfPlacedButton(page, "btPassword", QStringLiteral("設定"));
    auto* pw = new QHBoxLayout;
    pw->addWidget(edtPassDummy);
    pw->addWidget(btPassword);
    grid->addLayout(pw, row++, 1, 1, 3);
    connect(btPassword, &QPushButton::clicked, this, [this] { btPasswordClick(); });
    // textEdited reports typing but not setText(), so filling the field from the database does not
    // count as a change. The clicked and activated signals of the other controls are used for the
    // same reason.
    connect(edtName, &QLineEdit::textEdited, this, [this] { pChanged(); });

    // Some thirty settings in two columns side by side: in one they would run off the page.
    const int first = row, half = int((std::size(kSettings) + 1) / 2);
    // k counts the settings. With 27 of them half is 14: number 13 is the last in the left column,
    // and number 14 starts the right column back on row first.
    int k = 0;
    for (const TSetting& s : kSettings) {
        const QString caption = QString::fromUtf16(s.caption);
        const int col = k < half ? 0 : 2;
        row = first + (k < half ? k : k - half);
        ++k;
        QWidget* w = nullptr;
        switch (s.kind) {
        // A check box carries its own caption and so spans both cells; the other kinds have a
        // label beside them. The row is computed afresh on each pass, so the increments here have
        // no lasting effect.
        case TKind::Check: {
            auto* c = new QCheckBox(caption, page);
            connect(c, &QCheckBox::clicked, this, [this] { pChanged(); });
            grid->addWidget(c, row++, col, 1, 2);
            w = c;
            break;
        }
        case TKind::Text: {
            auto* e = new QLineEdit(page);
            e->setMaxLength(30);
            connect(e, &QLineEdit::textEdited, this, [this] { pChanged(); });
            auto* l = new QLabel(caption, page);
            l->setWordWrap(true);
            grid->addWidget(l, row, col);
            grid->addWidget(e, row++, col + 1);
            w = e;
            break;
        }
        // For Ichiji and Four the position in the list is the number stored, so reordering these
        // entries would change the meaning of saved settings. Time and Three are converted through
        // their own functions.
        default: {
            auto* b = new QComboBox(page);
            QStringList items;
            if (s.kind == TKind::Time)
                for (const char* t : kTimeTexts) items << QLatin1String(t);
            else if (s.kind == TKind::Ichiji)
                items << QStringLiteral("使わない") << QStringLiteral("使う：通常貸出日数")
                      << QStringLiteral("使う：当日のみ") << QStringLiteral("使う：当日のみ（禁帯本も貸出）");
            else if (s.kind == TKind::Three)
                items << QStringLiteral("ﾎﾟｯﾌﾟｱｯﾌﾟ") << QStringLiteral("確認") << QStringLiteral("何もしない");
            else
                items << QStringLiteral("ﾎﾟｯﾌﾟｱｯﾌﾟ") << QStringLiteral("問い合わせ") << QStringLiteral("停止")
                      << QStringLiteral("何もしない");
            b->addItems(items);
            b->setMinimumWidth(b->sizeHint().width());  // the longest choice whole
            connect(b, &QComboBox::activated, this, [this] { pChanged(); });
            auto* l = cfPlacedLabel(page, QStringLiteral("lbl") + QLatin1String(s.control), caption);
            l->setWordWrap(true);
            grid->addWidget(l, row, col);
            grid->addWidget(b, row++, col + 1);
            w = b;
            break;
        }
        }
        // control() and findChild() look the widgets up by this name, so it must equal the one in
        // kSettings.
        w->setObjectName(QLatin1String(s.control));
    }
    // Continues below the longer, left column.
    row = first + half;
    // A ticked box makes the choice beside it pointless, so the combo box is disabled. toggled
    // also fires on setChecked(), but only if the state really changes; that is why the reset and
    // the loading set the enabled state once more themselves.
    auto* loose = findChild<QCheckBox*>(QStringLiteral("chkLooseRental"));
    connect(loose, &QCheckBox::toggled, this,
            [this](bool on) { findChild<QComboBox*>(QStringLiteral("cboMsgtypeLoose"))->setEnabled(!on); });
    edtMsgReseReturn = findChild<QLineEdit*>(QStringLiteral("edtMsgReseReturn"));

    grid->addWidget(new QLabel(QStringLiteral("利用者検索ダイアログにおける検索を可能にする"), page), row, 0);
    lblSearchUserList = cfPlacedLabel(page, "lblSearchUserList", QStringLiteral("全て"));
    btSearchUserList = cfPlacedButton(page, "btSearchUserList", QStringLiteral("設定"));
    auto* su = new QHBoxLayout;
    su->addWidget(lblSearchUserList, 1);
    su->addWidget(btSearchUserList);
    grid->addLayout(su, row++, 1, 1, 3);
    connect(btSearchUserList, &QPushButton::clicked, this, [this] { btSearchUserListClick(); });

    grid->addWidget(new QLabel(QStringLiteral("最初に開くメニュー"), page), row, 0);
    cboFirstMenu = cfPlaced<QComboBox>(page, "cboFirstMenu");
    connect(cboFirstMenu, &QComboBox::activated, this, [this] { pChanged(); });
    grid->addWidget(cboFirstMenu, row++, 1, 1, 3);

    // Six tiles, A to F, act as one exclusive choice. The index of the tile is the value stored in
    // renret_dsp_no.
    auto* tiles = new QHBoxLayout;
    for (int n = 0; n < 6; ++n) {
        auto* t = cfPlaced<QFrame>(page, QStringLiteral("pnlRenretDspNoColor%1").arg(n + 1));
        t->setFrameShape(QFrame::Box);
        t->setMinimumSize(90, 40);
        auto* l = cfPlacedLabel(t, nullptr, QStringLiteral("貸出返却画面") + QChar(u'A' + n), QRect(4, 8, 86, 24));
        // The label covers much of the tile; letting the mouse through makes the release arrive at
        // the frame, where the event filter listens.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        t->installEventFilter(this);
        tiles->addWidget(t);
        mTiles[n] = t;
        paintTile(t, false);
    }
    grid->addLayout(tiles, row++, 0, 1, 4);
}

void TfM_Authoperate::buildRights(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(0);
    for (int g = 1; g <= 7; ++g) {
        // Four groups side by side, the other three below them from row 16 on. Group 5 thus lands
        // in column 0, row 16. The longest list above, group 4, needs rows 0 to 14; with more than
        // 15 items it would run into the lower band.
        const int col = (g - 1) % 4, base = (g - 1) / 4 * 16;
        auto* gb = cfPlaced<QCheckBox>(page, QStringLiteral("chkMenu%1").arg(g), cfMenuGroupCaption(g));
        gb->setStyleSheet(QStringLiteral("font-weight: bold;"));
        grid->addWidget(gb, base, col);
        // mBoxes is the single index to the right boxes, keyed like the rows of m_opemenu, with -1
        // for the group itself.
        mBoxes.insert(TRightKey(g, -1), gb);
        for (int i = 1; i <= cfMenuItemCount(g); ++i) {
            auto* b = cfPlaced<QCheckBox>(page, QStringLiteral("chkMenu%1_%2").arg(g).arg(i), cfMenuItemCaption(g, i));
            grid->addWidget(b, base + i, col);
            mBoxes.insert(TRightKey(g, i), b);
        }
    }
    for (auto it = mBoxes.cbegin(); it != mBoxes.cend(); ++it) {
        const TRightKey k = it.key();
        QCheckBox* box = it.value();
        connect(box, &QCheckBox::clicked, this, [this, k, box] {
            // The single-item groups: the group and its item follow each other.
            if (k.first <= 2) {
                // Setting the partner with setChecked() does not raise clicked, so the two boxes
                // do not call each other endlessly.
                mBoxes.value(TRightKey(k.first, k.second == -1 ? 1 : -1))->setChecked(box->isChecked());
            }
            pChanged();
        });
    }
}

QCheckBox* TfM_Authoperate::chkMenu(int group, int item) const { return mBoxes.value(TRightKey(group, item)); }

QWidget* TfM_Authoperate::control(const QString& name) const { return findChild<QWidget*>(name); }

void TfM_Authoperate::FormCreate() {
    TfBaseForm::FormCreate();
    // Both levels decide which right boxes appear, so they are read before an operator can be
    // shown. A null or unreadable value counts as 0.
    mintPrivLevel = toInt(cfGetSqlValue(QStringLiteral("m_library_yobi"),
                                        QStringLiteral("select smallint_3 from m_library_yobi where id = :lib"),
                                        {{QStringLiteral("lib"), pstrLibCode}}));
    mintMarcSelect = toInt(cfGetSqlValue(QStringLiteral("m_library"),
                                         QStringLiteral("select marc_select from m_library where id = :lib"),
                                         {{QStringLiteral("lib"), pstrLibCode}}));
    cpInitAuthoperateYobi(-1);
    refreshList();
    pInitComboboxListId();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("操作権限マスタ設定"));
}

void TfM_Authoperate::FormActivate() {
    TfBaseForm::FormActivate();
    // The window is activated again whenever a dialog above it closes. Without this guard each
    // return would reset the screen and lose the edits in progress.
    if (mActivated) return;
    mActivated = true;
    pInitializeItem(false);
    pnlGuide->show();
    pnlEnv->hide();
    mHenkouFlg = false;
    // Without a voice object the box is only hidden. Its value is still loaded and saved, so the
    // setting survives a change made on such a workstation.
    const bool voice = pobjVoice != nullptr;
    control(QStringLiteral("chkVoice"))->setVisible(voice);
}

void TfM_Authoperate::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

void TfM_Authoperate::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // F12 is this screen's only key.
    if (key == Qt::Key_F12 && shift == Qt::NoModifier) {
        key = 0;
        close();
    }
}

bool TfM_Authoperate::eventFilter(QObject* o, QEvent* e) {
    // The key release is used because by then the grid has moved its current row. The event is
    // passed on, so the grid still gets it.
    if (o == DBGrid1 && e->type() == QEvent::KeyRelease) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Up || k == Qt::Key_Down) pSelectOperator(DBGrid1->currentRow());
    } else if (o == edtPassDummy && e->type() == QEvent::MouseButtonDblClick) {
        btPasswordClick();
        return true;
    } else if (e->type() == QEvent::MouseButtonRelease) {
        // The filter is shared by the grid, the password field and the tiles, so the source is
        // compared with each tile; a release elsewhere falls through to the base class.
        for (int n = 0; n < 6; ++n)
            if (o == mTiles[n]) {
                pSelectTile(n);
                pChanged();
                return true;
            }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfM_Authoperate::refreshList() {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select id, auth_name from m_authoperate order by id"));
    q->open();
    // Remembers the position, not the operator: after an insert or a delete the same row may hold
    // another one. Setting the current cell raises no cellClicked, so the editing area is not
    // reloaded.
    const int current = DBGrid1->currentRow();
    DBGrid1->setRowCount(0);
    for (; !q->eof(); q->next()) {
        const int r = DBGrid1->rowCount();
        DBGrid1->insertRow(r);
        auto* id = new QTableWidgetItem(q->str(QStringLiteral("id")));
        // The number is kept as an integer beside its text; pSelectOperator() reads it from here.
        id->setData(Qt::UserRole, q->i32(QStringLiteral("id")));
        DBGrid1->setItem(r, 0, id);
        DBGrid1->setItem(r, 1, new QTableWidgetItem(q->str(QStringLiteral("auth_name"))));
    }
    // After deleting the last entry the old position no longer exists and is left alone.
    if (current >= 0 && current < DBGrid1->rowCount()) DBGrid1->setCurrentCell(current, 1);
}

void TfM_Authoperate::pInitComboboxListId() {
    mlstId = cfFreeOperatorIds();
    cboId->clear();
    // The number is stored as item data too, which is what fInputCheck() and record() read.
    for (int id : mlstId) cboId->addItem(QString::number(id), id);
    if (cboId->count() > 0) cboId->setCurrentIndex(0);
    btNewAdd->setEnabled(!mlstId.isEmpty());
}

// Puts the whole editing area into its blank state, both for a new operator and before loading
// another. Whatever is not reset here would carry over from the operator shown before and be saved
// with the next.
void TfM_Authoperate::pInitializeItem(bool newMode) {
    mLoading = true;
    // Has to be set before the right boxes are arranged further down, since their visibility
    // depends on the mode.
    mNewMode = newMode;
    mId = 0;
    pInitComboboxListId();
    cboId->setVisible(newMode);
    lblId->setVisible(!newMode);
    lblId->clear();
    edtName->clear();
    // Both the stored form and the digits are dropped, so one operator's password cannot be saved
    // for the next.
    mstrPassword.clear();
    mstrPin.clear();
    edtPassDummy->clear();
    for (const TSetting& s : kSettings) {
        QWidget* w = control(QLatin1String(s.control));
        if (auto* c = qobject_cast<QCheckBox*>(w)) {
            const QString n = c->objectName();
            // The voice and reserve-holder boxes start ticked, the others unticked.
            c->setChecked(n == QLatin1String("chkVoice") || n == QLatin1String("chkReserveMan"));
        } else if (auto* b = qobject_cast<QComboBox*>(w)) {
            // Index 3 is "1.0", stored as 10. The other lists start at their first entry.
            b->setCurrentIndex(s.kind == TKind::Time ? 3 : 0);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->clear();
        }
    }
    findChild<QComboBox*>(QStringLiteral("cboMsgtypeLoose"))->setEnabled(true);
    mstrKindUserId.clear();
    lblSearchUserList->setText(QStringLiteral("全て"));
    for (QCheckBox* b : mBoxes) b->setChecked(false);
    // With no rows given, an existing operator shows only the boxes that do not depend on rows,
    // until pSetMenuCheckbox() brings them; a new operator shows all that the levels allow.
    pSetTab2CheckBoxProperty({});
    cboFirstMenu->clear();
    // The blank entry takes index 0, so the menus, read in order of id, begin at 1. The saved
    // value is this index.
    cboFirstMenu->addItem(QString());
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select menu_name from m_menudiv order by id"));
    q->open();
    for (; !q->eof(); q->next()) cboFirstMenu->addItem(q->str(QStringLiteral("menu_name")));
    cboFirstMenu->setCurrentIndex(0);
    pSelectTile(0);
    imgIns->hide();
    imgUpd->hide();
    imgDel->hide();
    mLoading = false;
}

void TfM_Authoperate::pSetTab2CheckBoxProperty(const QMap<TRightKey, bool>& rows) {
    for (auto it = mBoxes.cbegin(); it != mBoxes.cend(); ++it) {
        const TRightKey k = it.key();
        it.value()->setVisible(
            cfRightBoxVisible(k.first, k.second, mintPrivLevel, mintMarcSelect, mNewMode, rows.contains(k)));
    }
}

// Repaints all six, which is what keeps exactly one selected.
void TfM_Authoperate::pSelectTile(int n) {
    for (int i = 0; i < 6; ++i) paintTile(mTiles[i], i == n);
}

int TfM_Authoperate::selectedTile() const {
    for (int i = 0; i < 6; ++i)
        if (mTiles[i]->property("selected").toBool()) return i;
    // Falls back to the first tile, the same one that a stored value out of range selects.
    return 0;
}

void TfM_Authoperate::pSelectOperator(int row) {
    // The grid reports row -1 when it has no current cell, for example after an arrow key in an
    // empty list.
    if (row < 0 || row >= DBGrid1->rowCount()) return;
    // The message offers only OK and does not hold the change back: the edits not yet saved are
    // replaced by the operator picked.
    if (mHenkouFlg) cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00003"), mtInformation, mbOK, QString());
    try {
        // The reset comes first because loading sets only what it finds: right boxes without a row
        // are not touched by pSetMenuCheckbox().
        pInitializeItem(false);
        pSetItem(DBGrid1->item(row, 0)->data(Qt::UserRole).toInt());
    } catch (const std::exception& e) {
        dbError(e);
        return;
    }
    pnlGuide->hide();
    pnlEnv->show();
    pnlEnv->setCurrentIndex(0);
    mHenkouFlg = false;
    pOfferButtons();
    imgUpd->hide();
}

// Fills the controls from the three tables. It expects pInitializeItem(false) to have run before
// it, which also fills the first-menu list whose length is checked below.
void TfM_Authoperate::pSetItem(int id) {
    mLoading = true;
    mId = id;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select * from m_authoperate where id = :id"));
    q->bind(QStringLiteral("id"), id);
    q->open();
    auto y = cfMkQuery(false);
    y->setSql(QStringLiteral("select * from m_authoperate_yobi where id = :id"));
    y->bind(QStringLiteral("id"), id);
    y->open();
    lblId->setText(QString::number(id));
    edtName->setText(q->str(QStringLiteral("auth_name")));
    // Holds the stored form, not the digits. If no new password is entered, it is written back on
    // saving, and the empty pin skips the check for duplicates.
    mstrPassword = q->str(QStringLiteral("passwd"));
    mstrPin.clear();
    // Always eight stars, whatever the password, so the length is not shown.
    edtPassDummy->setText(mstrPassword.isEmpty() ? QString() : QStringLiteral("********"));
    for (const TSetting& s : kSettings) {
        // An operator without a row in the second table gets null for its settings, which shows as
        // a ticked box or the first list entry.
        const QVariant v =
            s.yobi ? (y->eof() ? QVariant() : y->value(QLatin1String(s.column))) : q->value(QLatin1String(s.column));
        QWidget* w = control(QLatin1String(s.control));
        if (auto* c = qobject_cast<QCheckBox*>(w))
            c->setChecked(cfTickedOf(v));
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(v.toString());
        else if (auto* b = qobject_cast<QComboBox*>(w)) {
            int i = 0;
            if (s.kind == TKind::Time)
                i = cfPopupTimeIndex(v);
            else if (s.kind == TKind::Three)
                i = cfThreeWayIndex(v);
            else {
                // Ichiji and Four hold the index itself; a number outside the list falls back to
                // the first entry.
                i = toInt(v, 0);
                if (i < 0 || i >= b->count()) i = 0;
            }
            b->setCurrentIndex(i);
        }
    }
    findChild<QComboBox*>(QStringLiteral("cboMsgtypeLoose"))
        ->setEnabled(!findChild<QCheckBox*>(QStringLiteral("chkLooseRental"))->isChecked());
    mstrKindUserId = q->str(QStringLiteral("search_user_list"));
    // The column holds kind numbers separated by commas; empty means no restriction and is shown
    // as such.
    if (mstrKindUserId.isEmpty()) {
        lblSearchUserList->setText(QStringLiteral("全て"));
    } else {
        QStringList names;
        auto n = cfMkQuery(false);
        n->setSql(QStringLiteral("select kind_name from m_kind_user1 where lib_id = :lib and id = :id"));
        for (const QString& gid : mstrKindUserId.split(QLatin1Char(','))) {
            n->bind(QStringLiteral("lib"), pstrLibCode);
            n->bind(QStringLiteral("id"), gid);
            n->open();
            // A kind that no longer exists is left out of the text, but its number stays in
            // mstrKindUserId and is saved again.
            if (!n->eof()) names << n->str(QStringLiteral("kind_name"));
        }
        lblSearchUserList->setText(names.join(QLatin1Char(',')));
    }
    pSetMenuCheckbox(id);
    // The first menu is held in smallint_7 as a list index. Without a row, or with an index beyond
    // the list, the blank entry is chosen.
    const int first = y->eof() ? 0 : toInt(y->value(QStringLiteral("smallint_7")), 0);
    cboFirstMenu->setCurrentIndex(first >= 0 && first < cboFirstMenu->count() ? first : 0);
    const int tile = toInt(q->value(QStringLiteral("renret_dsp_no")), 0);
    pSelectTile(tile >= 0 && tile < 6 ? tile : 0);
    mLoading = false;
}

// Ticks the boxes from the stored rows and then arranges their visibility. Boxes without a row
// stay as the reset left them, unticked.
void TfM_Authoperate::pSetMenuCheckbox(int id) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select menudiv_id, menu_id, valid_flg from m_opemenu where authoperate_id = :id"
                             " order by menudiv_id, menu_id"));
    q->bind(QStringLiteral("id"), id);
    q->open();
    QMap<TRightKey, bool> rows;
    for (; !q->eof(); q->next()) {
        const TRightKey k(q->i32(QStringLiteral("menudiv_id")), q->i32(QStringLiteral("menu_id")));
        if (!mBoxes.contains(k)) continue;  // other groups or items
        // A key in rows means that the row exists, whatever its flag; visibility asks for the key,
        // the tick for the value.
        rows.insert(k, q->i32(QStringLiteral("valid_flg")) != 0);
        mBoxes.value(k)->setChecked(rows.value(k));
    }
    pSetTab2CheckBoxProperty(rows);
}

// Insert and update appear only with an unsaved change, and never together. Delete does not wait
// for a change, but needs a stored operator who may be deleted. Call it after each change to
// mNewMode, mId or mHenkouFlg.
void TfM_Authoperate::pOfferButtons() {
    imgIns->setVisible(mNewMode && mHenkouFlg);
    imgUpd->setVisible(!mNewMode && mHenkouFlg);
    imgDel->setVisible(!mNewMode && mId > 0 && cfOperatorDeletable(mId, precAuthoperate.id));
}

void TfM_Authoperate::pChanged() {
    // Calls arriving while the screen fills its own controls are not edits of the user.
    if (mLoading) return;
    mHenkouFlg = true;
    pOfferButtons();
}

void TfM_Authoperate::btNewAddClick() {
    pInitializeItem(true);
    pnlGuide->hide();
    pnlEnv->show();
    pnlEnv->setCurrentIndex(0);
    mHenkouFlg = false;
    cboId->setFocus();
}

void TfM_Authoperate::btPasswordClick() {
    TfInputPassword keypad(this);
    keypad.ppSetDuplicateCheck(1);
    keypad.setWindowTitle(QStringLiteral("パスワード変更"));
    cpPopupParent(&keypad, this);
    keypad.exec();
    const QString digits = keypad.pfGetPassword();
    // No digits means that nothing was entered; the password held so far stays.
    if (digits.isEmpty()) return;
    // The table keeps only the hash; the digits stay in memory until the save checks them
    // against the other operators' passwords once more.
    mstrPassword = cfHashPassword(digits);
    mstrPin = digits;
    edtPassDummy->setText(QStringLiteral("********"));
    pChanged();
}

void TfM_Authoperate::btSearchUserListClick() {
    TfAuthUserSelect picker(this);
    picker.ppSetKindUserId(mstrKindUserId);
    cpPopupParent(&picker, this);
    picker.exec();
    // Without a name from the picker both the restriction and its text are kept, and no change is
    // recorded.
    if (picker.pfGetKindUserName().isEmpty()) return;
    mstrKindUserId = picker.pfGetKindUserId();
    lblSearchUserList->setText(picker.pfGetKindUserName());
    pChanged();
}

// Hidden boxes are included on purpose of the save: they were loaded like the visible ones, so a
// right that is not shown keeps its stored value.
TRights TfM_Authoperate::rights() const {
    TRights r;
    for (auto it = mBoxes.cbegin(); it != mBoxes.cend(); ++it) r.insert(it.key(), it.value()->isChecked());
    return r;
}

bool TfM_Authoperate::fInputCheck() {
    const int id = mNewMode ? cboId->currentData().toInt() : mId;
    const TOperatorCheck c =
        cfCheckOperatorInput(!mstrPassword.isEmpty(), !mNewMode, id, rights(), cboFirstMenu->currentIndex());
    if (c.ok) return true;
    // Turns to the rights page before the message opens, so that the cause is visible behind it.
    if (c.rightsTab) pnlEnv->setCurrentIndex(1);
    // A rule without a message number brings its own text; the others are looked up by code, with
    // the parameter naming the missing right.
    if (!c.text.isEmpty())
        cfMsgBox2(this, c.text, QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QString());
    else
        cfMsgBox(this, QStringLiteral("I"), c.code, mtInformation, mbOK, QString(), c.param);
    return false;
}

// The reverse of pSetItem(): reads the controls into one map per table, keyed by column name.
// Values pass through the inverse conversions, so a time shown as "0.5" is stored as 5.
TOperatorRecord TfM_Authoperate::record() const {
    TOperatorRecord r;
    r.id = mNewMode ? cboId->currentData().toInt() : mId;
    // A password still stored in the clear (converted data) is saved as its hash.
    r.passwd = mstrPassword.isEmpty() || mstrPassword.startsWith(QLatin1String("$argon2"))
                   ? mstrPassword
                   : cfHashPassword(mstrPassword);
    r.pin = mstrPin;
    r.auth_name = edtName->text();
    for (const TSetting& s : kSettings) {
        QWidget* w = control(QLatin1String(s.control));
        QVariant v;
        if (auto* c = qobject_cast<QCheckBox*>(w))
            v = c->isChecked() ? 0 : 1;
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            v = e->text();
        else if (auto* b = qobject_cast<QComboBox*>(w)) {
            const int i = b->currentIndex();
            v = s.kind == TKind::Time ? cfPopupTimeValue(i) : s.kind == TKind::Three ? cfThreeWayValue(i) : i;
        }
        (s.yobi ? r.yobi : r.main).insert(QLatin1String(s.column), v);
    }
    // These values have no row in kSettings. They must match the names that columnsOf() adds, or
    // the statement would be bound without them.
    r.main.insert(QStringLiteral("search_user_list"), mstrKindUserId);
    r.main.insert(QStringLiteral("renret_dsp_no"), selectedTile());
    r.yobi.insert(QStringLiteral("smallint_7"), cboFirstMenu->currentIndex());
    r.rights = rights();
    return r;
}

// Another workstation saved the same password first: the keypad's own refusal, and the
// operator is not saved until another one is chosen.
void TfM_Authoperate::pinTakenMeanwhile() {
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00038"), mtInformation, mbOK, QString());
}

// The application's error handler logs and shows it (a duplicate number as I/00179).
void TfM_Authoperate::dbError(const std::exception& e) { cpScreenError(this, e); }

void TfM_Authoperate::imgInsClick() {
    if (!fInputCheck()) return;
    const TOperatorRecord r = record();
    try {
        // A refused password leaves the screen as it is, with the entries and the save button in
        // place, so that another one can be chosen.
        if (!cpInsertOperator(r)) return pinTakenMeanwhile();
    } catch (const std::exception& e) {
        dbError(e);
        return;
    }
    // The digits are needed only for the duplicate check; once saved they are dropped, while the
    // hash stays in mstrPassword.
    mstrPin.clear();
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00039"), mtInformation, mbOK, QString(), r.auth_name,
             QStringLiteral("新規作成"));
    cpSetOpaLog(this, windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"), QString::number(r.id),
                                               QStringLiteral("新規作成")));
    mHenkouFlg = false;
    pOfferButtons();
    refreshList();
    // The number just used leaves the list of free ones, and the box moves to the first that
    // remains.
    pInitComboboxListId();
}

void TfM_Authoperate::imgUpdClick() {
    if (!fInputCheck()) return;
    const TOperatorRecord r = record();
    try {
        if (!cpUpdateOperator(r)) return pinTakenMeanwhile();
        // Cleared as soon as the save has succeeded. The two reloads that follow stay inside the
        // try, so an error in them is shown the same way.
        mstrPin.clear();
        cfGetM_Authoperate(true);
        cfGetM_Authoperate_Yobi(true);
    } catch (const std::exception& e) {
        dbError(e);
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00039"), mtInformation, mbOK, QString(), r.auth_name,
             QStringLiteral("更新"));
    cpSetOpaLog(this, windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"), QString::number(r.id),
                                               QStringLiteral("更新")));
    mHenkouFlg = false;
    if (r.id == precAuthoperate.id) {
        // The saved rights apply from the next login on.
        if (fMain) fMain->pblnLogOff = true;
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00037"), mtInformation, mbOK, QString());
        close();
        return;
    }
    pOfferButtons();
    refreshList();
}

void TfM_Authoperate::imgDelClick() {
    // Applies the same rule as cpDeleteOperator(), which is why the result of that call need not
    // be looked at below.
    if (mNewMode || !cfOperatorDeletable(mId, precAuthoperate.id)) return;
    // Anything but an explicit yes, including closing the box, keeps the operator.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    const int id = mId;
    const QString name = edtName->text();
    try {
        cpDeleteOperator(id);
    } catch (const std::exception& e) {
        dbError(e);
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00039"), mtInformation, mbOK, QString(), name,
             QStringLiteral("削除"));
    cpSetOpaLog(this, windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"), QString::number(id),
                                               QStringLiteral("削除")));
    // The area keeps what it showed; the operator is gone, so nothing more is offered.
    mId = 0;
    // With mId at 0 and no change pending, pOfferButtons() hides all three buttons until another
    // operator is picked or a new one is begun.
    mHenkouFlg = false;
    pOfferButtons();
    refreshList();
    pInitComboboxListId();
}

}  // namespace bokla
