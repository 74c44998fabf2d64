/*
 * Sets up the code master screens on top of TfMasterForm and guards codes that are in use. Two
 * middle classes carry the rules: TfHoldingsMaster counts the holdings that refer to a code, and
 * TfUserClassMaster asks whether users carry it, each through the reference column its subclass
 * names. The leaf constructors supply the table, columns and texts. For a save,
 * MastTableBeforePost compares the row with mstrEditID and mintValidFlg; for a delete, DeleteCheck
 * looks at the row's own code. Either one returns false to refuse.
 */
#include "admin/CodeMasters.h"

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/FuncLoan.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Shared by the four holdings masters that show a stock count; TfM_Loss has no such column and
// words its own line around discarded books.
const QString kDeleteLine =
    QStringLiteral("削除するにはリスト右の[削除]をクリックします。蔵書数がある場合は削除できません。");

// The order of the two texts matters: the first is for a set flag, the second for a cleared one.
// For valid_flg, 0 means invalid, as the save checks also take it.
TMasterColumn flag(const QString& title, int width, const QString& field, const QString& on, const QString& off,
                   Qt::Alignment align = Qt::AlignLeft) {
    return {TMasterColKind::Flag, title, width, field, on, off, align};
}
TMasterColumn validColumn(int width) {
    return flag(QStringLiteral("有効無効"), width, QStringLiteral("valid_flg"), QStringLiteral("有効"),
                QStringLiteral("無効"));
}
// The name is the key that CalcCount compares, so it has to match there letter for letter; a name
// CalcCount does not know counts as 0.
TMasterColumn count(const QString& title, int width, const QString& name) {
    return {TMasterColKind::Count, title, width, name, {}, {}, Qt::AlignRight};
}

}  // namespace

// ---- holdings masters ----

TfHoldingsMaster::TfHoldingsMaster(QWidget* owner, const QString& table, const QString& refColumn)
    : TfMasterForm(owner, table, QStringLiteral("kind_name")), mRefColumn(refColumn) {}

// The order is fixed as code, name, the caller's flags, validity, counts and delete, so a subclass
// can add columns only between the name and the validity.
QVector<TMasterColumn> TfHoldingsMaster::holdingsColumns(const QString& nameTitle, int nameWidth,
                                                         const QVector<TMasterColumn>& flags, bool withStock,
                                                         int validWidth, int countWidth, const QString& deleteTitle) {
    QVector<TMasterColumn> c{{TMasterColKind::Code, QStringLiteral("コード"), 55, QStringLiteral("id")},
                             {TMasterColKind::Name, nameTitle, nameWidth, QStringLiteral("kind_name")}};
    c += flags;
    c << validColumn(validWidth);
    if (withStock) c << count(QStringLiteral("蔵書数"), countWidth, QStringLiteral("zousho_cnt"));
    // countWidth applies only when the stock column is shown; otherwise this column is 80 wide.
    // TfM_Loss thus comes to 55 + 344 + 68 + 80 + 50 = 597.
    c << count(QStringLiteral("除籍数"), withStock ? countWidth : 80, QStringLiteral("waste_cnt"));
    c << TMasterColumn{TMasterColKind::Delete, deleteTitle, 50, QString()};
    return c;
}

// Counts the rows with this code in the given library. A database error is shown at once and
// returned as -1, so a caller must not take every value other than 1 for a free code.
int TfHoldingsMaster::DataExistsCheck(const QString& strArgLibID, const QString& strEditID) {
    try {
        auto q = cfMkQuery(false);
        // A table name cannot be a bound parameter, so it is put into the text; the library and
        // the code are bound.
        q->setSql(QStringLiteral("select id from %1 where lib_id = :lib and id = :id").arg(tableName()));
        q->bind(QStringLiteral("lib"), strArgLibID);
        q->bind(QStringLiteral("id"), strEditID);
        q->open();
        return q->recordCount();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return -1;
    }
}

// Stock and discarded books both count as use. With 2 in stock and 3 discarded the result is 5,
// and that sum is the number passed to refuse.
int TfHoldingsMaster::holdingsUsing(const QString& code) const {
    return cfCntBookLocal(pstrLibCode, mRefColumn, code) + cfCntBookLocalLoss(pstrLibCode, mRefColumn, code);
}

