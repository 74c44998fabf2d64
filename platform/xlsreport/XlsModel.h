#pragma once
// The sheet model under the report calls: a workbook of sheets of styled cells, merged
// ranges, pictures and text boxes anchored to cells, and each sheet's page set-up.
// Rows and columns count from 0 here.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPicture>
#include <QString>
#include <QVariant>
#include <vector>

namespace bokla::xls {

enum class Line : quint8 { None, Thin, Medium, Thick, Dashed, Dotted, Double, Hair };
enum Side { Left = 0, Top = 1, Right = 2, Bottom = 3 };

// Horizontal 0 general, 1 left, 2 centre, 3 right; vertical 0 bottom, 1 top, 2 centre, 3 bottom.
struct Style {
    QString fontName;     // empty: the sheet's font
    double fontSize = 0;  // 0: the sheet's size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    qint64 fontColor = -1;  // 0xRRGGBB, -1 automatic
    qint64 fill = -1;       // 0xRRGGBB, -1 none
    Line border[4] = {Line::None, Line::None, Line::None, Line::None};
    int hAlign = 0;
    int vAlign = 0;
    bool wrap = false;
    bool shrink = false;
    QString numFormat;

    bool operator==(const Style&) const = default;
    QString key() const;
};

struct Cell {
    QVariant value;  // null, QString or double
    int style = 0;
    QString marker;  // "name" of a template cell "**name"; kept when the value is written
    bool isEmpty() const { return value.isNull() && style == 0 && marker.isEmpty(); }
};

struct Row {
    double height = -1;  // points, -1 the sheet's default
    std::vector<Cell> cells;
};

struct Range {
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    bool contains(int r, int c) const { return r >= r1 && r <= r2 && c >= c1 && c <= c2; }
    bool intersects(const Range& o) const { return !(o.r2 < r1 || o.r1 > r2 || o.c2 < c1 || o.c1 > c2); }
};

// A picture or a text box, placed x, y millimetres right of and below its cell's corner.
struct CanvasItem {
    enum Kind { Image, Svg, Picture, Text };
    Kind kind = Image;
    int row = 0, col = 0;
    double x = 0, y = 0, w = 0, h = 0;
    QImage image;
    QByteArray svg;
    QPicture picture;
    bool smooth = true;
    QString text;
    QString fontName;   // empty: the anchor cell's font
    double points = 0;  // 0: the anchor cell's size
    int align = 0;      // tens vertical, units horizontal, as for cells
    bool wrap = false;
    bool frame = false;
    qint64 color = -1;
    bool bold = false;
    bool italic = false;
};

struct PageSetup {
    int paper = 9;  // Excel paper codes: 9 A4, 8 A3, 11 A5, 12 B4, 13 B5, 1 Letter
    bool landscape = false;
    // left, right, top, bottom, header, footer (millimetres)
    double margin[6] = {17.8, 17.8, 19.1, 19.1, 7.6, 7.6};
    bool centerH = false;
    bool centerV = false;
    QString header[3];  // left, centre, right; "&P" page, "&N" pages
    QString footer[3];
    bool fitToWidth = false;
};

struct Sheet {
    QString name;
    QString fontName = QStringLiteral("ＭＳ Ｐゴシック");
    double fontSize = 11;
    double defColWidth = 8.38;      // characters
    double defRowHeight = 13.5;     // points
    std::vector<double> colWidths;  // -1 default
    std::vector<Row> rows;
    std::vector<Range> merges;
    std::vector<CanvasItem> canvas;
    std::vector<int> breaks;  // rows that begin a printed page
    PageSetup page;
    int blockFirst = 0;  // the repeated page block of a template sheet
    int blockRows = -1;  // -1: to the last row

    Cell& cell(int r, int c);
    const Cell* cellAt(int r, int c) const;
    int rowCount() const { return int(rows.size()); }
    int columnCount() const;  // used columns (cells, widths, merges, canvas)
    double colWidth(int c) const;
    double rowHeight(int r) const;
    void setColWidth(int c, double w);
    Row& row(int r);
    const Range* mergeAt(int r, int c) const;
    void addMerge(const Range& m);
    void removeMerges(const Range& m);

    void insertRows(int at, int count);
    void deleteRows(int first, int count);
    void copyRow(int from, int to);
    void insertColumns(int at, int count);
    void deleteColumns(int first, int count);
    void copyColumn(int from, int to);
    // Rows [at, at+count) become a copy of src's rows [from, from+count), merges included.
    void putRows(int at, const Sheet& src, int from, int count);
};

struct Workbook {
    std::vector<Style> styles{Style{}};
    QHash<QString, int> styleIndex{{Style{}.key(), 0}};
    std::vector<Sheet> sheets;

    int styleId(const Style& s);
    const Style& style(int id) const { return styles[size_t(id)]; }
    int findSheet(const QString& name) const;
};

// Excel column width (characters) and millimetres, at the default 7-pixel digit.
double widthToMm(double w);
double mmToWidth(double mm);
inline double ptToMm(double pt) { return pt * 25.4 / 72.0; }
QString columnName(int c);
int columnIndex(const QString& letters);  // -1 when not letters
// "B3" -> row 2, column 1
bool parseA1(const QString& ref, int* row, int* col);

// The 56 colour numbers of a spreadsheet palette; larger numbers are Windows colours
// (0x00BBGGRR). Returns 0xRRGGBB, -1 for 0 (automatic) and negative numbers.
qint64 colorFromNumber(qint64 n);

}  // namespace bokla::xls
