// The reservation notices and the reservation and hold lists of the management screen: the
// filled sheet model seen at the preview, and the PDF written from the same report.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/TextConv.h"
#include "foundation/WaitMes.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "search/ReserveKanri.h"
#include "search/Search.h"
#include "shell/Navigation.h"
#include "tests/search/ReserveShelfTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Drives the reservation management screen through its real widgets and checks what three print
// buttons produce. A test seeds users, books and reservations through the fixture, withScreen
// opens the screen and presses the find button, and print presses a print button, copies the
// filled sheet at the modal preview and may write a PDF from it. Printed::at then finds values
// relative to the template's marker cells, while pdftotext and pdfinfo read the PDF independently.
// Data has to be seeded before withScreen, because the find button takes the extraction that the
// prints work from. The template folder, the library's comment columns and the temporary list
// table are shared state, so they are put back or emptied afterwards.
const char* const kTemplates[] = {"予約お知らせ2.xls", "予約お知らせ4.xls", "予約一覧.xls", "予約取置一覧.xls"};

// The screen's templates in the program folder, for one scope.
struct Templates {
    // ADD_FAILURE records a missing template and lets the loop go on, so one run names each
    // template that could not be copied.
    Templates() {
        QDir().mkpath(cfGetXlsPath());
        for (const char* t : kTemplates) {
            const QString name = QString::fromUtf8(t);
            // QFile::copy does not overwrite, so a file left by an earlier run would make the copy
            // fail.
            QFile::remove(cfGetXlsPath() + name);
            if (!QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name))
                ADD_FAILURE() << "template not copied: " << t;
        }
    }
    // A template that a test has already deleted is no problem here: QFile::remove just returns
    // false and the result is ignored.
    ~Templates() {
        for (const char* t : kTemplates) QFile::remove(cfGetXlsPath() + QString::fromUtf8(t));
    }
};