bool TfHoldingsMaster::MastTableBeforePost(TMasterRow& row, bool inserting) {
    const QString code = row.value(QStringLiteral("id")).toString();
    if (inserting) {
        // The code as saved: a typed-over proposal is checked under its own code.
        const int n = DataExistsCheck(pstrLibCode, code);
        // DataExistsCheck has already shown the error, so the save just stops.
        if (n == -1) return false;
        if (n == 1) {
            cfMsgBox2(this, QStringLiteral("既に他の端末で同じコードを使用して追加されました。"), QStringLiteral("E"),
                      QStringLiteral("00001"), mtError, mbOK, QString());
            return false;
        }
        return true;
    }
    const bool codeChanged = code != mstrEditID;
    const int valid = row.value(QStringLiteral("valid_flg")).toInt();
    // A save that touches neither code nor validity, such as a new name, passes without counting,
    // however many books use the code.
    if (!codeChanged && valid == mintValidFlg) return true;
    const bool madeInvalid = valid == 0;
    // Counted under mstrEditID, because existing holdings refer to the former code and not to the
    // one just typed.
    const int h = holdingsUsing(mstrEditID);
    // With 3 holdings, a new code or a change of valid_flg from 1 to 0 is refused, while a change
    // from 0 to 1 under the same code passes.
    if (h > 0 && (madeInvalid || codeChanged)) {
        refuse(QStringLiteral("00004"), h, QStringLiteral("更新"));
        return false;
    }
    return true;
}

bool TfHoldingsMaster::DeleteCheck(const TMasterRow& row) {
    // Discarded books block the delete too, so a code with no stock but 1 discarded book stays.
    const int h = holdingsUsing(row.value(QStringLiteral("id")).toString());
    if (h > 0) {
        refuse(QStringLiteral("00004"), h, QStringLiteral("削除"));
        return false;
    }
    return true;
}

int TfHoldingsMaster::CalcCount(const QString& name, const QString& code) {
    if (name == QLatin1String("zousho_cnt")) return cfCntBookLocal(pstrLibCode, mRefColumn, code);
    if (name == QLatin1String("waste_cnt")) return cfCntBookLocalLoss(pstrLibCode, mRefColumn, code);
    return 0;
}

TfM_Estimate::TfM_Estimate(QWidget* owner)
    : TfHoldingsMaster(owner, QStringLiteral("m_estimate"), QStringLiteral("estimate_id")) {
    setObjectName(QStringLiteral("fM_Estimate"));
    setWindowTitle(QStringLiteral("財源設定"));
    setColumns(holdingsColumns(QStringLiteral("財源名称"), 250,
                               {flag(QStringLiteral("財源区分"), 75, QStringLiteral("present_flg"),
                                     QStringLiteral("寄贈"), QStringLiteral("受入"))},
                               true, 60, 75, QStringLiteral("　")));
    setInfo(QStringLiteral("財源設定"),
            {QStringLiteral("財源名の追加編集を行います。"),
             QStringLiteral("新しい財源名を追加するには[追加]を押して、財源名を入力し[保存]を押します。"),
             kDeleteLine});
    setMenuOnClose(QStringLiteral("財源設定"), QStringLiteral("マスタ登録メニュー"));
    // Comes last, once the columns, info and menu texts are set; the other screens keep the same
    // order.
    buildScreen();
}

TfM_Recept::TfM_Recept(QWidget* owner)
    : TfHoldingsMaster(owner, QStringLiteral("m_recept"), QStringLiteral("recept_id")) {
    setObjectName(QStringLiteral("fM_Recept"));
    setWindowTitle(QStringLiteral("受入先設定"));
    setColumns(holdingsColumns(QStringLiteral("受入先名称"), 320, {}, true));
    setInfo(QStringLiteral("受入先設定"),
            {QStringLiteral("受入先(購入先)の追加編集を行います。"),
             QStringLiteral("新しい受入先を追加するには[追加]を押して、受入先名を入力し[保存]を押します。"),
             kDeleteLine});
    setMenuOnClose(QStringLiteral("受入先設定"), QStringLiteral("マスタ登録メニュー"));
    buildScreen();
}

TfM_Present::TfM_Present(QWidget* owner)
    : TfHoldingsMaster(owner, QStringLiteral("m_present"), QStringLiteral("present_id")) {
    setObjectName(QStringLiteral("fM_Present"));
    setWindowTitle(QStringLiteral("寄贈者設定"));
    setColumns(holdingsColumns(QStringLiteral("寄贈者名称"), 325, {}, true));
    setInfo(QStringLiteral("寄贈者設定"),
            {QStringLiteral("寄贈者の追加編集を行います。"),
             QStringLiteral("新しい寄贈者を追加するには[追加]を押して、寄贈者名を入力し[保存]を押します。"),
             kDeleteLine});
    setMenuOnClose(QStringLiteral("寄贈者設定"), QStringLiteral("マスタ登録メニュー"));
    buildScreen();
}

