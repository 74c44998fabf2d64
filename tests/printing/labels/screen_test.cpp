// The book barcode label screen opened through its navigation code and driven by keys and
// clicks: the print list, the papers, the stored settings, the history and the print.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "foundation/Queries.h"
#include "foundation/WaitMes.h"
#include "platform/xlsreport/XlsPreview.h"
#include "printing/labels/Labels.h"
#include "printing/labels/PrBarLocal.h"
#include "printing/labels/SelectBarColor.h"
#include "shell/Navigation.h"
#include "tests/printing/labels/LabelsTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/Typing.h"
#include "tests/support/Voice.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// Runs f on the next window of type W once it shows (polling, as the loop runs).
template <class W>
QPointer<QTimer> whenShown(std::function<void(W*)> f) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* w = qobject_cast<W*>(top);
            if (!w || !w->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            f(w);
            return;
        }
    });
    timer->start();
    return timer;
}

class LabelScreen : public ::testing::Test {
protected:
    void SetUp() override {
        registerLabelScreens();
        open();
    }
    void TearDown() override { form.reset(); }
    void open() {
        form.reset();
        QDialog* d = cfCreateScreen(303, nullptr, QString());
        ASSERT_NE(d, nullptr);
        form.reset(qobject_cast<TfPrBarLocal*>(d));
        ASSERT_NE(form, nullptr);
        form->show();
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }
    template <class T>
    T* find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void typeField(const char* name, const QString& text) {
        auto* e = find<QLineEdit>(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // a click on the radio button's circle
    void pick(const char* name) {
        auto* r = find<QRadioButton>(name);
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2));
    }
    void paper(int index) { find<QComboBox>("cmbPaperType")->setCurrentIndex(index); }
    QStringList grid() {
        auto* g = find<QTableWidget>("sgData");
        QStringList rows;
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 0) && !g->item(r, 0)->text().isEmpty())
                rows << g->item(r, 0)->text() + QLatin1Char('x') + g->item(r, 1)->text();
        return rows;
    }
    // A single run typed into the single-run fields and added by Enter.
    void addSingle(const QString& start, int count) {
        typeField("edtAccnBaraPrn", QString::number(count));
        typeField("edtAccnBara", start);
        QTest::keyClick(find<QLineEdit>("edtAccnBara"), Qt::Key_Return);
    }

    LabelLibrary library{
        QStringLiteral("accnsize = 6, barname = 'ラベル小学校', book_barcode = 1, l_barprint_type = null,"
                       " l_barprint_lno = null, backcolor_id = null, mojicolor_id = null")};
    LabelTemplates templates;
    MsgRecorder recorder;
    std::unique_ptr<TfPrBarLocal> form;
};

TEST_F(LabelScreen, SerialRunsFillWholeSheetsOfThePaper) {
    struct Case {
        const char* name;
        int paper;
        int added;
    } cases[] = {
        {"paper 0", 0, 72}, {"paper 3", 3, 72}, {"paper 4: 44 a sheet", 4, 88}, {"paper 5: 21 a sheet", 5, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        paper(c.paper);
        typeField("edtAccnRenSt", QStringLiteral("100"));
        typeField("edtAccnRenPrnSheet", QStringLiteral("2"));
        click("btnAccnRenAdd");
        EXPECT_EQ(form->msltAccn.size(), c.added);
        EXPECT_EQ(grid(), QStringList{QStringLiteral("000100x%1").arg(c.added)});
        EXPECT_TRUE(find<QPushButton>("btnPrint")->isEnabled());
    }
}

TEST_F(LabelScreen, RunsOfThePrintList) {
    EXPECT_FALSE(find<QPushButton>("btnPrint")->isEnabled());
    addSingle(QStringLiteral("10"), 10);
    EXPECT_EQ(grid(), QStringList{QStringLiteral("000010x10")});
    EXPECT_TRUE(find<QLineEdit>("edtAccnBara")->text().isEmpty());
    // an overlapping run adds only what is missing and regroups
    addSingle(QStringLiteral("18"), 5);
    EXPECT_EQ(grid(), QStringList{QStringLiteral("000010x13")});
    // a run wholly in the list changes nothing
    addSingle(QStringLiteral("12"), 3);
    EXPECT_EQ(form->msltAccn.size(), 13);
    // a start longer than the length is cut to its first characters; a text that is no
    // number counts 0
    addSingle(QStringLiteral("1234567"), 1);
    addSingle(QStringLiteral("A0001"), 1);
    EXPECT_EQ(grid(),
              (QStringList{QStringLiteral("000000x1"), QStringLiteral("000010x13"), QStringLiteral("123456x1")}));
    // removing from the middle of a run splits it, after the question
    typeField("edtAccnBara", QStringLiteral("15"));
    typeField("edtAccnBaraPrn", QStringLiteral("2"));
    click("btnAccnBaraDel");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00185"));
    EXPECT_EQ(grid(), (QStringList{QStringLiteral("000000x1"), QStringLiteral("000010x5"), QStringLiteral("000017x6"),
                                   QStringLiteral("123456x1")}));
    // "No" removes nothing
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    click("btnAccnBaraDel");
    EXPECT_EQ(form->msltAccn.size(), 13);
    // the delete cell of a grid row removes its run
    recorder.answer = [](const MsgBoxCall& c) { return c.code == QLatin1String("00002") ? mrYes : mrNo; };
    auto* g = find<QTableWidget>("sgData");
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(2, 2)).center());
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00002"));
    EXPECT_EQ(grid(),
              (QStringList{QStringLiteral("000000x1"), QStringLiteral("000010x5"), QStringLiteral("123456x1")}));
    // a run stops at the largest number instead of wrapping to 000000
    addSingle(QStringLiteral("999998"), 5);
    EXPECT_EQ(form->msltAccn.last(), QStringLiteral("999999"));
    EXPECT_EQ(form->msltAccn.size(), 9);
}

