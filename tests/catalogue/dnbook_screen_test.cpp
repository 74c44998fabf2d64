// The allocation screen driven as a librarian drives it: an ISBN scanned, the record
// checked, the accession number scanned, the copy registered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include "catalogue/Catalogue.h"
#include "catalogue/DnBook.h"
#include "catalogue/DnBookIsbn.h"
#include "catalogue/DnBookMarcDb.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "shell/Navigation.h"
#include "tests/catalogue/DnBookTest.h"
#include "tests/support/Typing.h"
#include "catalogue/FuncTOOLi.h"
#include "tests/catalogue/AllocTest.h"
#include "tests/fakes/marc/MarcServiceFake.h"
#include "tests/fakes/tooli/TooliFake.h"
#include "tests/fakes/tooli/TooliPackages.h"
#include "tests/catalogue/CatalogueTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Each test runs against a database workstation, a fake MARC web service and recorders for message
// boxes and dialog links. The screen is not built in SetUp: a test calls open() itself, so it can
// first change library settings, inheritance flags or link functions.
class DnBookScreen : public ::testing::Test {
protected:
    // The ini file is written before the library row is prepared and before a form exists. The
    // fake service is a member, so it is already constructed and can give its search address here.
    void SetUp() override {
        writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=2\r\nReadTimeout=2\r\n"));
        library = std::make_unique<AllocationLibrary>(kMarcService, service.searchUrl());
    }
    // The form goes first, so that it is destroyed while the library settings it worked with still
    // stand. The ini file is emptied last, which keeps the short timeouts out of later tests.
    void TearDown() override {
        form.reset();
        library.reset();
        writeIni(QString());
    }
    // The window is made active and the pending events are run because the tests check keyboard
    // focus, which Qt gives to widgets of the active window. The assignment builds the new form
    // before it releases an old one, so loops that open one screen per case reset form at the end
    // of each round.
    void open() {
        form = std::make_unique<TfDnBook>();
        form->show();
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    // A missing widget is recorded as a failure but does not stop the test, and the null pointer
    // is returned. Callers dereference the result directly, so a renamed widget shows up as this
    // message followed by a crash.
    template <class W = QLineEdit>
    W* child(const QString& name) {
        W* w = form->findChild<W*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    // Widgets are found by database column: field("title1") is edt_title1 in the record part, and
    // copyField("rece_date") is edtLocal_rece_date in the copy part.
    QLineEdit* field(const char* column) { return child(QStringLiteral("edt_") + QLatin1String(column)); }
    QLineEdit* copyField(const char* column) { return child(QStringLiteral("edtLocal_") + QLatin1String(column)); }
    // The scanner types into the field that has the focus.
    void scan(const char* name, const QString& code) { scanInto(child(QLatin1String(name)), code); }
    // A masked date field takes the digits; its separators stand in the mask.
    void retype(QLineEdit* e, const QString& value) {
        // The old content is deleted with a real key press, so the screen sees the same events as
        // from a user. An empty value therefore just clears the field, which several tests rely
        // on.
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QString keys = value;
        // For a masked field 2024/04/01 is typed as 20240401. The cursor is sent home first
        // because typing fills a mask from the cursor position onwards.
        if (!e->inputMask().isEmpty()) {
            keys.remove(QLatin1Char('/'));
            e->home(false);
        }
        typeInto(e, keys);
    }
    // A hidden label counts as no source, whatever text it still holds, so an empty result means
    // that the user sees nothing there.
    QString source() {
        return child<QLabel>(QStringLiteral("pnlGetIsbn"))->isVisible()
                   ? child<QLabel>(QStringLiteral("pnlGetIsbn"))->text()
                   : QString();
    }

    // The declaration order matters: ws is built from rows, so rows must come before it and
    // outlive it. The form is last and would go first even without TearDown.
    TestRows rows;
    Workstation ws{rows, QStringLiteral("WS-DNBOOK")};
    fakes::MarcServiceFake service;
    std::unique_ptr<AllocationLibrary> library;
    RegisteredRows registered;
    LinkRecorder links;
    MsgRecorder boxes;
    std::unique_ptr<TfDnBook> form;
};

// Without hyphens this is 9784000101011. Its ISBN-10 drops 978 and the last digit, leaving
// 400010101, whose weighted sum is 40 + 6 + 4 + 2 = 52. The check digit 3 brings it to 55, a
// multiple of 11, hence 4000101013.
const QString kIsbnTyped = QStringLiteral("978-4-00-010101-1");

}  // namespace

TEST_F(DnBookScreen, OpensAsTheMenuDoesAndStaysOpenUntilClosed) {
    registerCatalogueScreens();
    // The destructor takes the screen off the register on each way out of the test, a failed
    // ASSERT included. It is declared before the screen, so the screen is destroyed first.
    struct Unregister {
        ~Unregister() { cpUnregisterScreen(ncDnBook); }
    } unregister;
    std::unique_ptr<QDialog> screen(cfCreateScreen(ncDnBook, nullptr, QString()));
    ASSERT_TRUE(screen);
    bool stayedOpen = false;
    QString keta;
    // exec() blocks, so the checks must be queued beforehand and run inside its event loop. The
    // values are copied out because the screen is closed by F12 in the same callback. With the
    // screen as context object, the timer lapses if the screen is gone.
    QTimer::singleShot(300, screen.get(), [&] {
        stayedOpen = screen->isVisible();
        keta = screen->findChild<QLabel*>(QStringLiteral("lblAccnKeta"))->text();
        QTest::keyClick(screen->findChild<QLineEdit*>(QStringLiteral("edtIsbn")), Qt::Key_F12);
    });
    // This is the way out if F12 does not close the screen: after ten seconds it is rejected, so
    // that exec() returns and the test run does not hang.
    QTimer::singleShot(10000, screen.get(), [&] { screen->reject(); });
    screen->exec();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(keta, QStringLiteral("(8桁)"));
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}

// The main road: a new title from the web service, then a second copy of it.
TEST_F(DnBookScreen, ScanIsbnScanAccessionRegisterThenTheSameIsbnReusesTheRecord) {
    open();
    // This scan has to trigger the whole lookup: the service is asked, the record fills the
    // fields, and the focus moves on to the accession number, so that the next scan lands there
    // without a mouse.
    scan("edtIsbn", kIsbnTyped);
    EXPECT_EQ(service.seen().back().field("Qw1"), QByteArray("4000101013"));  // without hyphens, as its ISBN-10
    EXPECT_EQ(field("title1")->text(), QStringLiteral("としょかんのほん"));
    EXPECT_EQ(field("isbn13")->text(), QStringLiteral("9784000101011"));
    // The label names the origin and the MARC number, separated by a full-width space. A record
    // from a MARC source is marked ＭＡＲＣ, one already in the catalogue 蔵書書誌, as the second half of
    // this test shows.
    EXPECT_EQ(source(), QStringLiteral("ＭＡＲＣ　2000101"));
    EXPECT_TRUE(child(QStringLiteral("edtAccn"))->hasFocus());
    EXPECT_FALSE(child<QPlainTextEdit>(QStringLiteral("txtMarcInfo"))->toPlainText().isEmpty());

    // Scanning the accession number is also the registration; no button is pressed. Everything
    // queried below was written by this one step.
    scan("edtAccn", QStringLiteral("60000001"));
    // The streamed operands are evaluated on failure alone, so back() is not called on an empty
    // list.
    ASSERT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString() << boxes.calls.back().text.toStdString();
    const int book = RegisteredRows::bookOf(QStringLiteral("2000101"));
    ASSERT_GT(book, 0);
    // The tail of the query is kept apart so that each check just puts its column in front.
    const QString b = QStringLiteral(" from book where book_id = %1").arg(book);
    EXPECT_EQ(text(QStringLiteral("select title1") + b), QStringLiteral("としょかんのほん"));
    EXPECT_EQ(text(QStringLiteral("select marc_kind") + b), QStringLiteral("SVK"));
    // The tests expect three values of edit_kind: 0 for a record stored as it was loaded, 1 for a
    // stored record that was overwritten, 2 for an own record of the library.
    EXPECT_EQ(number(QStringLiteral("select edit_kind") + b), 0);
    EXPECT_EQ(text(QStringLiteral("select isbn") + b), QStringLiteral("4000101013"));
    EXPECT_EQ(text(QStringLiteral("select writerlist") + b), QStringLiteral("すずき はなこ"));
    // The sort keys are not among the fields checked on the screen, so the test asks that
    // registration filled them, not which text they hold.
    EXPECT_FALSE(text(QStringLiteral("select sk_title") + b).isEmpty());
    EXPECT_FALSE(text(QStringLiteral("select sk_auth") + b).isEmpty());
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_writer where book_id = %1").arg(book)), 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_keyword where book_id = %1").arg(book)), 1);
    EXPECT_TRUE(text(QStringLiteral("select marc from book_marc where book_id = %1").arg(book))
                    .contains(QStringLiteral("<m23_code>2000101")));
    // The two columns are joined into one string, SVK and 2000101. In SQL a null in either makes
    // the whole result null, so a single comparison covers both.
    EXPECT_EQ(text(QStringLiteral("select marc_kind || jpno from book_marc where book_id = %1").arg(book)),
              QStringLiteral("SVK2000101"));
    const QString c = QStringLiteral(" from book_local where lib_id = '001' and accn = '60000001'");
    EXPECT_EQ(number(QStringLiteral("select book_id") + c), book);
    // Three columns are checked as one string here too; a null in one of them would empty the
    // result and fail the comparison.
    EXPECT_EQ(text(QStringLiteral("select ren_id || sync_flg || valid_flg") + c), QStringLiteral("011"));
    EXPECT_EQ(number(QStringLiteral("select price") + c), 1200);
    // Ready for the next book.
    EXPECT_TRUE(child(QStringLiteral("edtIsbn"))->hasFocus());
    // The fields are emptied after success because the next scan must not be added to old text,
    // nor the next copy be filed with the old title.
    EXPECT_TRUE(child(QStringLiteral("edtIsbn"))->text().isEmpty());
    EXPECT_TRUE(child(QStringLiteral("edtAccn"))->text().isEmpty());
    EXPECT_TRUE(field("title1")->text().isEmpty());
    EXPECT_TRUE(child<QPlainTextEdit>(QStringLiteral("txtMarcInfo"))->toPlainText().isEmpty());
    EXPECT_TRUE(source().isEmpty());
    auto* grid = child<QTableWidget>(QStringLiteral("DBGrid1"));
    // This is an ASSERT because item(0, 3) of an empty table would be a null pointer. Column 3
    // holds the accession number and column 6 the title, with the newest copy in row 0.
    ASSERT_GT(grid->rowCount(), 0);
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("60000001"));
    EXPECT_EQ(grid->item(0, 6)->text(), QStringLiteral("としょかんのほん"));

    // The same ISBN again: the own record, no question to the service; a registration message.
    const size_t asked = service.seen().size();
    // The first registration passed without any message. With this box ticked the second one must
    // report I00040.
    child<QCheckBox>(QStringLiteral("cbKanryouMsg"))->setChecked(true);
    // The number is scanned without hyphens this time and must still find the record registered
    // from the hyphenated form.
    scan("edtIsbn", QStringLiteral("9784000101011"));
    EXPECT_EQ(service.seen().size(), asked);
    EXPECT_EQ(source(), QStringLiteral("蔵書書誌　2000101"));
    EXPECT_EQ(field("title1")->text(), QStringLiteral("としょかんのほん"));
    EXPECT_EQ(copyField("auth_mark")->text().isEmpty(), false);
    scan("edtAccn", QStringLiteral("60000002"));
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00040"));
    // One record with two copies is the point of the test: a second book row would mean that the
    // title was catalogued twice. As nothing was edited, the record choice must not have been
    // opened either.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno = '2000101'")), 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where book_id = %1").arg(book)), 2);
    EXPECT_TRUE(links.bookSelects.empty());
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("60000002"));
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral("60000001"));
}