TfM_Possess::TfM_Possess(QWidget* owner)
    : TfHoldingsMaster(owner, QStringLiteral("m_possess"), QStringLiteral("hon_possess_id")) {
    setObjectName(QStringLiteral("fM_Possess"));
    setWindowTitle(QStringLiteral("場所設定"));
    setColumns(holdingsColumns(QStringLiteral("場所名称"), 250,
                               {flag(QStringLiteral("検索"), 75, QStringLiteral("search_flg"), QStringLiteral("○"),
                                     QStringLiteral("　"), Qt::AlignHCenter)},
                               true));
    setInfo(QStringLiteral("場所設定"),
            {QStringLiteral("蔵書の保管場所の追加編集を行います。"),
             QStringLiteral("新しい場所を追加するには[追加]を押して、場所名を入力し[保存]を押します。"), kDeleteLine});
    setMenuOnClose(QStringLiteral("場所設定"), QStringLiteral("マスタ登録メニュー"));
    buildScreen();
}

bool TfM_Possess::MastTableNewRecord(TMasterRow& row) {
    TfHoldingsMaster::MastTableNewRecord(row);
    // A new place starts with search_flg set, so its column shows ○ unless the operator clears it.
    row.insert(QStringLiteral("search_flg"), 1);
    return true;
}

bool TfM_Possess::MastTableBeforePost(TMasterRow& row, bool inserting) {
    // Every save goes to the online catalogue.
    row.insert(QStringLiteral("sync_flg"), 1);
    // An insert needs only the duplicate-code check of the base class; the in-use rules below are
    // for updates.
    if (inserting) return TfHoldingsMaster::MastTableBeforePost(row, inserting);
    const QString code = row.value(QStringLiteral("id")).toString();
    const bool codeChanged = code != mstrEditID;
    const int valid = row.value(QStringLiteral("valid_flg")).toInt();
    if (!codeChanged && valid == mintValidFlg) return true;
    const bool madeInvalid = valid == 0;
    const int h = holdingsUsing(mstrEditID);
    const int s = cfCntPutplace(pstrLibCode, mstrEditID);
    // Holdings block both a new code and invalidation, shelf places only a new code, because their
    // rows point at the place through possess_id. With no holdings and 4 shelf places, making the
    // place invalid passes, but renumbering it is refused with message 00018 and the count 4.
    if ((h > 0 && (madeInvalid || codeChanged)) || (s > 0 && codeChanged)) {
        if (s > 0)
            refuse(QStringLiteral("00018"), s, QStringLiteral("更新"));
        else
            refuse(QStringLiteral("00004"), h, QStringLiteral("更新"));
        return false;
    }
    return true;
}

bool TfM_Possess::DeleteCheck(const TMasterRow& row) {
    if (!TfHoldingsMaster::DeleteCheck(row)) return false;
    const int s = cfCntPutplace(pstrLibCode, row.value(QStringLiteral("id")).toString());
    // Unlike holdings, shelf places do not forbid the delete: the operator is told how many there
    // are, and only Yes goes on, after which DeleteWrite removes them.
    if (s > 0 && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00017"), mtInformation, mbYesNo,
                          QStringLiteral("mbNo"), QString::number(s), QStringLiteral("削除")) != mrYes)
        return false;
    return true;
}