// Waits at most 60 seconds and looks at neither the exit code nor standard error. A program that
// cannot be started gives an empty string, which the callers' text and page checks then report as
// a failure.
QString reserveprintRun(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Pages count from 1. The same number as first and last page limits the text to that page, -layout
// keeps the columns in place, and the final "-" sends the text to standard output.
QString pdfPage(const QString& pdf, int page) {
    return reserveprintRun(QStringLiteral("pdftotext"),
                           {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                            QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// Reads the count from the "Pages:" line of pdfinfo. Without such a line the result is -1, which
// cannot be mistaken for a real page count.
int pdfPages(const QString& pdf) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(reserveprintRun(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// What a print showed: the preview's pages and the filled sheet.
struct Printed {
    // Stays -1 when no preview appeared; the cancel and refusal tests rely on that value.
    int pages = -1;
    // Held by value, so lookups still work after the preview has been closed.
    xls::Sheet sheet;
    // The value dy rows below the marker cell, in the given page block of blockRows rows.
    QString at(const char* marker, int block, int blockRows, int dy) const {
        // The marker is searched for in the first block alone, row by row, and the first match
        // wins. The value is then read at marker row + block * blockRows + dy in the same column:
        // with 53 rows per page and a marker in row 5, block 1 and dy 2 read row 60.
        const QString name = QString::fromUtf8(marker);
        for (int r = 0; r < blockRows && r < sheet.rowCount(); ++r)
            for (int c = 0; c < int(sheet.rows[size_t(r)].cells.size()); ++c)
                if (sheet.rows[size_t(r)].cells[size_t(c)].marker == name) {
                    // A cell that does not exist and a cell without a value both give an empty
                    // string, so an expected empty string covers either case.
                    const xls::Cell* v = sheet.cellAt(r + block * blockRows + dy, c);
                    return v ? v->value.toString() : QString();
                }
        // Without this failure a misspelt marker would pass unnoticed wherever an empty string is
        // expected.
        ADD_FAILURE() << "no marker " << marker;
        return QString();
    }
};

// Seeds the data and offers the two steps that the tests nest: withScreen for the screen and its
// extraction, then print inside its callback. Checks on the sheet belong in that callback, while
// checks on the saved database values can follow it.
class ReservePrint : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so rows goes before the temporary folder, the
    // templates and the logged-in operator.
    LoggedInOperator op{QStringLiteral("priv_chk = 1")};
    MsgRecorder boxes;
    Templates templ;
    QTemporaryDir out;
    TestRows rows;
    // Used both for the seeded users and for the grade chosen in withScreen, so the two match. The
    // expected headings show this grade as １年.
    QString grade = QStringLiteral("006");

    void SetUp() override {
        // The library's notice comments as they were before the test.
        const QVariant up = scalar(QStringLiteral("select rese_comment_up from m_library where id = '001'"));
        const QVariant down = scalar(QStringLiteral("select rese_comment_down from m_library where id = '001'"));
        // Captured by value, because the cleanup runs long after SetUp has returned.
        rows.onCleanup([up, down] {
            db::Query q(*pconMain);
            q.setSql(
                QStringLiteral("update m_library set rese_comment_up = :u, rese_comment_down = :d where id = '001'"));
            // A column that was null is bound as a null string variant, which keeps null apart
            // from an empty text.
            q.bind(QStringLiteral("u"), up.isNull() ? QVariant(QMetaType::fromType<QString>()) : up);
            q.bind(QStringLiteral("d"), down.isNull() ? QVariant(QMetaType::fromType<QString>()) : down);
            q.exec();
        });
    }

    // Returns the new user's id, which the reservation helpers take and the notices print. The
    // attendance number ends up in the heading, as in １年１組1番.
    QString user(const QString& cls, const QString& name, int attend = 1, const QString& spclass = QString()) {
        UserRow u;
        u.grade = grade;
        u.classId = cls;
        u.name = name;
        u.attendNo = attend;
        u.spclass = spclass;
        return rows.addUser(u);
    }
    // A title with a copy; its reservations removed at the end.
    int title(const QString& name, QString* accn = nullptr) {
        const int book = rows.addBook(name);
        // Both %1 markers take the same number, so book 12 gets jpno 'JP12' and the value differs
        // from book to book.
        exec(QStringLiteral("update book set jpno = 'JP%1' where book_id = %1").arg(book));
        // Deletes by book, so it covers reservations added by held and by waiting at any later
        // point of the test.
        rows.onCleanup(
            [book] { exec(QStringLiteral("delete from reserve where lib_id = '001' and book_id = %1").arg(book)); });
        CopyRow c;
        c.bookId = book;
        const QString a = rows.addCopy(c);
        if (accn) *accn = a;
        return book;
    }
    // The copy number is what makes a reservation a held one; waiting passes a null string in its
    // place.
    void held(int book, const QString& uid, const QString& accn, int sortNo = 1) {
        rows.addReserve({book, uid, accn, sortNo});
    }
    void waiting(int book, const QString& uid, int sortNo) { rows.addReserve({book, uid, QString(), sortNo}); }

    // Opens the screen, extracts the grade (in class-name mode when byClassName), then runs fn.
    void withScreen(const std::function<void(TfReserveKanri*)>& fn, bool byClassName = false, bool nenKumi = false) {
        // The extraction is stored in tmp_reserve_kanri_list under this client key, and the
        // cleanup removes just those rows.
        const QString ck = cfGetClientKey();
        rows.onCleanup(
            [ck] { exec(QStringLiteral("delete from tmp_reserve_kanri_list where client_key = '%1'").arg(ck)); });
        KanriRegistered registered;
        std::unique_ptr<QDialog> screen(cfCreateScreen(403, nullptr, QString()));
        // A fatal assertion returns from withScreen alone; the calling test carries on with
        // whatever follows the call.
        ASSERT_NE(screen, nullptr);
        // Has to be armed before exec(), which blocks until the screen closes. The callback runs
        // inside the dialog's event loop, and its references stay valid because withScreen is
        // still waiting in exec().
        whenActive<TfReserveKanri>([&](TfReserveKanri* s) {
            if (byClassName) {
                QTest::mouseClick(s->findChild<QRadioButton*>(QStringLiteral("rbtnGakkyuName")), Qt::LeftButton);
            } else {
                auto* c = s->findChild<QComboBox*>(QStringLiteral("cmbGakunen"));
                // The combo is searched by its stored grade code rather than by the visible text.
                c->setCurrentIndex(c->findData(grade));
                s->findChild<QCheckBox*>(QStringLiteral("cbxNenKumiJyun"))->setChecked(nenKumi);
            }
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btnFind")), Qt::LeftButton);
            fn(s);
            // Ends exec(); without it the test would hang on an open screen. The check leaves
            // alone a screen that fn has already closed.
            if (s->isVisible()) s->reject();
        });
        screen->exec();
    }

    // Presses the button; at the preview keeps the sheet and writes the PDF (when pdf is given).
    Printed print(TfReserveKanri* s, const char* button, const QString& pdf = QString()) {
        Printed p;
        // Armed before the click, since the click does not return while the modal preview is open.
        // The callback fills p by reference.
        QPointer<QTimer> watch = whenModal<TfXlsPreview>(
            [&](TfXlsPreview* v) {
                p.pages = v->pageCount();
                // The same title is expected for the notices and for both lists.
                EXPECT_EQ(v->windowTitle(), QStringLiteral("予約一覧"));
                // The report id is read while the preview is still up, because the workbook and
                // the PDF below are both taken from that open report.
                const xls::Workbook* wb = XlsReportWorkbook(s->mpID);
                EXPECT_NE(wb, nullptr);
                if (wb && !wb->sheets.empty()) p.sheet = wb->sheets[0];
                // Written before the preview is rejected, so the PDF comes from the same filled
                // report as the sheet copy.
                if (!pdf.isEmpty()) EXPECT_TRUE(XlsReportOutFile(s->mpID, pdf));
                // Closes the preview so that the button click can return.
                v->reject();
            },
            "preview");
        QTest::mouseClick(s->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
        // A watcher left running would keep a reference to the local p after this function has
        // returned. If the timer is already gone the QPointer is null, and deleting null does
        // nothing.
        delete watch.data();  // a print that showed no preview
        return p;
    }
    // The file lies in the fixture's temporary folder and disappears with it. Using a name twice
    // in one test means the later print writes to the same path.
    QString pdf(const char* name) { return out.filePath(QLatin1String(name)); }
};

// Longer than the title cell of either notice layout: the tests expect 23 characters (46 bytes)
// with two notices per sheet and 18 characters (36 bytes) with four.
const QString kLong = QString(30, QChar(u'長'));  // 60 bytes in code page 932

}  // namespace

// One user with one book more than a block holds, so the notice must continue in the second half
// of the same sheet. No layout button is touched, which means the layout the screen starts with is
// the one tested.
TEST_F(ReservePrint, TwentySixBooksOfOneUserTwoPerSheet) {
    const QString pupil = user(QStringLiteral("1"), QStringLiteral("知らせ　花子"));
    QStringList titles;
    for (int i = 1; i <= 26; ++i) {
        // Book i is titles[i - 1], so the 26th book is titles[25]. The two-digit padding keeps one
        // title from being part of another in the text search.
        titles << (i == 1 ? kLong : QStringLiteral("お知らせの本%1").arg(i, 2, 10, QLatin1Char('0')));
        QString accn;
        const int book = title(titles.last(), &accn);
        held(book, pupil, accn);
    }
    withScreen([&](TfReserveKanri* s) {
        s->findChild<QLineEdit*>(QStringLiteral("editCommentJyodan"))->setText(QStringLiteral("図書室へ来てください"));
        s->findChild<QLineEdit*>(QStringLiteral("editCommentGedan"))->clear();
        const QString file = pdf("notice2.pdf");
        const Printed p = print(s, "btnOsiraseInsatu", file);
        EXPECT_EQ(p.pages, 1);
        // A sheet is 54 rows, two blocks of 27. The second block is therefore reached with dy 27
        // inside page block 0, not with block 1, which would be the next sheet.
        const int rowsPerSheet = 54;
        // Block 0: the heading and 25 books; block 1: the heading again and the 26th.
        for (int b : {0, 1}) {
            SCOPED_TRACE(b);
            EXPECT_EQ(p.at("利用者番号", 0, rowsPerSheet, 27 * b), pupil);
            EXPECT_EQ(p.at("貸出者", 0, rowsPerSheet, 27 * b), QStringLiteral("知らせ　花子"));
            EXPECT_EQ(p.at("年組番", 0, rowsPerSheet, 27 * b), QStringLiteral("１年１組1番"));
            EXPECT_EQ(p.at("コメント上段", 0, rowsPerSheet, 27 * b), QStringLiteral("図書室へ来てください"));
            EXPECT_EQ(p.at("コメント下段", 0, rowsPerSheet, 27 * b), QString());
        }
        EXPECT_EQ(p.at("書名", 0, rowsPerSheet, 0), QString(23, QChar(u'長')));
        for (int l = 1; l < 25; ++l) EXPECT_EQ(p.at("書名", 0, rowsPerSheet, l), titles[l]) << l;
        // The 26th book takes the first title row of the second block, 27 rows below the marker;
        // the row after it must be empty.
        EXPECT_EQ(p.at("書名", 0, rowsPerSheet, 27), titles[25]);
        EXPECT_EQ(p.at("書名", 0, rowsPerSheet, 28), QString());
        EXPECT_EQ(p.at("予約人数", 0, rowsPerSheet, 0), QStringLiteral("1"));
        EXPECT_FALSE(p.at("予約日", 0, rowsPerSheet, 0).isEmpty());
        // The PDF: one page with both headings and the 26th book.
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_EQ(pdfPages(file), 1);
        const QString text = pdfPage(file, 1);
        // Two hits on a single page, because the heading is repeated when the user's books run
        // over into the second block.
        EXPECT_EQ(text.count(pupil), 2);
        EXPECT_EQ(text.count(QStringLiteral("図書室へ来てください")), 2);
        EXPECT_TRUE(text.contains(QStringLiteral("お知らせの本26")));
        EXPECT_TRUE(text.contains(QStringLiteral("1 / 1 ページ")));
        EXPECT_FALSE(text.contains(QStringLiteral("**")));
    });
    // The comment lines were saved with the print; the empty one as null.
    EXPECT_EQ(scalar(QStringLiteral("select rese_comment_up from m_library where id = '001'")).toString(),
              QStringLiteral("図書室へ来てください"));
    // A cleared input line must reach the database as null, not as an empty string.
    EXPECT_TRUE(scalar(QStringLiteral("select rese_comment_down from m_library where id = '001'")).isNull());
}

// Here a slot holds three books, so the first user's four take slots 0 and 1, and the second
// user's two start in slot 2 instead of filling the room left in slot 1.
TEST_F(ReservePrint, FourBooksOfOneUserFourPerSheet) {
    const QString first = user(QStringLiteral("1"), QStringLiteral("一番　太郎"), 1);
    const QString second = user(QStringLiteral("1"), QStringLiteral("二番　次郎"), 2);
    QStringList titles;
    for (int i = 1; i <= 6; ++i) {
        titles << (i == 1 ? kLong : QStringLiteral("四面の本%1").arg(i));
        QString accn;
        const int book = title(titles.last(), &accn);
        held(book, i <= 4 ? first : second, accn);
    }
    withScreen([&](TfReserveKanri* s) {
        // 100 characters is the longest comment the save button accepts, yet the notice cell is
        // expected to show the first 87.
        const QString comment(100, QChar(u'あ'));
        s->findChild<QLineEdit*>(QStringLiteral("editCommentJyodan"))->setText(comment);
        s->findChild<QRadioButton*>(QStringLiteral("rbtn4Men"))->setChecked(true);
        const QString file = pdf("notice4.pdf");
        const Printed p = print(s, "btnOsiraseInsatu", file);
        EXPECT_EQ(p.pages, 1);
        // The four slots share one sheet of 52 rows and are told apart by the digit ending their
        // marker names, so block and heading offset stay 0.
        const int rowsPerSheet = 52;
        // Slot 0: three books at the title offsets 0, 3, 5 and the volume offsets 0, 2, 4.
        EXPECT_EQ(p.at("書名0", 0, rowsPerSheet, 0), QString(18, QChar(u'長')));
        EXPECT_EQ(p.at("書名0", 0, rowsPerSheet, 3), titles[1]);
        EXPECT_EQ(p.at("書名0", 0, rowsPerSheet, 5), titles[2]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p.at("予約人数0", 0, rowsPerSheet, 2 * k), QStringLiteral("1")) << k;
        // Slot 1: the fourth book under the heading again; slot 2: the next user.
        struct Slot {
            const char* user;
            const char* title;
            QString id;
            QString book;
        } slotCases[] = {{"利用者番号0", "書名0", first, kLong.left(18)},
                         {"利用者番号1", "書名1", first, titles[3]},
                         {"利用者番号2", "書名2", second, titles[4]}};
        for (const Slot& sl : slotCases) {
            SCOPED_TRACE(sl.user);
            EXPECT_EQ(p.at(sl.user, 0, rowsPerSheet, 0), sl.id);
            EXPECT_EQ(p.at(sl.title, 0, rowsPerSheet, 0), sl.book);
        }
        // The second user's second book, at the second title offset of slot 2. Slot 3 has no user
        // left and must be blank.
        EXPECT_EQ(p.at("書名2", 0, rowsPerSheet, 3), titles[5]);
        EXPECT_EQ(p.at("利用者番号3", 0, rowsPerSheet, 0), QString());
        EXPECT_EQ(p.at("コメント上段1", 0, rowsPerSheet, 0), comment.left(87));
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_EQ(pdfPages(file), 1);
        const QString text = pdfPage(file, 1);
        // The first user's heading appears in two slots and the second user's in one.
        EXPECT_EQ(text.count(first), 2);
        EXPECT_EQ(text.count(second), 1);
        EXPECT_TRUE(text.contains(QStringLiteral("四面の本6")));
    });
}

// The first user has three books and the second two. Three books exactly fill a slot, but leave
// most of a 27-row block empty; in both layouts the second user must still begin under a new
// heading.
TEST_F(ReservePrint, EachUserStartsABlockOrASlot) {
    const QString first = user(QStringLiteral("1"), QStringLiteral("三冊　一郎"), 1);
    const QString second = user(QStringLiteral("1"), QStringLiteral("二冊　二郎"), 2);
    QStringList titles;
    for (int i = 1; i <= 5; ++i) {
        titles << QStringLiteral("順の本%1").arg(i);
        QString accn;
        const int book = title(titles.last(), &accn);
        held(book, i <= 3 ? first : second, accn);
    }
    struct Case {
        const char* name;
        const char* radio;
        int blockRows;
        const char* secondUser;  // the marker of the second user's heading
        int secondAt;            // its row offset
        const char* secondTitle;
        // Points at the second user's second book, titles[4]: row 27 + 1 with two per sheet, title
        // offset 3 in slot 1 with four.
        int secondTitleAt;
        const char* thirdUser;  // the next heading, left empty
    } cases[] = {
        {"two per sheet: two blocks", "rbtn2Men", 54, "利用者番号", 27, "書名", 28, nullptr},
        {"four per sheet: two slots", "rbtn4Men", 52, "利用者番号1", 0, "書名1", 3, "利用者番号2"},
    };
    // Both layouts are printed from one extraction, so a second print on the same open screen is
    // covered too.
    withScreen([&](TfReserveKanri* s) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            s->findChild<QRadioButton*>(QLatin1String(c.radio))->setChecked(true);
            const Printed p = print(s, "btnOsiraseInsatu");
            EXPECT_EQ(p.pages, 1);
            EXPECT_EQ(p.at(c.secondUser, 0, c.blockRows, c.secondAt), second);
            EXPECT_EQ(p.at(c.secondTitle, 0, c.blockRows, c.secondTitleAt), titles[4]);
            if (c.thirdUser) EXPECT_EQ(p.at(c.thirdUser, 0, c.blockRows, 0), QString());
            // The sheet must not be longer than one page; unused template blocks may not follow
            // the filled one.
            EXPECT_EQ(int(p.sheet.rows.size()) <= c.blockRows, true);
        }
    });
}

TEST_F(ReservePrint, CancelledNoticesShowNothing) {
    const QString pupil = user(QStringLiteral("1"), QStringLiteral("中止　四郎"));
    for (int i = 1; i <= 30; ++i) {
        QString accn;
        const int book = title(QStringLiteral("中止の本%1").arg(i), &accn);
        held(book, pupil, accn);
    }
    withScreen([&](TfReserveKanri* s) {
        // The cancel button of the progress dialog, pressed as soon as it is there.
        QTimer press;
        // A zero interval fires whenever events are processed, also while the print is running.
        // The timer repeats, because the progress dialog does not exist yet when it starts.
        QObject::connect(&press, &QTimer::timeout, [s] {
            for (TfWaitMes* w : s->findChildren<TfWaitMes*>())
                if (w->isVisible()) QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        });
        press.start(0);
        // Cancelling must leave no preview, no open report id and, as checked after the screen has
        // closed, no message box.
        EXPECT_EQ(print(s, "btnOsiraseInsatu").pages, -1);
        EXPECT_EQ(s->mpID, 0);
    });
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ReservePrint, NoticeRefusals) {
    const QString pupil = user(QStringLiteral("1"), QStringLiteral("断り　三郎"));
    const int book = title(QStringLiteral("待つ本"));
    waiting(book, pupil, 1);
    // Set before the screen opens, because the first check is that the input line is loaded from
    // the database.
    exec(QStringLiteral("update m_library set rese_comment_up = '前の言葉' where id = '001'"));
    withScreen([&](TfReserveKanri* s) {
        auto* up = s->findChild<QLineEdit*>(QStringLiteral("editCommentJyodan"));
        EXPECT_EQ(up->text(), QStringLiteral("前の言葉"));
        // Nobody's book is held yet; another workstation's list does not count.
        exec(QStringLiteral(
                 "insert into tmp_reserve_kanri_list (lib_id, client_key, rowid, reserve_id, book_id, user_id,"
                 " reserve_status) select lib_id, 'OTHER-DESK', 1, id, book_id, user_id, 1 from reserve"
                 " where lib_id = '001' and book_id = %1")
                 .arg(book));
        rows.onCleanup(
            [] { exec(QStringLiteral("delete from tmp_reserve_kanri_list where client_key = 'OTHER-DESK'")); });
        EXPECT_EQ(print(s, "btnOsiraseInsatu").pages, -1);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00089"));
        // 101 characters are refused by the save button; 100 are kept.
        up->setText(QString(101, QChar(u'字')));
        QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btnSaveComment")), Qt::LeftButton);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("コメント上段の入力は100文字までです。"));
        // The refused text must not have reached the database, so the earlier value is still
        // there.
        EXPECT_EQ(scalar(QStringLiteral("select rese_comment_up from m_library where id = '001'")).toString(),
                  QStringLiteral("前の言葉"));
        up->setText(QString(100, QChar(u'字')));
        QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("btnSaveComment")), Qt::LeftButton);
        EXPECT_EQ(boxes.calls.back().text, QStringLiteral("コメントの保存が完了しました。"));
        EXPECT_EQ(scalar(QStringLiteral("select rese_comment_up from m_library where id = '001'")).toString(),
                  QString(100, QChar(u'字')));
    });
}

// An entry takes two rows, so entry n starts at offset 2 * (n - 1). The 25th starts at 48 and is
// the last on a page of 53 rows; the 26th opens the second page.
TEST_F(ReservePrint, TwentySixRowsOfOneClassPrintOnTwoPages) {
    QString accn;
    const int book = title(QStringLiteral("人気の本"), &accn);
    for (int i = 1; i <= 26; ++i) waiting(book, user(QStringLiteral("1"), QStringLiteral("並ぶ　%1").arg(i), i), i);
    withScreen([&](TfReserveKanri* s) {
        const QString file = pdf("list.pdf");
        const Printed p = print(s, "btnYoyakuItiranInsatu", file);
        EXPECT_EQ(p.pages, 2);
        const int rowsPerPage = 53;
        // The order is shown as position and total for the book, which makes it easy to see which
        // entry landed on which page.
        EXPECT_EQ(p.at("予約順", 0, rowsPerPage, 0), QStringLiteral("1/26"));
        EXPECT_EQ(p.at("予約順", 0, rowsPerPage, 48), QStringLiteral("25/26"));
        EXPECT_EQ(p.at("予約順", 1, rowsPerPage, 0), QStringLiteral("26/26"));
        EXPECT_EQ(p.at("予約順", 1, rowsPerPage, 2), QString());
        EXPECT_EQ(p.at("書名　巻次", 0, rowsPerPage, 0), QStringLiteral("人気の本"));
        EXPECT_EQ(p.at("予約状態", 0, rowsPerPage, 0), QStringLiteral("予約中"));
        EXPECT_TRUE(p.at("印刷日", 1, rowsPerPage, 0).startsWith(QStringLiteral("印刷日 ")));
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_EQ(pdfPages(file), 2);
        EXPECT_TRUE(pdfPage(file, 1).contains(QStringLiteral("25/26")));
        const QString second = pdfPage(file, 2);
        EXPECT_TRUE(second.contains(QStringLiteral("26/26")));
        EXPECT_FALSE(second.contains(QStringLiteral("25/26")));
        EXPECT_TRUE(second.contains(QStringLiteral("2 / 2 ページ")));
        // Nothing is held: the hold list has nothing to print.
        EXPECT_EQ(print(s, "btnToriokiItiranInsatu").pages, -1);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00089"));
    });
}

TEST_F(ReservePrint, PageBreaksByClass) {
    const int book = title(QStringLiteral("組の本"));
    int sortNo = 0;
    // The order numbers run on across the classes: 1 to 3 for class 1 and 4 to 6 for class 2. Six
    // entries would fit on one page, so a second page can come from the class break alone.
    for (const char* cls : {"1", "2"})
        for (int n = 1; n <= 3; ++n)
            waiting(book, user(QLatin1String(cls), QStringLiteral("組　%1").arg(n), n), ++sortNo);
    struct Case {
        const char* name;
        bool tick;
        int pages;
    } cases[] = {{"a page for each class", true, 2}, {"one page without the tick", false, 1}};
    // The screen is opened anew for each case, in the year-and-class order that withScreen sets
    // through its last argument.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withScreen(
            [&](TfReserveKanri* s) {
                auto* kai = s->findChild<QCheckBox*>(QStringLiteral("cbxKumiKaiPage"));
                EXPECT_TRUE(kai->isVisible());
                kai->setChecked(c.tick);
                const QString file = pdf("classes.pdf");
                const Printed p = print(s, "btnYoyakuItiranInsatu", file);
                EXPECT_EQ(p.pages, c.pages);
                EXPECT_EQ(pdfPages(file), c.pages);
                EXPECT_EQ(p.at("年組番", 0, 53, 0), QStringLiteral("１年１組1番"));
                // With the tick, class 2 starts at the top of page 2. Without it, class 2 is the
                // fourth entry of page 1, at offset 3 * 2 = 6.
                if (c.tick)
                    EXPECT_EQ(p.at("年組番", 1, 53, 0), QStringLiteral("１年２組1番"));
                else
                    EXPECT_EQ(p.at("年組番", 0, 53, 6), QStringLiteral("１年２組1番"));
            },
            false, true);
    }
}

