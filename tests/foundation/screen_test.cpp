#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

class TfSampleScreen : public TfBaseForm {
    Q_OBJECT
public:
    TfSampleScreen() {
        setWindowTitle(QStringLiteral("見本画面"));
        auto* a = new QLineEdit(this);
        a->setObjectName(QStringLiteral("edtA"));
        auto* b = new QLineEdit(this);
        b->setObjectName(QStringLiteral("edtB"));
        b->move(0, 40);
        auto* append = new QPushButton(QStringLiteral("追 加[F6]"), this);
        append->setObjectName(QStringLiteral("btAppend"));
        append->move(0, 80);
        auto* del = new QPushButton(QStringLiteral("削 除[F7]"), this);
        del->setObjectName(QStringLiteral("btDelete"));
        del->setEnabled(false);
        del->move(0, 120);
        connect(append, &QPushButton::clicked, this, [this] { ++appends; });
        connect(del, &QPushButton::clicked, this, [this] { ++deletes; });
    }
    int appends = 0;
    int deletes = 0;
};

// Answers the next modal box from inside its own event loop.
template <typename F>
void whenModal(F f) {
    QTimer::singleShot(50, [f] {
        QWidget* w = QApplication::activeModalWidget();
        f(qobject_cast<QMessageBox*>(w));
    });
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        setMsgBoxHook(nullptr);
        waitMes = std::make_unique<TfWaitMes>();
        fWaitMes = waitMes.get();
    }
    void TearDown() override {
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
        owner = box->parentWidget();
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        box->findChild<QPushButton*>(QStringLiteral("No"))->click();
    });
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
                        QStringLiteral("ok")), mrOk);
    EXPECT_EQ(owner, &screen);
}

TEST_F(Screens, ProgressCountsAndCancel) {
    struct {
        int cur, total;
        const char* label;
        const char* text;
    } cases[] = {{1500, 20000, "登録", "登録：1,500/20,000"}, {7, 0, "検索", "検索：7件"}, {1234567, 0, "読込", "読込：1,234,567件"}};
    for (const auto& c : cases)
        EXPECT_EQ(cfWaitMesCountText(c.cur, c.total, QString::fromUtf8(c.label)), QString::fromUtf8(c.text));

    QWidget screen;
    screen.show();
    fWaitMes->pStart(&screen, QStringLiteral("処理中"), true);
    fWaitMes->pSetCount(1, 3, QStringLiteral("登録"));
    EXPECT_TRUE(fWaitMes->LoopFlg);
    EXPECT_EQ(fWaitMes->HitRec->text(), QStringLiteral("登録：1/3"));
    QTest::mouseClick(fWaitMes->BitBtn1, Qt::LeftButton);
    fWaitMes->pSetCount(2, 3, QStringLiteral("登録"));
    EXPECT_FALSE(fWaitMes->LoopFlg);
    fWaitMes->pEnd();
    EXPECT_FALSE(fWaitMes->isVisible());
    fWaitMes->pStart(&screen, QStringLiteral("処理中"), false);
    EXPECT_TRUE(fWaitMes->LoopFlg);
    EXPECT_FALSE(fWaitMes->pnlCancelBase->isVisibleTo(fWaitMes));
    fWaitMes->pEnd();
}

TEST_F(Screens, BaseFormLogsOpeningAndClosing) {
    test::exec(QStringLiteral("delete from operation_log"));
    {
        TfSampleScreen screen;
        QTimer::singleShot(0, &screen, &QDialog::accept);
        screen.exec();
    }
    {
        TfSampleScreen neverActivated;
        neverActivated.show();
        neverActivated.close();
    }
    auto q = cfMkQuery();
    q->openSql(QStringLiteral("select kino, naiyo from operation_log order by syori_date, naiyo desc"));
    QStringList rows;
    for (; !q->eof(); q->next()) rows << q->str(QStringLiteral("kino")) + QLatin1Char(':') + q->str(QStringLiteral("naiyo"));
    EXPECT_EQ(rows.count(QStringLiteral("TfSampleScreen:見本画面を表示しました。")), 2);
    EXPECT_EQ(rows.count(QStringLiteral("TfSampleScreen:見本画面を終了しました。")), 2);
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
        int appends, deletes;
    } cases[] = {
        {Qt::Key_F6, Qt::ControlModifier, Qt::Key_F6, 0, 0},  // Ctrl passes through
        {Qt::Key_F6, Qt::ShiftModifier, 0, 1, 0},
        {Qt::Key_F6, Qt::NoModifier, 0, 2, 0},
        {Qt::Key_F7, Qt::NoModifier, 0, 2, 0},  // disabled: swallowed, nothing deleted
        {Qt::Key_F8, Qt::NoModifier, Qt::Key_F8, 2, 0},  // no btPost on this screen
        {Qt::Key_A, Qt::NoModifier, Qt::Key_A, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfFMKey(&s, nullptr, c.key, c.mods, true), c.expectedKey) << c.key;
        EXPECT_EQ(s.appends, c.appends);
        EXPECT_EQ(s.deletes, c.deletes);
    }
    a->setFocus();
    EXPECT_EQ(cfFMKey(&s, nullptr, Qt::Key_Return, Qt::NoModifier, true), 0);
    EXPECT_EQ(s.focusWidget(), b);
    EXPECT_EQ(cfFMKey(&s, nullptr, Qt::Key_Return, Qt::ShiftModifier, true), 0);
    EXPECT_EQ(s.focusWidget(), a);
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

}  // namespace

#include "screen_test.moc"
