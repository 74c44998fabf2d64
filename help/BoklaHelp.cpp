// Writes the manual pages "Help/<page>.pdf" and "Help/index.pdf" from the page sources
// built into the program.
//   BoklaHelp --out DIR            the pages without pictures (the build)
//   BoklaHelp --out DIR --shots    each page with its screen, drawn on the database of the
//                                  program folder's settings (the installation's set-up)
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/SettingsFile.h"
#include "help/HelpPage.h"
#include "app/Screens.h"
#include "help/ScreenShots.h"
#include "platform/xlsreport/Fonts.h"
#include "shell/Login.h"
#include "shell/StartUpFunc.h"

namespace {

// Gives back 1, the program's failure code, so main can report and leave in one statement.
int fail(const QString& text) {
    std::fprintf(stderr, "BoklaHelp: %s\n", text.toUtf8().constData());
    return 1;
}

// Reads the sources from the program's Qt resources. A page that does not open or parse throws and
// ends the run, so no manual is written with that page silently absent.
QList<bokla::help::THelpPage> readPages() {
    QList<bokla::help::THelpPage> pages;
    QDirIterator it(QStringLiteral(":/help/pages"), {QStringLiteral("*.txt")});
    QStringList files;
    while (it.hasNext()) files << it.next();
    // The iterator promises no order. Sorting by path fixes it, and cpWriteHelpIndex keeps this
    // order among pages that share a menu code.
    files.sort();
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot read " + path).toStdString());
        pages.push_back(
            bokla::help::cfParseHelpPage(QFileInfo(path).completeBaseName(), QString::fromUtf8(f.readAll())));
    }
    return pages;
}

// The installation's database, as the main program opens it; operator 1 of the demo
// library logged in, so the screens show what a librarian sees.
void openDatabase(bokla::db::Connection& main, bokla::db::Connection& marc) {
    bokla::cpUseInstallationOdbc();
    bokla::cpLoadDatasourceCredentials();
    const QString server =
        bokla::cfCheckLocalHost(bokla::cfIni_WR(QStringLiteral("Login"), QStringLiteral("dbServer"), QString(), 1));
    main.open(bokla::cfDbConnecString(server, QString()));
    bokla::pconMain = &main;
    marc.setConnectionString(bokla::cfDbConnecStringMarc(server));
    bokla::pconMarcDb = &marc;
    // The library code is looked at after the login. If the login is refused or the code is still
    // empty, 001 stands in, since the screens' queries are bound to a library code.
    if (!bokla::cfCheckLogin(QStringLiteral("id"), QStringLiteral("1")) || bokla::pstrLibCode.isEmpty())
        bokla::pstrLibCode = QStringLiteral("001");
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while it is constructed. A
    // platform already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    bokla::cpInstallFontSubstitutes();
    const QStringList args = app.arguments();
    const qsizetype o = args.indexOf(QStringLiteral("--out"));
    if (o < 0 || o + 1 >= args.size()) return fail(QStringLiteral("使い方: BoklaHelp --out フォルダ [--shots]"));
    const QString out = args.at(o + 1);
    const bool withShots = args.contains(QStringLiteral("--shots"));
    try {
        // The sources are parsed before the folder is made, so a faulty page stops the run with
        // nothing written.
        const QList<bokla::help::THelpPage> pages = readPages();
        if (!QDir().mkpath(out)) return fail(QStringLiteral("cannot make ") + out);
        QHash<QString, QImage> shots;
        // Declared here and not in the branch below, because openDatabase hands their addresses to
        // the globals, which hold them until they are cleared.
        bokla::db::Connection main, marc;
        if (withShots) {
            openDatabase(main, marc);
            bokla::cpRegisterAllScreens();
            shots = bokla::help::cfDrawRegisteredScreens();
            // Merges the second hash into the first; for a page name found in both, the record
            // dialog's picture replaces the earlier one.
            shots.insert(bokla::help::cfDrawRecordDialogs());
        }
        // A page without a picture gets a null image from value(), and is then written as text
        // alone.
        for (const auto& page : pages)
            bokla::help::cpWriteHelpPdf(page, shots.value(page.name),
                                        out + QLatin1Char('/') + page.name + QStringLiteral(".pdf"));
        bokla::help::cpWriteHelpIndex(pages, out + QStringLiteral("/index.pdf"));
        if (withShots)
            std::printf("BoklaHelp: %lld pages, %lld with their screen\n", static_cast<long long>(pages.size()),
                        static_cast<long long>(shots.size()));
        // The connections end with this block, so the globals are cleared before they would point
        // at destroyed objects.
        bokla::pconMain = nullptr;
        bokla::pconMarcDb = nullptr;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
