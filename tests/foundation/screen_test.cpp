/*
 * Runs real Qt screens, message boxes, the progress dialog and sound playback in a live event loop
 * against the test database. Small screens derived from TfBaseForm record what reached their
 * handlers; the tests drive them with keys, clicks and timers and compare those records with the
 * widgets' state and the rows of operation_log. The Screens fixture puts a fresh progress dialog
 * into the global fWaitMes before a test and takes it away afterwards. exec() and modal boxes
 * block, so the step that ends them is queued beforehand. Log rows outlive a test, so tests that
 * count operation_log rows delete the old ones first.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtEndian>

#include "foundation/BaseForm.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/db/DbError.h"
#include "foundation/MsgBox.h"
#include "foundation/Help.h"
#include "foundation/WaitMes.h"
#include "tests/support/TestDb.h"
#include "tests/support/Typing.h"

using namespace bokla;

namespace {

// Minimal screen whose two buttons count their clicks. Q_OBJECT classes defined in a .cpp file
// need the include of screen_test.moc at the end, after their definitions, or their meta-object
// code is not built.
class TfSampleScreen : public TfBaseForm {
    Q_OBJECT
public:
    TfSampleScreen() {
        setWindowTitle(QStringLiteral("見本画面"));
        auto* a = new QLineEdit(this);
        // The tests fetch these controls with findChild by object name; after a rename the lookup
        // returns null and the test dereferences it.
        a->setObjectName(QStringLiteral("edtA"));
        auto* b = new QLineEdit(this);
        b->setObjectName(QStringLiteral("edtB"));
        b->move(0, 40);
        auto* append = new QPushButton(QStringLiteral("追 加[F6]"), this);
        append->setObjectName(QStringLiteral("btAppend"));
        append->move(0, 80);
        auto* del = new QPushButton(QStringLiteral("削 除[F7]"), this);
        del->setObjectName(QStringLiteral("btDelete"));
        // Left disabled so that the F7 case can tell a key that is swallowed from one that presses
        // the button: deletes has to stay 0.
        del->setEnabled(false);
        del->move(0, 120);
        connect(append, &QPushButton::clicked, this, [this] { ++appends; });
        connect(del, &QPushButton::clicked, this, [this] { ++deletes; });
    }
    int appends = 0;
    int deletes = 0;
};

// A screen that shows the progress dialog while it fills itself in its first activation.
class TfWaitOnOpenScreen : public TfBaseForm {
    Q_OBJECT
public:
    TfWaitOnOpenScreen() {
        setWindowTitle(QStringLiteral("待つ画面"));
        edtScan = new QLineEdit(this);
        edtScan->setObjectName(QStringLiteral("edtScan"));
    }
    QLineEdit* edtScan = nullptr;

protected:
    // blnActivated is read before the base handler runs, so a change made to it there cannot hide
    // that this is the first activation. Later activations stop after the base handler; otherwise
    // the dialog, which itself moves activation about, could be shown again when the screen gets
    // it back.
    void FormActivate() override {
        const bool first = !blnActivated;
        TfBaseForm::FormActivate();
        if (!first) return;
        fWaitMes->pStart(this, QStringLiteral("表示中"), false);
        fWaitMes->pEnd();
        // Comes after pEnd so that the dialog's coming and going cannot leave the focus elsewhere;
        // the test expects the next key in edtScan.
        edtScan->setFocus();
    }
};

// What a screen's own handlers saw; kept outside the screen so it outlives it.
struct Counts {
    int creates = 0, shows = 0, closes = 0, posts = 0, defaults = 0;
};

// A screen with two edits, a grid, the standard save and cancel buttons, a default button
// and its own close button.
class TfCountingScreen : public TfBaseForm {
    Q_OBJECT
public:
    // failCreate is just stored here. The throw sits in FormCreate, because a virtual call from
    // the base constructor would not reach the override; the failure therefore shows up after
    // construction, once the screen is opened.
    TfCountingScreen(Counts& c, QWidget* parent = nullptr, bool failCreate = false)
        : TfBaseForm(parent), mCounts(c), mFail(failCreate) {
        setWindowTitle(QStringLiteral("数える画面"));
        // Creation order is also the tab order Qt gives the controls: edtCode, edtName, grdList.
        // The Enter tests rely on it, so a control inserted between them changes where the focus
        // goes.
        edtCode = new QLineEdit(this);
        edtCode->setObjectName(QStringLiteral("edtCode"));
        edtName = new QLineEdit(this);
        edtName->setObjectName(QStringLiteral("edtName"));
        edtName->move(0, 40);
        grdList = new QTableWidget(2, 3, this);
        grdList->setObjectName(QStringLiteral("grdList"));
        grdList->setGeometry(0, 80, 400, 120);
        auto* post = new QPushButton(QStringLiteral("保存[F8]"), this);
        post->setObjectName(QStringLiteral("btPost"));
        post->move(0, 220);
        auto* cancel = new QPushButton(QStringLiteral("取消"), this);
        cancel->setObjectName(QStringLiteral("btCancel"));
        cancel->move(100, 220);
        auto* def = new QPushButton(QStringLiteral("既定"), this);
        def->setObjectName(QStringLiteral("btnDefault"));
        // A QDialog normally clicks its default button when Enter is pressed in an edit. This
        // button exists to catch that: its counter has to stay 0 while Enter moves the focus.
        def->setDefault(true);
        def->move(200, 220);
        btnClose = new QPushButton(QStringLiteral("戻る"), this);
        btnClose->setObjectName(QStringLiteral("btnClose"));
        btnClose->move(300, 220);
        connect(post, &QPushButton::clicked, this, [this] { ++mCounts.posts; });
        // btCancel ends the screen through reject() while btnClose goes through close(), so both
        // ways out lead to the close work under test.
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(def, &QPushButton::clicked, this, [this] { ++mCounts.defaults; });
        connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    }
    QLineEdit* edtCode = nullptr;
    QLineEdit* edtName = nullptr;
    QTableWidget* grdList = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void FormCreate() override {
        TfBaseForm::FormCreate();
        ++mCounts.creates;
        // 42P01 is PostgreSQL's state for an undefined table. The tests compare the state and
        // later search syserr_log for the table name in this message, so both texts have to stay
        // in step with them.
        if (mFail) throw db::DbError(QStringLiteral("42P01"), QStringLiteral("relation \"m_shelf\" does not exist"));
    }
    void FormShow() override { ++mCounts.shows; }
    // Once the destructor of this class has finished, a virtual call from the base destructor no
    // longer arrives here. That is why deleting an open screen leaves closes at 0.
    void FormClose() override {
        TfBaseForm::FormClose();
        ++mCounts.closes;
    }

private:
    // A reference, so the Counts has to outlive the screen; the tests declare it first and can
    // still read it after the screen is gone.
    Counts& mCounts;
    bool mFail;
};

// Counts exact matches of naiyo. The text is placed inside a quoted SQL literal as it stands, so
// it must not contain an apostrophe; the callers pass the two constants below.
int logRows(const QString& text) {
    return test::scalar(QStringLiteral("select count(*) from operation_log where naiyo = '") + text + QLatin1Char('\''))
        .toInt();
}
// Window title of TfCountingScreen followed by the fixed wording of the log. Changing the title
// there means changing both constants and the "like" patterns of the delete statements.
const QString kOpened = QStringLiteral("数える画面を表示しました。");
const QString kClosed = QStringLiteral("数える画面を終了しました。");

// A 16-bit mono WAV of silence.
QString writeWave(int ms) {
    // Two bytes per sample: 300 ms gives 22050 * 2 * 300 / 1000 = 13230 bytes. The product is
    // formed in 32 bits before the division, so it holds for waves up to about 97 seconds.
    const quint32 rate = 22050, bytes = rate * 2 * quint32(ms) / 1000;
    QByteArray h(44, '\0');
    // WAV numbers are little-endian whatever the host's byte order. The helpers write into the
    // existing buffer, so an offset plus its width has to stay within the 44 header bytes.
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, h.data() + at); };
    h.replace(0, 4, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 plus the samples, 13266
    // for the 300 ms wave.
    put32(4, 36 + bytes);
    h.replace(8, 8, "WAVEfmt ");
    // The format chunk: 16 bytes long, type 1 (PCM), one channel, sample rate, bytes per second, 2
    // bytes per frame, 16 bits per sample. Rate, bytes per second and frame size have to agree
    // with the size computed above.
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    h.replace(36, 4, "data");
    put32(40, bytes);
    // The file name is fixed, so two waves of different length cannot exist side by side.
    return test::writeFile(test::homeDir() + QStringLiteral("Sound/beep.wav"), h + QByteArray(int(bytes), '\0'));
}

// A scan field whose handler plays the circulation sound, as the loan screens do.
class TfScanScreen : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfScanScreen(QString wave) : mWave(std::move(wave)) {
        setWindowTitle(QStringLiteral("読取画面"));
        edtBarcode = new QLineEdit(this);
        edtBarcode->setObjectName(QStringLiteral("edtBarcode"));
    }
    QLineEdit* edtBarcode = nullptr;
    // Gets a "begin" and an "end" entry per scan. A scan handled inside another would show up as
    // two begins in a row.
    QStringList handled;
    std::function<void()> duringFirstScan;

protected:
    // Return in edtBarcode ends a scan and is handled here; other keys go to the base class.
    // Setting key to 0 tells the caller that the key is used up.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override {
        if (key != Qt::Key_Return || focusWidget() != edtBarcode) return TfBaseForm::FormKeyDown(key, shift);
        key = 0;
        // The code is taken and the field emptied before the sound starts, since events may be
        // delivered while it plays. Characters of the next scan then meet an empty field instead
        // of being appended to this code.
        const QString code = edtBarcode->text();
        edtBarcode->clear();
        handled << QStringLiteral("begin ") + code;
        // The exchange empties the member before the function runs, so the hook fires for the
        // first scan and the second one finds it empty.
        if (duringFirstScan) std::exchange(duringFirstScan, nullptr)();
        cpPlayWave(mWave);
        handled << QStringLiteral("end ") + code;
    }

private:
    QString mWave;
};

// Keeps the event loop turning until the condition holds or the time is up. The condition is asked
// once more at the end, so one that came true in the last round still counts as success.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper but not the
// calling test, which goes on with its next statement.
void activate(QWidget* w) {
    w->show();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

// Errors of screen creation, recorded for one scope.
struct ScreenErrors {
    std::vector<QString> states;
    // The handler holds this pointer, so the object must stay where it is while installed. An
    // exception that is not a DbError is recorded as "other", which keeps it visible in the
    // comparison.
    ScreenErrors() {
        cpSetScreenErrorHandler([this](QObject*, const std::exception& e) {
            auto* de = dynamic_cast<const db::DbError*>(&e);
            states.push_back(de ? de->sqlState() : QStringLiteral("other"));
        });
    }
    // Without this the handler would go on writing into a dead object. It also brings back the
    // default treatment, the error box that the second half of the creation failure test expects.
    ~ScreenErrors() { cpSetScreenErrorHandler(nullptr); }
};

// Answers the next modal box from inside its own event loop, once it is the active modal
// window and holds the focus (a loaded machine shows it late).
template <typename F>
void whenModal(F f) {
    // Has to be called before the code that opens the box, since that call blocks. The timer has
    // no owner and deletes itself after answering; f is copied, but what it captures by reference
    // must live until then.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // Kept on the heap because the lambda is not mutable and so cannot change a counter captured
    // by value.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, f] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const bool ready = box && QApplication::focusWidget() && box->isAncestorOf(QApplication::focusWidget());
        // Generous: a box that never comes is answered as missing after a minute.
        if (!ready && ++*tries < 6000) return;
        // Stopped before f runs, because answering the box can process events and another tick
        // would call f a second time. If the wait ran out with no box active, f receives null.
        poll->stop();
        poll->deleteLater();
        f(box);
    });
    poll->start();
}

// Gives each test real message boxes, by removing the hook, and a progress dialog of its own, so
// neither a cancelled run nor an open dialog carries over to the next test.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        setMsgBoxHook(nullptr);
        waitMes = std::make_unique<TfWaitMes>();
        fWaitMes = waitMes.get();
    }
    void TearDown() override {
        // The global goes first, so it does not point to a deleted dialog while the dialog is
        // being destroyed.
        fWaitMes = nullptr;
        waitMes.reset();
    }
    std::unique_ptr<TfWaitMes> waitMes;
};

TEST_F(Screens, MessageBoxStaysAboveTheVisibleProgressDialog) {
    TfSampleScreen screen;
    screen.show();
    fWaitMes->pStart(&screen, QStringLiteral("検索中"), true);
    EXPECT_EQ(fWaitMes->windowTitle(), QStringLiteral("Bokla <見本画面 検索中 ...>"));
    EXPECT_EQ(fWaitMes->Mes->text(), QStringLiteral("ただいま検索中です。"));
    EXPECT_TRUE(fWaitMes->pnlCancelBase->isVisibleTo(fWaitMes));
    QWidget* owner = nullptr;
    QString focused;
    whenModal([&](QMessageBox* box) {
        ASSERT_NE(box, nullptr);
        // Owner and focus are noted while the box is open, as they cannot be asked once cfMsgBox2
        // has returned; the comparison follows after the call.
        owner = box->parentWidget();
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        box->findChild<QPushButton*>(QStringLiteral("No"))->click();
    });
    // The default button is asked for as "NO", and the button named "No" is expected to hold the
    // focus when the box opens.
    const int r = cfMsgBox2(&screen, QStringLiteral("続けますか？"), QStringLiteral("I"), QStringLiteral("00001"),
                            mtConfirmation, mbYesNo, QStringLiteral("NO"));
    EXPECT_EQ(r, mrNo);
    EXPECT_EQ(owner, fWaitMes);
    EXPECT_EQ(focused, QStringLiteral("No"));
    fWaitMes->pEnd();
    ASSERT_TRUE(screen.isVisible());
    ASSERT_FALSE(fWaitMes->isVisible());

    // Progress dialog hidden: the box belongs to the visible parent.
    whenModal([&](QMessageBox* box) {
        owner = box->parentWidget();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("エラー"));
        box->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(cfMsgBox2(&screen, QStringLiteral("x"), QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK,
                        QStringLiteral("ok")),
              mrOk);
    EXPECT_EQ(owner, &screen);
}

TEST_F(Screens, ProgressCountsAndCancel) {
    // With a total the text is count/total, with a total of 0 it is the count followed by 件.
    // Numbers are grouped by thousands: 1500 of 20000 becomes 1,500/20,000.
    struct {
        int cur, total;
        const char* label;
        const char* text;
    } cases[] = {{1500, 20000, "登録", "登録：1,500/20,000"},
                 {7, 0, "検索", "検索：7件"},
                 {1234567, 0, "読込", "読込：1,234,567件"}};
    for (const auto& c : cases)
        EXPECT_EQ(cfWaitMesCountText(c.cur, c.total, QString::fromUtf8(c.label)), QString::fromUtf8(c.text));

    QWidget screen;
    screen.show();
    fWaitMes->pStart(&screen, QStringLiteral("処理中"), true);
    fWaitMes->pSetCount(1, 3, QStringLiteral("登録"));
    EXPECT_TRUE(fWaitMes->LoopFlg);
    EXPECT_EQ(fWaitMes->HitRec->text(), QStringLiteral("登録：1/3"));
    QTest::mouseClick(fWaitMes->BitBtn1, Qt::LeftButton);
    // LoopFlg is looked at after the next pSetCount, the point where a working loop learns that it
    // was cancelled.
    fWaitMes->pSetCount(2, 3, QStringLiteral("登録"));
    EXPECT_FALSE(fWaitMes->LoopFlg);
    fWaitMes->pEnd();
    EXPECT_FALSE(fWaitMes->isVisible());
    fWaitMes->pStart(&screen, QStringLiteral("処理中"), false);
    // A new start sets LoopFlg again; otherwise one cancelled job would stop the next at its first
    // step.
    EXPECT_TRUE(fWaitMes->LoopFlg);
    EXPECT_FALSE(fWaitMes->pnlCancelBase->isVisibleTo(fWaitMes));
    fWaitMes->pEnd();
}

TEST_F(Screens, BaseFormLogsOpeningAndClosing) {
    test::exec(QStringLiteral("delete from operation_log"));
    {
        TfSampleScreen screen;
        // Queued before exec() and run inside its loop; placed after exec() it would not be
        // reached, as nothing else closes the screen.
        QTimer::singleShot(0, &screen, &QDialog::accept);
        screen.exec();
    }
    {
        TfSampleScreen neverActivated;
        // Shown and closed without returning to the event loop in between, yet the opening and the
        // closing are both expected in the log.
        neverActivated.show();
        neverActivated.close();
    }
    auto q = cfMkQuery();
    q->openSql(QStringLiteral("select kino, naiyo from operation_log order by syori_date, naiyo desc"));
    QStringList rows;
    for (; !q->eof(); q->next())
        rows << q->str(QStringLiteral("kino")) + QLatin1Char(':') + q->str(QStringLiteral("naiyo"));
    EXPECT_EQ(rows.count(QStringLiteral("TfSampleScreen:見本画面を表示しました。")), 2);
    EXPECT_EQ(rows.count(QStringLiteral("TfSampleScreen:見本画面を終了しました。")), 2);
    // Two screens with two rows make 4; the total rules out further rows that the two counts above
    // would not notice.
    EXPECT_EQ(rows.size(), 4);
}

TEST_F(Screens, FunctionKeysAndEnter) {
    TfSampleScreen s;
    s.show();
    QApplication::setActiveWindow(&s);
    auto* a = s.findChild<QLineEdit*>(QStringLiteral("edtA"));
    auto* b = s.findChild<QLineEdit*>(QStringLiteral("edtB"));
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int expectedKey;
        // Running totals, not clicks per case: Shift+F6 brings appends to 1, plain F6 to 2, and
        // the later cases leave it at 2.
        int appends, deletes;
    } cases[] = {
        {Qt::Key_F6, Qt::ControlModifier, Qt::Key_F6, 0, 0},  // Ctrl passes through
        {Qt::Key_F6, Qt::ShiftModifier, 0, 1, 0},
        {Qt::Key_F6, Qt::NoModifier, 0, 2, 0},
        {Qt::Key_F7, Qt::NoModifier, 0, 2, 0},           // disabled: swallowed, nothing deleted
        {Qt::Key_F8, Qt::NoModifier, Qt::Key_F8, 2, 0},  // no btPost on this screen
        {Qt::Key_A, Qt::NoModifier, Qt::Key_A, 2, 0},
    };
    for (const auto& c : cases) {
        // The result is the key still to be handled: 0 when cfFMKey used it up, the same key when
        // it is left to the caller.
        EXPECT_EQ(cfFMKey(&s, nullptr, c.key, c.mods, true), c.expectedKey) << c.key;
        EXPECT_EQ(s.appends, c.appends);
        EXPECT_EQ(s.deletes, c.deletes);
    }
    a->setFocus();
    EXPECT_EQ(cfFMKey(&s, nullptr, Qt::Key_Return, Qt::NoModifier, true), 0);
    EXPECT_EQ(s.focusWidget(), b);
    EXPECT_EQ(cfFMKey(&s, nullptr, Qt::Key_Return, Qt::ShiftModifier, true), 0);
    EXPECT_EQ(s.focusWidget(), a);
    // With Ctrl and Shift together Enter is used up but the focus stays; with the last argument
    // false, below, Enter is handed back untouched.
    EXPECT_EQ(cfFMKey(&s, nullptr, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true), 0);
    EXPECT_EQ(s.focusWidget(), a);
    EXPECT_EQ(cfFMKey(&s, nullptr, Qt::Key_Return, Qt::NoModifier, false), Qt::Key_Return);

    cpSetEditButtons(&s, true);
    EXPECT_FALSE(s.findChild<QPushButton*>(QStringLiteral("btAppend"))->isEnabled());
    cpSetEditButtons(&s, false);
    EXPECT_TRUE(s.findChild<QPushButton*>(QStringLiteral("btAppend"))->isEnabled());
    EXPECT_EQ(cfGetIchijiCountText(1), QStringLiteral("[一時貸出もカウントする]"));
    EXPECT_EQ(cfGetIchijiCountText(3), QString());
}

TEST_F(Screens, FirstActivationKeepsTheScreenOpenUntilItsCloseButton) {
    test::exec(QStringLiteral("delete from operation_log where naiyo like '数える画面%'"));
    Counts c;
    TfCountingScreen s(c);
    bool openAfterActivation = false;
    QTimer::singleShot(0, &s, [&] {
        QApplication::setActiveWindow(&s);
        // Lets the pending activation run inside exec(). The state has to be captured before the
        // click, because the screen is hidden by the time exec() returns.
        QTest::qWait(200);
        openAfterActivation = s.isVisible() && s.blnActivated;
        s.btnClose->click();
    });
    EXPECT_EQ(s.exec(), QDialog::Rejected);
    EXPECT_TRUE(openAfterActivation);
    EXPECT_TRUE(s.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(c.creates, 1);
    EXPECT_EQ(c.shows, 1);
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(logRows(kOpened), 1);
    EXPECT_EQ(logRows(kClosed), 1);
}

// The progress dialog shown and gone inside a screen's first activation leaves the screen
// the active window: keys the window system delivers to the focused window reach it.
TEST_F(Screens, ScreenTakesKeysAfterTheProgressOfItsFirstActivation) {
    TfWaitOnOpenScreen s;
    bool active = false, modal = false, focused = false, typed = false;
    QTimer::singleShot(0, &s, [&] {
        waitFor([&] { return s.blnActivated && !fWaitMes->isVisible(); });
        // Whatever activation the window system still has to deliver is delivered.
        waitFor([&] { return QGuiApplication::focusWindow() == s.windowHandle(); }, 3000);
        active = QApplication::activeWindow() == &s;
        modal = QApplication::activeModalWidget() == &s;
        focused = QGuiApplication::focusWindow() == s.windowHandle();
        // The key goes to whichever window holds the focus, not straight to the screen; if the
        // focus were lost, the text would not arrive and typed would stay false.
        if (QWindow* w = QGuiApplication::focusWindow()) test::queueKey(w, Qt::Key_1, QStringLiteral("1"));
        typed = waitFor([&] { return s.edtScan->text() == QStringLiteral("1"); }, 3000);
        // Runs whatever the waits returned, so exec() ends and a failure is reported by the checks
        // below instead of hanging the test.
        s.reject();
    });
    s.exec();
    EXPECT_TRUE(active);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(focused);
    EXPECT_TRUE(typed);
}

TEST_F(Screens, KeysPressedInChildControlsReachTheForm) {
    Counts c;
    TfCountingScreen s(c);
    activate(&s);
    s.edtCode->setFocus();
    QTest::keyClick(s.edtCode, Qt::Key_F8);
    EXPECT_EQ(c.posts, 1);
    s.grdList->setFocus();
    // A table takes keys for itself, so the form has to see F8 before or despite the grid.
    QTest::keyClick(s.grdList, Qt::Key_F8);
    EXPECT_EQ(c.posts, 2);
    // Enter moves on and never presses the default button.
    s.edtCode->setFocus();
    QTest::keyClicks(s.edtCode, QStringLiteral("123"));
    QTest::keyClick(s.edtCode, Qt::Key_Return);
    EXPECT_EQ(s.focusWidget(), s.edtName);
    EXPECT_EQ(s.edtCode->text(), QStringLiteral("123"));
    QTest::keyClick(s.edtName, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(s.focusWidget(), s.edtCode);
    QTest::keyClick(s.edtCode, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.focusWidget(), s.edtCode);
    s.edtName->setFocus();
    // The keypad's Enter is a different key code and carries a modifier of its own, which must not
    // count as Shift or Ctrl.
    QTest::keyClick(s.edtName, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(s.focusWidget(), s.grdList);
    EXPECT_EQ(c.defaults, 0);
    // In the grid Enter goes to the next cell.
    s.grdList->setFocus();
    s.grdList->setCurrentCell(0, 0);
    QTest::keyClick(s.grdList, Qt::Key_Return);
    EXPECT_EQ(s.grdList->currentColumn(), 1);
    EXPECT_EQ(s.focusWidget(), s.grdList);
    EXPECT_TRUE(s.isVisible());
    // Esc presses btCancel (here it cancels the screen).
    s.edtCode->setFocus();
    QTest::keyClick(s.edtCode, Qt::Key_Escape);
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(c.defaults, 0);

    // Without btCancel, Esc leaves the screen open.
    TfSampleScreen plain;
    activate(&plain);
    auto* a = plain.findChild<QLineEdit*>(QStringLiteral("edtA"));
    a->setFocus();
    // A plain QDialog rejects itself on Esc. F6 afterwards shows that the screen is not just
    // visible but still takes keys.
    QTest::keyClick(a, Qt::Key_Escape);
    QTest::keyClick(a, Qt::Key_F6);
    EXPECT_TRUE(plain.isVisible());
    EXPECT_EQ(plain.appends, 1);
}

TEST_F(Screens, CloseWorkRunsOnceHoweverTheScreenCloses) {
    test::exec(QStringLiteral("delete from operation_log where naiyo like '数える画面%'"));
    struct Case {
        const char* name;
        // The parent comes by reference so that the case deleting it can set it to null, which
        // turns the later delete into a no-op.
        std::function<void(TfCountingScreen*, QWidget*& parent)> close;
    } cases[] = {
        {"its close button", [](TfCountingScreen* s, QWidget*&) { s->btnClose->click(); }},
        {"Esc in an edit", [](TfCountingScreen* s, QWidget*&) { QTest::keyClick(s->edtCode, Qt::Key_Escape); }},
        {"the window closed", [](TfCountingScreen* s, QWidget*&) { s->close(); }},
        {"accepted, then closed again",
         [](TfCountingScreen* s, QWidget*&) {
             s->accept();
             s->close();
         }},
        {"its parent destroyed",
         [](TfCountingScreen*, QWidget*& parent) {
             delete parent;
             parent = nullptr;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Counts c;
        QWidget* parent = new QWidget;
        // The QPointer becomes null when the parent takes the screen with it, so deleting s.data()
        // below does not delete it twice.
        QPointer<TfCountingScreen> s = new TfCountingScreen(c, parent);
        activate(s);
        s->edtCode->setFocus();
        k.close(s, parent);
        EXPECT_EQ(c.closes, 1);
        delete s.data();
        delete parent;
        // Checked again after destruction: the destructor must not repeat close work that has
        // already been done.
        EXPECT_EQ(c.closes, 1);
    }
    EXPECT_EQ(logRows(kOpened), 5);
    EXPECT_EQ(logRows(kClosed), 5);

    // Deleted while open: the screen's own close work cannot run any more, the row still comes.
    Counts c;
    auto* s = new TfCountingScreen(c);
    s->show();
    delete s;
    EXPECT_EQ(c.closes, 0);
    // Five rows from the cases above plus one for this screen.
    EXPECT_EQ(logRows(kClosed), 6);
}

TEST_F(Screens, ScreenWhoseCreationFailsDoesNotOpen) {
    test::exec(QStringLiteral("delete from operation_log where naiyo like '数える画面%'"));
    {
        ScreenErrors errors;
        Counts c;
        TfCountingScreen s(c, nullptr, true);
        EXPECT_EQ(s.exec(), QDialog::Rejected);
        EXPECT_FALSE(s.isVisible());
        s.show();
        EXPECT_FALSE(s.isVisible());
        // One entry after both exec() and show(): the second attempt neither opens the screen nor
        // reports the failure again.
        EXPECT_EQ(errors.states, std::vector<QString>{QStringLiteral("42P01")});
        EXPECT_EQ(c.shows, 0);
        EXPECT_EQ(c.closes, 0);
    }
    // The log still gets its pair of rows, although neither FormShow nor FormClose ran.
    EXPECT_EQ(logRows(kOpened), 1);
    EXPECT_EQ(logRows(kClosed), 1);
    // Without an application handler: logged and shown as an error box, in the table's words;
    // the server's reason is in the error log only.
    const int logged =
        test::scalar(QStringLiteral("select count(*) from syserr_log where strpos(naiyo, 'm_shelf') > 0")).toInt();
    test::MsgRecorder rec;
    Counts c;
    TfCountingScreen s(c, nullptr, true);
    EXPECT_EQ(s.exec(), QDialog::Rejected);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].type, mtError);
    EXPECT_EQ(rec.calls[0].text,
              QStringLiteral("データベースの処理でエラーが発生しました。詳しい内容はエラー記録に残しました。"));
    // syserr_log is not emptied here, so the count is compared with the one taken before.
    EXPECT_EQ(
        test::scalar(QStringLiteral("select count(*) from syserr_log where strpos(naiyo, 'm_shelf') > 0")).toInt(),
        logged + 1);
}

TEST_F(Screens, PopupParentKeepsTheOwner) {
    QWidget owner, above;
    owner.show();
    above.show();
    auto* owned = new QDialog(&owner);
    QDialog free;
    for (QDialog* d : {owned, &free}) {
        QObject* before = d->parent();
        // The box is to stack above another window without changing hands: the QObject parent,
        // which decides who deletes it, has to remain, and just the window's transient parent
        // changes. Tried with an owned dialog and one without a parent.
        cpPopupParent(d, &above);
        d->show();
        EXPECT_EQ(d->parent(), before);
        ASSERT_NE(d->windowHandle(), nullptr);
        EXPECT_EQ(d->windowHandle()->transientParent(), above.windowHandle());
    }
}

TEST_F(Screens, ScanTypedDuringTheSoundIsHandledAfterTheFirstScan) {
    TfScanScreen s(writeWave(300));
    activate(&s);
    s.edtBarcode->setFocus();
    // The second scan comes while the first one's sound plays.
    s.duringFirstScan = [&] {
        // The hook merely starts a timer; 50 ms later the 300 ms sound is still playing, so the
        // scan arrives in the middle of it.
        QTimer::singleShot(50, [&] { test::queueScan(s.windowHandle(), QStringLiteral("B2")); });
    };
    test::queueScan(s.windowHandle(), QStringLiteral("A1"));
    // Two scans with two entries each.
    ASSERT_TRUE(waitFor([&] { return s.handled.size() == 4; }));
    EXPECT_EQ(s.handled.join(QStringLiteral(", ")).toStdString(), "begin A1, end A1, begin B2, end B2");
}

// A PC without a sound device: a scan does not wait out a sound nobody hears (no loop runs
// for it, so a timer due meanwhile fires only once the call is over).
TEST_F(Screens, WithoutASoundDeviceTheSoundIsNotWaitedFor) {
    if (!QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "this machine has a sound device";
    const QString wave = writeWave(300);
    bool fired = false;
    // Already due, so it would fire as soon as an event loop ran; fired staying false shows that
    // the call ran none.
    QTimer::singleShot(0, [&] { fired = true; });
    cpPlayWave(wave);
    EXPECT_FALSE(fired);
    // A missing file is reported even where no sound could be heard.
    EXPECT_THROW(cpPlayWave(wave + QStringLiteral(".missing")), std::runtime_error);
}

TEST_F(Screens, KeysTypedDuringProgressDoNotReachTheScreen) {
    TfScanScreen s(writeWave(10));
    activate(&s);
    s.edtBarcode->setFocus();
    fWaitMes->pStart(&s, QStringLiteral("登録中"), true);
    test::queueScan(s.windowHandle(), QStringLiteral("C3"));
    for (int i = 1; i <= 3; ++i) {
        fWaitMes->pSetCount(i, 3, QStringLiteral("登録"));
        // qSleep blocks without processing events, so the queued keys get their chance inside
        // pSetCount and not here.
        QTest::qSleep(20);
    }
    // The scan must not have pressed the dialog's cancel button either.
    EXPECT_TRUE(fWaitMes->LoopFlg);
    fWaitMes->pEnd();
    // Gives keys that were merely held back the chance to arrive, so the empty field means they
    // were thrown away.
    QApplication::processEvents();
    EXPECT_TRUE(s.handled.isEmpty());
    EXPECT_TRUE(s.edtBarcode->text().isEmpty());
    // Once the work is done the screen takes scans again.
    test::queueScan(s.windowHandle(), QStringLiteral("D4"));
    ASSERT_TRUE(waitFor([&] { return s.handled.size() == 2; }));
    EXPECT_EQ(s.handled.first(), QStringLiteral("begin D4"));
}

TEST_F(Screens, KeyFlushThrowsAwayTypedKeysOnly) {
    TfScanScreen s(writeWave(10));
    activate(&s);
    s.edtBarcode->setFocus();
    // For digits the character code equals the Qt key code, so ch.unicode() serves as the key. No
    // events are processed before the flush, so the five keys are still queued.
    for (QChar ch : QStringLiteral("12345")) test::queueKey(s.windowHandle(), ch.unicode(), QString(ch));
    cpClearKeyBuffer();
    QApplication::processEvents();
    EXPECT_TRUE(s.edtBarcode->text().isEmpty());
    // A key typed after the flush has to get through: the flush empties what is waiting and does
    // not go on blocking input.
    test::queueKey(s.windowHandle(), Qt::Key_9, QStringLiteral("9"));
    ASSERT_TRUE(waitFor([&] { return !s.edtBarcode->text().isEmpty(); }));
    EXPECT_EQ(s.edtBarcode->text(), QStringLiteral("9"));
}

}  // namespace

#include "screen_test.moc"