// A second copy whose price was changed: the MARC number exists but no record is equal, so
// TfBook_Select decides.
TEST_F(DnBookScreen, APriceChangeOpensTheRecordChoice) {
    // Each case gives the answer of the record choice and the state of the catalogue after it,
    // both for the first record and for the one the second copy ends up on.
    struct Case {
        const char* name;
        TBookSelectChoice answer;  // bookId -2: the first record
        int records;               // with the MARC number afterwards
        int copiesOfFirst;
        QString firstPrice;
        int secondEditKind;  // of the record the second copy is filed under; -1: nothing stored
        bool isbnKept;
        bool localJpno;
    };
    // A cancelled choice or an own record has no target, so bookId is -1. For a stored record the
    // id is not known until the first copy is registered, so -2 holds the place and is replaced
    // inside the loop.
    auto choice = [](bool cancelled, bool own, bool overwrite, bool isbnReset, bool marcReset) {
        TBookSelectChoice c;
        c.cancelled = cancelled;
        c.ownRecord = own;
        c.bookId = (cancelled || own) ? -1 : -2;
        c.overwrite = overwrite;
        c.isbnReset = isbnReset;
        c.marcNoReset = marcReset;
        return c;
    };
    // The first copy brings the record in at 1500 and the second is typed at 1800, so firstPrice
    // turns to 1800 just where the stored record is overwritten. The own record with both resets
    // loses its MARC number and is not counted under 2000102, so records stays 1. The one keeping
    // its numbers makes it 2.
    const std::vector<Case> cases{
        {"closed without a choice", choice(true, false, false, false, false), 1, 1, QStringLiteral("1500"), -1, true,
         false},
        {"a copy of the stored record", choice(false, false, false, false, false), 1, 2, QStringLiteral("1500"), 0,
         true, false},
        {"the stored record overwritten", choice(false, false, true, false, false), 1, 2, QStringLiteral("1800"), 1,
         true, false},
        {"an own record with both resets", choice(false, true, false, true, true), 1, 1, QStringLiteral("1500"), 2,
         false, true},
        {"an own record keeping the numbers", choice(false, true, false, false, false), 2, 1, QStringLiteral("1500"), 2,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds use the same ISBN and accession numbers, so the rows of one round must be
        // gone before the next begins. Hence the scope inside the loop.
        RegisteredRows scope;
        links.bookSelects.clear();
        open();
        scan("edtIsbn", QStringLiteral("9784000101028"));
        scan("edtAccn", QStringLiteral("60000011"));
        const int first = RegisteredRows::bookOf(QStringLiteral("2000102"));
        ASSERT_GT(first, 0);
        scan("edtIsbn", QStringLiteral("9784000101028"));
        // The second lookup must come from the catalogue. If it came from the service, the changed
        // price below would not be an edit of a stored record.
        ASSERT_EQ(source(), QStringLiteral("蔵書書誌　2000102"));
        // This edit alone makes the work record differ from the stored one while the MARC number
        // stays equal, and that combination leads to the record choice.
        retype(field("price"), QStringLiteral("1800"));
        links.bookSelectAnswer = c.answer;
        if (c.answer.bookId == -2) links.bookSelectAnswer.bookId = first;
        scan("edtAccn", QStringLiteral("60000012"));
        ASSERT_EQ(links.bookSelects.size(), 1u);
        EXPECT_EQ(links.bookSelects[0], QStringLiteral("2000102"));
        EXPECT_EQ(number(QStringLiteral("select count(*) from book where jpno = '2000102'")), c.records);
        EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where book_id = %1").arg(first)),
                  c.copiesOfFirst);
        EXPECT_EQ(text(QStringLiteral("select price from book where book_id = %1").arg(first)), c.firstPrice);
        // The record of the second copy is found through its accession number, because its MARC
        // number and ISBN may have been reset. After a cancelled choice the join gives no row.
        const QString second = QStringLiteral(" from book b join book_local l on l.book_id = b.book_id"
                                              " where l.lib_id = '001' and l.accn = '60000012'");
        if (c.secondEditKind < 0) {
            EXPECT_EQ(number(QStringLiteral("select count(*)") + second), 0);
            // The work record is as the librarian left it.
            EXPECT_EQ(field("price")->text(), QStringLiteral("1800"));
            EXPECT_EQ(child(QStringLiteral("edtAccn"))->text(), QStringLiteral("60000012"));
            EXPECT_EQ(workBook(ws.key(), QStringLiteral("edit_kind")).toInt(), 0);  // as loaded, not the 1 of the write
        } else {
            EXPECT_EQ(number(QStringLiteral("select b.edit_kind") + second), c.secondEditKind);
            // A reset ISBN may be stored as null or as an empty string; coalesce makes both count
            // as empty.
            EXPECT_EQ(text(QStringLiteral("select coalesce(b.isbn, '')") + second).isEmpty(), !c.isbnKept);
            const QString jpno = text(QStringLiteral("select b.jpno") + second);
            // A local MARC number begins with ZZL0001 and has 20 characters in all, so 13 follow
            // the prefix. The test does not fix those 13.
            EXPECT_EQ(jpno.startsWith(QStringLiteral("ZZL0001")), c.localJpno) << jpno.toStdString();
            if (c.localJpno) EXPECT_EQ(jpno.size(), 20);
        }
        form.reset();
    }
}

