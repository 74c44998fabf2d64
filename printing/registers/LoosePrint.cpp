/*
 * Fills the overdue list and the reminder letters from rows of overdue loans, by writing values at
 * named markers of spreadsheet template sheets. cfOpenLooseReport starts a report and hands back
 * its id; one of the three fill functions then walks the rows, opening a page block whenever its
 * counters or a change of group ask for one, and ends the sheet through finish. Groups are found
 * only by comparing a row with the one before it, so the rows must arrive already sorted by class
 * or borrower. The fill functions don't release the report, so the id stays with the caller, also
 * after a cancelled run.
 */
#include "printing/registers/LoosePrint.h"

#include <vector>

#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/TextConv.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPage.h"
#include "platform/xlsreport/XlsReport.h"

namespace bokla {

const char kDelayTemplate[] = "延滞督促一覧.xls";
const char kLetterTemplate[] = "督促状.xls";

namespace {

// The entry counter e runs from 0 to 24 on a page, and each entry takes two rows, so the last one
// is written 48 rows below the markers.
const int kEntriesPerPage = 25;
const int kLetterPerSheet = 10;  // the letters keep ten pages a sheet whatever the setting
// Height of one face of the two-face letter: the second face uses the same markers 27 rows further
// down, and a page block is 54 rows.
const int kFaceRows = 27;
const int kBooksPerFace2 = 11;
// Used only to blank unused faces. The four-face sheet tells its faces apart by a digit at the end
// of the marker names, not by a row offset.
const int kFaceRows4 = 16;

// Selects the cell dy rows below the marker in the marker's own column, then writes there. The
// selection is state of the report, so the two calls must stay together.
void put(int id, const QString& marker, int dy, const QString& value) {
    XlsReportCell(id, marker, 0, dy);
    XlsReportPutValueStringW2(id, value);
}

QString date(const QDate& d) { return cfDateStr(d); }

struct Heading {
    QString printed, user, nenKumiBan, name, up, down;
};

// A commentLimit of 0 or less leaves the comment lines whole. Otherwise each is cut to that many
// UTF-16 units, unlike the titles, which go through cfLeftByte.
Heading headingOf(const TLooseRow& r, const TLetterOpt& opt, int commentLimit) {
    Heading h;
    h.printed = QStringLiteral("印刷日 ") + date(opt.today);
    h.user = r.user_id;
    h.nenKumiBan = cfNenKumiBan(r.grade_name, r.class_name, r.attend_no);
    h.name = r.user_name;
    h.up = commentLimit > 0 ? opt.commentUp.left(commentLimit) : opt.commentUp;
    h.down = commentLimit > 0 ? opt.commentDown.left(commentLimit) : opt.commentDown;
    return h;
}

// The heading markers, each name followed by suffix, dy rows down.
void putHeading(int id, const Heading& h, const QString& suffix, int dy) {
    put(id, QStringLiteral("**印刷日") + suffix, dy, h.printed);
    put(id, QStringLiteral("**利用者番号") + suffix, dy, h.user);
    // A borrower without grade, class and number gets no write at this marker, rather than an
    // empty text.
    if (!h.nenKumiBan.isEmpty()) put(id, QStringLiteral("**年組番") + suffix, dy, h.nenKumiBan);
    put(id, QStringLiteral("**貸出者") + suffix, dy, h.name);
    put(id, QStringLiteral("**コメント上段") + suffix, dy, h.up);
    put(id, QStringLiteral("**コメント下段") + suffix, dy, h.down);
}

// The faces of the last page that no letter took print nothing (no heading, table or "さん"
// without a pupil): their rows are taken off the sheet and put back empty at their heights, so
// the letters keep their places on the paper. The last page block ends the sheet.
void blankUnusedFaces(int id, int faceRows, int faces, int used) {
    // Has to run before finish, while the last page block is still open, because the rows put back
    // are positioned from that block's top. A page with every face taken returns here unchanged.
    const xls::Workbook* wb = XlsReportWorkbook(id);
    if (!wb || wb->sheets.empty() || used <= 0 || used >= faces) return;
    const xls::Sheet& sh = wb->sheets.back();
    // With two faces of 27 rows, one of them used, and a sheet of 108 rows: top is 54, first is
    // 81, and rows 81 to 107 are replaced.
    const int end = sh.rowCount(), top = end - faces * faceRows, first = top + used * faceRows;
    if (top < 0) return;
    std::vector<double> heights;
    // The heights are copied before the deletion, since they can't be read from the rows once
    // these are gone.
    for (int r = first; r < end; ++r) heights.push_back(sh.rowHeight(r));
    XlsReportRowDelete(id, first, end - first);
    for (int i = 0; i < int(heights.size()); ++i) {
        XlsReportPos(id, 0, used * faceRows + i, -1, -1);  // counted from the open block's top
        XlsReportPutRowHeight(id, heights[size_t(i)]);
    }
    // an empty merged row at the foot keeps the page its full height, as a full page has it
    const int last = faces * faceRows - 1;
    XlsReportPos(id, 0, last, 5, last);
    XlsReportAttrPutJoint(id, 1);
}

// The step after the last page: its page and the sheet ended; true unless cancelled.
bool finish(int id, int pages, int perSheet, bool cancelled) {
    // Runs after a cancel too, so the page begun last is still ended properly. With no rows at
    // all, pages is 0 and the result is true.
    cfXlsPageNext(id, pages, perSheet);
    XlsReportPageEnd(id);
    return !cancelled;
}

}  // namespace

// Builds the text from whichever parts are not blank: "3年", "2組" and "15" give "3年2組15番", and so
// do "3", "2" and "15". The unit is removed from grade and class before it is added, so it never
// appears twice. All parts blank gives an empty string, which the callers test for.
QString cfNenKumiBan(const QString& gradeName, const QString& className, const QString& attendNo) {
    QString s;
    if (!gradeName.trimmed().isEmpty())
        s += QString(gradeName).remove(QStringLiteral("年")).trimmed() + QStringLiteral("年");
    if (!className.trimmed().isEmpty())
        s += QString(className).remove(QStringLiteral("組")).trimmed() + QStringLiteral("組");
    if (!attendNo.trimmed().isEmpty()) s += attendNo.trimmed() + QStringLiteral("番");
    return s;
}

// Returns the id of a report with its first sheet begun, ready for a fill function, whose finish
// makes the matching XlsReportPageEnd call.
int cfOpenLooseReport(QWidget* owner, const QString& templateFile, const QString& sheet, bool pageFooter) {
    int id = 0;
    XlsReportCreate(owner, id);
    try {
        XlsReportPutFileName(id, templateFile);
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, sheet, QStringLiteral("1"));
        XlsReportPageAttrPutCenter(id, 3);
        XlsReportPageAttrMargin(id, 0, 0, 0, 0, 0, 4);
        if (pageFooter) XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
    } catch (...) {
        // The caller never receives the id when a step throws, so the report has to be released
        // here before the exception goes on.
        XlsReportRelease(id);
        throw;
    }
    return id;
}

