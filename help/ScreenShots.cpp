#include "help/ScreenShots.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "admin/Admin.h"
#include "catalogue/Catalogue.h"
#include "circulation/Circulation.h"
#include "foundation/Help.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "holdings/Holdings.h"
#include "ill/Ill.h"
#include "printing/labels/Labels.h"
#include "printing/registers/Registers.h"
#include "search/Search.h"
#include "shell/Navigation.h"
#include "users/Users.h"

namespace bokla::help {

void cpRegisterAllScreens() {
    registerCirculationScreens();
    registerSearchScreens();
    registerAdminScreens();
    registerUsersScreens();
    registerCatalogueScreens();
    registerHoldingsScreens();
    registerLabelScreens();
    registerRegisterScreens();
    registerIllScreens();
}

QString cfScreenCaption(const QDialog* screen) {
    if (const auto* title = screen->findChild<QLabel*>(QStringLiteral("lblTitle")); title && !title->text().trimmed().isEmpty())
        return title->text().trimmed();
    return screen->windowTitle().trimmed();
}

namespace {
// Nearly one colour: a grey box, nothing drawn.
bool blank(const QImage& img) {
    const QImage small = img.scaled(64, 48).convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) colours.insert(small.pixel(x, y) & 0xF0F0F0);
    return colours.size() < 4;
}

// Runs the screen's posted work (its first showing, its deferred start, its first query):
// each pass delivers what the one before posted.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
}  // namespace

QImage cfDrawScreen(QDialog* screen) {
    // A dialog a screen opens on its own while it is drawn is closed again at once.
    QTimer guard;
    guard.setInterval(50);
    QObject::connect(&guard, &QTimer::timeout, [screen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != screen) modal->close();
    });
    guard.start();
    screen->show();
    settle();
    const QImage img = screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    guard.stop();
    return blank(img) ? QImage() : img;
}

QHash<QString, QImage> cfDrawRegisteredScreens() {
    QHash<QString, QImage> shots;
    setMsgBoxHook([](const MsgBoxCall& c) {
        if (c.buttons & mbCancel) return mrCancel;
        if (c.buttons & mbNo) return mrNo;
        return mrOk;
    });
    for (int code = 100; code < 1000; ++code) {
        if (!cfScreenRegistered(code)) continue;
        std::unique_ptr<QDialog> screen(cfCreateScreen(code, nullptr, QString()));
        if (!screen || !screen->findChild<QPushButton*>(QStringLiteral("HelpImg"))) continue;
        const QString page = cfHelpPageName(screen->objectName());
        if (shots.contains(page)) continue;
        try {
            const QImage img = cfDrawScreen(screen.get());
            if (!img.isNull()) shots.insert(page, img);
            else cpSetSysErrLog2(nullptr, QStringLiteral("help picture of %1 is blank").arg(page));
        } catch (const std::exception& e) {
            cpSetSysErrLog2(nullptr, QStringLiteral("help picture of %1 not drawn: %2").arg(page, QString::fromUtf8(e.what())));
        }
        screen->hide();
    }
    setMsgBoxHook(nullptr);
    return shots;
}

}  // namespace bokla::help