// A TOOLi-S record edited by hand becomes an own record with a local MARC number.
TEST_F(DnBookScreen, ATooliRecordEditedByHandBecomesAnOwnRecord) {
    // With marc_select 0 the ISBN lookup goes to TOOLi-S; the MARC database test sets 2 for its
    // own source.
    library->set(QStringLiteral("m_library"), QStringLiteral("marc_select = 0"));
    QStringList asked;
    // The search link is replaced by one that notes the ISBN and names a record at once, so no
    // dialog opens. It captures a local list, which is sound as long as each form is reset before
    // the test returns.
    dnBookLinks().tooliSearchByIsbn = [&](QWidget*, const QString& isbn, const TTOOLiSettings&, bool&) {
        asked << isbn;
        return QStringLiteral("T0000001");
    };
    dnBookLinks().tooliDownload = [](QWidget*, const QString& marcNo, const TTOOLiSettings&) {
        pClearWorkRecord(false);
        cpSetWorkBook({{QStringLiteral("title1"), QStringLiteral("ツールのほん")},
                       {QStringLiteral("jpno"), marcNo},
                       {QStringLiteral("marc_kind"), QStringLiteral("TIS")},
                       {QStringLiteral("isbn13"), QStringLiteral("9784000101042")}});
        cpAppendWorkRow(QStringLiteral("tmp_book_marc"), {{QStringLiteral("marc_kind"), QStringLiteral("TIS")},
                                                          {QStringLiteral("jpno"), marcNo},
                                                          {QStringLiteral("marc"), QStringLiteral("marc.TXT")}});
        return true;
    };
    struct Case {
        const char* name;
        bool edit;
        int editKind;
        QString marcKind;
        bool localJpno;
    };
    // The two cases differ in a single edit. With it the record gives up its marc_kind and number
    // and gets edit_kind 2 and a local number; without it T0000001, TIS and 0 stay.
    for (const Case& c : {Case{"edited by hand", true, 2, QString(), true},
                          Case{"as downloaded", false, 0, QStringLiteral("TIS"), false}}) {
        SCOPED_TRACE(c.name);
        RegisteredRows scope;
        open();
        // isHidden() asks whether the box itself was hidden, whereas isVisible() would also be
        // false for a shown box inside a hidden parent. It must be unchecked as well, since a user
        // could not untick it.
        EXPECT_TRUE(child<QCheckBox>(QStringLiteral("cbLocalYuusen"))->isHidden());
        EXPECT_FALSE(child<QCheckBox>(QStringLiteral("cbLocalYuusen"))->isChecked());
        scan("edtIsbn", QStringLiteral("978400010104"));  // twelve characters go to TOOLi-S
        EXPECT_EQ(asked.last(), QStringLiteral("978400010104"));
        EXPECT_EQ(source(), QStringLiteral("ＭＡＲＣ　T0000001"));
        if (c.edit) {
            field("title1")->setFocus();
            // The cursor is put at the end without selecting, so the typed text is added to the
            // title and does not replace it.
            field("title1")->end(false);
            typeInto(field("title1"), QStringLiteral("　改訂"));
        }
        scan("edtAccn", QStringLiteral("60000021"));
        ASSERT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
        const QString b = QStringLiteral(" from book b join book_local l on l.book_id = b.book_id"
                                         " where l.lib_id = '001' and l.accn = '60000021'");
        EXPECT_EQ(number(QStringLiteral("select b.edit_kind") + b), c.editKind);
        EXPECT_EQ(text(QStringLiteral("select coalesce(b.marc_kind, '')") + b), c.marcKind);
        const QString jpno = text(QStringLiteral("select b.jpno") + b);
        EXPECT_EQ(jpno.startsWith(QStringLiteral("ZZL0001")), c.localJpno) << jpno.toStdString();
        if (!c.localJpno) EXPECT_EQ(jpno, QStringLiteral("T0000001"));
        // The MARC text must follow the record in both cases, even when the record has taken a
        // local number.
        EXPECT_EQ(text(QStringLiteral("select m.marc from book_marc m join book_local l on l.book_id = m.book_id"
                                      " where l.lib_id = '001' and l.accn = '60000021'")),
                  QStringLiteral("marc.TXT"));
        form.reset();
    }
}