// Writes one two-row entry per loan and starts a page at the first row, after 25 entries, and at a
// change of class or special class where the options ask for it. The step callback may be empty;
// it gets the row number from 1 and the total after each row is written, and a false from it stops
// the run and makes the result false.
bool cpFillDelayList(int id, const TLooseRows& rows, const TDelayPrintOpt& opt, const TLooseStep& step) {
    const QString sheet = QStringLiteral("延滞督促一覧");
    const int total = int(rows.size());
    int p = 0, e = 0;
    bool haveClass = false, haveSpClass = false;
    QString gradeId, gradeName, classId, className, spId, spName;
    bool cancelled = false;
    for (int n = 1; n <= total; ++n) {
        const TLooseRow& r = rows[n - 1];
        ++e;
        bool newPage = n == 1;
        // The ids compare as text: numeric ids break the same way as numbers would.
        if (opt.classNewPage) {
            // A change of either id or name breaks the page. Only neighbouring rows are compared,
            // so a class whose rows are scattered would start a new page each time it comes up
            // again.
            if (haveClass && (r.grade_id != gradeId || r.grade_name != gradeName || r.class_id != classId ||
                              r.class_name != className))
                newPage = true;
            haveClass = true;
            gradeId = r.grade_id, gradeName = r.grade_name, classId = r.class_id, className = r.class_name;
        }
        if (opt.spClassGroup) {
            if (haveSpClass && (r.spclass_id != spId || r.spclass_name != spName)) newPage = true;
            haveSpClass = true;
            spId = r.spclass_id, spName = r.spclass_name;
        }
        // e was already raised for this row: row 25 of an unbroken run has e = 24 and still fits,
        // row 26 has e = 25 and opens the next page, where e goes back to 0.
        if (e >= kEntriesPerPage) newPage = true;
        if (newPage) {
            ++p;
            // p already counts the new page, so the page being left is p - 1.
            if (n > 1) cpXlsPageNext(id, p - 1, opt.perSheet);
            cpXlsPageStart(id, sheet, -1, p, opt.perSheet, 1);
            e = 0;
            if (opt.spClassGroup) put(id, QStringLiteral("**学級名"), 0, QStringLiteral("学級名 ") + r.spclass_name);
            put(id, QStringLiteral("**印刷日"), 0, QStringLiteral("印刷日 ") + date(opt.today));
            if (opt.showIchiji) put(id, QStringLiteral("**一時貸出"), 0, cfGetIchijiCountText(opt.ichijiRental));
        }
        const int dy = 2 * e;
        put(id, QStringLiteral("**蔵書番号"), dy, r.accn);
        put(id, QStringLiteral("**書名　巻次"), dy, r.title1);
        put(id, QStringLiteral("**各巻書名・独立著作"), dy, r.naiyo);
        put(id, QStringLiteral("**利用者番号"), dy, r.user_id);
        const QString nkb = cfNenKumiBan(r.grade_name, r.class_name, r.attend_no);
        if (!nkb.isEmpty()) put(id, QStringLiteral("**年組番"), dy, nkb);
        put(id, QStringLiteral("**貸出者"), dy, r.user_name);
        put(id, QStringLiteral("**貸出日"), dy, date(r.rental_date));
        put(id, QStringLiteral("**返却予定日"), dy, date(r.term_date));
        put(id, QStringLiteral("**貸出状態"), dy,
            r.ren_id == QLatin1String("1") ? QStringLiteral("禁帯") : QStringLiteral("通常"));
        if (step && !step(n, total)) {
            cancelled = true;
            break;
        }
    }
    return finish(id, p, opt.perSheet, cancelled);
}

