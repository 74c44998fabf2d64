// The loan screen of a workstation, offscreen, on the connection its program folder names
// (BOKLA_HOME): lines on standard input are scans, typed into the screen through the window
// system's queue as a scanner types them, whenever they come (also while a statement
// waits). Every scan's outcome is written on a line of its own:
//   pop CODE FIELD   a pop-up of the counter (a loan's notice, a refusal)
//   box TEXT|FIELD   a message box, answered with Enter as a librarian does
// The user's card is scanned first; "ready" says the screen shows the user. It ends once
// every scan has its outcome, or says "timeout" after DEADLINE seconds.
//   net_cut_counter CARD DEADLINE
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "circulation/Rental.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/BaseForm.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "shell/AppError.h"
#include "tests/support/Typing.h"

using namespace bokla;

namespace {
QElapsedTimer gClock;

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    // When, for the log of the run (the test reads the outcomes only).
    std::fprintf(stderr, "%8.1f s  %s\n", gClock.elapsed() / 1000.0, qPrintable(line));
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gClock.start();
    const QString card = app.arguments().value(1);
    const int deadline = app.arguments().value(2).toInt();
    db::Connection main;
    try {
        cpLoadDatasourceCredentials();
        main.open(cfDbConnecString(QString(), QString()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "net_cut_counter: %s\n", e.what());
        return 1;
    }
    pconMain = &main;
    pstrLibCode = QStringLiteral("001");
    precAuthoperate.id = 1;
    cpSetScreenErrorHandler(pAppException);

    TfRental form;
    form.show();
    QApplication::setActiveWindow(&form);
    auto* sno = form.findChild<QLineEdit*>(QStringLiteral("edtSno"));
    auto* bno = form.findChild<QLineEdit*>(QStringLiteral("edtBno"));
    auto fieldText = [&] { return (bno->hasFocus() ? bno : sno)->text(); };

    std::atomic<int> scans{0};
    int outcomes = 0;
    bool inputEnded = false;
    auto maybeEnd = [&] {
        if (inputEnded && outcomes >= scans) QCoreApplication::exit(0);
    };
    setRentalMsgBoxHook([&](const RentalMsgCall& c) {
        say(QStringLiteral("pop %1 %2").arg(c.code, fieldText()));
        ++outcomes;
        QTimer::singleShot(0, maybeEnd);
        return true;
    });
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("read").toBool()) return;
        box->setProperty("read", true);
        say(QStringLiteral("box ") + box->text() + QLatin1Char('|') + fieldText());
        ++outcomes;
        QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
        QTimer::singleShot(0, maybeEnd);
    });
    boxes.start(20);
    QTimer::singleShot(deadline * 1000, [] {
        say(QStringLiteral("timeout"));
        QCoreApplication::exit(3);
    });

    // The scanner: typed in whatever the screen's thread is doing.
    QPointer<QWindow> window = form.windowHandle();
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString code = QString::fromStdString(line).trimmed();
            if (code.isEmpty()) continue;
            ++scans;
            std::fprintf(stderr, "%8.1f s  scanned %s\n", gClock.elapsed() / 1000.0, qPrintable(code));
            test::queueScan(window, code);
        }
        QMetaObject::invokeMethod(&app, [&] {
            inputEnded = true;
            maybeEnd();
        });
    });
    test::scanInto(sno, card);
    if (form.findChild<QLabel*>(QStringLiteral("lblUserId"))->text() != card) {
        say(QStringLiteral("no user ") + card);
        std::_Exit(2);
    }
    bno->setFocus();
    outcomes = 0;  // what the card's scan showed
    say(QStringLiteral("ready"));
    const int rc = app.exec();
    setRentalMsgBoxHook({});
    pconMain = nullptr;
    if (reader.joinable()) reader.detach();
    std::fflush(stdout);
    std::_Exit(rc);
}