// What 引当 refuses, and what it lets through.
TEST_F(DnBookScreen, RegistrationChecks) {
    // The copy with illFlg 2 is one borrowed from elsewhere, and its accession number is offered
    // for registration in one of the cases. Dates are computed from the current day, so today and
    // tomorrow stand on either side of the limit.
    const QString borrowed = rows.addCopy({.accn = QStringLiteral("60000031"), .illFlg = 2});
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy/MM/dd"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    // A case with an empty shown expects a stored copy; otherwise exactly one message and nothing
    // stored. The focus matters in both: on the field to be corrected after most refusals, on the
    // ISBN once the screen is ready for another book.
    struct Case {
        const char* name;
        QString title, accn, inputDate, receDate;
        int futureAccepted;
        QString shown;      // code or text; empty: stored
        const char* focus;  // object name of the focused field
    };
    const QString future = QStringLiteral("未来の日付が入力されています。");
    // Each refusal spoils one input and leaves the others acceptable, so the message can be put
    // down to that input. The last case repeats the dates of tomorrow with the library's
    // permission set, and they must pass.
    const std::vector<Case> cases{
        {"no accession number", QStringLiteral("本"), QString(), {}, {}, 0, QStringLiteral("I00021"), "edtAccn"},
        {"too few digits",
         QStringLiteral("本"),
         QStringLiteral("1234"),
         {},
         {},
         0,
         QStringLiteral("I00100"),
         "edtAccn"},
        {"no title",
         QString(),
         QStringLiteral("60000032"),
         {},
         {},
         0,
         QStringLiteral("書名を入力してください。"),
         "edt_title1"},
        {"registration date tomorrow",
         QStringLiteral("本"),
         QStringLiteral("60000032"),
         tomorrow,
         {},
         0,
         future,
         "edtLocal_input_date"},
        {"acceptance date tomorrow",
         QStringLiteral("本"),
         QStringLiteral("60000032"),
         {},
         tomorrow,
         0,
         future,
         "edtLocal_rece_date"},
        {"a date that is none",
         QStringLiteral("本"),
         QStringLiteral("60000032"),
         QStringLiteral("2026/13/40"),
         {},
         0,
         QStringLiteral("I00013"),
         "edtLocal_input_date"},
        {"a copy borrowed from another library",
         QStringLiteral("本"),
         borrowed,
         {},
         {},
         0,
         QStringLiteral("借入蔵書番号のため登録できません。"),
         "edtIsbn"},
        {"acceptance date today", QStringLiteral("本"), QStringLiteral("60000033"), today, today, 0, QString(),
         "edtIsbn"},
        {"future dates accepted by the library", QStringLiteral("本"), QStringLiteral("60000034"), tomorrow, tomorrow,
         1, QString(), "edtIsbn"},
    };
    // The borrowed copy's record is remembered so that the counts below can leave that row out,
    // and so that the end of the test can show the copy is still on it.
    const int borrowedBook = number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(borrowed));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The permission for future dates is written in each round, 0 as well as 1, so no case
        // inherits it from the one before.
        library->set(QStringLiteral("m_library_yobi"), QStringLiteral("smallint_7 = %1").arg(c.futureAccepted));
        boxes.calls.clear();
        open();
        // The title is typed by hand with no lookup before it, so a copy that is stored gets an
        // own record, which the expected edit_kind 2 below confirms.
        retype(field("title1"), c.title);
        if (!c.inputDate.isEmpty()) retype(copyField("input_date"), c.inputDate);
        if (!c.receDate.isEmpty()) retype(copyField("rece_date"), c.receDate);
        scan("edtAccn", c.accn);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString() << boxes.calls.back().text.toStdString();
            EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '%1'").arg(c.accn)), 1);
            EXPECT_EQ(number(QStringLiteral("select edit_kind from book b join book_local l on l.book_id = b.book_id"
                                            " where l.accn = '%1'")
                                 .arg(c.accn)),
                      2);
        } else {
            ASSERT_EQ(boxes.calls.size(), 1u);
            const MsgBoxCall& box = boxes.calls.back();
            // Messages with a code are compared as kind and code together, such as I00021. Those
            // without a code are compared by their text, as with 書名を入力してください。
            EXPECT_EQ(box.code.isEmpty() ? box.text : box.kind + box.code, c.shown);
            // Leaving out the borrowed book's id keeps the seeded row from being counted as a
            // registration. For the case without a number a dash is looked up, which none of the
            // cases registers.
            EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '%1' and book_id <> %2")
                                 .arg(c.accn.isEmpty() ? QStringLiteral("-") : c.accn)
                                 .arg(borrowedBook)),
                      0);
        }
        // focusWidget() is null when nothing has the focus; the empty name then fails the
        // comparison and avoids a crash.
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                  QLatin1String(c.focus));
        form.reset();
    }
    // After all the cases the borrowed number must still belong to its first record, so neither
    // the refusal nor a later registration moved it.
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '%1'").arg(borrowed)), borrowedBook);
}

// An accession number registered already moves to the new record; its old record goes when
// no copy of any library is left on it.
TEST_F(DnBookScreen, ReallocationMovesTheNumber) {
    // The first flags set the scene, answer is the reply to the question, and the last three
    // fields are what must follow. questions is 0 where re-allocation was ticked beforehand,
    // although answer is true there too.
    struct Case {
        const char* name;
        bool secondCopyHere, copyInOtherLibrary, retryTicked, answer;
        bool moved, oldRecordKept;
        int questions;
    };
    // The old record may go just when the moved copy was its last. A second copy here or one in
    // another library keeps it, and so does a declined question, because then nothing moves at
    // all.
    const std::vector<Case> cases{
        {"the only copy of its record", false, false, false, true, true, false, 1},
        {"one of two copies", true, false, false, true, true, true, 1},
        {"another library holds the record too", false, true, false, true, true, true, 1},
        {"the question declined", false, false, false, false, false, true, 1},
        {"re-allocation without asking", false, false, true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded and newly registered rows are held by separate scopes inside the loop, because
        // each round uses 60000041 again.
        TestRows scope;
        RegisteredRows written;
        // The old record is given one writer and one MARC text, so each of the three tables holds
        // exactly one row for it. That is why the check at the end can expect 1 or 0 for all of
        // them.
        const int old = scope.addRecord({.title = QStringLiteral("前の本"),
                                         .jpno = QStringLiteral("OLD0001"),
                                         .writers = {{QStringLiteral("前の著者"), QStringLiteral("マエノチョシャ")}},
                                         .marc = QStringLiteral("<old/>")});
        const QString accn = scope.addCopy({.accn = QStringLiteral("60000041"), .bookId = old});
        if (c.secondCopyHere) scope.addCopy({.accn = QStringLiteral("60000042"), .bookId = old});
        if (c.copyInOtherLibrary) {
            const QString other = scope.addLibrary();
            // The other library's copy has the same accession number on purpose: numbers count per
            // library, so moving the one of library 001 must leave this row and its record alone.
            exec(QStringLiteral("insert into book_local (lib_id, accn, book_id) values ('%1', '60000041', %2)")
                     .arg(other)
                     .arg(old));
        }
        // The counter is reset and the answer laid down before the scan, since the question is
        // asked while the scan is being handled.
        links.saiHikiates = 0;
        links.saiHikiateAnswer = c.answer;
        open();
        child<QCheckBox>(QStringLiteral("cbAddRetry"))->setChecked(c.retryTicked);
        retype(field("title1"), QStringLiteral("新しい本"));
        scan("edtAccn", accn);
        EXPECT_EQ(links.saiHikiates, c.questions);
        // The title reached through the accession number tells which record the copy is on now,
        // without needing the id of the new record.
        const QString title =
            text(QStringLiteral("select b.title1 from book_local l join book b on b.book_id = l.book_id"
                                " where l.lib_id = '001' and l.accn = '%1'")
                     .arg(accn));
        EXPECT_EQ(title, c.moved ? QStringLiteral("新しい本") : QStringLiteral("前の本"));
        // The dependent tables are checked along with book, so that a removed record leaves no
        // writer or MARC rows behind and a kept one loses none.
        for (const char* t : {"book", "book_writer", "book_marc"})
            EXPECT_EQ(
                number(QStringLiteral("select count(*) from %1 where book_id = %2").arg(QLatin1String(t)).arg(old)),
                c.oldRecordKept ? 1 : 0)
                << t;
        form.reset();
    }
}

// A failure inside the write leaves the catalogue, the work record and the MARC text as they
// were; the next press stores everything.
TEST_F(DnBookScreen, AFailedWriteLosesNothing) {
    // The database itself refuses this one number, which makes the write fail inside the
    // registration and not in the screen's checks before it.
    exec(QStringLiteral("alter table book_local add constraint refuse_69999999 check (accn <> '69999999')"));
    // The constraint changes the table for all later tests, so it is dropped by a destructor that
    // also runs when an ASSERT leaves the test early.
    struct Drop {
        ~Drop() { exec(QStringLiteral("alter table book_local drop constraint if exists refuse_69999999")); }
    } drop;
    open();
    scan("edtIsbn", kIsbnTyped);
    const QString marc = child<QPlainTextEdit>(QStringLiteral("txtMarcInfo"))->toPlainText();
    ASSERT_FALSE(marc.isEmpty());
    const int before = number(QStringLiteral("select count(*) from book"));
    scan("edtAccn", QStringLiteral("69999999"));
    ASSERT_EQ(boxes.calls.size(), 1u);  // the application's error box
    // The failing insert is in book_local. An unchanged count in book shows that a new record
    // written in the same attempt was taken back too.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book")), before);
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where accn = '69999999'")), 0);
    EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("txtMarcInfo"))->toPlainText(), marc);
    EXPECT_EQ(field("title1")->text(), QStringLiteral("としょかんのほん"));
    // The work record lives in the database under the workstation's key, so it must be checked
    // there and not just on the screen. A value left in edit_kind or askmarc_str by the failed
    // attempt would enter the next one.
    EXPECT_EQ(workBook(ws.key(), QStringLiteral("jpno")).toString(), QStringLiteral("2000101"));
    EXPECT_TRUE(workBook(ws.key(), QStringLiteral("edit_kind")).isNull());
    EXPECT_TRUE(workLocal(ws.key(), QStringLiteral("askmarc_str")).isNull());

    // retype empties the field first, so that the refused number cannot stay in front of the new
    // one. Return then registers again without a new lookup.
    retype(child(QStringLiteral("edtAccn")), QStringLiteral("60000051"));
    QTest::keyClick(child(QStringLiteral("edtAccn")), Qt::Key_Return);
    // The count includes the error box from before, so 1 means that the second attempt raised no
    // message.
    EXPECT_EQ(boxes.calls.size(), 1u);
    const int book = RegisteredRows::bookOf(QStringLiteral("2000101"));
    EXPECT_EQ(text(QStringLiteral("select marc from book_marc where book_id = %1").arg(book)), marc);
}

