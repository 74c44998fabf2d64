#pragma once
// A printed page read back as a picture: pdftoppm in grey at a given resolution.
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace bokla::test {

// Page `page` (from 1) of the PDF in grey at dpi; null when pdftoppm fails.
inline QImage pdfPageGrey(const QString& pdf, int page, int dpi) {
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"), QStringLiteral("-f"),
             QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf,
             dir.filePath(QStringLiteral("page"))});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return QImage();
    return QImage(dir.filePath(QStringLiteral("page.pgm"))).convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace bokla::test