TEST_F(LabelScreen, PapersStartRowsAndTheQuestion) {
    auto* rows = find<QComboBox>("cmbPrStartRow");
    EXPECT_EQ(rows->count(), 9);
    paper(4);
    EXPECT_EQ(rows->count(), 11);
    EXPECT_EQ(rows->itemText(10), QStringLiteral("１１行目"));
    EXPECT_EQ(find<QLineEdit>("edtLeftMargin")->text(), QStringLiteral("9"));
    paper(1);
    EXPECT_EQ(rows->count(), 9);
    EXPECT_EQ(find<QLineEdit>("edtTopMargin")->text(), QStringLiteral("32"));
    paper(5);
    EXPECT_TRUE(find<QRadioButton>("rdbImgVLT")->isChecked());
    EXPECT_TRUE(find<QLineEdit>("edtOutDate")->isEnabled());
    paper(0);
    EXPECT_TRUE(find<QRadioButton>("rdbImgBoklaV5R2")->isChecked());
    EXPECT_FALSE(find<QLineEdit>("edtOutDate")->isEnabled());
    EXPECT_TRUE(recorder.calls.empty());  // nothing asked with an empty list

    addSingle(QStringLiteral("1"), 3);
    paper(2);
    EXPECT_TRUE(recorder.calls.empty());  // papers 0 to 3 share their sheet size
    recorder.answer = [](const MsgBoxCall&) { return mrCancel; };
    paper(4);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00153"));
    EXPECT_EQ(recorder.calls.back().defaultButton, QStringLiteral("Cancel"));
    EXPECT_EQ(find<QComboBox>("cmbPaperType")->currentIndex(), 2);
    recorder.answer = [](const MsgBoxCall&) { return mrOk; };
    paper(5);
    EXPECT_EQ(find<QComboBox>("cmbPaperType")->currentIndex(), 5);
    EXPECT_EQ(recorder.calls.size(), 2u);
    paper(3);
    EXPECT_EQ(recorder.calls.size(), 3u);  // back from paper 5 asks too
}

