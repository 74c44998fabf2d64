/*
 * Sets up the grade screen and checks and stores the grades of one library in m_grade. The
 * constructor describes the columns to the base form, hides adding and deleting, and adds four
 * school-type buttons that each pass a code range to pUpdateValid. A row edited by hand goes
 * through MastTableBeforePost, which asks the two count queries whether it may be stored. The
 * school-type switch instead updates m_grade itself in one transaction, then reopens the table so
 * that the grid shows the new state.
 */
#include "admin/M_Grade.h"

#include <QPushButton>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

TfM_Grade::TfM_Grade(QWidget* owner) : TfMasterForm(owner, QStringLiteral("m_grade"), QStringLiteral("grade_name")) {
    setObjectName(QStringLiteral("fM_Grade"));
    setWindowTitle(QStringLiteral("学年設定"));
    setColumns(
        {{TMasterColKind::Fixed, QStringLiteral("学齢"), 55, QStringLiteral("age_name")},
         {TMasterColKind::Name, QStringLiteral("学年名称"), 163, QStringLiteral("grade_name")},
         {TMasterColKind::Flag, QStringLiteral("有効無効"), 68, QStringLiteral("valid_flg"), QStringLiteral("有効"),
          QStringLiteral("無効")},
         {TMasterColKind::Count, QStringLiteral("現在籍数"), 80, QStringLiteral("zaiseki_cnt"), {}, {}, Qt::AlignRight},
         {TMasterColKind::Number,
          QStringLiteral("一括取込学年番号"),
          120,
          QStringLiteral("imp_id"),
          {},
          {},
          Qt::AlignRight},
         {TMasterColKind::Note, QStringLiteral("備考"), 140, QStringLiteral("note")}});
    setInfo(QStringLiteral("学年設定"),
            {QStringLiteral("学年の名称の編集を行います。もっぱら一貫校、高校向けの機能です。"),
             QStringLiteral("下の[小学校][中学校]等のボタンを押すと有効学年の設定を変更します。"),
             QStringLiteral("名称をクリックすると名称の変更ができます。変更したら、[保存]を押してください。")});
    setMenuOnClose(QStringLiteral("学年設定"), QStringLiteral("利用者管理メニュー"));
    buildScreen();
    // No add and no delete on this screen.
    btAppend->hide();
    // With an empty object name the two hidden buttons can no longer be found by name through
    // findChild.
    btAppend->setObjectName(QString());
    btDelete->setObjectName(QString());
    // One entry per button; the loop sets the 90 wide buttons 96 apart, so x runs 0, 96, 192, 288
    // and a gap of 6 stays between them.
    const struct {
        const char* name;
        const char16_t* caption;
        void (TfM_Grade::*click)();
    } types[] = {{"btShou", u"小学校", &TfM_Grade::btShouClick},
                 {"btShouChu", u"小中一貫", &TfM_Grade::btShouChuClick},
                 {"btChu", u"中学校", &TfM_Grade::btChuClick},
                 {"btChuKou", u"中高一貫", &TfM_Grade::btChuKouClick}};
    int x = 0;
    for (const auto& t : types) {
        auto* b = new QPushButton(QString::fromUtf16(t.caption), buttonPanel());
        b->setObjectName(QLatin1String(t.name));
        b->setGeometry(x, 2, 90, 34);
        // In a dialog the Enter key can press an auto-default button, which here would start a
        // school-type switch.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, t.click);
        x += 96;
    }
}

int TfM_Grade::fGetZaisekiCount(const QString& lib, const QString& code) {
    auto q = cfMkQuery(false);
    // An aggregate without group by returns one row even when nobody matches, so the count is read
    // without an eof test.
    q->setSql(
        QStringLiteral("select count(*) as cnt from m_user where lib_id = :lib and grade_id = :id and valid_flg = 1"));
    q->bind(QStringLiteral("lib"), lib);
    q->bind(QStringLiteral("id"), code);
    q->open();
    return q->i32(QStringLiteral("cnt"));
}