// The ISBN lookup by source and its messages.
TEST_F(DnBookScreen, LookupOutcomes) {
    // Two catalogue records are given the same ISBN, so that the lookup finds more than one own
    // record and cannot settle on either by itself.
    const int a = rows.addRecord({.title = QStringLiteral("同じISBNの本 一")});
    const int b = rows.addRecord({.title = QStringLiteral("同じISBNの本 二")});
    exec(QStringLiteral("update book set isbn = '4000101048', isbn13 = '9784000101042' where book_id in (%1, %2)")
             .arg(a)
             .arg(b));
    QString chosenSvno;
    int chooserShown = 0;
    // The chooser for several hits is replaced by one that returns the number set for the current
    // case; an empty one stands for a closed dialog. The calls are counted, as just two of the
    // five cases may reach it.
    dnBookLinks().selectIsbn2 = [&](QWidget*, const QString& isbn10, const TMarcReply&) {
        ++chooserShown;
        EXPECT_EQ(isbn10, QStringLiteral("400010103X"));
        return chosenSvno;
    };
    struct Case {
        const char* name;
        QString typed;
        QString svno;
        QString flags;
        QStringList shown;
        QString title;  // in the work record afterwards
        QString isbnLeft;
        bool askedService;
    };
    // A lookup that finds nothing reports I00101 and clears the ISBN, while an open choice keeps
    // it in the field. Own records and a nine-digit number must be settled without a request to
    // the service. The case with two own records is the one with the seventh flag on, and it
    // expects E00003 and no title.
    const std::vector<Case> cases{
        {"nothing anywhere",
         QStringLiteral("4000101056"),
         {},
         QStringLiteral("1111110"),
         {QStringLiteral("I00101")},
         {},
         {},
         true},
        {"nine digits never reach the web service",
         QStringLiteral("400010105"),
         {},
         QStringLiteral("1111110"),
         {QStringLiteral("I00101")},
         {},
         {},
         false},
        {"two own records, choice deferred",
         QStringLiteral("9784000101042"),
         {},
         QStringLiteral("1111111"),
         {QStringLiteral("E00003")},
         {},
         QStringLiteral("9784000101042"),
         false},
        {"three hits, the choice closed",
         QStringLiteral("400010103X"),
         {},
         QStringLiteral("1111110"),
         {},
         {},
         QStringLiteral("400010103X"),
         true},
        {"three hits, one chosen",
         QStringLiteral("400010103X"),
         QStringLiteral("2000104"),
         QStringLiteral("1111110"),
         {},
         QStringLiteral("みっつのほん 中"),
         QStringLiteral("400010103X"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.calls.clear();
        links.flags = c.flags;
        chosenSvno = c.svno;
        // The service keeps its requests over all the rounds, so each case compares with the count
        // before its own scan.
        const size_t asked = service.seen().size();
        open();
        scan("edtIsbn", c.typed);
        QStringList shown;
        for (const auto& box : boxes.calls) shown << box.kind + box.code;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(field("title1")->text(), c.title);
        EXPECT_EQ(child(QStringLiteral("edtIsbn"))->text(), c.isbnLeft);
        EXPECT_EQ(service.seen().size() > asked, c.askedService);
        form.reset();
    }
    EXPECT_EQ(chooserShown, 2);
}

// The MARC database as the source: the row's MARC text goes with the record.
TEST_F(DnBookScreen, MarcDatabaseRecordRegistered) {
    useOwnMarcDb();
    library->set(QStringLiteral("m_library"), QStringLiteral("marc_select = 2"));
    // The query is made with true, so it runs on the MARC database and not on the catalogue. The
    // row has to be there before the scan that looks it up.
    cfMkQuery(true)->execSql(
        QStringLiteral("insert into marc (tg001, tg010a, tg251a, tg270b, tg360c, tg677a)"
                       " values ('M0000001', '9784000101059', 'データベースのほん', 'ぼくら書房', '700', '007')"));
    // The row is deleted over the same connection as it was inserted, whichever way the test ends.
    struct Remove {
        ~Remove() { cfMkQuery(true)->execSql(QStringLiteral("delete from marc where tg001 = 'M0000001'")); }
    } remove;
    open();
    scan("edtIsbn", QStringLiteral("9784000101059"));
    EXPECT_EQ(source(), QStringLiteral("ＭＡＲＣ　M0000001"));
    EXPECT_EQ(field("title1")->text(), QStringLiteral("データベースのほん"));
    scan("edtAccn", QStringLiteral("60000061"));
    ASSERT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
    const int book = RegisteredRows::bookOf(QStringLiteral("M0000001"));
    // The stored MARC text is made from the row's columns, each value between tags that carry the
    // column's name.
    EXPECT_TRUE(text(QStringLiteral("select marc from book_marc where book_id = %1").arg(book))
                    .contains(QStringLiteral("<tg251a>データベースのほん</tg251a>")));
    // With the MARC database as source the web service must not be asked, not even as a second
    // try.
    EXPECT_TRUE(service.seen().empty());
}

// The recent copies: this library's, newest first, at most 300; none borrowed.
TEST_F(DnBookScreen, RecentCopiesOfTheLibrary) {
    const int old = rows.addBook(QStringLiteral("古い本"));
    // The rows get times one millisecond apart, so R0000001 is the newest and R0000301 the oldest.
    // now() is fixed within a statement, which keeps the distances exact. With the copy registered
    // below there are 302 candidates, so R0000300 and R0000301 fall off a list of 300.
    exec(QStringLiteral("insert into book_local (lib_id, accn, book_id, instime)"
                        " select '001', 'R' || lpad(n::text, 7, '0'), %1, now() - n * interval '1 millisecond'"
                        " from generate_series(1, 301) n")
             .arg(old));
    // The copy of another library is dated a day ahead. If the list did not filter by library,
    // this row would stand at the top and could not be missed through the limit.
    const QString other = rows.addLibrary();
    exec(
        QStringLiteral(
            "insert into book_local (lib_id, accn, book_id, instime) values ('%1', 'OTHER001', %2, now() + interval '1 day')")
            .arg(other)
            .arg(old));
    // The borrowed copy is put ahead in time in the same way, so a missing filter for borrowed
    // copies would show it in the first rows.
    rows.addCopy({.accn = QStringLiteral("60000071"), .bookId = old, .illFlg = 2});
    exec(QStringLiteral("update book_local set instime = now() + interval '1 day' where accn = '60000071'"));
    rows.onCleanup([] { exec(QStringLiteral("delete from book_local where accn like 'R%'")); });
    open();
    retype(field("title1"), QStringLiteral("新しい本"));
    scan("edtAccn", QStringLiteral("60000072"));
    auto* grid = child<QTableWidget>(QStringLiteral("DBGrid1"));
    EXPECT_EQ(grid->rowCount(), 300);
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("60000072"));
    EXPECT_EQ(grid->item(0, 6)->text(), QStringLiteral("新しい本"));
    // The generated rows must follow directly after the new copy, newest first.
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral("R0000001"));
    for (int r = 0; r < grid->rowCount(); ++r) {
        EXPECT_NE(grid->item(r, 3)->text(), QStringLiteral("OTHER001"));
        EXPECT_NE(grid->item(r, 3)->text(), QStringLiteral("60000071"));
    }
}