// The place's shelf places go with it, in the delete's transaction.
void TfM_Possess::DeleteWrite(const TMasterRow& row) {
    // Nothing is caught here, so a failed statement reaches the caller that runs the delete.
    db::Query q(*pconMain);
    // Place ids are kept per library, so the library condition keeps the shelf places of other
    // libraries out of the delete.
    q.setSql(QStringLiteral("delete from m_putplace where lib_id = :lib and possess_id = :id"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("id"), row.value(QStringLiteral("id")).toString());
    q.exec();
}

TfM_Loss::TfM_Loss(QWidget* owner) : TfHoldingsMaster(owner, QStringLiteral("m_loss"), QStringLiteral("loss_id")) {
    setObjectName(QStringLiteral("fM_Loss"));
    setWindowTitle(QStringLiteral("廃棄事由設定"));
    setColumns(holdingsColumns(QStringLiteral("廃棄事由"), 344, {}, false, 68));
    setInfo(QStringLiteral("廃棄事由設定"),
            {QStringLiteral("破棄(除籍)する事由の追加編集を行います。"),
             QStringLiteral("新しい破棄事由を追加するには[追加]を押して、破棄事由名を入力し[保存]を押します。"),
             QStringLiteral("削除するにはリスト右の[削除]をクリックします。除籍数がある場合は削除できません。")});
    setMenuOnClose(QStringLiteral("廃棄事由設定"), QStringLiteral("マスタ登録メニュー"));
    buildScreen();
}

// Only the discard count has a column here; the in-use checks inherited from TfHoldingsMaster
// still add both counts.
int TfM_Loss::CalcCount(const QString& name, const QString& code) {
    return name == QLatin1String("waste_cnt") ? cfCntBookLocalLoss(pstrLibCode, mRefColumn, code) : 0;
}

// ---- class masters ----

TfUserClassMaster::TfUserClassMaster(QWidget* owner, const QString& table, const QString& nameField,
                                     const QString& refColumn, bool refuseAnyChangeInUse)
    : TfMasterForm(owner, table, nameField), mRefColumn(refColumn), mRefuseAnyChange(refuseAnyChangeInUse) {
    // Both class masters share these columns, so they are set here and the subclasses add only
    // their texts before calling buildScreen.
    setColumns({{TMasterColKind::Code, QStringLiteral("コード"), 55, QStringLiteral("id")},
                {TMasterColKind::Name, QStringLiteral("クラス名称"), 320, nameField},
                validColumn(60),
                count(QStringLiteral("在籍数"), 75, QStringLiteral("zaiseki_cnt")),
                count(QStringLiteral("参照数"), 75, QStringLiteral("sanshou_cnt")),
                {TMasterColKind::Delete, QStringLiteral("削除"), 50, QString()}});
}

bool TfUserClassMaster::MastTableBeforePost(TMasterRow& row, bool inserting) {
    if (inserting) return true;
    const bool codeChanged = row.value(QStringLiteral("id")).toString() != mstrEditID;
    const int valid = row.value(QStringLiteral("valid_flg")).toInt();
    if (!codeChanged && valid == mintValidFlg) return true;
    // Both class masters keep a class that users carry from being renumbered or made invalid.
    const bool changes = mRefuseAnyChange || codeChanged || valid == 0;
    // With mRefuseAnyChange set, even turning valid_flg from 0 to 1 is refused while users carry
    // the class; without it that change passes, and only a new code or a 0 is held back.
    return !(changes && refuseWhileUsersCarry(mRefColumn, mstrEditID, QStringLiteral("更新")));
}

bool TfUserClassMaster::DeleteCheck(const TMasterRow& row) {
    // refuseWhileUsersCarry gives true when it refuses, hence the negation.
    return !refuseWhileUsersCarry(mRefColumn, row.value(QStringLiteral("id")).toString(), QStringLiteral("削除"));
}

int TfUserClassMaster::CalcCount(const QString& name, const QString& code) {
    if (name == QLatin1String("zaiseki_cnt")) return cfCntUser(pstrLibCode, mRefColumn, code);
    if (name == QLatin1String("sanshou_cnt")) return cfCntUserInvalid(pstrLibCode, mRefColumn, code);
    return 0;
}

TfM_Class::TfM_Class(QWidget* owner)
    : TfUserClassMaster(owner, QStringLiteral("m_class"), QStringLiteral("class_name"), QStringLiteral("class_id"),
                        false) {
    setObjectName(QStringLiteral("fM_Class"));
    setWindowTitle(QStringLiteral("クラス名設定"));
    setInfo(
        QStringLiteral("クラス名設定"),
        {QStringLiteral("クラス名称の追加修正削除を行います。"),
         QStringLiteral("使用しないクラス名称は[削除]を押してください。在籍数、参照数のあるクラスは削除できません。"),
         QStringLiteral("新しいクラスを追加するには[追加]を押して、クラス名称を入力し、[保存]を押してください。")});
    setMenuOnClose(QStringLiteral("クラス名設定"), QStringLiteral("利用者管理メニュー"));
    buildScreen();
}

// The closing true sets mRefuseAnyChange, so a class in use cannot be made valid again here, while
// TfM_Class passes false and allows it.
TfM_SpClass::TfM_SpClass(QWidget* owner)
    : TfUserClassMaster(owner, QStringLiteral("m_spclass"), QStringLiteral("spclass_name"),
                        QStringLiteral("spclass_id"), true) {
    setObjectName(QStringLiteral("fM_SpClass"));
    setWindowTitle(QStringLiteral("学級名設定"));
    setInfo(QStringLiteral("特別支援等の学級名設定"),
            {QStringLiteral("特別支援の学級名の設定を行います。"),
             QStringLiteral(
                 "特別支援学級の名称を追加するときは、[追加]を押して特別支援学級名を入力し、[保存]を押します。")});
    setMenuOnClose(QStringLiteral("特別支援等の学級名設定"), QStringLiteral("利用者管理メニュー"));
    buildScreen();
}

}  // namespace bokla