int TfM_Grade::fGetImpIdCount(const QString& lib, const QString& code, const QVariant& impId) {
    // A grade without an import number cannot clash with another one.
    if (impId.isNull()) return 0;
    auto q = cfMkQuery(false);
    // The grade's own code is left out, otherwise each valid grade with a number would clash with
    // itself on saving.
    q->setSql(QStringLiteral("select count(*) as cnt from m_grade where lib_id = :lib and id <> :id and imp_id = :imp"
                             " and valid_flg = 1"));
    q->bind(QStringLiteral("lib"), lib);
    q->bind(QStringLiteral("id"), code);
    q->bind(QStringLiteral("imp"), impId.toInt());
    q->open();
    return q->i32(QStringLiteral("cnt"));
}

bool TfM_Grade::MastTableNewRecord(TMasterRow&) { return false; }

bool TfM_Grade::MastTableBeforePost(TMasterRow& row, bool) {
    const QString code = row.value(QStringLiteral("id")).toString();
    const int valid = row.value(QStringLiteral("valid_flg")).toInt();
    const int z = fGetZaisekiCount(pstrLibCode, code);
    // Refuses only the step to invalid while valid users are in the grade: with mintValidFlg 1,
    // valid 0 and z 3 the message reports 3. A grade that was already invalid passes here whatever
    // its count.
    if (valid != mintValidFlg && z > 0 && valid == 0) {
        refuse(QStringLiteral("00006"), z, QStringLiteral("更新"));
        return false;
    }
    // Also when only the name or the remark changed.
    if (fGetImpIdCount(pstrLibCode, code, row.value(QStringLiteral("imp_id"))) > 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00008"), mtInformation, mbOK, QString());
        return false;
    }
    return true;
}

int TfM_Grade::CalcCount(const QString& name, const QString& code) {
    return name == QLatin1String("zaiseki_cnt") ? fGetZaisekiCount(pstrLibCode, code) : 0;
}

void TfM_Grade::pUpdateValid(const QString& strFromId, const QString& strToId) {
    // Every answer but Yes leaves the grades as they are.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00009"), mtInformation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    // Grade codes are three digits where no code length is set: a free length would
    // otherwise address no grade and leave only 099 valid.
    const int width = mintCode_len > 0 ? mintCode_len : 3;
    {
        // One transaction holds all the updates, so no other workstation sees the old range
        // switched off before the new one is on.
        db::Transaction tx(*pconMain);
        db::Query q(*pconMain);
        // Only the validity is cleared here and imp_id stays. That makes no clash with the new
        // numbers, since fGetImpIdCount looks at valid grades only.
        q.setSql(QStringLiteral("update m_grade set valid_flg = 0, updtime = now() where lib_id = :lib"
                                " and not (id between :from and :to) and id <> '099'"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("from"), strFromId);
        q.bind(QStringLiteral("to"), strToId);
        q.exec();
        q.setSql(QStringLiteral("update m_grade set imp_id = :imp, valid_flg = 1, updtime = now() where lib_id = :lib"
                                " and id = :id"));
        // The import number counts from 1 within the range, whatever the code: 012 to 014 get 1, 2
        // and 3.
        int k = 1;
        for (int n = strFromId.toInt(); n <= strToId.toInt(); ++n, ++k) {
            q.bind(QStringLiteral("imp"), k);
            q.bind(QStringLiteral("lib"), pstrLibCode);
            // Brings the number back to a code with leading zeros: with width 3, n = 6 gives "000"
            // + "6", of which the last three characters are "006", and n = 11 gives "011".
            q.bind(QStringLiteral("id"), cfRCut(cfRepl(QStringLiteral("0"), width) + QString::number(n), width));
            q.exec();
        }
        // Grade 099 was spared by the first update and lies outside the button ranges, so it is
        // set valid here on its own.
        q.setSql(QStringLiteral("update m_grade set imp_id = 0, valid_flg = 1, updtime = now() where lib_id = :lib"
                                " and id = '099'"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.exec();
        tx.commit();
    }
    // The updates went past MastTable, which would otherwise go on showing the rows it read
    // before.
    MastTable->close();
    MastTable->open();
}

}  // namespace bokla