TEST_F(LabelScreen, StoredPaperMarginsImageAndColours) {
    paper(3);
    typeField("edtLeftMargin", QStringLiteral("12"));
    typeField("edtTopMargin", QStringLiteral("3x0"));  // the letter never reaches the field
    find<QComboBox>("cmbLeftMargin")->setCurrentIndex(2);
    find<QComboBox>("cmbTopMargin")->setCurrentIndex(3);
    click("btnPaperMarginSave");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00186"));
    EXPECT_EQ(recorder.calls.back().text, QStringLiteral("用紙と余白を保存しました。"));
    EXPECT_EQ(library.value(QStringLiteral("select l_barprint_type from m_library where id = :lib")).toInt(), 3);
    EXPECT_EQ(library.value(QStringLiteral("select sync_flg from m_library where id = :lib")).toInt(), 1);
    EXPECT_EQ(library
                  .value(QStringLiteral("select leftmargin || '/' || topmargin from m_lib_margin"
                                        " where lib_id = :lib and id = 15"))
                  .toString(),
              QStringLiteral("12/30"));
    EXPECT_EQ(library
                  .value(QStringLiteral("select leftmargin || '/' || topmargin from m_lib_margin"
                                        " where lib_id = :lib and id = 2005"))
                  .toString(),
              QStringLiteral("2/3"));

    auto* saveImage = find<QPushButton>("btnBarPrintNoSave");
    EXPECT_FALSE(saveImage->isVisible());
    pick("rdbImgTamsel");
    EXPECT_TRUE(saveImage->isVisible());
    click("btnBarPrintNoSave");
    EXPECT_FALSE(saveImage->isVisible());
    EXPECT_EQ(library.value(QStringLiteral("select l_barprint_lno from m_library where id = :lib")).toInt(), 2);

    // the colour dialog: a background and a text colour picked, then stored
    auto* saveColour = find<QPushButton>("btnColorSave");
    whenShown<TfSelectBarColor>([](TfSelectBarColor* d) {
        QTest::mouseClick(d->findChild<QLabel*>(QStringLiteral("lblSelectBackColor02")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QLabel*>(QStringLiteral("lblSelectForeColor01")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnUpdate")), Qt::LeftButton);
    });
    click("btnColorChange");
    EXPECT_TRUE(saveColour->isVisible());
    const int back = form->maryBackColor.at(2).intColorCode, fore = form->maryForeColor.at(1).intColorCode;
    EXPECT_EQ(form->mintBackColor_Id, back);
    EXPECT_EQ(find<QLabel>("lblLibNameImage")->text(), form->maryBackColor.at(2).strColorName);
    click("btnColorSave");
    EXPECT_FALSE(saveColour->isVisible());
    EXPECT_EQ(library.value(QStringLiteral("select backcolor_id || '/' || mojicolor_id from m_library where id = :lib"))
                  .toString(),
              QStringLiteral("%1/%2").arg(back).arg(fore));

    // "戻る" keeps the colours
    whenShown<TfSelectBarColor>([](TfSelectBarColor* d) {
        QTest::mouseClick(d->findChild<QLabel*>(QStringLiteral("lblSelectBackColor00")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    });
    click("btnColorChange");
    EXPECT_EQ(form->mintBackColor_Id, back);

    // a new opening reads everything back
    open();
    EXPECT_EQ(find<QComboBox>("cmbPaperType")->currentIndex(), 3);
    EXPECT_EQ(find<QLineEdit>("edtLeftMargin")->text(), QStringLiteral("12"));
    EXPECT_EQ(find<QComboBox>("cmbTopMargin")->currentIndex(), 3);
    EXPECT_TRUE(find<QRadioButton>("rdbImgTamsel")->isChecked());
    EXPECT_EQ(form->mintForeColor_Id, fore);
    EXPECT_FALSE(find<QPushButton>("btnColorSave")->isVisible());
}

TEST_F(LabelScreen, PrintRecordsTheHistoryAndCancelRecordsNothing) {
    addSingle(QStringLiteral("20"), 3);
    addSingle(QStringLiteral("30"), 1);
    addSingle(QStringLiteral("40"), 2);
    const QString count = QStringLiteral("select count(*) from hist_bar_cnse where lib_id = :lib");

    // cancelled in the progress dialog: no preview, no history
    // the operator presses cancel once the count shows (the dialog arms its flag when it opens)
    std::function<void(TfWaitMes*)> cancel = [&cancel](TfWaitMes* w) {
        if (!w->isVisible()) return;
        if (w->HitRec->text().isEmpty()) {
            // Looked at on every turn of the event loop: a short run turns it only a few times.
            QTimer::singleShot(0, [w, &cancel] { cancel(w); });
            return;
        }
        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
    };
    // A loaded machine can finish so short a run before the count shows: that run's preview is
    // closed, its history removed, and the cancel tried again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QPointer<QTimer> waitWatch = whenShown<TfWaitMes>(cancel);
        QPointer<QTimer> previewWatch = whenShown<TfXlsPreview>([](TfXlsPreview* p) { p->close(); });
        click("btnPrint");
        delete waitWatch.data();
        delete previewWatch.data();
        if (form->mLastRun.status == TBookLabelResult::Cancelled) break;
        exec(QStringLiteral("delete from hist_bar_cnse where lib_id = '%1'").arg(library.id));
    }
    bool previewShown = false;
    EXPECT_EQ(form->mLastRun.status, TBookLabelResult::Cancelled);
    EXPECT_EQ(library.value(count).toInt(), 0);

    // the preview closed without printing still counts as a print: one row per run
    whenShown<TfXlsPreview>([&](TfXlsPreview* p) {
        previewShown = true;
        p->close();
    });
    click("btnPrint");
    EXPECT_TRUE(previewShown);
    EXPECT_EQ(form->mLastRun.status, TBookLabelResult::Printed);
    EXPECT_EQ(library
                  .value(QStringLiteral("select string_agg(id || ':' || st_accn || '-' || ed_accn, ' ' order by id)"
                                        " from hist_bar_cnse where lib_id = :lib"))
                  .toString(),
              QStringLiteral("1:000020-000022 2:000030-000030 3:000040-000041"));
    auto* log = find<QListWidget>("lbxPrintLog");
    ASSERT_EQ(log->count(), 3);
    EXPECT_TRUE(log->item(0)->text().endsWith(QStringLiteral(" | 印刷 000040 - 000041")));
    EXPECT_TRUE(log->item(1)->text().endsWith(QStringLiteral(" | 印刷 000030")));

    // a history line gives the number after its last one as the next start
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->visualItemRect(log->item(0)).center());
    EXPECT_EQ(find<QLineEdit>("edtAccnRenSt")->text(), QStringLiteral("000042"));
    EXPECT_EQ(find<QLineEdit>("edtAccnBara")->text(), QStringLiteral("000042"));
}

TEST_F(LabelScreen, HistoryListsTheNewestTwentyAndStopsAtTheLargestNumber) {
    for (int i = 1; i <= 25; ++i)
        exec(QStringLiteral("insert into hist_bar_cnse (lib_id, id, st_accn, ed_accn, pr_dt, pr_tm, cp_name)"
                            " values ('%1', %2, '%3', '%4', now(), '10:00', 'pc')")
                 .arg(library.id)
                 .arg(i)
                 .arg(i, 6, 10, QLatin1Char('0'))
                 .arg(i == 25 ? QStringLiteral("999999") : QString("%1").arg(i, 6, 10, QLatin1Char('0'))));
    open();
    auto* log = find<QListWidget>("lbxPrintLog");
    ASSERT_EQ(log->count(), 20);
    EXPECT_TRUE(log->item(0)->text().endsWith(QStringLiteral("000025 - 999999")));
    EXPECT_TRUE(log->item(19)->text().endsWith(QStringLiteral("| 印刷 000006")));
    form->lbxPrintLogClick(0);
    EXPECT_TRUE(find<QLineEdit>("edtAccnRenSt")->text().isEmpty());
    form->lbxPrintLogClick(19);
    EXPECT_EQ(find<QLineEdit>("edtAccnRenSt")->text(), QStringLiteral("000007"));
}

TEST_F(LabelScreen, OutputDateOfTheVltImage) {
    addSingle(QStringLiteral("1"), 2);
    pick("rdbImgVLT");
    EXPECT_EQ(find<QComboBox>("cmbPaperType")->currentIndex(), 5);
    auto* date = find<QLineEdit>("edtOutDate");
    date->setFocus();
    date->setCursorPosition(0);
    QTest::keyClicks(date, QStringLiteral("20200230"));
    click("btnPrint");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00013"));
    EXPECT_EQ(library.value(QStringLiteral("select count(*) from hist_bar_cnse where lib_id = :lib")).toInt(), 0);
}

// Two workstations recording at once never take the same history id.
TEST(LabelHistory, NumberedPerLibraryUnderItsLock) {
    LabelLibrary library;
    pSetHistBarCnse({{QStringLiteral("000001"), 1, false}});
    db::Connection other;
    other.open(pconMain->connectionString());
    other.beginTransaction();
    {
        db::Query q(other);
        q.setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('hist_bar_cnse'), hashtext(:lib))"));
        q.bind(QStringLiteral("lib"), library.id);
        q.open();
        q.setSql(QStringLiteral("insert into hist_bar_cnse (lib_id, id, st_accn, ed_accn)"
                                " select :lib, coalesce(max(id), 0) + 1, '000009', '000009' from hist_bar_cnse"
                                " where lib_id = :lib"));
        q.bind(QStringLiteral("lib"), library.id);
        q.exec();
    }
    // this workstation waits for the other's commit, then numbers after it: the other
    // commits once it sees this one waiting for its lock
    std::thread commit([&] {
        db::Query w(other);
        w.setSql(QStringLiteral("select count(*) as n from pg_locks where locktype = 'advisory' and not granted"
                                " and database = (select oid from pg_database where datname = current_database())"));
        for (int i = 0; i < 1000; ++i) {
            w.open();
            const bool waiting = w.i32(QStringLiteral("n")) > 0;
            w.close();
            if (waiting) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        other.commit();
    });
    pSetHistBarCnse({{QStringLiteral("000002"), 2, false}});
    commit.join();
    EXPECT_EQ(library
                  .value(QStringLiteral("select string_agg(id || ':' || st_accn, ' ' order by id) from hist_bar_cnse"
                                        " where lib_id = :lib"))
                  .toString(),
              QStringLiteral("1:000001 2:000009 3:000002"));
}

}  // namespace

namespace {

// Accession numbers are texts of their length: twenty digits count exactly, and a run ends
// at the largest number of the length instead of wrapping round to zeros.
TEST(LabelListRules, NumbersOfEveryLengthCountExactly) {
    struct Case {
        const char* name;
        const char* start;
        int size, count;
        const char* first;
        const char* last;
        int added;
    } cases[] = {
        {"twenty digits", "12345678901234567890", 20, 3, "12345678901234567890", "12345678901234567892", 3},
        {"twenty digits at the top", "99999999999999999998", 20, 5, "99999999999999999998", "99999999999999999999", 2},
        {"carry through every digit", "0999999", 7, 2, "0999999", "1000000", 2},
        {"a cut start", "4711000099", 8, 1, "47110000", "47110000", 1},
        {"no number", "12-34", 5, 2, "00000", "00001", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList list;
        EXPECT_TRUE(cfAccnPrnAdd(list, QString::fromLatin1(c.start), c.count, c.size));
        ASSERT_EQ(list.size(), c.added);
        EXPECT_EQ(list.first(), QString::fromLatin1(c.first));
        EXPECT_EQ(list.last(), QString::fromLatin1(c.last));
        EXPECT_EQ(cfAccnRanges(list).size(), 1);
    }
    EXPECT_EQ(
        cfHistNextStart(QStringLiteral("2026/04/01 10:00 | 印刷 00000000000000000001 - 99999999999999999998"), 20),
        QStringLiteral("99999999999999999999"));
    EXPECT_TRUE(cfHistNextStart(QStringLiteral("2026/04/01 10:00 | 印刷 999999"), 6).isEmpty());
}

// A library without its settings row gets one (kind 1) when a setting is stored.
TEST_F(LabelScreen, MissingSettingsRowIsInserted) {
    exec(QStringLiteral("delete from m_library where id = '%1'").arg(library.id));
    open();
    EXPECT_EQ(form->mintAccnSize, 20);
    pick("rdbImgVarnok");
    click("btnBarPrintNoSave");
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00186"));
    EXPECT_EQ(library
                  .value(QStringLiteral("select kind || '/' || l_barprint_lno || '/' || sync_flg from m_library"
                                        " where id = :lib"))
                  .toString(),
              QStringLiteral("1/3/1"));
}

}  // namespace

namespace {

// The largest accession number of the library's own copies of the full length.
TEST_F(LabelScreen, LargestAccessionNumber) {
    EXPECT_EQ(find<QLineEdit>("edtMaxAccn")->text(), QStringLiteral("蔵書登録がありません"));
    for (const char* accn : {"000120", "000950", "12345"}) {
        CopyRow c;
        c.accn = QString::fromLatin1(accn);
        library.rows.addCopy(c);
    }
    CopyRow borrowed;
    borrowed.accn = QStringLiteral("000990");
    borrowed.illFlg = 2;  // from another school
    library.rows.addCopy(borrowed);
    open();
    EXPECT_EQ(find<QLineEdit>("edtMaxAccn")->text(), QStringLiteral("000950"));
}

}  // namespace

namespace {

// The screen names itself when it opens and the menu it returns to when it closes (F12).
TEST(LabelScreenVoice, OpeningAndClosingAnnouncements) {
    registerLabelScreens();
    LabelLibrary library;
    VoiceGuard voice{true};
    std::unique_ptr<QDialog> form(cfCreateScreen(303, nullptr, QString()));
    ASSERT_NE(form, nullptr);
    form->show();
    QApplication::setActiveWindow(form.get());
    QCoreApplication::processEvents();
    QTest::keyClick(form->focusWidget() ? form->focusWidget() : form.get(), Qt::Key_F12);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    const std::vector<QString> spoken = voice.log.spoken();
    ASSERT_GE(spoken.size(), 2u);
    EXPECT_TRUE(spoken.front().startsWith(QStringLiteral("蔵書バーコード印刷です"))) << spoken.front().toStdString();
    EXPECT_TRUE(spoken.back().startsWith(QStringLiteral("装備処理メニューです"))) << spoken.back().toStdString();
}

}  // namespace