// After a registration the list takes the copies newer than its top, another workstation's
// too, as a fresh read lists them; with its top copy gone meanwhile it is read whole again.
TEST_F(DnBookScreen, RecentCopiesFollowOtherWorkstationsAndADeletedTop) {
    // The numbers have equal length, so comparing them as text gives their numeric order and the
    // range covers exactly 60000081 to 60000084.
    rows.onCleanup([] { exec(QStringLiteral("delete from book_local where accn between '60000081' and '60000084'")); });
    open();
    auto* grid = child<QTableWidget>(QStringLiteral("DBGrid1"));
    // An empty cell has no item; it is listed as an empty string, so that a gap shows as a
    // difference from the fresh read.
    auto listed = [&] {
        QStringList l;
        for (int r = 0; r < grid->rowCount(); ++r) l << (grid->item(r, 3) ? grid->item(r, 3)->text() : QString());
        return l;
    };
    // A separate read of the recent copies is the measure: however the screen brings its list up
    // to date, the result must equal what reading it anew would give, order included.
    auto fresh = [] {
        QStringList l;
        for (QueryPtr q = cfOpenRecentCopies(); !q->eof(); q->next()) l << q->str(QStringLiteral("accn"));
        return l;
    };
    retype(field("title1"), QStringLiteral("一冊目"));
    scan("edtAccn", QStringLiteral("60000081"));
    ASSERT_EQ(listed().value(0), QStringLiteral("60000081"));
    // The row is written past the screen, as another workstation would do it. Its time is later
    // than that of 60000081, so the screen has to pick it up with its next registration.
    exec(QStringLiteral(
        "insert into book_local (lib_id, accn, book_id, instime)"
        " select lib_id, '60000082', book_id, now() from book_local where lib_id = '001' and accn = '60000081'"));
    retype(field("title1"), QStringLiteral("二冊目"));
    scan("edtAccn", QStringLiteral("60000083"));
    // Both must be among the first two rows; which of them is on top is left to the comparison
    // with the fresh read.
    EXPECT_TRUE(listed().mid(0, 2).contains(QStringLiteral("60000082")));
    EXPECT_TRUE(listed().mid(0, 2).contains(QStringLiteral("60000083")));
    EXPECT_EQ(listed(), fresh());
    // Whatever copy is on top is deleted, so the screen loses the very row from which it would
    // look for newer ones. Without a full read the deleted copy would stay in the list.
    const QString top = listed().value(0);
    exec(QStringLiteral("delete from book_local where lib_id = '001' and accn = '%1'").arg(top));
    retype(field("title1"), QStringLiteral("三冊目"));
    scan("edtAccn", QStringLiteral("60000084"));
    EXPECT_FALSE(listed().contains(top));
    EXPECT_EQ(listed(), fresh());
}

// Field aids of the work record.
TEST_F(DnBookScreen, FieldAids) {
    open();
    // Home place and shelving place: Delete on the home place clears both, on the shelving
    // place only itself.
    auto* possess = child<QComboBox>(QStringLiteral("cboLocal_hon_possess_id"));
    auto* putplace = child<QComboBox>(QStringLiteral("cboLocal_hon_putplace_id"));
    // Choosing the home place fills the list of shelves that belong to it, so the shelf can be
    // chosen only after this.
    possess->setCurrentIndex(possess->findData(QStringLiteral("01")));
    EXPECT_EQ(putplace->count(), 3);  // the empty item and the two shelves of 01
    putplace->setCurrentIndex(putplace->findData(QStringLiteral("02")));
    putplace->setFocus();
    QTest::keyClick(putplace, Qt::Key_Delete);
    // The empty item carries the text NULL as its data, not an empty string or a missing value.
    EXPECT_EQ(putplace->currentData().toString(), QStringLiteral("NULL"));
    EXPECT_EQ(possess->currentData().toString(), QStringLiteral("01"));
    // The shelf is set again so that Delete on the home place has two values to clear.
    putplace->setCurrentIndex(putplace->findData(QStringLiteral("02")));
    possess->setFocus();
    QTest::keyClick(possess, Qt::Key_Delete);
    EXPECT_EQ(possess->currentData().toString(), QStringLiteral("NULL"));
    EXPECT_EQ(putplace->currentData().toString(), QStringLiteral("NULL"));

    // Emptying the title clears its reading; an ISBN-10 fills the empty ISBN-13.
    retype(field("title1"), QStringLiteral("本"));
    retype(field("title1_yomi"), QStringLiteral("ホン"));
    retype(field("title1"), QString());
    EXPECT_TRUE(field("title1_yomi")->text().isEmpty());
    // The ISBN-13 is 978, the first nine digits and a new check digit: 978400010101 has the
    // weighted sum 59, so 1 completes it to 60. The result is 9784000101011.
    retype(field("isbn"), QStringLiteral("4000101013"));
    EXPECT_EQ(field("isbn13")->text(), QStringLiteral("9784000101011"));

    // The input method's readings of the title are appended to the reading.
    retype(field("title1"), QString());
    auto* title = field("title1");
    title->setFocus();
    // The reading is present in the composing text alone, since the commit event that follows
    // brings just the finished 図書. The field has to remember it from here. Title and reading were
    // emptied before, so any reading found afterwards comes from this input.
    QInputMethodEvent pre(QStringLiteral("としょ"), {});
    QApplication::sendEvent(title, &pre);
    QInputMethodEvent done;
    done.setCommitString(QStringLiteral("図書"));
    QApplication::sendEvent(title, &done);
    EXPECT_EQ(title->text(), QStringLiteral("図書"));
    EXPECT_FALSE(field("title1_yomi")->text().isEmpty());
    // A field without a reading column takes the committed text alone.
    auto* classMark = field("class_mark");
    classMark->setFocus();
    QInputMethodEvent mark;
    mark.setCommitString(QStringLiteral("９１３"));
    QApplication::sendEvent(classMark, &mark);
    EXPECT_EQ(classMark->text(), QStringLiteral("９１３"));

    // A click on the publication year opens its dialog; its result and sort key are kept.
    QTimer::singleShot(200, form.get(), [] {
        auto* d = qobject_cast<TfBaseForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->findChild<QCheckBox*>(QStringLiteral("cbFree"))->isChecked());  // an empty year is no date
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("edtFree"));
        // The old text is selected so that the typed year replaces it.
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("2021"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btUpd")), Qt::LeftButton);
    });
    QTest::mouseClick(field("pubyear"), Qt::LeftButton);
    EXPECT_EQ(field("pubyear")->text(), QStringLiteral("2021"));

    retype(field("title1"), QStringLiteral("本"));
    possess->setCurrentIndex(possess->findData(QStringLiteral("02")));
    scan("edtAccn", QStringLiteral("60000081"));
    const QString b =
        QStringLiteral(" from book b join book_local l on l.book_id = b.book_id where l.accn = '60000081'");
    EXPECT_EQ(text(QStringLiteral("select b.pubyear") + b), QStringLiteral("2021"));
    // The sort key is not typed anywhere; it must have come with the year from the dialog.
    EXPECT_FALSE(text(QStringLiteral("select b.pubyear_sort") + b).isEmpty());
    EXPECT_EQ(text(QStringLiteral("select l.hon_possess_id") + b), QStringLiteral("02"));
    // The ISBN-13 derived earlier in this test is still in the work record, because no
    // registration or lookup has come in between.
    EXPECT_EQ(text(QStringLiteral("select b.isbn13") + b), QStringLiteral("9784000101011"));
    // The home place is inherited for the next copy; the shelving place too, when set.
    EXPECT_EQ(possess->currentData().toString(), QStringLiteral("02"));
}

