// The small dialogs a screen opens stand over it as dialogs: centred on their owner's window,
// with a frame and their caption, at their own size; the screens' desktop style (frameless,
// the whole panel) is not theirs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <functional>
#include <memory>

#include "admin/DataAllDelete.h"
#include "admin/DataRestore.h"
#include "admin/LocalStateLog.h"
#include "foundation/WindowStyle.h"
#include "printing/reading/PrReading_FileOutput.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
// The screens' own style, as the main form sets it at start-up.
struct ScreenStyle {
    TWindowVar saved = precWindowVar;
    ScreenStyle() {
        precWindowVar.WinBdStyle = 0;
        precWindowVar.WindowL = precWindowVar.WindowT = 0;
    }
    ~ScreenStyle() { precWindowVar = saved; }
};
}  // namespace

TEST(Dialogs, EachOpensCentredOnItsOwnerWithItsFrameAndCaption) {
    ScreenStyle style;
    test::MsgRecorder boxes;  // what a dialog shows as it opens is answered
    QWidget owner;
    const QRect desk = owner.screen()->availableGeometry();
    owner.setGeometry(QRect(desk.topLeft() + QPoint(30, 20), desk.size() - QSize(60, 40)));
    owner.show();
    struct Case {
        const char* name;
        QString caption;
        std::function<QDialog*(QWidget*)> make;
    };
    const std::vector<Case> cases = {
        {"reading-record file", QStringLiteral("読書記録ファイル出力"),
         [](QWidget* o) { return new TfPrReading_FileOutput(o); }},
        {"bulk delete summary", QStringLiteral("データ一括削除確認画面"),
         [](QWidget* o) { return new TfDataAllDeleteKakunin(o); }},
        {"bulk delete number", QStringLiteral("データ消去確認"),
         [](QWidget* o) { return new TfDataAllDeleteCheck(o); }},
        {"restore number", QStringLiteral("データ消去確認"), [](QWidget* o) { return new TfDataRestore_Check(o); }},
        {"state-log file", QStringLiteral("貸出返却時の蔵書状態変更記録ファイル出力"),
         [](QWidget* o) { return new TfLocalStateLog_FileOutput(o, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> d(c.make(&owner));
        const QSize own = d->size();
        d->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(d->isVisible());
        EXPECT_EQ(d->windowTitle(), c.caption);
        EXPECT_FALSE(d->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(d->windowFlags() & Qt::WindowTitleHint);
        EXPECT_EQ(d->size(), own);
        const QPoint off = d->frameGeometry().center() - owner.frameGeometry().center();
        EXPECT_LE(qAbs(off.x()), 2) << "dialog at " << d->frameGeometry().x();
        EXPECT_LE(qAbs(off.y()), 2) << "dialog at " << d->frameGeometry().y();
        d->close();
    }
}
