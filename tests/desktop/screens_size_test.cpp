// Every screen the menu opens fits the 1024 x 768 panel the main form gives it: made by its
// navigation code, as the menu makes it, shown and laid out, and measured with its frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "app/Screens.h"
#include "admin/BackupScreens.h"
#include "foundation/MsgBox.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
struct AllScreens {
    AllScreens() { cpRegisterAllScreens(); }
    ~AllScreens() {
        for (int g = 1; g <= 7; ++g)
            for (int n = 1; n <= 14; ++n) cpUnregisterScreen(g * 100 + n);
    }
};

// A window that will not fit also shows in its layout's minimum: a real display grows the
// window to it.
QSize neededSize(QDialog* d) {
    QSize s = d->frameGeometry().size().expandedTo(d->size());
    if (d->layout()) s = s.expandedTo(d->layout()->totalMinimumSize());
    return s.expandedTo(d->minimumSize());
}

// The innermost parts that want more than the screen's width: where to look when it fails.
std::string widest(QWidget* d) {
    std::string out;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        // Hidden ones too: a stack is as wide as its widest page.
        if (w->minimumSizeHint().width() <= 1000) continue;
        bool inner = true;
        for (QWidget* c : w->findChildren<QWidget*>())
            if (c->minimumSizeHint().width() > 1000) inner = false;
        if (inner)
            out += std::string(" ") + w->metaObject()->className() + " " + w->objectName().toStdString() + " " +
                   std::to_string(w->minimumSizeHint().width());
    }
    return out;
}
}  // namespace

TEST(ScreenSizes, EveryRegisteredScreenFitsTheMenusPanel) {
    AllScreens screens;
    test::MsgRecorder rec;  // boxes a screen shows as it opens are answered
    int opened = 0;
    for (int g = 1; g <= 7; ++g)
        for (int n = 1; n <= 14; ++n) {
            const int code = g * 100 + n;
            if (!cfScreenRegistered(code)) continue;
            SCOPED_TRACE(code);
            QPointer<QDialog> d(cfCreateScreen(code, nullptr, QString()));
            ASSERT_TRUE(d) << "no screen made for " << code;
            d->show();
            // Laid out once the events of the show are processed.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (d && d->layout()) d->layout()->activate();
            if (!d) continue;  // a screen that closes at once is measured by its own test
            ++opened;
            const QSize s = neededSize(d);
            EXPECT_LE(s.width(), 1024) << code << " is " << s.width() << " wide;" << widest(d);
            EXPECT_LE(s.height(), 768) << code << " is " << s.height() << " high";
            // Its buttons inside it: none pushed past the right or bottom edge.
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
                if (!b->isVisibleTo(d)) continue;
                const QRect r(b->mapTo(d, QPoint(0, 0)), b->size());
                EXPECT_LE(r.right(), 1023) << code << " button " << b->objectName().toStdString() << " "
                                           << b->text().toStdString();
                EXPECT_LE(r.bottom(), 767) << code << " button " << b->objectName().toStdString();
            }
            d->hide();
            delete d.data();
        }
    EXPECT_GE(opened, 35);
}
