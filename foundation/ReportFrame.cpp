/*
 * Gives the report screens their common frame: title strip and close button, first-time setup,
 * date and tab handling, combo filling, and the wait window around extraction and file output. A
 * screen supplies its own part through pSetup and pTabChanged and passes its work in as functions.
 * On first activation pSetup runs before the screen name is spoken and the first field gets the
 * focus; on closing, the work tables are emptied for this workstation. Errors in extraction are
 * logged and shown here, while an exception during file output goes on to the caller.
 */
#include "foundation/ReportFrame.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/db/DbError.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
const QSize kBarButton(80, 44);
}

TfReportFrame::TfReportFrame(QWidget* owner, const QString& caption, const QString& explanation,
                             const TReportFrameStyle& style)
    : TfBaseForm(owner), mStyle(style) {
    setWindowTitle(caption);
    resize(1024, 768);
    mTitle = cfPlaced<QWidget>(this, "pnlTitle", QRect(0, 0, 1024, 56));
    auto* title = cfPlacedLabel(mTitle, "lblTitle", caption, QRect(16, 8, 300, 40));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 22px;"));
    auto* about = cfPlacedLabel(mTitle, "lblExplain", explanation, QRect(320, 8, 400, 40));
    about->setWordWrap(true);
    mFixed = new TImageButtonBar(mTitle, "pnlTitleButtons", kBarButton);
    cfHelpButton(mFixed, this)->setGeometry(0, 0, kBarButton.width(), kBarButton.height());
    mClose = cfBackButton(mFixed, this, style.closeName, [this] { closeClick(); });
    mClose->setGeometry(kBarButton.width() + 6, 0, kBarButton.width(), kBarButton.height());
    // Two buttons of 80 and a gap of 6 make 166, so the bar starts at 850 and ends 8 pixels before
    // the right edge. mBar starts at 730, which leaves it 120 pixels before the fixed bar.
    mFixed->setGeometry(1024 - 8 - (2 * kBarButton.width() + 6), 6, 2 * kBarButton.width() + 6, kBarButton.height());
    mBar = new TImageButtonBar(mTitle, "pnlImageButtons", kBarButton);
    mBar->move(730, 6);
}

void TfReportFrame::closeClick() {
    // While the button is disabled FormKeyDown ignores F12 as well, so a second request cannot
    // arrive while the screen is closing.
    if (mStyle.disableBeforeClose) mClose->setEnabled(false);
    close();
    if (isVisible()) mClose->setEnabled(true);  // a refused close leaves the screen working
}

void TfReportFrame::FormActivate() {
    TfBaseForm::FormActivate();
    if (!pblnInitialize) return;
    // Cleared before pSetup, so an activation that arrives while pSetup is still running, for
    // example after a message box, does not start it again.
    pblnInitialize = false;
    pSetup();
    // Has its own flag, so the name is spoken once even if pblnInitialize is set again for a new
    // setup.
    if (!mblnFormVoice) {
        mblnFormVoice = true;
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, mStyle.spokenName.isEmpty() ? windowTitle() : mStyle.spokenName);
    }
    // Comes last because pSetup may be what chooses the first field.
    if (mFirstFocus) mFirstFocus->setFocus();
}

void TfReportFrame::FormClose() {
    marySpClassRec.clear();
    for (const QString& table : mWorkTables) {
        // One try per table: a delete that fails is logged, and the remaining tables and the rest
        // of the closing still run.
        try {
            cpDeleteTmp(table);
        } catch (const std::exception& e) {
            cpSetSysErrLog(this, e);
        }
    }
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書管理メニュー"));
}

void TfReportFrame::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_F12) {
        // F12 is used up even when the close button is disabled, so it never reaches the base
        // class.
        key = 0;
        if (mClose->isEnabled()) mClose->click();
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

QPushButton* TfReportFrame::addCalendar(int tag, QLineEdit* field, const char* buttonName) {
    // The tag is the key to the field, so each calendar of a screen needs its own; a repeated tag
    // would send both buttons to the later field.
    mCalendarFields.insert(tag, field);
    QPushButton* b = cfCalendarButton(field->parentWidget(), buttonName, field);
    b->setProperty("Tag", tag);
    // Drops the clicked connections whose receiver is the field, so that a click goes through
    // btnCalendarClick alone and does not also run a handler set up with the button.
    disconnect(b, &QPushButton::clicked, field, nullptr);
    connect(b, &QPushButton::clicked, this, [this, tag] { btnCalendarClick(tag); });
    return b;
}

void TfReportFrame::btnCalendarClick(int tag) {
    QLineEdit* field = mCalendarFields.value(tag);
    if (field) cpPickDate(this, field);
}

void TfReportFrame::cpBindFocusColours(QLineEdit* field) { field->installEventFilter(this); }

// Recolours only line edits that have an input mask; other watched widgets keep their colours. The
// event is then passed to the base class, so normal focus handling goes on.
bool TfReportFrame::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        if (auto* field = qobject_cast<QLineEdit*>(o); field && !field->inputMask().isEmpty()) {
            QPalette p = field->palette();
            p.setColor(QPalette::Base, e->type() == QEvent::FocusIn ? cfWinColor(12695295) : QColor(Qt::white));
            field->setPalette(p);
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

bool TfReportFrame::fInputCheckDate(QLineEdit* field, bool emptyRefused, const QString& what) {
    // Emptiness is not judged by text(), because in a masked field that still contains the mask's
    // separators.
    const bool empty = cfDateFieldText(field).isEmpty();
    if (empty && !emptyRefused) return true;
    if (empty) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(), what);
    } else if (!cfDate_Chk(field->text())) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
    } else {
        return true;
    }
    // Reached only after one of the two messages, so the user returns to the field that was
    // refused.
    field->setFocus();
    return false;
}