// Which acceptance values the next copy keeps: those whose inheritance flag is on.
TEST_F(DnBookScreen, InheritedDefaults) {
    struct Case {
        const char* name;
        QString flags;
        bool possessKept, receKept;
    };
    // The flag strings differ in their first two places, which govern the home place and the
    // acceptance date. The registration date is expected to stay in both cases.
    for (const Case& c : {Case{"all on", QStringLiteral("1111110"), true, true},
                          Case{"place and acceptance date off", QStringLiteral("0011110"), false, false}}) {
        SCOPED_TRACE(c.name);
        links.flags = c.flags;
        open();
        retype(field("title1"), QStringLiteral("本"));
        auto* possess = child<QComboBox>(QStringLiteral("cboLocal_hon_possess_id"));
        possess->setCurrentIndex(possess->findData(QStringLiteral("01")));
        retype(copyField("rece_date"), QStringLiteral("2024/04/01"));
        retype(copyField("input_date"), QStringLiteral("2024/04/02"));
        // Each case takes its own accession number, because a number registered by the first round
        // would turn the second into a re-allocation.
        scan("edtAccn", c.possessKept ? QStringLiteral("60000091") : QStringLiteral("60000092"));
        ASSERT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
        EXPECT_EQ(possess->currentData().toString(), c.possessKept ? QStringLiteral("01") : QStringLiteral("NULL"));
        // An empty date field still shows the separators of its mask, so its text is two slashes
        // and not an empty string.
        EXPECT_EQ(copyField("rece_date")->text(), c.receKept ? QStringLiteral("2024/04/01") : QStringLiteral("//"));
        EXPECT_EQ(copyField("input_date")->text(), QStringLiteral("2024/04/02"));
        form.reset();
    }
}

// Proxy settings the MARC calls get: none for an empty port or one beginning with "-".
TEST_F(DnBookScreen, ProxySettings) {
    TTOOLiSettings seen;
    // The settings are caught where the screen hands them to its MARC search. That happens while
    // the form is being opened, so seen can be read right after open(). No search object is needed
    // here, hence the null result.
    dnBookLinks().makeMarcSearch = [&](QWidget*, int, const TTOOLiSettings& p) -> std::unique_ptr<TDnBookMarcSearch> {
        seen = p;
        return nullptr;
    };
    struct Case {
        const char* name;
        QString port;
        QString use;
    };
    // The port alone decides whether a proxy is used. The value 8080 has blanks around it, as the
    // address has, and must count as a port all the same.
    for (const Case& c : {Case{"no port", QString(), QStringLiteral("0")},
                          Case{"a port beginning with a minus", QStringLiteral("-8080"), QStringLiteral("0")},
                          Case{"a port", QStringLiteral(" 8080 "), QStringLiteral("1")}}) {
        SCOPED_TRACE(c.name);
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("update m_network set proxy_port = :p, proxy_addr = ' proxy.local ', proxy_user = 'u',"
                                " proxy_password = :w, proxy_basic = 1 where lib_id = '001'"));
        q.bind(QStringLiteral("p"), c.port);
        // The password is stored in encoded form and must reach the search decoded.
        q.bind(QStringLiteral("w"), cfEncodeString(QStringLiteral("secret")));
        q.exec();
        open();
        EXPECT_EQ(seen.strProxyUse, c.use);
        // Without a proxy the address, password and basic setting must be left out as well,
        // although the row in m_network still holds them.
        EXPECT_EQ(seen.strProxyAddr, c.use == QLatin1String("1") ? QStringLiteral("proxy.local") : QString());
        EXPECT_EQ(seen.strProxyPass, c.use == QLatin1String("1") ? QStringLiteral("secret") : QString());
        EXPECT_EQ(seen.intProxyBasic, c.use == QLatin1String("1") ? 1 : 0);
        form.reset();
    }
}

// The record choice and the re-allocation question as the librarian answers them.
TEST_F(DnBookScreen, TheChoiceDialogsAsShown) {
    // The fixture's recorder answers these two links by itself. Its saved originals are put back,
    // so that the dialogs really open and are worked by hand.
    dnBookLinks().bookSelect = links.original.bookSelect;
    dnBookLinks().saiHikiate = links.original.saiHikiate;
    open();
    scan("edtIsbn", QStringLiteral("9784000101028"));
    scan("edtAccn", QStringLiteral("60000101"));
    const int first = RegisteredRows::bookOf(QStringLiteral("2000102"));
    ASSERT_GT(first, 0);
    // A second copy at another price: "上書" of the one record with that MARC number.
    scan("edtIsbn", QStringLiteral("9784000101028"));
    retype(field("price"), QStringLiteral("1700"));
    // The value -1 tells a dialog that did not open from one that opened with an empty list.
    int listed = -1;
    // The answer is queued before the scan, because the scan does not return until the dialog is
    // closed. Overwriting is selected first and the row clicked last, since nothing after the
    // click closes the dialog.
    later(form.get(), [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d && d->objectName() == QLatin1String("fBook_Select"));
        toggle(test::child<QWidget>(d, "rdoSyusei"));
        auto* grid = test::child<QTableWidget>(d, "DBGrid");
        listed = grid->rowCount();
        clickCell(grid, 0, 1);
    });
    scan("edtAccn", QStringLiteral("60000102"));
    EXPECT_EQ(listed, 1);
    // The new price stands in the stored record itself, and both copies are on it, so no second
    // record was made.
    EXPECT_EQ(text(QStringLiteral("select price from book where book_id = %1").arg(first)), QStringLiteral("1700"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where book_id = %1").arg(first)), 2);

    // The first copy's number again for a hand-made record: asked, then re-allocated.
    retype(field("title1"), QStringLiteral("手作りの本"));
    // The box is ticked before the panel is pressed, so that the press carries the consent to
    // re-allocate.
    later(form.get(), [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d && d->objectName() == QLatin1String("fSaiHikiateMsg"));
        toggle(test::child<QWidget>(d, "cbSaiHikiate"));
        press(d, "pnlSaihikiate");
    });
    scan("edtAccn", QStringLiteral("60000101"));
    EXPECT_EQ(text(QStringLiteral("select b.title1 from book_local l join book b on b.book_id = l.book_id"
                                  " where l.lib_id = '001' and l.accn = '60000101'")),
              QStringLiteral("手作りの本"));
    // Of the two copies one has moved away. The record must remain for 60000102.
    EXPECT_EQ(number(QStringLiteral("select count(*) from book_local where book_id = %1").arg(first)), 1);
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}