// Places up to 11 books on a face and two faces on a page. With duplicate on, the second face
// repeats the first, so each page holds one letter face and its copy.
bool cpFillLetters2(int id, const TLooseRows& rows, const TLetterOpt& opt, const TLooseStep& step) {
    const QString sheet = QStringLiteral("督促状2面");
    const int total = int(rows.size());
    int l = 0, f = 0, p = 0;
    bool haveUser = false;
    QString user;
    bool newPage = true, newHeading = true, cancelled = false;
    for (int n = 1; n <= total; ++n) {
        const TLooseRow& r = rows[n - 1];
        ++l;
        // Each run of a borrower's rows is a letter of its own, on the next face.
        if (!haveUser || r.user_id != user) {
            // Set past the limit so that the test below moves to a new face however few books the
            // previous borrower had.
            l = kBooksPerFace2 + 1;
            user = r.user_id;
            haveUser = true;
        }
        // A borrower's 12th book arrives with l = 11 and goes to the top of the next face, which
        // gets the heading again.
        if (l >= kBooksPerFace2) {
            ++f;
            l = 0;
            newHeading = true;
        }
        // With copies, face 1 is already taken by the copy, so moving on from face 0 needs a new
        // page.
        if (f >= 2 || (opt.duplicate && f >= 1)) newPage = true;
        if (newPage) {
            newPage = false;
            ++p;
            if (n > 1) cpXlsPageNext(id, p - 1, kLetterPerSheet);
            cpXlsPageStart(id, sheet, -1, p, kLetterPerSheet, 2);
            f = 0;
            l = 0;
        }
        if (newHeading) {
            newHeading = false;
            const Heading h = headingOf(r, opt, 0);
            putHeading(id, h, QString(), kFaceRows * f);
            if (opt.duplicate) putHeading(id, h, QString(), kFaceRows * (f + 1));
        }
        const QString title = cfLeftByte(r.title1, 38);
        // The -1 stands for "no copy" and is skipped, so one loop body writes both the letter and
        // its copy.
        for (int face : {f, opt.duplicate ? f + 1 : -1}) {
            if (face < 0) continue;
            const int dy = kFaceRows * face + l;
            put(id, QStringLiteral("**蔵書番号"), dy, r.accn);
            put(id, QStringLiteral("**書名"), dy, title);
            put(id, QStringLiteral("**巻次"), dy, r.vol_mark);
            put(id, QStringLiteral("**返却予定日"), dy, date(r.term_date));
            put(id, QStringLiteral("**予約人数"), dy, QString::number(r.reserve_cnt));
        }
        if (step && !step(n, total)) {
            cancelled = true;
            break;
        }
    }
    // With copies f is 0 here and both faces count as used, so nothing is blanked; without them, a
    // last letter on face 0 leaves the second face to blank.
    if (p > 0) blankUnusedFaces(id, kFaceRows, 2, f + (opt.duplicate ? 2 : 1));
    return finish(id, p, kLetterPerSheet, cancelled);
}