void TfReportFrame::pnlTabClick(int tag) {
    if (tag == intActiveTab) return;
    // Set before the panels change and pTabChanged runs, so that code called from there already
    // sees the new tab.
    intActiveTab = tag;
    cpSetTabPanel(this, tag, 1);
    pTabChanged(tag);
}

void TfReportFrame::pGetSpClass() {
    // Cleared first, so a repeated call does not double the list; if the query throws, the list
    // stays empty.
    marySpClassRec.clear();
    auto q = cfMkQuery();
    q->setSql(
        QStringLiteral("select id, spclass_name from m_spclass where lib_id = :lib and valid_flg = 1 order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next())
        marySpClassRec.push_back({q->str(QStringLiteral("id")), q->isNull(QStringLiteral("spclass_name"))
                                                                    ? QString()
                                                                    : q->str(QStringLiteral("spclass_name"))});
}

void TfReportFrame::cpSetGradeCombo(QComboBox* combo) {
    cpSetComboMasterCond(combo, QStringLiteral("m_grade"), QStringLiteral("grade_name"), QStringLiteral("指定無し"),
                         QStringLiteral("空 白"), QString(), QString());
}

void TfReportFrame::cpSetClassCombo(QComboBox* combo) {
    cpSetComboMasterCond(combo, QStringLiteral("m_class"), QStringLiteral("class_name"), QStringLiteral("指定無し"),
                         QStringLiteral("空 白"), QString(), QString());
}

// Passes an empty text where the grade and class combos pass 指定無し.
void TfReportFrame::cpSetSpClassCombo(QComboBox* combo) {
    cpSetComboMasterCond(combo, QStringLiteral("m_spclass"), QStringLiteral("spclass_name"), QString(),
                         QStringLiteral("空 白"), QString(), QString());
}

// Rows 0 and 1 are taken to be 指定無し and 空 白, and -1 is no selection. None of them names a grade,
// so the class list is then filled without one; from row 2 on it holds the classes of the chosen
// grade. The selection returns to the first row because the old one belonged to the previous list.
void TfReportFrame::pGradeChange(QComboBox* grade, QComboBox* cls) {
    if (grade->currentIndex() <= 1)
        cpSetClassCombo(cls);
    else
        cpSetComboClass(cls, cfGetMasterComboId(grade), QStringLiteral("指定無し"), QStringLiteral("空 白"));
    cls->setCurrentIndex(0);
}

namespace {
// The statement must name its column v and its parameter :op. An operator without a row, or with
// NULL in the column, counts as 0, which both callers read as no.
int operatorValue(const char* sql) {
    auto q = cfMkQuery();
    q->setSql(QLatin1String(sql));
    q->bind(QStringLiteral("op"), precAuthoperate.id);
    q->open();
    return q->eof() || q->isNull(QStringLiteral("v")) ? 0 : q->i32(QStringLiteral("v"));
}
}  // namespace

bool TfReportFrame::cfPrivChk() { return operatorValue("select priv_chk as v from m_authoperate where id = :op") != 0; }

bool TfReportFrame::cfIchijiOptionShown() {
    return operatorValue("select smallint_4 as v from m_authoperate_yobi where id = :op") != 0;
}

// " 25 " gives 25 and "0" stays 0, while "-1", "2.5" and an empty text give 10.
int TfReportFrame::cfSheetMaxPage() {
    bool ok = false;
    const int n =
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("SheetMaxPage"), QStringLiteral("10"), 1).trimmed().toInt(&ok);
    // A value that is no whole number would stop every print: the default stands in.
    return ok && n >= 0 ? n : 10;
}

// The folder is checked before the file, so the message tells a missing folder from a missing
// template. The file name is joined on directly, so cfGetXlsPath must end with a separator.
bool TfReportFrame::fCheckTemplate(const QString& fileName) {
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QStringLiteral("OK"));
        return false;
    }
    if (!QFileInfo::exists(cfGetXlsPath() + fileName)) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00013"), mtError, mbOK, QStringLiteral("OK"));
        return false;
    }
    return true;
}