// TOOLi-S as the source: the ISBN's one record shown in detail, downloaded and mapped; too
// many hits count as none.
TEST_F(DnBookScreen, TooliIsbnLookupDownloadsTheRecord) {
    library->set(QStringLiteral("m_library"), QStringLiteral("marc_select = 0"));
    library->set(QStringLiteral("m_library_yobi"), QStringLiteral("smallint_6 = 3"));
    // The fake is shared with the backend scope, so the test can change its hits and status
    // between the scans while the screen keeps using it.
    auto fake = std::make_shared<fakes::TooliFake>();
    fakes::TooliBackendScope backend(fake);
    QTemporaryDir made;
    const QString package = made.path() + QStringLiteral("/TRC00001.zip");
    // The package holds one text in lines of a tag and a value. The title in the 251A line is what
    // must appear in the title field after the download and the mapping.
    const QString marc = QStringLiteral("TRC00001 20240401 header\r\n"
                                        "010A0001 1400010104\r\n"
                                        "080A0001 TRC00001\r\n"
                                        "251A0001 ツールのほん\r\n"
                                        "270B0001 ぼくら書房\r\n");
    fakes::makeZipPackage(package, {{QStringLiteral("marc.TXT"), marc.toUtf8()}});
    fake->downloadFolder = cfTOOLiMarcDownloadPath();
    fakes::TooliFake::Record r;
    r.marcNo = QStringLiteral("TRC00001");
    r.isbn = QStringLiteral("9784000101042");
    r.title = QStringLiteral("ツールのほん");
    r.package = package;
    fake->records << r;
    // The download folder lies outside the temporary directory, so it needs a cleanup of its own.
    rows.onCleanup([] { QDir(cfTOOLiMarcDownloadPath()).removeRecursively(); });

    open();
    // A single hit still opens the detail dialog, and the download starts from its button. Without
    // this queued press the scan would wait in the dialog.
    later(form.get(), [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d && d->objectName() == QLatin1String("fSelectTooli_Detail"));
        press(d, "btDownload");
    });
    scan("edtIsbn", QStringLiteral("9784000101042"));
    ASSERT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
    EXPECT_EQ(source(), QStringLiteral("ＭＡＲＣ　TRC00001"));
    EXPECT_EQ(field("title1")->text(), QStringLiteral("ツールのほん"));
    scan("edtAccn", QStringLiteral("60000111"));
    const QString b =
        QStringLiteral(" from book b join book_local l on l.book_id = b.book_id where l.accn = '60000111'");
    EXPECT_EQ(text(QStringLiteral("select b.marc_kind || b.jpno") + b), QStringLiteral("TISTRC00001"));
    EXPECT_EQ(text(QStringLiteral("select m.marc_kind from book_marc m join book_local l on l.book_id = m.book_id"
                                  " where l.accn = '60000111'")),
              QStringLiteral("TIS"));

    // The fake now reports 40000 hits, although it holds one record. The screen must go by the
    // reported number, give up with I00101 and leave no title behind.
    fake->reportedHits = 40000;
    scan("edtIsbn", QStringLiteral("9784000101042"));
    EXPECT_EQ(boxes.lastCode(), QStringLiteral("I00101"));
    EXPECT_TRUE(field("title1")->text().isEmpty());

    // A failed search says so, then that nothing was found.
    fake->reportedHits = -1;
    fake->status = QStringLiteral("2000");
    boxes.calls.clear();
    scan("edtIsbn", QStringLiteral("9784000101042"));
    // The messages are gathered in order, because the failure of the search has to be told before
    // the empty result.
    QStringList shown;
    for (const auto& box : boxes.calls) shown << box.kind + box.code;
    EXPECT_EQ(shown, (QStringList{QStringLiteral("I00219"), QStringLiteral("I00101")}));

    // Two records of the ISBN: the same-ISBN list, left without a choice, ends the lookup quietly.
    fake->status = QStringLiteral("0");
    r.marcNo = QStringLiteral("TRC00002");
    fake->records << r;
    boxes.calls.clear();
    QString listed;
    later(form.get(), [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        listed = d->objectName();
        press(d, "btCancel");
    });
    scan("edtIsbn", QStringLiteral("9784000101042"));
    EXPECT_EQ(listed, QStringLiteral("fSelectTooliIsbn"));
    // Closing the list is the user's decision, so unlike a lookup without hits it gives no
    // message, and the work record stays empty.
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
    EXPECT_TRUE(field("title1")->text().isEmpty());
}

// F9 fetches the record chosen in the source's title search; F10 loads an own record over
// the work record, keeping the copy's other values.
TEST_F(DnBookScreen, SearchKeys) {
    // This search answers at once with a MARC number, in place of the title search dialog. The
    // screen then has to fetch that record from the service by its number.
    struct Chosen : TDnBookMarcSearch {
        QString choose() override { return QStringLiteral("2000104"); }
    };
    dnBookLinks().makeMarcSearch = [](QWidget*, int, const TTOOLiSettings&) -> std::unique_ptr<TDnBookMarcSearch> {
        return std::make_unique<Chosen>();
    };
    const int own = rows.addRecord({.title = QStringLiteral("蔵書の本"), .jpno = QStringLiteral("OWN00001")});
    dnBookLinks().selectLocal = [own](QWidget*) { return own; };
    open();
    QTest::keyClick(child(QStringLiteral("edtIsbn")), Qt::Key_F9);
    EXPECT_EQ(field("title1")->text(), QStringLiteral("みっつのほん 中"));
    EXPECT_EQ(source(), QStringLiteral("ＭＡＲＣ　2000104"));
    EXPECT_TRUE(child(QStringLiteral("edtAccn"))->hasFocus());
    // Filling the fields from a source must not count as an edit by the user; otherwise the record
    // would be treated as changed by hand.
    EXPECT_FALSE(form->mblnUpdate);
    EXPECT_FALSE(child<QPlainTextEdit>(QStringLiteral("txtMarcInfo"))->toPlainText().isEmpty());

    auto* possess = child<QComboBox>(QStringLiteral("cboLocal_hon_possess_id"));
    // The home place is set before F10, so that the check below can show that loading a record
    // replaces the title data and leaves the copy's values alone.
    possess->setCurrentIndex(possess->findData(QStringLiteral("02")));
    QTest::keyClick(child(QStringLiteral("edtAccn")), Qt::Key_F10);
    EXPECT_EQ(field("title1")->text(), QStringLiteral("蔵書の本"));
    EXPECT_EQ(source(), QStringLiteral("蔵書書誌　OWN00001"));
    EXPECT_EQ(possess->currentData().toString(), QStringLiteral("02"));
    // The text shown belonged to the record fetched with F9. It has to go, or it would stand
    // beside a different title.
    EXPECT_TRUE(child<QPlainTextEdit>(QStringLiteral("txtMarcInfo"))->toPlainText().isEmpty());
    scan("edtAccn", QStringLiteral("60000121"));
    // The own record was not edited after loading, so the copy is filed under it and no choice or
    // message comes up.
    EXPECT_EQ(number(QStringLiteral("select book_id from book_local where accn = '60000121'")), own);
    EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
}
