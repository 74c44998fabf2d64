#include "tests/printing/labels/LabelsTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include "foundation/Func.h"
#include "tests/support/TestDb.h"

namespace bokla::test {

LabelLibrary::LabelLibrary(const QString& settings) : mOld(pstrLibCode) {
    id = rows.addLibrary();
    const QString lib = id;
    rows.onCleanup([lib] {
        exec(QStringLiteral("delete from hist_bar_cnse where lib_id = '%1'").arg(lib));
        exec(QStringLiteral("delete from m_lib_margin where lib_id = '%1'").arg(lib));
    });
    pstrLibCode = id;
    if (!settings.isEmpty()) set(settings);
    cfGetM_Library(true);
}

LabelLibrary::~LabelLibrary() {
    pstrLibCode = mOld;
    cfGetM_Library(true);
}

void LabelLibrary::set(const QString& settings) {
    exec(QStringLiteral("update m_library set %1 where id = '%2'").arg(settings, id));
    cfGetM_Library(true);
}

QVariant LabelLibrary::value(const QString& sql) const {
    QString s = sql;
    return scalar(s.replace(QStringLiteral(":lib"), QStringLiteral("'%1'").arg(id)));
}

QStringList LabelTemplates::names() {
    return {QStringLiteral("蔵書バーコード.xls"), QStringLiteral("蔵書バーコードキハラ６０６９０－６.xls"),
            QStringLiteral("蔵書バーコードAONE44.xls"), QStringLiteral("蔵書バーコードLDW21QGF.xls")};
}

LabelTemplates::LabelTemplates() {
    QDir().mkpath(cfGetXlsPath());
    for (const QString& n : names()) {
        QFile::remove(cfGetXlsPath() + n);
        QFile::copy(sourceDir() + QStringLiteral("templates/") + n, cfGetXlsPath() + n);
    }
}

LabelTemplates::~LabelTemplates() {
    for (const QString& n : names()) QFile::remove(cfGetXlsPath() + n);
}

QStringList decodePdfBarcodes(const QString& pdf, QString* reason, int* pages) {
    QStringList out;
    auto failed = [&](const QString& why) {
        if (reason) *reason = why;
        return QStringList();
    };
    for (const char* tool : {"pdftoppm", "zbarimg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return failed(QStringLiteral("%1 is not installed").arg(QLatin1String(tool)));
    QTemporaryDir dir;
    QProcess ppm;
    ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                           QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("page"))});
    if (!ppm.waitForFinished(120000) || ppm.exitCode() != 0)
        return failed(QStringLiteral("pdftoppm: ") + QString::fromLocal8Bit(ppm.readAllStandardError()));
    QStringList images = QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    if (pages) *pages = int(images.size());
    // zbarimg names each symbol with its corner points: sort a page by rows, then across
    static const QRegularExpression symbolRe(
        QStringLiteral("<symbol[^>]*>.*?<polygon points=\"([^\"]*)\"/>.*?<data><!\\[CDATA\\[(.*?)\\]\\]></data>"),
        QRegularExpression::DotMatchesEverythingOption);
    for (const QString& img : images) {
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--xml"), QStringLiteral("-q"), QStringLiteral("--raw"),
                                              dir.filePath(img)});
        if (!zbar.waitForFinished(120000))
            return failed(QStringLiteral("zbarimg did not finish"));
        const QString xml = QString::fromUtf8(zbar.readAllStandardOutput());
        struct Found {
            double x, y;
            QString data;
        };
        std::vector<Found> found;
        auto it = symbolRe.globalMatch(xml);
        while (it.hasNext()) {
            const auto m = it.next();
            double minX = 1e9, minY = 1e9;
            for (const QString& p : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList xy = p.split(QLatin1Char(','));
                if (xy.size() != 2) continue;
                minX = std::min(minX, xy[0].toDouble());
                minY = std::min(minY, xy[1].toDouble());
            }
            found.push_back({minX, minY, m.captured(2)});
        }
        // labels of one row lie within a few millimetres of each other (300 dpi: 12 px a mm)
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            if (std::abs(a.y - b.y) > 60) return a.y < b.y;
            return a.x < b.x;
        });
        for (const Found& f : found) out << f.data;
    }
    return out;
}

}  // namespace bokla::test
