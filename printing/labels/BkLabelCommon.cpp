/*
 * Turns the marks of a library copy into the rows of its spine label and paints them as an image.
 * The pattern from pGetBkLabelDef and the marks from fGetAccnMarks feed cfSpineLabelLines, whose
 * class character and three rows are what cpMakeBkLabelImage draws in the colours of
 * cpLoadNdcBigColor. These readers take the library from pstrLibCode, while cfRebuildLabelStr gets
 * its connection and library as arguments and writes label_str, the stored text that
 * cfSpineLabelLines prefers to the pattern. The constant tables at the top supply factor names,
 * separator signs and sheet spacing.
 */
#include "printing/labels/BkLabelCommon.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <stdexcept>

#include "foundation/CallNumber.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/NumDate.h"
#include "foundation/TextConv.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/Fonts.h"

namespace bokla {

// Codes are not positions: code 5 sits at position 3, so look a code up with cfAskMarcIndex. Codes
// 1 and 4 are missing here although part() can print them.
const std::array<TAskMarcRec, 6>& caryAskMarc() {
    static const std::array<TAskMarcRec, 6> t{{
        {0, QStringLiteral("なし"), QString(), QString()},
        {2, QStringLiteral("NDC"), QStringLiteral("NDC"), QStringLiteral("451")},
        {3, QStringLiteral("著者記号"), QStringLiteral("著者記号"), QStringLiteral("サイ")},
        {5, QStringLiteral("巻記号"), QStringLiteral("巻記号"), QStringLiteral("1")},
        {6, QStringLiteral("受入年(西暦)"), QStringLiteral("受入年(西暦)"), QStringLiteral("2011")},
        {7, QStringLiteral("受入年(和暦)"), QStringLiteral("受入年(和暦)"), QStringLiteral("22")},
    }};
    return t;
}

// Here the code must equal the position, because cfAskMarcStopSign indexes the array with the code
// itself. Reordering the rows or leaving a gap would print the wrong sign.
const std::array<TAskMarcStopRec, 4>& caryAskMarcStop() {
    static const std::array<TAskMarcStopRec, 4> t{{
        {0, QStringLiteral("なし"), QString()},
        {1, QStringLiteral("空白"), QStringLiteral(" ")},
        {2, QStringLiteral("スラッシュ/"), QStringLiteral("/")},
        {3, QStringLiteral("ハイフン-"), QStringLiteral("-")},
    }};
    return t;
}

// The widths are 120 times the scale named beside them: 120 * 3/4 = 90, 120 * 2/3 = 80, 120 / 2 =
// 60, 120 / 3 = 40.
const std::array<TPaperWidthRec, 5>& caryPaperWidth() {
    static const std::array<TPaperWidthRec, 5> t{{
        {0, 120, QStringLiteral("等倍")},
        {1, 90, QStringLiteral("3/4倍")},
        {2, 80, QStringLiteral("2/3倍")},
        {3, 60, QStringLiteral("1/2倍")},
        {4, 40, QStringLiteral("1/3倍")},
    }};
    return t;
}

// Code 6 gives 4. An unlisted code such as 4 gives 0, the same answer as the real code 0, so the
// result alone does not tell the two apart.
int cfAskMarcIndex(int code) {
    const auto& t = caryAskMarc();
    for (int i = 0; i < int(t.size()); ++i)
        if (t[i].intId == code) return i;
    return 0;
}

// An unknown code gives an empty string, so the result can be joined into a row without a check.
QString cfAskMarcStopSign(int code) {
    const auto& t = caryAskMarcStop();
    return code >= 0 && code < int(t.size()) ? t[code].strAskMarcStopSign : QString();
}

QString cfAskMarcSample(int code) {
    for (const TAskMarcRec& r : caryAskMarc())
        if (r.intId == code) return r.strSample;
    return QString();
}

namespace {

// Width table: the five column widths of each key, "-3.90" to "3.90".
struct TWidthRow {
    const char* key;
    double w[5];
};
// Keys are compared as text, so "0.3" does not find "0.30". The order of the rows is also the
// order of cfBkLabelWidthKeys, whose positions fGetIntervalWidthPoint uses to index this table.
const TWidthRow kWidths[] = {
    {"-3.90", {2.50, 2.75, 2.50, 2.75, 2.50}}, {"-3.60", {2.75, 2.50, 2.75, 2.50, 2.75}},
    {"-3.30", {2.75, 2.75, 2.50, 2.75, 2.75}}, {"-3.00", {2.75, 2.75, 2.75, 2.75, 2.75}},
    {"-2.70", {2.75, 2.75, 2.88, 2.75, 2.75}}, {"-2.40", {2.75, 2.88, 2.75, 2.88, 2.75}},
    {"-2.10", {2.88, 2.75, 2.88, 2.75, 2.88}}, {"-1.80", {2.88, 2.88, 2.75, 2.88, 2.88}},
    {"-1.50", {2.88, 2.88, 2.88, 2.88, 2.88}}, {"-1.20", {2.88, 2.88, 3.00, 2.88, 2.88}},
    {"-0.90", {2.88, 3.00, 2.88, 3.00, 2.88}}, {"-0.60", {3.00, 2.88, 3.00, 2.88, 3.00}},
    {"-0.30", {3.00, 3.00, 2.88, 3.00, 3.00}}, {"0.00", {3.00, 3.00, 3.00, 3.00, 3.00}},
    {"0.30", {3.00, 3.00, 3.13, 3.00, 3.00}},  {"0.60", {3.00, 3.13, 3.00, 3.13, 3.00}},
    {"0.90", {3.13, 3.00, 3.13, 3.00, 3.13}},  {"1.20", {3.13, 3.13, 3.00, 3.13, 3.13}},
    {"1.50", {3.13, 3.13, 3.13, 3.13, 3.13}},  {"1.80", {3.13, 3.13, 3.25, 3.13, 3.13}},
    {"2.10", {3.13, 3.25, 3.13, 3.25, 3.13}},  {"2.40", {3.25, 3.13, 3.25, 3.13, 3.25}},
    {"2.70", {3.25, 3.25, 3.13, 3.25, 3.25}},  {"3.00", {3.25, 3.25, 3.25, 3.25, 3.25}},
    {"3.30", {3.25, 3.25, 3.50, 3.25, 3.25}},  {"3.60", {3.25, 3.50, 3.25, 3.50, 3.25}},
    {"3.90", {3.50, 3.25, 3.50, 3.25, 3.50}},
};

// The value goes through its text, so a number column and a text column holding " 12 " both give
// 12. Null, blank or text that is no whole number gives the fallback.
int intOf(const QVariant& v, int fallback) {
    if (v.isNull()) return fallback;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// Brings a date column and a text column to the same "yyyy/MM/dd" that part() and eraYear()
// expect: "2011-04-01 00:00:00" is cut to ten characters and becomes "2011/04/01".
QString dateText(const QVariant& v) {
    if (v.isNull()) return QString();
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    return v.toString().left(10).replace(QLatin1Char('-'), QLatin1Char('/'));
}

// The era name and the era year of at least two digits; the bare year before every era.
QString eraYear(const QString& date) {
    // Text that does not parse as a date yields an empty factor here, whereas the western year in
    // part() just takes the first four characters.
    QDate d = QDate::fromString(date, QStringLiteral("yyyy/MM/dd"));
    if (!d.isValid()) return QString();
    try {
        QString name;
        int y = 0, m = 0, day = 0;
        cpConvWareki(1, d, name, y, m, day);
        return name + QStringLiteral("%1").arg(y, 2, 10, QLatin1Char('0'));
    } catch (const std::invalid_argument&) {
        return QString::number(d.year());
    }
}

// The class text is passed in rather than read from the marks, because cfSpineLabelLines may have
// shortened it or taken off its first character. Code 0 and unknown codes add nothing to the row.
QString part(int code, const TAccnMarks& m, const QString& classText) {
    switch (code) {
    case 1:
        return m.betuMark;
    case 2:
        return classText;
    case 3:
        return m.authMark;
    case 4:
        return m.libMark;
    case 5:
        return m.volMark;
    case 6:
        return m.receDate.left(4);
    case 7:
        return eraYear(m.receDate);
    default:
        return QString();
    }
}

}  // namespace

// Seventeen keys in steps of 0.50. "0.00" is at position 8, the offset fGetIntervalHeightPoint
// subtracts, so the loop bounds and that 8 must change together.
QStringList cfBkLabelHeightKeys() {
    QStringList keys;
    for (int i = -8; i <= 8; ++i) keys << QString::number(i * 0.5, 'f', 2);
    return keys;
}

QStringList cfBkLabelWidthKeys() {
    QStringList keys;
    for (const TWidthRow& r : kWidths) keys << QString::fromLatin1(r.key);
    return keys;
}

// Half the value of the key is added to 14.25: "4.00" is position 16 and gives 14.25 + 0.5 * 4 =
// 16.25, "-4.00" gives 12.25. The style is only checked for 0 to 4 and does not alter the height.
double fGetIntervalHeightPoint(const QString& key, int style) {
    if (style < 0 || style > 4) return 0;
    const int i = cfBkLabelHeightKeys().indexOf(key);
    return i < 0 ? 0 : 14.25 + 0.5 * ((i - 8) * 0.5);
}

// Positions count from 1: key "0.30" with pos 3 gives 3.13. The range checks keep the array from
// being read outside its five columns.
double fGetIntervalWidthPoint(const QString& key, int style, int pos) {
    if (style < 0 || style > 4 || pos < 1 || pos > 5) return 0;
    const int i = cfBkLabelWidthKeys().indexOf(key);
    return i < 0 ? 0 : kWidths[i].w[pos - 1];
}

// Any line other than 1 or 2 is read as the third; stop() and factorRight() do the same.
int TBkLabelRec::factorLeft(int line) const {
    return line == 1 ? intFactorLeft1 : line == 2 ? intFactorLeft2 : intFactorLeft3;
}
int TBkLabelRec::stop(int line) const { return line == 1 ? intStop1 : line == 2 ? intStop2 : intStop3; }
int TBkLabelRec::factorRight(int line) const {
    return line == 1 ? intFactorRight1 : line == 2 ? intFactorRight2 : intFactorRight3;
}

// Only the first row of the ordering is used, so with several flagged patterns the lowest id wins.
bool pGetBkLabelDef(TBkLabelRec& rec) {
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select * from m_bk_label where lib_id = :lib"
                             " order by case when coalesce(defautflag, 0) = 1 then 0 else 1 end, id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    if (q->eof()) return false;
    // A column the table lacks is treated like a null or unreadable value and takes the fallback,
    // so a missing column does not stop the read.
    auto f = [&](const char* name, int fallback = 0) {
        const QString n = QString::fromLatin1(name);
        return q->hasField(n) ? intOf(q->value(n), fallback) : fallback;
    };
    rec.intId = f("id");
    // Set to 1 even when the row was chosen merely as the first by id, since it is the pattern in
    // force either way.
    rec.intDefautFlag = 1;
    rec.intFactorLeft1 = f("factorleft1");
    rec.intStop1 = f("stop1");
    rec.intFactorRight1 = f("factorright1");
    rec.intFactorLeft2 = f("factorleft2");
    rec.intStop2 = f("stop2");
    rec.intFactorRight2 = f("factorright2");
    rec.intFactorLeft3 = f("factorleft3");
    rec.intStop3 = f("stop3");
    rec.intFactorRight3 = f("factorright3");
    rec.intStep = f("step");
    rec.intNdcMarc = f("ndc_marc");
    rec.intNdcMarc1 = f("ndc_marc1");
    rec.intOldType = f("oldtype");
    rec.intFrameOut = f("frameout");
    // The fallback 3 lies outside the 0 to 2 that shorten the class in cfSpineLabelLines, so an
    // unset column prints the class whole.
    rec.intPrintNDC = f("print_ndc", 3);
    return true;
}

TSpineLines cfSpineLabelLines(const TBkLabelRec& p, const TAccnMarks& m) {
    TSpineLines out;
    if (!m.found) return out;
    // Taken before the stored text is looked at, so the class character, and with it the colour,
    // comes from the class mark in both cases.
    out.ndc = m.classMark.left(1);
    // The separator is two characters, a backslash and an n, not a line feed; hence the steps of
    // 2. For 913\nサイ\n1, a is 3 and b is 7, so row 2 is mid(5, 2) = サイ and row 3 is mid(9) = 1. A
    // further separator stays inside row 3.
    if (!m.labelStr.trimmed().isEmpty()) {
        const QString sep = QStringLiteral("\\n");
        const QString& s = m.labelStr;
        const int a = s.indexOf(sep);
        if (a < 0) {
            out.line1 = s;
            return out;
        }
        out.line1 = s.left(a);
        const int b = s.indexOf(sep, a + 2);
        if (b < 0) {
            out.line2 = s.mid(a + 2);
            return out;
        }
        out.line2 = s.mid(a + 2, b - a - 2);
        out.line3 = s.mid(b + 2);
        return out;
    }
    // Settings 0, 1 and 2 keep one, two or three characters: "913.6" with 2 becomes "913". Any
    // other setting keeps up to 99.
    const int digits = p.intPrintNDC >= 0 && p.intPrintNDC <= 2 ? p.intPrintNDC + 1 : 99;
    const QString cut = m.classMark.left(digits);
    // With both flags set, the left factor of row 1 drops the first class character, which is
    // returned separately in ndc. That piece comes from the full class, not the shortened one:
    // "913.6" gives "13.6" whatever the digit setting.
    const bool apart = p.intNdcMarc == 1 && p.intNdcMarc1 == 1;
    QString* lines[3] = {&out.line1, &out.line2, &out.line3};
    for (int n = 1; n <= 3; ++n) {
        // Factors 2 and 3 with separator 2, class "913" and author mark サイ make 913/サイ. The sign
        // is added without looking at whether its neighbours have text.
        const QString left = (n == 1 && apart) ? m.classMark.mid(1) : cut;
        *lines[n - 1] = part(p.factorLeft(n), m, left) + cfAskMarcStopSign(p.stop(n)) + part(p.factorRight(n), m, cut);
    }
    return out;
}

// An unknown copy number returns with found still false, which makes cfSpineLabelLines answer four
// empty strings.
TAccnMarks fGetAccnMarks(const QString& accn) {
    TAccnMarks m;
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select coalesce(betu_mark, '') as betu_mark, coalesce(class_mark, '') as class_mark,"
                             " coalesce(auth_mark, '') as auth_mark, coalesce(lib_mark, '') as lib_mark,"
                             " coalesce(vol_mark, '') as vol_mark, label_str, rece_date"
                             " from book_local where lib_id = :lib and accn = :accn"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    if (q->eof()) return m;
    m.found = true;
    m.betuMark = q->str(QStringLiteral("betu_mark"));
    m.classMark = q->str(QStringLiteral("class_mark"));
    m.authMark = q->str(QStringLiteral("auth_mark"));
    m.libMark = q->str(QStringLiteral("lib_mark"));
    m.volMark = q->str(QStringLiteral("vol_mark"));
    m.labelStr = q->str(QStringLiteral("label_str"));
    m.receDate = dateText(q->value(QStringLiteral("rece_date")));
    return m;
}

// The whole text must equal a class id; anything else gets the default colour.
QRgb TNdcColors::colourOf(const QString& ndcText) const {
    for (const TNdcBigColorRec& c : classes)
        if (c.strId == ndcText) return c.clrColorRGB;
    return defaultColor;
}

// The NDC edition is the ndc_select of the library row with the lowest kind, or 0 when there is
// none. The left join keeps classes without a colour, so that they can be given the default below.
TNdcColors cpLoadNdcBigColor() {
    TNdcColors out;
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral(
        "select b.id, c.rvalue, c.gvalue, c.bvalue from m_ndc_big b"
        " left join m_color c on c.lib_id = b.lib_id and c.id = b.color_id"
        " where b.lib_id = :lib"
        "   and b.ndc = coalesce((select ndc_select from m_library where id = :lib order by kind limit 1), 0)"
        " order by b.id collate \"C\""));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    struct Row {
        QString id;
        bool usable;
        QRgb rgb;
    };
    QList<Row> rows;
    for (; !q->eof(); q->next()) {
        // -1 marks a missing component; one such component makes the whole colour unusable.
        const int r = intOf(q->value(QStringLiteral("rvalue")), -1);
        const int g = intOf(q->value(QStringLiteral("gvalue")), -1);
        const int b = intOf(q->value(QStringLiteral("bvalue")), -1);
        const bool usable = r != -1 && g != -1 && b != -1;
        rows << Row{q->str(QStringLiteral("id")), usable, qRgb(r & 255, g & 255, b & 255)};
    }
    // The default is the first usable colour in id order, and must be known before the list is
    // filled: if class 0 has no colour and class 1 is red, class 0 becomes red too. With no usable
    // colour it stays white.
    for (const Row& r : rows)
        if (r.usable) {
            out.defaultColor = r.rgb;
            break;
        }
    for (const Row& r : rows) out.classes << TNdcBigColorRec{r.id, r.usable ? r.rgb : out.defaultColor};
    return out;
}

QString cfSpinePictureFile(const QString& folder, int ndcMarc, const QString& ndcText) {
    // only one class character makes a file name: nothing from the data reaches the path
    static const QRegularExpression oneClass(QStringLiteral("^[0-9A-Z]$"));
    if (ndcMarc == 1 && oneClass.match(ndcText).hasMatch()) {
        const QString own = QStringLiteral("Selabel-") + ndcText + QStringLiteral(".gif");
        // Only the class picture is checked for existence. The common name is returned unchecked,
        // and a failed load is handled in cpMakeBkLabelImage.
        if (QFileInfo(QDir(folder).filePath(own)).isFile()) return own;
    }
    return QStringLiteral("Selabel.gif");
}

namespace {

QPainterPath roundedFrame(double x1, double y1, double x2, double y2) {
    QPainterPath p;
    p.addRoundedRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)), 15, 15);
    return p;
}