void TfReportFrame::pShowError(const std::exception& e) {
    cpSetSysErrLog(this, e);
    // Null for any exception that is not a database error; the message then carries no SQLSTATE.
    const auto* dbe = dynamic_cast<const db::DbError*>(&e);
    cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
             dbe ? QStringLiteral("SQLSTATE ") + dbe->sqlState() : QString());
}

bool TfReportFrame::fExtracting(const std::function<void()>& run) {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("抽出中"), false);
    try {
        run();
    } catch (const std::exception& e) {
        // The wait window ends before the message opens, so the two are never up together.
        wait->pEnd();
        pShowError(e);
        return false;
    }
    wait->pEnd();
    return true;
}

void TfReportFrame::pFileOutputEnd(bool written, const QString& path) {
    if (written)
        cfMsgBox2(this, QStringLiteral("ファイル出力が終了しました。"), QStringLiteral("I"), QString(), mtInformation,
                  mbOK, QStringLiteral("OK"));
    else
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00136"), mtInformation, mbOK, QString(),
                 path + QStringLiteral("の書き込み"));
}

void TfReportFrame::pFileOutput(const QString& path,
                                const std::function<bool(const std::function<bool(int, int)>&)>& write) {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("出力準備中"), false);
    bool written = false;
    try {
        // The writer is given a progress function to call with the count done and the total. It
        // must stop when that returns false, and its own result says whether the file was written.
        written = write([wait](int n, int total) {
            wait->pSetCount(n, total, QStringLiteral("出力準備中"));
            // Lets the wait window repaint and take clicks during the write, so LoopFlg is read
            // only after this.
            QCoreApplication::processEvents();
            return wait->LoopFlg;
        });
    } catch (...) {
        // Only the wait window is cleaned up here; the caller receives the exception, and no end
        // message is shown.
        wait->pEnd();
        throw;
    }
    wait->pEnd();
    pFileOutputEnd(written, path);
}

// Both panels are placed on the same rectangle, and pShow decides which of them is seen.
TOutputPlace TfReportFrame::pAddOutputPlace(QWidget* box, const QRect& place) {
    TOutputPlace o;
    // With a width of 500 the folder label runs from 124 to 374 and the button from 390 to 480.
    // The place must be wider than 250 for the label to have any width.
    const int w = place.width();
    o.pnlPrintOut = cfPlaced<QWidget>(box, "pnlPrintOut", place);
    cfPlacedLabel(o.pnlPrintOut, nullptr, QStringLiteral("プリンタに出力します。"), QRect(0, 10, 300, 22));
    o.pnlFileOut = cfPlaced<QWidget>(box, "pnlFileOut", place);
    cfPlacedLabel(o.pnlFileOut, nullptr, QStringLiteral("保存先ディレクトリ"), QRect(0, 8, 120, 22));
    o.lblOutDirectory = cfPlacedLabel(o.pnlFileOut, "lblOutDirectory", QString(), QRect(124, 8, w - 250, 22));
    o.btnOutDirectorySelect =
        cfPlacedButton(o.pnlFileOut, "btnOutDirectorySelect", QStringLiteral("選択"), QRect(w - 110, 4, 90, 28));
    o.lblOutFileName = cfPlacedLabel(o.pnlFileOut, "lblOutFileName", QString(), QRect(0, 40, w - 10, 22));
    // The label pointer is copied for the handler, because o is a local that is gone by the time
    // the button is clicked.
    QLabel* folder = o.lblOutDirectory;
    connect(o.btnOutDirectorySelect, &QPushButton::clicked, this, [this, folder] {
        const QString dir = QFileDialog::getExistingDirectory(
            this, QStringLiteral("出力先ディレクトリを選んで下さい。"), folder->text());
        // A cancelled dialog gives an empty text and leaves the folder as it was. The closing
        // slash is needed because fPath joins the file name directly: "D:/out" is kept as
        // "D:/out/".
        if (!dir.isEmpty()) folder->setText(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
    });
    return o;
}

void TOutputPlace::pShow(bool print, const QString& fileName) const {
    pnlPrintOut->setVisible(print);
    pnlFileOut->setVisible(!print);
    lblOutFileName->setText(QStringLiteral("ファイル名は「") + fileName + QStringLiteral("」になります。"));
}

// The label is the only store of the folder, so while it is empty the path is the bare file name.
QString TOutputPlace::fPath(const QString& fileName) const { return lblOutDirectory->text() + fileName; }

// Turns an exception into a logged false without a message, which fits a writer that reports its
// result to pFileOutput.
bool TfReportFrame::fWritten(const std::function<void()>& write) {
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        return false;
    }
}

}  // namespace bokla