TEST_F(ReservePrint, DueLoanOnTheFirstWaitingRowAndTheHoldList) {
    QString heldCopy;
    const int book = title(QStringLiteral("貸出中の本"), &heldCopy);
    exec(QStringLiteral("update book set note = '予備の注記', naiyou = '第一話' where book_id = %1").arg(book));
    // The blanks around the stored call number are deliberate input: the list is expected to show
    // it trimmed.
    exec(QStringLiteral("update book_local set askmarc_str = ' 913 ﾎﾝ ' where lib_id = '001' and accn = '%1'")
             .arg(heldCopy));
    CopyRow c;
    c.bookId = book;
    const QString later = rows.addCopy(c), sooner = rows.addCopy(c);
    const QString borrower = user(QStringLiteral("2"), QStringLiteral("借りた人"));
    // The later due date is entered first, so the expected 2026/12/10 cannot come from taking the
    // first loan found.
    for (const auto& [accn, due] : {std::pair{later, "2026-12-20"}, std::pair{sooner, "2026-12-10"}}) {
        const int loan = rows.addLoan({accn, borrower});
        exec(QStringLiteral("update rental set term_date = '%1' where id = %2").arg(QLatin1String(due)).arg(loan));
    }
    // Three reservations for one book, printed at offsets 0, 2 and 4. The held one shows no due
    // date, the first waiting one shows the earliest due loan and its copy, and the next waiting
    // one stays blank.
    held(book, user(QStringLiteral("1"), QStringLiteral("先の人"), 1), heldCopy, 1);
    waiting(book, user(QStringLiteral("1"), QStringLiteral("次の人"), 2), 2);
    waiting(book, user(QStringLiteral("1"), QStringLiteral("後の人"), 3), 3);
    withScreen([&](TfReserveKanri* s) {
        Printed p = print(s, "btnYoyakuItiranInsatu");
        EXPECT_EQ(p.pages, 1);
        EXPECT_EQ(p.at("返却予定日", 0, 53, 0), QString());
        EXPECT_EQ(p.at("返却予定日", 0, 53, 2), QStringLiteral("2026/12/10"));
        EXPECT_EQ(p.at("蔵書番号", 0, 53, 2), sooner);
        EXPECT_EQ(p.at("返却予定日", 0, 53, 4), QString());
        EXPECT_EQ(p.at("蔵書番号", 0, 53, 4), QString());
        EXPECT_EQ(p.at("請求記号", 0, 53, 0), QStringLiteral("913 ﾎﾝ"));
        EXPECT_EQ(p.at("各巻書名・独立著作", 0, 53, 0), QStringLiteral("第一話"));
        EXPECT_EQ(p.at("予約順", 0, 53, 4), QStringLiteral("3/3"));
        // Filters changed without a new extraction: the last extraction is printed.
        auto* grades = s->findChild<QComboBox*>(QStringLiteral("cmbGakunen"));
        // The seeded users are all in grade 006, so a print that read the filter again would lose
        // these rows.
        grades->setCurrentIndex(grades->findData(QStringLiteral("007")));
        EXPECT_EQ(print(s, "btnYoyakuItiranInsatu").at("予約順", 0, 53, 4), QStringLiteral("3/3"));
        // The hold list: the held row alone, with the note.
        const QString file = pdf("holds.pdf");
        p = print(s, "btnToriokiItiranInsatu", file);
        EXPECT_EQ(p.pages, 1);
        EXPECT_EQ(p.at("予約状態", 0, 53, 0), QStringLiteral("取置中"));
        EXPECT_EQ(p.at("備考", 0, 53, 0), QStringLiteral("予備の注記"));
        EXPECT_EQ(p.at("予約状態", 0, 53, 2), QString());
        const QString text = pdfPage(file, 1);
        EXPECT_TRUE(text.contains(QStringLiteral("予約取置一覧")));
        EXPECT_TRUE(text.contains(QStringLiteral("予備の注記")));
        EXPECT_FALSE(text.contains(QStringLiteral("次の人")));
    });
}

