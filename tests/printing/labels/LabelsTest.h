#pragma once
// Shared pieces of the label tests: a library of the test's own, the label templates in the
// program folder, reading the barcodes of a PDF back.
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "tests/support/TestRows.h"

namespace bokla::test {

// A library row of its own (copied from "001") is the current library for the scope; its
// margins and print history go with it. settings: "column = value, ..." of m_library.
class LabelLibrary {
public:
    explicit LabelLibrary(const QString& settings = QString());
    ~LabelLibrary();
    void set(const QString& settings);
    QVariant value(const QString& sql) const;  // ":lib" is the library's id
    QString id;
    TestRows rows;

private:
    QString mOld;
};

// The repository's label templates in the template folder for the scope.
class LabelTemplates {
public:
    LabelTemplates();
    ~LabelTemplates();
    static QStringList names();
};

// Where a label lies on its page, in millimetres from the paper's corner.
struct LabelBox {
    int page = 1;
    double x = 0, y = 0, w = 0, h = 0;
};
// The barcode read in each box of the PDF (pdftoppm at 300 dpi, then zbarimg on the box
// alone, NW-7 without its start and stop characters), "" where none was read; empty with
// reason set when a tool is missing or fails.
QStringList decodePdfBarcodes(const QString& pdf, const QList<LabelBox>& boxes, QString* reason, int* pages = nullptr);

// The pixels darker than mid-grey inside a box of a page picture made at dpi, the box shrunk
// by inset millimetres on every side.
int darkPixels(const QImage& page, int dpi, const LabelBox& box, double inset = 0);

}  // namespace bokla::test
