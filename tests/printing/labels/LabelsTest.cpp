/*
 * Gives the label tests a library of their own, fresh label templates, and two ways to judge a
 * printed sheet: by its barcodes and by its ink. The library works through the global pstrLibCode
 * and the settings reloaded by cfGetM_Library, so its scope has to enclose the code under test.
 * Barcodes are read by turning the PDF into page pictures, cutting out each expected box and
 * matching the XML of zbarimg back to the boxes by file name. Boxes and answers keep the same
 * order throughout.
 */
#include "tests/printing/labels/LabelsTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <QHash>
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "tests/support/TestDb.h"

namespace bokla::test {

LabelLibrary::LabelLibrary(const QString& settings) : mOld(pstrLibCode) {
    id = rows.addLibrary();
    const QString lib = id;
    // The lambda holds its own copy of the id, so it does not depend on this object when it runs.
    rows.onCleanup([lib] {
        exec(QStringLiteral("delete from hist_bar_cnse where lib_id = '%1'").arg(lib));
        exec(QStringLiteral("delete from m_lib_margin where lib_id = '%1'").arg(lib));
    });
    pstrLibCode = id;
    if (!settings.isEmpty()) set(settings);
    cfGetM_Library(true);
}

// The code goes back before the reload, as the reload is for whichever library is current. The
// body runs before rows is destroyed, so the test's library is no longer current by then.
LabelLibrary::~LabelLibrary() {
    pstrLibCode = mOld;
    cfGetM_Library(true);
}

// The text goes into the statement as it stands, so string values must bring their own quotes. The
// reload makes the change visible to code that reads the settings.
void LabelLibrary::set(const QString& settings) {
    exec(QStringLiteral("update m_library set %1 where id = '%2'").arg(settings, id));
    cfGetM_Library(true);
}

// The quotes are added here, so sql says lib_id = :lib without any. The copy is needed because
// replace changes the string in place.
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
        // QFile::copy does not overwrite, so a template left behind or edited by another test has
        // to go first.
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
    // Checked before any work, so a missing tool is reported by name and not as a failed run.
    for (const char* tool : {"pdftoppm", "zbarimg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return failed(QStringLiteral("%1 is not installed").arg(QLatin1String(tool)));
    QTemporaryDir dir;
    QProcess ppm;
    // Plain grey maps: no compression to write and read again.
    ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"), pdf,
                                           dir.filePath(QStringLiteral("page"))});
    if (!ppm.waitForFinished(120000) || ppm.exitCode() != 0)
        return failed(QStringLiteral("pdftoppm: ") + QString::fromLocal8Bit(ppm.readAllStandardError()));
    // pdftoppm pads page numbers with zeros to one width, so sorting by name gives page order and
    // loaded[0] is page 1.
    const QStringList images = QDir(dir.path()).entryList({QStringLiteral("page*.pgm")}, QDir::Files, QDir::Name);
    if (pages) *pages = int(images.size());
    QList<QImage> loaded;
    for (const QString& img : images) loaded << QImage(dir.filePath(img));
    // Pixels per millimetre at the 300 dpi above: a label 48.68 mm wide becomes 575 pixels.
    const double px = 300 / 25.4;
    // Every box is cut out first, then the boxes are read by a few zbarimg runs instead of
    // one run each: the XML names the file of each symbol, so a box with none or with two
    // is still told apart.
    QStringList files;
    for (int i = 0; i < boxes.size(); ++i) {
        const LabelBox& b = boxes[i];
        if (b.page < 1 || b.page > loaded.size()) {
            // An empty name keeps files in step with boxes, and such a box ends up as "" in the
            // result.
            files << QString();
            continue;
        }
        // the box alone on white paper, so neighbouring labels cannot be read instead
        const QImage cut = loaded[b.page - 1].copy(QRectF(b.x * px, b.y * px, b.w * px, b.h * px).toRect());
        // The 100 white pixels on each side, about 8.5 mm, give the bars the quiet zone a reader
        // needs.
        QImage sheet(cut.width() + 200, cut.height() + 200, QImage::Format_Grayscale8);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        p.drawImage(100, 100, cut);
        p.end();
        const QString file = dir.filePath(QStringLiteral("box%1.pgm").arg(i));
        sheet.save(file);
        files << file;
    }
    QStringList boxFiles;
    for (const QString& f : files)
        if (!f.isEmpty()) boxFiles << f;
    const qsizetype readers = qBound(1, QThread::idealThreadCount(), 4);
    // Rounded up so that no box is left over: 40 boxes for 4 readers make 10 each, 9 boxes make
    // three runs of 3. With no boxes share is 0, but the loop below is then not entered.
    const qsizetype share = (boxFiles.size() + readers - 1) / qMax<qsizetype>(readers, 1);
    std::vector<std::unique_ptr<QProcess>> zbars;
    // All runs are started before the first is waited for, so they work side by side.
    for (qsizetype from = 0; from < boxFiles.size(); from += share) {
        auto& zbar = zbars.emplace_back(std::make_unique<QProcess>());
        zbar->start(QStringLiteral("zbarimg"), QStringList{QStringLiteral("--nodbus"), QStringLiteral("--xml"),
                                                           QStringLiteral("-Scodabar.enable")} +
                                                   boxFiles.mid(from, share));
    }
    QHash<QString, QStringList> foundIn;  // file: "Codabar:A123A" or "CODE-39:123" per symbol
    for (auto& zbar : zbars) {
        // The exit code is not judged, because zbarimg also reports an image without a symbol that
        // way, and blank boxes are a normal case.
        if (!zbar->waitForFinished(120000)) return failed(QStringLiteral("zbarimg did not finish"));
        QXmlStreamReader xml(zbar->readAllStandardOutput());
        QString source, type;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) continue;
            if (xml.name() == QLatin1String("source"))
                source = xml.attributes().value(QStringLiteral("href")).toString();
            else if (xml.name() == QLatin1String("symbol"))
                type = xml.attributes().value(QStringLiteral("type")).toString();
            else if (xml.name() == QLatin1String("data"))
                foundIn[source] << type + QLatin1Char(':') + xml.readElementText();
        }
        if (xml.hasError()) return failed(QStringLiteral("zbarimg: ") + xml.errorString());
    }
    QStringList out;
    for (const QString& file : files) {
        const QStringList found = foundIn.value(file);
        if (found.size() != 1) {
            // Several symbols are joined with "|", so a comparison with the expected code fails
            // and shows them all.
            out << (found.isEmpty() ? QString() : found.join(QLatin1Char('|')));
            continue;
        }
        const QString line = found.first().trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        QString code = line.mid(colon + 1);
        static const QRegularExpression startStop(QStringLiteral("^[A-D](.*)[A-D]$"));
        const auto m = startStop.match(code);
        // Only Codabar loses its outer letters: "Codabar:A0123455A" becomes 0123455, while a
        // CODE39 text that begins and ends with such letters stays whole.
        if (line.left(colon) == QLatin1String("Codabar") && m.hasMatch()) code = m.captured(1);
        out << code;
    }
    return out;
}

// Expects one byte per pixel, as pdfPageGrey delivers. The box is clipped to the page, so one
// lying wholly outside it counts 0.
int darkPixels(const QImage& page, int dpi, const LabelBox& box, double inset) {
    const double px = dpi / 25.4;
    const QRect r =
        QRectF((box.x + inset) * px, (box.y + inset) * px, (box.w - 2 * inset) * px, (box.h - 2 * inset) * px)
            .toRect()
            .intersected(page.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            if (line[x] < 128) ++n;
    }
    return n;
}

}  // namespace bokla::test
