/*
 * Lets the user choose which users to export and in what form, then writes them to one file.
 * FormCreate fills the three combos and builds the file name; a click on a separator builds the
 * name again. The output button gathers the choices into a TUserExportCond, has the lines made
 * from it and writes them under the name on display. The dialog closes with accept only after a
 * file was written; an empty result, a refusal or a failure leaves it open for another try.
 */
#include "users/User_FileOutput.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Query.h"
#include "users/UserData.h"

namespace bokla {

namespace {

// The first entry carries an empty id for "not specified", the optional blank entry carries
// kBlankId. The SQL has to return columns called id and name and to hold the :lib parameter. Both
// fixed entries go in before the query opens, so a query that throws still leaves them in the
// combo.
void fillCombo(QComboBox* combo, const QString& sql, bool withBlank) {
    combo->clear();
    combo->addItem(QStringLiteral("指定無し"), QString());
    if (withBlank) combo->addItem(QStringLiteral("空 白"), kBlankId);
    auto q = cfMkQuery(false);
    q->setSql(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // The name padded to 300 characters and " :" + id, as every master combo; the id is the item's data.
    for (; !q->eof(); q->next())
        combo->addItem(q->str(QStringLiteral("name")).leftJustified(kMasterNameWidth, QLatin1Char(' '), true) +
                           QStringLiteral(" :") + q->str(QStringLiteral("id")),
                       q->str(QStringLiteral("id")));
}

}  // namespace

TfUser_FileOutput::TfUser_FileOutput(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fUser_FileOutput"));
    setWindowTitle(QStringLiteral("利用者ファイル出力"));
    auto* lay = new QFormLayout(this);
    cmb_kind_user1_id = new QComboBox(this);
    cmb_kind_user1_id->setObjectName(QStringLiteral("cmb_kind_user1_id"));
    cmb_grade = new QComboBox(this);
    cmb_grade->setObjectName(QStringLiteral("cmb_grade"));
    cmb_class = new QComboBox(this);
    cmb_class->setObjectName(QStringLiteral("cmb_class"));
    lay->addRow(QStringLiteral("利用者グループ"), cmb_kind_user1_id);
    lay->addRow(QStringLiteral("学年"), cmb_grade);
    lay->addRow(QStringLiteral("クラス"), cmb_class);
    chk_OutputValid = new QCheckBox(QStringLiteral("無効も出力する"), this);
    chk_OutputValid->setObjectName(QStringLiteral("chk_OutputValid"));
    chk_OutputGraduation = new QCheckBox(QStringLiteral("停止も出力する"), this);
    chk_OutputGraduation->setObjectName(QStringLiteral("chk_OutputGraduation"));
    // Checked and then hidden, so the user cannot change it here and btn_OutputFileClick still
    // reads withLeft from it as true.
    chk_OutputGraduation->setChecked(true);
    chk_OutputGraduation->hide();
    lay->addRow(chk_OutputValid);
    // Qt makes radio buttons with the same parent exclude each other, and all four here belong to
    // the dialog. The two groups split them into pairs; without them, choosing tab would also
    // clear the choice between SJIS and UTF8.
    auto* sep = new QButtonGroup(this);
    rdo_kugiri_comma = new QRadioButton(QStringLiteral("カンマ区切り"), this);
    rdo_kugiri_comma->setObjectName(QStringLiteral("rdo_kugiri_comma"));
    rdo_kugiri_tab = new QRadioButton(QStringLiteral("タブ区切り"), this);
    rdo_kugiri_tab->setObjectName(QStringLiteral("rdo_kugiri_tab"));
    sep->addButton(rdo_kugiri_comma);
    sep->addButton(rdo_kugiri_tab);
    rdo_kugiri_comma->setChecked(true);
    lay->addRow(rdo_kugiri_comma, rdo_kugiri_tab);
    auto* enc = new QButtonGroup(this);
    rbtSjis = new QRadioButton(QStringLiteral("SJIS で出力"), this);
    rbtSjis->setObjectName(QStringLiteral("rbtSjis"));
    rbtUtf8 = new QRadioButton(QStringLiteral("UTF8 (UNIコード) で出力"), this);
    rbtUtf8->setObjectName(QStringLiteral("rbtUtf8"));
    enc->addButton(rbtSjis);
    enc->addButton(rbtUtf8);
    rbtSjis->setChecked(true);
    lay->addRow(rbtSjis, rbtUtf8);
    lay->addRow(new QLabel(QStringLiteral("通常は「カンマ区切り」で利用して下さい。"), this));
    lbl_OutputFileName = new QLabel(this);
    lbl_OutputFileName->setObjectName(QStringLiteral("lbl_OutputFileName"));
    lay->addRow(lbl_OutputFileName);
    auto* out = new QPushButton(QStringLiteral("ファイル出力"), this);
    out->setObjectName(QStringLiteral("btn_OutputFile"));
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btnClose"));
    // QDialog lets Enter press an auto-default button, which could start the output or close the
    // form unasked.
    out->setAutoDefault(false);
    back->setAutoDefault(false);
    lay->addRow(out, back);
    // The name depends on the separator but not on the encoding, so the encoding buttons need no
    // handler. setChecked does not emit clicked, which is why the first name comes from
    // FormCreate.
    connect(rdo_kugiri_comma, &QRadioButton::clicked, this, [this] { makeFileName(); });
    connect(rdo_kugiri_tab, &QRadioButton::clicked, this, [this] { makeFileName(); });
    connect(out, &QPushButton::clicked, this, [this] { btn_OutputFileClick(); });
    connect(back, &QPushButton::clicked, this, [this] { reject(); });
}

void TfUser_FileOutput::FormCreate() {
    TfBaseForm::FormCreate();
    // A failed read is logged and shown but does not leave FormCreate; the combos keep what was
    // loaded up to then.
    try {
        pstr_CsvPath = cfGetUserDataPath();
        pblnSpClass = cfHasSpClass();
        fillCombo(
            cmb_kind_user1_id,
            QStringLiteral("select id, kind_name as name from m_kind_user1 where lib_id = :lib and valid_flg = 1"),
            false);
        fillCombo(cmb_grade,
                  QStringLiteral("select id, grade_name as name from m_grade where lib_id = :lib and valid_flg = 1"
                                 " order by id"),
                  true);
        fillCombo(cmb_class,
                  QStringLiteral("select id, class_name as name from m_class where lib_id = :lib and valid_flg = 1"
                                 " order by id"),
                  true);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
    }
    // Outside the try block, so that there is a file name even when the combos could not be
    // filled.
    makeFileName();
}

void TfUser_FileOutput::makeFileName() {
    // The name is made with the time of this call, not of the output: open the form at 10:00,
    // write at 10:20 without touching a separator, and the name is still the one made at 10:00.
    mFileName = cfUserExportFileName(QDateTime::currentDateTime(), rdo_kugiri_tab->isChecked());
    lbl_OutputFileName->setText(mFileName);
}

void TfUser_FileOutput::btn_OutputFileClick() {
    TUserExportCond c;
    c.group = cmb_kind_user1_id->currentData().toString();
    c.grade = cmb_grade->currentData().toString();
    c.classId = cmb_class->currentData().toString();
    c.withInvalid = chk_OutputValid->isChecked();
    c.withLeft = chk_OutputGraduation->isChecked();
    c.tab = rdo_kugiri_tab->isChecked();
    c.utf8 = rbtUtf8->isChecked();
    c.spClass = pblnSpClass;
    try {
        const QStringList lines = cfUserExportLines(c, QDateTime::currentDateTime());
        // Up to two lines count as nothing to output; three is the smallest list that gets
        // written.
        if (lines.size() <= 2) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00101"), mtInformation, mbOK, QString());
            return;
        }
        if (!c.utf8) {
            // Characters the code page lacks would become "?": the user sees which rows first.
            const QStringList lost = cfUserExportUnmappedRows(lines);
            // The default button is No, and only an explicit Yes goes on to the write. UTF-8
            // output skips the question.
            if (!lost.isEmpty() && cfMsgBox(this, QStringLiteral("I"), QStringLiteral("90031"), mtConfirmation, mbYesNo,
                                            QStringLiteral("mbNo"), cfUserExportUnmappedText(lines, lost)) != mrYes)
                return;
        }
        cpWriteUserExport(mFileName, lines, c.utf8);
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QString::fromUtf8(e.what()));
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("利用者ファイル出力"));
    accept();
}

}  // namespace bokla