QFont scaledFont(const QString& family, int pixels, int stretch, bool bold) {
    QFont f;
    f.setFamilies(cfFontFamilies(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    // Stretch is a percentage of the normal width; Qt accepts 1 to 4000.
    f.setStretch(std::clamp(stretch, 1, 4000));
    return f;
}

}  // namespace

QImage cpMakeBkLabelImage(const TNdcColors& colors, int rows, const QString& ndcText, const QString& line1,
                          const QString& line2, const QString& line3, int ndcMarc, int /*ndcMarc1*/, int oldType,
                          int frameOut) {
    // The clamp also protects the lookup ys[rows - 1] and the cut of the texts further down.
    rows = std::clamp(rows, 1, 3);
    const int h = rows * 160;
    QImage img(400, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the background must be filled before painting.
    img.fill(Qt::white);
    const QColor c = QColor::fromRgb(colors.colourOf(ndcText));
    bool pictureStyle = rows == 3 && oldType == 1 && frameOut == 1;
    QImage pic;
    if (pictureStyle) {
        const QString folder = cfGetImagePath(6);
        const QString file = QDir(folder).filePath(cfSpinePictureFile(folder, ndcMarc, ndcText));
        if (pic.load(file)) {
            // The pixel loop reads and writes 32-bit QRgb values, which is valid only after this
            // conversion; a GIF usually loads with a colour table.
            pic = pic.convertToFormat(QImage::Format_RGB32);
            // Recolours the picture to the class: pixels of pure white stay, everything else,
            // near-white included, takes the class colour. The mask leaves the alpha byte out of
            // the comparison.
            for (int yy = 0; yy < pic.height(); ++yy) {
                QRgb* line = reinterpret_cast<QRgb*>(pic.scanLine(yy));
                for (int xx = 0; xx < pic.width(); ++xx)
                    if ((line[xx] & 0xffffff) != 0xffffff) line[xx] = c.rgb();
            }
        } else {
            // without its picture the label keeps the drawn frame rather than stopping the sheet
            cpSetSysErrLog2(nullptr, QStringLiteral("spine picture not loaded: ") + file);
            pictureStyle = false;
        }
    }
    {
        // The surrounding block ends the painter before the image is returned.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (frameOut == 1 && !pictureStyle) {
            // The thin pen draws the outer frame and the lines between the rows; the thick pen for
            // the inner frame comes after them, so the order of the pens matters.
            p.setPen(QPen(c, 4));
            p.setBrush(Qt::NoBrush);
            p.drawPath(roundedFrame(15, 15, 385, h - 15));
            if (rows == 2) p.drawLine(25, 160, 375, 160);
            if (rows == 3) {
                p.drawLine(25, 180, 375, 180);
                p.drawLine(25, 300, 375, 300);
            }
            p.setPen(QPen(c, 10));
            p.drawPath(roundedFrame(25, 25, 375, h - 25));
            if (ndcMarc == 1) {
                const int w = rows == 1 ? 70 : rows == 2 ? 100 : 120;
                const int bh = rows == 1 ? 160 : rows == 2 ? 320 : 290;
                // Wipes the left part of the frames so that the big class mark stands on white.
                // With three rows it stops at 290 of 480, leaving the lower left of the frame in
                // place.
                p.fillRect(0, 0, w, bh, Qt::white);
                // the big mark: 168 points at 96 dpi, narrowed or stretched as the rows ask
                int px = 224, stretch = 100, y = -50, x = 0;
                if (rows == 1)
                    stretch = 35;
                else if (rows == 2) {
                    stretch = 38;
                    px = 448;
                    y = -100;
                } else if (cfHankToZen(ndcText) == ndcText) {
                    // Text that cfHankToZen leaves unchanged gets this smaller size; text it would
                    // change is drawn at 448 pixels, twice the basic 224, as with two rows.
                    px = 296;
                    stretch = 40;
                    x = 10;
                    y = -5;
                } else {
                    stretch = 38;
                    px = 448;
                    y = -100;
                }
                p.setFont(scaledFont(QStringLiteral("Times New Roman"), px, stretch, true));
                p.setPen(c);
                const QFontMetrics fm(p.font());
                // drawText expects the baseline, so the ascent is added to the wanted top edge.
                // The negative tops move the tall font cell up beyond the image edge.
                p.drawText(x, y + fm.ascent(), ndcText);
            }
        }
        // Painted at its own size from the top left corner, and before the texts, which would
        // otherwise be covered.
        if (pictureStyle) p.drawImage(0, 0, pic);
        // Rows beyond the count are dropped: with rows 1, line2 and line3 are ignored.
        const QStringList texts = QStringList{line1, line2, line3}.mid(0, rows);
        bool any = false;
        for (const QString& t : texts) any = any || !t.isEmpty();
        // 40 * 96 / 72 is 53.3 pixels, doubled to about 107; the stretch of 50 halves the width
        // again, giving tall, narrow letters.
        if (any) {
            // 40 points at 96 dpi with the cell height doubled
            p.setFont(scaledFont(QStringLiteral("ＭＳ Ｐゴシック"), 107, 50, false));
            p.setPen(Qt::black);
            const QFontMetrics fm(p.font());
            // The centre line of the texts: the middle of the 400 pixels, moved 7 to the right
            // when the class mark is shown.
            const int base = frameOut == 1 && ndcMarc == 1 ? 207 : 200;
            // Top edges by row count, then by row. The zeros are never reached, because texts
            // holds just as many entries as there are rows.
            static const int ys[3][3] = {{25, 0, 0}, {55, 180, 0}, {60, 185, 310}};
            for (int i = 0; i < texts.size(); ++i) {
                if (texts[i].isEmpty()) continue;
                // In the picture style the first two rows move 32 pixels right, while the third
                // keeps the common centre.
                const int x = pictureStyle && i < 2 ? base + 32 : base;
                const int w = fm.horizontalAdvance(texts[i]);
                p.drawText(x - w / 2, ys[rows - 1][i] + fm.ascent(), texts[i]);
            }
        }
    }
    return img;
}

// Queries the colours on each call; when drawing many labels, load them once and pass them to the
// overload above.
QImage cpMakeBkLabelImage(int rows, const QString& ndcText, const QString& line1, const QString& line2,
                          const QString& line3, int ndcMarc, int ndcMarc1, int oldType, int frameOut) {
    return cpMakeBkLabelImage(cpLoadNdcBigColor(), rows, ndcText, line1, line2, line3, ndcMarc, ndcMarc1, oldType,
                              frameOut);
}

// The result counts copies read, not rows changed: three copies with equal marks and one other
// make two groups, two array entries and a result of 4.
qint64 cfRebuildLabelStr(db::Connection& conn, const QString& libId) {
    // Copies with the same marks get the same text: the rule runs once per kind of marks, the
    // patterns read once, and one statement writes every text joined on those marks (one pass
    // over the copies; a statement per batch of marks would read the table once a batch).
    db::Query q(conn);
    q.setSql(QStringLiteral("select coalesce(class_mark, '') as cls, coalesce(auth_mark, '') as auth,"
                            " coalesce(vol_mark, '') as vol, coalesce(to_char(rece_date, 'YYYY/MM/DD'), '') as d,"
                            " count(*) as n from book_local where lib_id = :lib group by 1, 2, 3, 4"));
    q.bind(QStringLiteral("lib"), libId);
    q.open();
    const TCallNumberPatterns patterns(conn, libId);
    // An array's null would match no copy and write no text: every entry a text, empty or not.
    const auto text = [&q](const char* field) {
        const QString v = q.str(QString::fromLatin1(field));
        return v.isNull() ? QStringLiteral("") : v;
    };
    // Parallel lists: entry i of each describes the same group of marks, so every pass of the loop
    // must append to all five.
    QStringList cls, auth, vol, date, labels;
    qint64 n = 0;
    for (; !q.eof(); q.next()) {
        n += q.value(QStringLiteral("n")).toLongLong();
        cls << text("cls");
        auth << text("auth");
        vol << text("vol");
        date << text("d");
        const QString s = patterns.label(cls.constLast(), auth.constLast(), vol.constLast(), date.constLast());
        labels << (s.isNull() ? QStringLiteral("") : s);
    }
    q.close();
    // A library without copies returns 0 and runs no update.
    if (cls.isEmpty()) return n;
    db::Query upd(conn);
    // unnest pairs the five arrays by position into rows. The coalesce and to_char expressions
    // must stay the same as in the select above, or copies would no longer match their group.
    // Grouping makes the marks distinct, so a copy joins at most one row. "is distinct from" also
    // catches a null label_str and skips copies whose text is already right.
    upd.setSql(QStringLiteral(
        "update book_local b set label_str = v.s"
        " from unnest(cast(:cls as text[]), cast(:auth as text[]), cast(:vol as text[]), cast(:d as text[]),"
        " cast(:s as text[])) as v(cls, auth, vol, d, s)"
        " where b.lib_id = :lib and coalesce(b.class_mark, '') = v.cls and coalesce(b.auth_mark, '') = v.auth"
        " and coalesce(b.vol_mark, '') = v.vol and coalesce(to_char(b.rece_date, 'YYYY/MM/DD'), '') = v.d"
        " and b.label_str is distinct from v.s"));
    upd.bind(QStringLiteral("cls"), cfTextArrayLiteral(cls));
    upd.bind(QStringLiteral("auth"), cfTextArrayLiteral(auth));
    upd.bind(QStringLiteral("vol"), cfTextArrayLiteral(vol));
    upd.bind(QStringLiteral("d"), cfTextArrayLiteral(date));
    upd.bind(QStringLiteral("s"), cfTextArrayLiteral(labels));
    upd.bind(QStringLiteral("lib"), libId);
    upd.exec();
    return n;
}

}  // namespace bokla
