/*
 * Edits the user groups of a library and keeps each group's row in m_use_limit in step with them.
 * MastTableBeforePost and DeleteCheck stop a change or a deletion while users still carry the
 * group. Once a group is written, MastTableAfterPostWrite makes, removes or renumbers the limit
 * row on the same connection, and DeleteWrite removes it with the group. These steps compare the
 * new row with mstrEditID and mintValidFlg, which hold the code and validity from before the edit.
 */
#include "admin/M_Kind_User1.h"

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/FuncLoan.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// Shortens the column list below: a flag column with its two texts, the one for "on" given first.
TMasterColumn kindFlag(const QString& title, int width, const QString& field, const QString& on, const QString& off) {
    return {TMasterColKind::Flag, title, width, field, on, off};
}
}  // namespace

TfM_Kind_User1::TfM_Kind_User1(QWidget* owner)
    : TfMasterForm(owner, QStringLiteral("m_kind_user1"), QStringLiteral("kind_name")) {
    setObjectName(QStringLiteral("fM_Kind_User1"));
    setWindowTitle(QStringLiteral("グループ設定"));
    setColumns(
        {{TMasterColKind::Code, QStringLiteral("コード"), 50, QStringLiteral("id")},
         {TMasterColKind::Name, QStringLiteral("グループ名"), 170, QStringLiteral("kind_name")},
         kindFlag(QStringLiteral("区分"), 50, QStringLiteral("kind_flg"), QStringLiteral("団体"),
                  QStringLiteral("個人")),
         kindFlag(QStringLiteral("集計"), 58, QStringLiteral("sum_flg"), QStringLiteral("する"),
                  QStringLiteral("しない")),
         kindFlag(QStringLiteral("進級"), 50, QStringLiteral("update_flg"), QStringLiteral("必要"),
                  QStringLiteral("不要")),
         kindFlag(QStringLiteral("有効無効"), 60, QStringLiteral("valid_flg"), QStringLiteral("有効"),
                  QStringLiteral("無効")),
         {TMasterColKind::Count, QStringLiteral("在籍数"), 75, QStringLiteral("zaiseki_cnt"), {}, {}, Qt::AlignRight},
         {TMasterColKind::Count, QStringLiteral("参照数"), 75, QStringLiteral("sanshou_cnt"), {}, {}, Qt::AlignRight},
         {TMasterColKind::Delete, QStringLiteral("削除"), 50, QString()}});
    setInfo(QStringLiteral("グループ登録"),
            {QStringLiteral("利用者グループの追加編集削除を行います。"),
             QStringLiteral(
                 "PTAや学級文庫用貸出など、新しいグループを追加するときには、[追加]を押してグループ名を入れます。"),
             QStringLiteral("「区分」は個人か団体かを選択します。"),
             QStringLiteral("「集計」は「する」にすると読書記録、読書傾向一覧の対象になります。"),
             QStringLiteral("「進級」は進級処理の対象にするかを判定します。")});
    setMenuOnClose(QStringLiteral("グループ設定"), QStringLiteral("利用者管理メニュー"));
    buildScreen();
    // newRec is raised in MastTableNewRecord and lowered after a post; a cancelled row never gets
    // that far, so the cancel has to lower it too.
    connect(MastTable, &TMastTable::afterCancel, this, [this] { newRec = false; });
}

bool TfM_Kind_User1::MastTableNewRecord(TMasterRow& row) {
    // The base fills its values first, so the group defaults set below stand.
    TfMasterForm::MastTableNewRecord(row);
    // A new group starts as one for individuals, counted in the statistics and included in the
    // yearly promotion.
    row.insert(QStringLiteral("kind_flg"), 0);
    row.insert(QStringLiteral("sum_flg"), 1);
    row.insert(QStringLiteral("update_flg"), 1);
    newRec = true;
    return true;
}

// Lets a new group through at once. For a stored one, only a new code or a changed validity, in
// either direction, needs the check, and it looks for users under the old code, as that is the one
// they carry. A change of name alone passes even when the group is in use.
bool TfM_Kind_User1::MastTableBeforePost(TMasterRow& row, bool inserting) {
    if (inserting) return true;
    const bool codeChanged = row.value(QStringLiteral("id")).toString() != mstrEditID;
    if (!codeChanged && row.value(QStringLiteral("valid_flg")).toInt() == mintValidFlg) return true;
    return !refuseWhileUsersCarry(QStringLiteral("kind_user1_id"), mstrEditID, QStringLiteral("更新"));
}