TEST_F(ReservePrint, ClassNamesStartTheirOwnPages) {
    // Two class names, with one pupil seeded in each, so that the class-name mode has two groups
    // to separate.
    exec(QStringLiteral("insert into m_spclass (lib_id, id, spclass_name, valid_flg) values"
                        " ('001', 'SPA', 'ひまわり', 1), ('001', 'SPB', 'さくら', 1)"));
    rows.onCleanup([] { exec(QStringLiteral("delete from m_spclass where lib_id = '001' and id in ('SPA', 'SPB')")); });
    QString accn;
    const int book = title(QStringLiteral("学級の本"), &accn);
    held(book, user(QStringLiteral("1"), QStringLiteral("ひまわりの子"), 1, QStringLiteral("SPA")), accn, 1);
    waiting(book, user(QStringLiteral("1"), QStringLiteral("さくらの子"), 2, QStringLiteral("SPB")), 2);
    withScreen(
        [&](TfReserveKanri* s) {
            // The page-break tick belongs to the other mode and is hidden here; the two pages
            // expected below come without it.
            EXPECT_FALSE(s->findChild<QCheckBox*>(QStringLiteral("cbxKumiKaiPage"))->isVisible());
            const Printed p = print(s, "btnYoyakuItiranInsatu");
            EXPECT_EQ(p.pages, 2);
            EXPECT_EQ(p.at("学級名", 0, 53, 0), QStringLiteral("学級名 ひまわり"));
            EXPECT_EQ(p.at("学級名", 1, 53, 0), QStringLiteral("学級名 さくら"));
            // A list of held rows only still prints as the reservation list.
            exec(QStringLiteral("delete from reserve where lib_id = '001' and book_id = %1 and put_accn is null")
                     .arg(book));
            // The waiting reservation is deleted from reserve and the find button is not pressed
            // again, yet one page is expected. The print must therefore follow the present
            // reservations and not just the stored extraction.
            EXPECT_EQ(print(s, "btnYoyakuItiranInsatu").pages, 1);
            // Without the template: told so.
            QFile::remove(cfGetXlsPath() + QStringLiteral("予約一覧.xls"));
            EXPECT_EQ(print(s, "btnYoyakuItiranInsatu").pages, -1);
            EXPECT_EQ(boxes.lastCode(), QStringLiteral("E00013"));
        },
        true);
}