// Places up to three books on a face and four faces on a page. The face f starts at -1 so that the
// first row takes face 0 without advancing; after that, a page is opened each time the turn comes
// back to face 0.
bool cpFillLetters4(int id, const TLooseRows& rows, const TLetterOpt& opt, const TLooseStep& step) {
    const QString sheet = QStringLiteral("督促状4面");
    const int total = int(rows.size());
    int p = 0, f = -1, l = 0;
    QString user;
    bool continued = false, cancelled = false;
    for (int n = 1; n <= total; ++n) {
        const TLooseRow& r = rows[n - 1];
        if (n == 1) {
            f = -1;
            l = 0;
            user = r.user_id;
        }
        if (r.user_id != user) {
            // The increment below makes this 5, past the limit of 3, so a new borrower always
            // moves to the next face. For the same borrower, l going from 2 to 3 does that at the
            // fourth book.
            l = 4;
            user = r.user_id;
            continued = false;
        } else if (n > 1) {
            continued = true;
        }
        if (f == -1) {
            f = 0;
        } else if (++l >= 3) {
            // Faces 0, 1, 2, 3 in turn; with copies the letters take 0 and 2, the copies 1 and 3.
            switch (f) {
            case 0:
                f = opt.duplicate ? 2 : 1;
                break;
            case 1:
                f = 2;
                break;
            case 2:
                f = opt.duplicate ? 0 : 3;
                break;
            default:
                f = 0;
                break;
            }
            l = 0;
        }
        // l is 0 only on the first book of a face, so the heading is written once per face, and
        // again when a long letter runs on to another one.
        if (l == 0) {
            continued = false;
            if (f == 0) {
                ++p;
                if (p > 1) cpXlsPageNext(id, p - 1, kLetterPerSheet);
                cpXlsPageStart(id, sheet, -1, p, kLetterPerSheet, 2);
            }
            const Heading h = headingOf(r, opt, 87);
            putHeading(id, h, QString::number(f), 0);
            if (opt.duplicate) putHeading(id, h, QString::number(f + 1), 0);
        }
        const QString title = cfLeftByte(r.title1, 36);
        for (int face : {f, opt.duplicate ? f + 1 : -1}) {
            if (face < 0) continue;
            const QString d = QString::number(face);
            // On the second book of a face (l = 1) the volume, due date and reservation count go 2
            // rows down, the book number and title 3. The first book has all of them at the
            // marker's row.
            const int dy = 2 * l, dyAccn = continued ? 2 * l + 1 : 2 * l;
            put(id, QStringLiteral("**蔵書番号") + d, dyAccn, r.accn);
            put(id, QStringLiteral("**書名") + d, dyAccn, title);
            put(id, QStringLiteral("**巻次") + d, dy, r.vol_mark);
            put(id, QStringLiteral("**返却予定日") + d, dy, date(r.term_date));
            put(id, QStringLiteral("**予約人数") + d, dy, QString::number(r.reserve_cnt));
        }
        if (step && !step(n, total)) {
            cancelled = true;
            break;
        }
    }
    // With copies f is 0 or 2, so two or four faces count as used; without them it is f + 1. A
    // cancelled run is blanked in the same way.
    if (p > 0) blankUnusedFaces(id, kFaceRows4, 4, f + (opt.duplicate ? 2 : 1));
    return finish(id, p, kLetterPerSheet, cancelled);
}

}  // namespace bokla
