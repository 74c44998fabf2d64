#include "tests/printing/labels/LabelsTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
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

QStringList decodePdfBarcodes(const QString& pdf, const QList<LabelBox>& boxes, QString* reason, int* pages) {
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
    const QStringList images = QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    if (pages) *pages = int(images.size());
    QList<QImage> loaded;
    for (const QString& img : images) loaded << QImage(dir.filePath(img));
    const double px = 300 / 25.4;
    QStringList out;
    for (int i = 0; i < boxes.size(); ++i) {
        const LabelBox& b = boxes[i];
        if (b.page < 1 || b.page > loaded.size()) {
            out << QString();
            continue;
        }
        // the box alone on white paper, so neighbouring labels cannot be read instead
        const QImage cut = loaded[b.page - 1].copy(QRectF(b.x * px, b.y * px, b.w * px, b.h * px).toRect());
        QImage sheet(cut.width() + 200, cut.height() + 200, QImage::Format_Grayscale8);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        p.drawImage(100, 100, cut);
        p.end();
        const QString file = dir.filePath(QStringLiteral("box%1.png").arg(i));
        sheet.save(file);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--nodbus"), QStringLiteral("-q"), QStringLiteral("-Scodabar.enable"), file});
        if (!zbar.waitForFinished(60000)) return failed(QStringLiteral("zbarimg did not finish"));
        const QStringList found =
            QString::fromLatin1(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (found.size() != 1) {
            out << (found.isEmpty() ? QString() : found.join(QLatin1Char('|')));
            continue;
        }
        // "Codabar:A123A" or "CODE-39:123"
        const QString line = found.first().trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        QString code = line.mid(colon + 1);
        static const QRegularExpression startStop(QStringLiteral("^[A-D](.*)[A-D]$"));
        const auto m = startStop.match(code);
        if (line.left(colon) == QLatin1String("Codabar") && m.hasMatch()) code = m.captured(1);
        out << code;
    }
    return out;
}

}  // namespace bokla::test
