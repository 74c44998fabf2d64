// The notices and the two lists of the reservation management screen.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QLineEdit>
#include <QRadioButton>

#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/ReportFrame.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/MsgBox.h"
#include "foundation/TextConv.h"
#include "foundation/WaitMes.h"
#include "platform/xlsreport/XlsReport.h"
#include "search/ReserveKanri.h"
#include "search/ReserveShelf.h"

namespace bokla {

namespace {

const char kOsirase2[] = "予約お知らせ2";
const char kOsirase4[] = "予約お知らせ4";
const char kYoyakuItiran[] = "予約一覧";
const char kToriokiItiran[] = "予約取置一覧";

QString u8(const char* s) { return QString::fromUtf8(s); }

// Selecting the cell and writing the text are two calls on the same report, so they stay paired
// here. dy counts sheet rows down from the named cell; the column offset is fixed at 0.
void put(int id, const QString& cell, int dy, const QString& text) {
    XlsReportCell(id, cell, 0, dy);
    XlsReportPutValueStringW2(id, text);
}

// One report from a template: the common frame, the progress dialog and the ending.
class TReportRun {
public:
    // The report's id lives in the frame, so the sheet model is found there while the preview shows.
    explicit TReportRun(TfReportFrame* form) : mForm(form), mId(form->mpID) {
        // A shared wait dialog is taken first, then one found under the form by name. A dialog
        // created here gets that same name, so the next run on this form can find it instead of
        // making another.
        mWait = fWaitMes ? fWaitMes : form->findChild<TfWaitMes*>(QStringLiteral("fWaitMes"));
        if (!mWait) {
            mWait = new TfWaitMes(form);
            mWait->setObjectName(QStringLiteral("fWaitMes"));
        }
    }
    // Covers the ways out that finish() did not complete. An exception while rows are written
    // leaves both flags set; a cancel leaves only mOpen set, so the half-built report is dropped
    // without a preview.
    ~TReportRun() {
        if (mWaiting) mWait->pEnd();
        if (mOpen) {
            XlsReportOutCancel(mId);
            XlsReportRelease(mId);
        }
        // mId is a reference, so this zeroes the frame's own mpID after every run, previewed or
        // not.
        mId = 0;
    }
    void begin(const QString& sheet, int total) {
        XlsReportCreate(mForm, mId);
        // Set straight after the create call, so that a failure in any later step of begin() still
        // releases the report in the destructor.
        mOpen = true;
        XlsReportPutFileName(mId, cfGetXlsPath() + sheet + QStringLiteral(".xls"));
        XlsReportOptionPutExcelMode(mId, 0);
        XlsReportOptionPutProgressDialog(mId, 1);
        XlsReportStartFile(mId);
        // The sheet inside the template carries the same name as the file, so one string serves
        // for both.
        XlsReportPageBegin(mId, sheet, QStringLiteral("1"));
        XlsReportPageAttrPutCenter(mId, 3);
        XlsReportPageAttrMargin(mId, 0, 0, 0, 0, 0, 4);
        XlsReportPageAttrFooter(mId, QString(), cfXlsPageFooter(), QString());
        mTotal = total;
        mWait->pStart(mForm, QStringLiteral("印刷準備中"), true);
        mWaiting = true;
    }
    void count(int n) { mWait->pSetCount(n, mTotal, QStringLiteral("出力件数")); }
    // False once the operator cancelled.
    bool goOn() {
        // The loop occupies the GUI thread, so a click on cancel is delivered only here. LoopFlg
        // has to be read after the events are processed, not before.
        QCoreApplication::processEvents();
        return mWait->LoopFlg;
    }
    // The whole report: line(n, row) writes row n (from 1) of the sheet; the progress counts
    // the rows and a cancel stops after the row in hand.
    template <class Row, class Line>
    bool print(const QString& sheet, const QVector<Row>& rows, Line line) {
        begin(sheet, int(rows.size()));
        bool cancelled = false;
        // n starts at 1 because the line functions take n == 1 as the first page; the row itself
        // is rows[n - 1].
        for (int n = 1; n <= rows.size(); ++n) {
            count(n);
            line(n, rows[n - 1]);
            // Tested after the last row too, so a cancel during that row still suppresses the
            // preview.
            if (!goOn()) {
                cancelled = true;
                break;
            }
        }
        return finish(cancelled);
    }
    // Shows the preview unless cancelled; true when it was shown.
    bool finish(bool cancelled) {
        XlsReportPageEnd(mId);
        mWait->pEnd();
        mWaiting = false;
        // mOpen stays true on this path, which is what makes the destructor cancel and release the
        // report.
        if (cancelled) return false;
        XlsReportOptionPutViewCaption(mId, u8(kYoyakuItiran));
        XlsReportOutPreView(mId, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW,
                            precWindowVar.WindowH);
        XlsReportRelease(mId);
        mOpen = false;
        return true;
    }

private:
    TfReportFrame* mForm;
    // Bound to the form's mpID, so the line functions can write through mpID and reach the report
    // opened here.
    int& mId;
    TfWaitMes* mWait = nullptr;
    bool mWaiting = false;
    bool mOpen = false;
    int mTotal = 0;
};

// Counts code points, not UTF-16 units: a kanji outside the basic plane counts as 1 here, where
// QString::size() would give 2.
int characters(const QString& s) { return int(s.toUcs4().size()); }

// The user's heading of a notice: cells "**<name><slot>", the comments cut to commentMax
// characters (negative: whole).
void putUserHead(int id, const QString& slot, int dy, const TOsiraseRow& r, int commentMax) {
    // An empty slot gives "**年組番" for the two-block sheet; slot "2" gives "**年組番2" for the third
    // slot of the four-slot sheet.
    auto cell = [&](const char* name) { return QStringLiteral("**") + u8(name) + slot; };
    put(id, cell("利用者番号"), dy, r.user_id);
    put(id, cell("年組番"), dy, r.nen_kumi_ban);
    put(id, cell("貸出者"), dy, r.user_name);
    put(id, cell("コメント上段"), dy, r.comment_up.left(commentMax));
    put(id, cell("コメント下段"), dy, r.comment_down.left(commentMax));
}

}  // namespace

// ---- notices ----

bool TfReserveKanri::fGetOsiraseComment() {
    try {
        const QStringList c = cfGetOsiraseComment(*pconMain);
        // value() yields an empty text for a missing entry, so a short list clears the field
        // instead of reading out of range.
        editCommentJyodan->setText(c.value(0));
        editCommentGedan->setText(c.value(1));
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
    return true;
}

bool TfReserveKanri::fCheckCommentLength() {
    const struct {
        QLineEdit* field;
        const char* text;
    } checks[] = {{editCommentJyodan, "コメント上段の入力は100文字までです。"},
                  {editCommentGedan, "コメント下段の入力は100文字までです。"}};
    // Stops at the first field that is too long, so the operator sees one message and the cursor
    // stands in the field it speaks of.
    for (const auto& c : checks) {
        // 100 characters pass, 101 are refused.
        if (characters(c.field->text()) > 100) {
            cfMsgBox2(this, u8(c.text), QString(), QString(), mtError, mbOK, QStringLiteral("OK"));
            c.field->setFocus();
            return false;
        }
    }
    return true;
}

bool TfReserveKanri::fUpdateOsiraseComment() {
    try {
        // The namespace is needed: inside the class the plain name finds this member, which hides
        // the free function and takes no arguments.
        bokla::fUpdateOsiraseComment(*pconMain, editCommentJyodan->text(), editCommentGedan->text());
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
    return true;
}

void TfReserveKanri::btnSaveCommentClick() {
    if (!fCheckCommentLength() || !fUpdateOsiraseComment()) return;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QStringLiteral("OK"),
             QStringLiteral("コメントの保存"));
}

void TfReserveKanri::btnOsiraseInsatuClick() {
    const bool two = rbtn2Men->isChecked();
    // Made before the comments are saved, so a run with no holds or no template leaves the stored
    // comments as they were.
    if (!fCheckOsirase(two)) return;
    // The comments must be stored before printing, because cfReadOsiraseRows takes them from the
    // library record and not from the fields. Otherwise the notices would carry the previous text.
    if (!fCheckCommentLength() || !fUpdateOsiraseComment()) return;
    if (two)
        fPrintOsirase2();
    else
        fPrintOsirase4();
}

bool TfReserveKanri::fCheckOsirase(bool twoPerSheet) {
    try {
        // Only rows with status 1 count, the same rows the notices are read from; waiting
        // reservations alone do not start a print.
        if (cfCountListRows(*pconMain, 1) == 0) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
            return false;
        }
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
    return fCheckTemplate(u8(twoPerSheet ? kOsirase2 : kOsirase4) + QStringLiteral(".xls"));
}

// Blocks of 27 rows, two to a sheet: each user opens a block, a block holds 25 books.
bool TfReserveKanri::fPrintOsirase2() {
    try {
        const QVector<TOsiraseRow> rows = cfReadOsiraseRows(*pconMain);
        TReportRun run(this);
        // l is the book line within a block and b the block on the sheet, 0 for the upper and 1
        // for the lower. Both live outside the lambda, so they carry over from row to row.
        int l = 0, b = 0;
        QString previous;
        return run.print(u8(kOsirase2), rows, [&](int n, const TOsiraseRow& r) {
            bool sheetDue = n == 1, headDue = n == 1;
            l += 1;
            if (n == 1 || r.user_id != previous) {
                // Any value of 25 or more would do: it forces the test below to open a new block
                // for the new user.
                l = 26;
                previous = r.user_id;
            }
            if (l >= 25) {
                b += 1;
                l = 0;
                headDue = true;
            }
            // Blocks 0 and 1 fill the sheet. On the first row b also goes to 1 above, but the new
            // sheet resets it to 0.
            if (b >= 2) sheetDue = true;
            if (sheetDue) {
                if (n > 1) XlsReportPageNext(mpID, 1);
                XlsReportPageStart(mpID, 1, -1);
                b = 0;
                l = 0;
            }
            if (headDue) putUserHead(mpID, QString(), 27 * b, r, -1);
            // The fourth book of the lower block has b = 1 and l = 3, so it lands 30 rows below
            // the named cells.
            const int dy = 27 * b + l;
            if (!r.reserve_date.isEmpty()) put(mpID, QStringLiteral("**予約日"), dy, r.reserve_date);
            put(mpID, QStringLiteral("**書名"), dy, cfLeftByte(r.title, 46));
            put(mpID, QStringLiteral("**巻次"), dy, r.vol);
            put(mpID, QStringLiteral("**予約人数"), dy, QString::number(r.sort_max));
        });
    } catch (const std::exception& e) {
        // run was destroyed while the exception left the try block, so the wait dialog is already
        // closed and the report released when the failure is shown.
        pFailure(e);
        return false;
    }
}

// Four slots to a sheet: each user opens a slot, a slot holds three books.
bool TfReserveKanri::fPrintOsirase4() {
    try {
        const QVector<TOsiraseRow> rows = cfReadOsiraseRows(*pconMain);
        TReportRun run(this);
        // s is the slot, -1 before the first row, and k the book within it, 0 to 2.
        int s = -1, k = 0;
        // Starting from the first row's user keeps that row from counting as a change of user, so
        // it opens slot 0 with k = 0.
        QString previous = rows.isEmpty() ? QString() : rows.first().user_id;
        // Title and reservation date sit 0, 3 and 5 rows below their named cells, while volume and
        // number of people step evenly by 0, 2 and 4.
        const int titleOffset[3] = {0, 3, 5};
        return run.print(u8(kOsirase4), rows, [&](int n, const TOsiraseRow& r) {
            if (r.user_id != previous) {
                // Makes the next ++k reach 5, which passes the limit of 3 and opens a new slot
                // even when the last user had only one book.
                k = 4;
                previous = r.user_id;
            }
            if (s == -1) {
                s = 0;
            } else if (s <= 2) {
                if (++k >= 3) {
                    ++s;
                    k = 0;
                }
            } else if (++k >= 3) {
                s = 0;
                k = 0;
            }
            const QString slot = QString::number(s);
            auto cell = [&](const char* name) { return QStringLiteral("**") + u8(name) + slot; };
            // k is 0 only for the first book of a slot, so the heading is written once per slot. A
            // user with four books gets a second slot with the heading again.
            if (k == 0) {
                if (s == 0) {
                    if (n > 1) XlsReportPageNext(mpID, 1);
                    XlsReportPageStart(mpID, 1, -1);
                }
                putUserHead(mpID, slot, 0, r, 87);
            }
            if (!r.reserve_date.isEmpty()) put(mpID, cell("予約日"), titleOffset[k], r.reserve_date);
            put(mpID, cell("書名"), titleOffset[k], cfLeftByte(r.title, 36));
            put(mpID, cell("巻次"), 2 * k, r.vol);
            put(mpID, cell("予約人数"), 2 * k, QString::number(r.sort_max));
        });
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
}

// ---- lists ----

void TfReserveKanri::btnItiranInsatuClick(bool holds) {
    // The last extraction's list, refreshed from the database.
    if (!fInsertFindDataToTmpTable(false) || !fCountYoyakuToriokiKensu() || !fReopenGrid()) return;
    // Runs after the refresh above, so the check counts the rows that will be printed and not
    // those of an older list.
    if (!fCheckItiran(holds ? 1 : 0)) return;
    // A hidden check box may still be ticked; its tick counts only while the box is offered.
    fPrintItiran(holds, !cbxKumiKaiPage->isHidden() && cbxKumiKaiPage->isChecked());
}

bool TfReserveKanri::fCheckItiran(int intArgCheckMode) {
    try {
        // The reservation list prints waiting and held rows alike, so any row will do.
        if (cfCountListRows(*pconMain, intArgCheckMode == 1 ? 1 : -1) == 0) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
            return false;
        }
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
    return fCheckTemplate(u8(intArgCheckMode == 1 ? kToriokiItiran : kYoyakuItiran) + QStringLiteral(".xls"));
}

bool TfReserveKanri::fPrintItiran(bool holds, bool blnArgKaiPage) {
    try {
        const QVector<TItiranRow> rows = cfReadItiranRows(*pconMain, holds, mblnPrivChk);
        const bool classMode = rbtnGakkyuName->isChecked();
        TReportRun run(this);
        const QString today = cfDateStr(QDate::currentDate());
        int k = 0;
        return run.print(u8(holds ? kToriokiItiran : kYoyakuItiran), rows, [&](int n, const TItiranRow& r) {
            // A page takes 25 entries of two sheet rows each, k from 0 to 24, so the 26th starts a
            // new page.
            bool newPage = n == 1 || k >= 25;
            if (n > 1) {
                // The entry before this one: for n = 2, the current one is rows[1] and this is
                // rows[0].
                const TItiranRow& p = rows[n - 2];
                // By class name, each change of class starts a page whatever the check box says,
                // since the page heading carries the class name. The other modes break by grade
                // and class only on request.
                if (classMode)
                    newPage = newPage || r.spclass_id != p.spclass_id || r.spclass_name != p.spclass_name;
                else if (blnArgKaiPage)
                    newPage = newPage || r.grade_id != p.grade_id || r.grade_name != p.grade_name ||
                              r.class_id != p.class_id || r.class_name != p.class_name;
            }
            if (newPage) {
                if (n > 1) XlsReportPageNext(mpID, 1);
                XlsReportPageStart(mpID, 1, -1);
                // Also restarts the count after a change of group, so a new class begins at the
                // top of its page.
                k = 0;
                if (classMode) put(mpID, QStringLiteral("**学級名"), 0, QStringLiteral("学級名 ") + r.spclass_name);
                put(mpID, QStringLiteral("**印刷日"), 0, QStringLiteral("印刷日 ") + today);
            }
            const int dy = 2 * k;
            put(mpID, QStringLiteral("**書名　巻次"), dy, r.title);
            put(mpID, QStringLiteral("**各巻書名・独立著作"), dy, r.naiyou);
            put(mpID, QStringLiteral("**請求記号"), dy, r.call_number);
            put(mpID, QStringLiteral("**利用者番号"), dy, r.user_id);
            put(mpID, QStringLiteral("**年組番"), dy, r.nen_kumi_ban);
            put(mpID, QStringLiteral("**貸出者"), dy, r.user_name);
            if (!r.reserve_date.isEmpty()) put(mpID, QStringLiteral("**予約日"), dy, r.reserve_date);
            put(mpID, QStringLiteral("**予約状態"), dy, r.reserve_status);
            // Position and number of people, for example 2/5.
            put(mpID, QStringLiteral("**予約順"), dy,
                QString::number(r.sort_no) + QLatin1Char('/') + QString::number(r.sort_max));
            // due_accn is filled only for the first waiting entry of a title that has a copy on
            // loan, so other entries leave both cells unwritten.
            if (!holds && !r.due_accn.isEmpty()) {
                put(mpID, QStringLiteral("**返却予定日"), dy, r.due_date);
                put(mpID, QStringLiteral("**蔵書番号"), dy, r.due_accn);
            }
            if (holds) put(mpID, QStringLiteral("**備考"), dy, r.note);
            ++k;
        });
    } catch (const std::exception& e) {
        pFailure(e);
        return false;
    }
}

}  // namespace bokla
