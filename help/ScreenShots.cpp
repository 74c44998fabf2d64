/*
 * Opens the program's own screens and draws them into images for the manual, keyed by help page
 * name. Registered screens are found by walking the menu codes; the record dialogs are opened on
 * one copy taken from the database. Both ways show the dialog, run its posted start work, grab it
 * and drop a blank result. While they run, message boxes are answered unseen and further dialogs
 * are closed, so nothing waits for a user. The database must be open and the screens registered
 * first.
 */
#include "help/ScreenShots.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <memory>

#include "catalogue/Book.h"
#include "catalogue/Book_Local.h"
#include "foundation/Help.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"
#include "search/BookFindDetail.h"
#include "shell/Navigation.h"

namespace bokla::help {

QString cfScreenCaption(const QDialog* screen) {
    if (const auto* title = screen->findChild<QLabel*>(QStringLiteral("lblTitle"));
        title && !title->text().trimmed().isEmpty())
        return title->text().trimmed();
    return screen->windowTitle().trimmed();
}

namespace {
// Nearly one colour: a grey box, nothing drawn.
bool blank(const QImage& img) {
    // The picture is shrunk to 64 by 48 and the low four bits of each channel are cut, so 0xF3 and
    // 0xFA count as one shade. Fewer than four shades left means blank.
    const QImage small = img.scaled(64, 48).convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) colours.insert(small.pixel(x, y) & 0xF0F0F0);
    return colours.size() < 4;
}

// Runs the screen's posted work (its first showing, its deferred start, its first query):
// each pass delivers what the one before posted.
void settle() {
    // A fixed number of passes: a screen with a repeating timer would never become idle.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
}  // namespace

namespace {
// Shows the dialog and runs its start work; a dialog it opens on its own is closed again.
void showSettled(QDialog* own) {
    // A dialog opened with exec() during the start work runs its own event loop inside settle(),
    // which would not return. The timer still fires in that inner loop and closes whatever is
    // modal there, apart from the screen itself.
    QTimer guard;
    guard.setInterval(50);
    QObject::connect(&guard, &QTimer::timeout, [own] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != own) modal->close();
    });
    guard.start();
    own->show();
    settle();
}

// Answers every message box with its default, unshown, while it lives.
struct QuietBoxes {
    QuietBoxes() {
        // Cancel is preferred to No, and OK is given when neither is offered, so a question is
        // declined where it can be.
        setMsgBoxHook([](const MsgBoxCall& c) {
            if (c.buttons & mbCancel) return mrCancel;
            if (c.buttons & mbNo) return mrNo;
            return mrOk;
        });
    }
    // Also runs when a screen throws. The hook is set to null and not to an earlier one, so two of
    // these must not be nested.
    ~QuietBoxes() { setMsgBoxHook(nullptr); }
};

void keep(QHash<QString, QImage>& shots, QDialog* d) {
    const QString page = cfHelpPageName(d->objectName());
    // The first picture of a page stays, for instance when two menu codes open the same form.
    if (shots.contains(page)) return;
    const QImage img = cfDrawScreen(d);
    if (!img.isNull())
        shots.insert(page, img);
    else
        cpSetSysErrLog2(nullptr, QStringLiteral("help picture of %1 is blank").arg(page));
}
}  // namespace

std::unique_ptr<QDialog> cfOpenScreen(int code) {
    std::unique_ptr<QDialog> screen(cfCreateScreen(code, nullptr, QString()));
    if (screen) showSettled(screen.get());
    return screen;
}

QImage cfDrawScreen(QDialog* screen) {
    const QImage img = screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return blank(img) ? QImage() : img;
}

QHash<QString, QImage> cfDrawRegisteredScreens() {
    QHash<QString, QImage> shots;
    QuietBoxes quiet;
    for (int code = 100; code < 1000; ++code) {
        if (!cfScreenRegistered(code)) continue;
        // Caught inside the loop, so a screen that fails costs its own picture and the walk goes
        // on.
        try {
            std::unique_ptr<QDialog> screen = cfOpenScreen(code);
            if (!screen || !screen->findChild<QPushButton*>(QStringLiteral("HelpImg"))) continue;
            keep(shots, screen.get());
            screen->hide();
        } catch (const std::exception& e) {
            cpSetSysErrLog2(
                nullptr,
                QStringLiteral("help picture of screen %1 not drawn: %2").arg(code).arg(QString::fromUtf8(e.what())));
        }
    }
    return shots;
}

QHash<QString, QImage> cfDrawRecordDialogs() {
    QHash<QString, QImage> shots;
    QuietBoxes quiet;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select accn, book_id from book_local where lib_id = :lib and valid_flg = 1 "
                             "and loss_id is null order by accn limit 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // An empty collection has nothing to open the dialogs on.
    if (q->eof()) return shots;
    const QString accn = q->str(QStringLiteral("accn"));
    const int bookId = q->i32(QStringLiteral("book_id"));
    try {
        // The copy or book is set before the dialog is shown, because showSettled runs the start
        // work at once. If one dialog throws, the pictures taken before it are still returned.
        TfBook book;
        book.pstrAccn = accn;
        showSettled(&book);
        keep(shots, &book);
        TfBook_Local local;
        local.pstrAccn = accn;
        showSettled(&local);
        keep(shots, &local);
        TfBookFindDetail detail;
        detail.pSetBookID(bookId);
        showSettled(&detail);
        keep(shots, &detail);
    } catch (const std::exception& e) {
        cpSetSysErrLog2(nullptr, QStringLiteral("help pictures of the record dialogs not drawn: ") +
                                     QString::fromUtf8(e.what()));
    }
    return shots;
}

}  // namespace bokla::help