// In the group's own transaction, so no group is left without its limits.
void TfM_Kind_User1::MastTableAfterPostWrite(const TMasterRow& row, bool inserting) {
    const QString code = row.value(QStringLiteral("id")).toString();
    if (inserting) {
        db::Query q(*pconMain);
        // Select with where not exists inserts nothing when the code already has a limit row, so
        // that row keeps its values and the save goes on. A new group also gets the two special
        // counts, 2 and 7.
        q.setSql(QStringLiteral(
            "insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt, extend_cnt, extend_date, reserve_cnt,"
            " rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2, sp_rental_cnt, sp_rental_cnt2)"
            " select :lib, :id, 7, 2, 1, 7, 5, 1, 7, 1, 7, 1, 2, 7"
            " where not exists (select 1 from m_use_limit where lib_id = :lib and kind_user_id = :id)"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("id"), code);
        q.exec();
        return;
    }
    const int valid = row.value(QStringLiteral("valid_flg")).toInt();
    // A group made valid gets its row under the new code, while one made invalid loses the row
    // under the old code, because the renumbering comes only afterwards. When a group is made
    // invalid and renumbered in one save, the update below finds no row left to move.
    if (valid != mintValidFlg) {
        if (valid == 1)
            fInsertUseLimit(code);
        else if (valid == 0)
            fDeleteUseLimit(mstrEditID);
    }
    // Without this the limits would stay under a code that no longer belongs to the group.
    if (code != mstrEditID) {
        db::Query q(*pconMain);
        q.setSql(
            QStringLiteral("update m_use_limit set kind_user_id = :new where lib_id = :lib and kind_user_id = :old"));
        q.bind(QStringLiteral("new"), code);
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("old"), mstrEditID);
        q.exec();
    }
}

void TfM_Kind_User1::MastTableAfterPost(const TMasterRow& row, bool inserting) {
    TfMasterForm::MastTableAfterPost(row, inserting);
    newRec = false;
}

void TfM_Kind_User1::fInsertUseLimit(const QString& strArgInsertID) {
    // A row left behind by an older version is kept rather than refusing the save.
    db::Query q(*pconMain);
    // Leaves out sp_rental_cnt and sp_rental_cnt2, unlike the insert for a new group; the other
    // values are the same in both statements and need to be changed together.
    q.setSql(QStringLiteral(
        "insert into m_use_limit (lib_id, kind_user_id, rental_date, rental_cnt, extend_cnt, extend_date, reserve_cnt,"
        " rental_date2, rental_cnt2, extend_cnt2, extend_date2, reserve_cnt2)"
        " select :lib, :id, 7, 2, 1, 7, 5, 1, 7, 1, 7, 1"
        " where not exists (select 1 from m_use_limit where lib_id = :lib and kind_user_id = :id)"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("id"), strArgInsertID);
    q.exec();
}

void TfM_Kind_User1::fDeleteUseLimit(const QString& strArgDeleteID) {
    db::Query q(*pconMain);
    // When the group has no limit row, the statement deletes nothing and that is no error.
    q.setSql(QStringLiteral("delete from m_use_limit where lib_id = :lib and kind_user_id = :id"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("id"), strArgDeleteID);
    q.exec();
}

// Asked for the code in the row itself, since a deletion has no earlier code to compare with.
bool TfM_Kind_User1::DeleteCheck(const TMasterRow& row) {
    return !refuseWhileUsersCarry(QStringLiteral("kind_user1_id"), row.value(QStringLiteral("id")).toString(),
                                  QStringLiteral("削除"));
}

void TfM_Kind_User1::DeleteWrite(const TMasterRow& row) {
    // The code is kept in mstrDeleteID, where it can still be read after the row is gone.
    mstrDeleteID = row.value(QStringLiteral("id")).toString();
    fDeleteUseLimit(mstrDeleteID);
}

int TfM_Kind_User1::CalcCount(const QString& name, const QString& code) {
    // Both counts look at the same user column, kind_user1_id, and differ only in the function
    // that counts; other column names give 0.
    if (name == QLatin1String("zaiseki_cnt")) return cfCntUser(pstrLibCode, QStringLiteral("kind_user1_id"), code);
    if (name == QLatin1String("sanshou_cnt"))
        return cfCntUserInvalid(pstrLibCode, QStringLiteral("kind_user1_id"), code);
    return 0;
}

}  // namespace bokla
