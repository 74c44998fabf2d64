#pragma once
// What every spine-label screen shares: the factor and separator tables of the label and
// call-number patterns, the interval tables of the label sheets, the library's label
// pattern, the class colours of the NDC top classes and the drawing of one spine label.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace bokla {

namespace db {
class Connection;
}

struct TAskMarcRec {
    int intId = 0;
    QString strAskMarc;   // name in the pickers
    QString strAskMarc2;  // name in the call-number pattern list ("" for none)
    QString strSample;    // sample value of the previews
};
struct TAskMarcStopRec {
    int intId = 0;
    QString strAskMarcStop;
    QString strAskMarcStopSign;
};
struct TPaperWidthRec {
    int intId = 0;
    int intWidth = 0;
    QString strWidth;
};

const std::array<TAskMarcRec, 6>& caryAskMarc();
const std::array<TAskMarcStopRec, 4>& caryAskMarcStop();
const std::array<TPaperWidthRec, 5>& caryPaperWidth();
// Position of a factor code in caryAskMarc, 0 when it is none of them.
int cfAskMarcIndex(int code);
// The sign of a separator code ("" for any other code).
QString cfAskMarcStopSign(int code);
// The sample value of a factor code ("" for any other code).
QString cfAskMarcSample(int code);

// The interval keys of the label sheets: heights "-4.00" .. "4.00", widths "-3.90" .. "3.90".
QStringList cfBkLabelHeightKeys();
QStringList cfBkLabelWidthKeys();
// The spacer-row height (points) of a key; 0 for "999" or a key not in the table.
double fGetIntervalHeightPoint(const QString& key, int style);
// The width of spacer column pos (1 to 5) of a key; 0 likewise.
double fGetIntervalWidthPoint(const QString& key, int style, int pos);

// One m_bk_label row.
struct TBkLabelRec {
    int intId = 0, intDefautFlag = 0;
    int intFactorLeft1 = 0, intStop1 = 0, intFactorRight1 = 0;
    int intFactorLeft2 = 0, intStop2 = 0, intFactorRight2 = 0;
    int intFactorLeft3 = 0, intStop3 = 0, intFactorRight3 = 0;
    int intStep = 0, intNdcMarc = 0, intNdcMarc1 = 0, intOldType = 0, intFrameOut = 0;
    int intPrintNDC = 0;
    int factorLeft(int line) const;
    int stop(int line) const;
    int factorRight(int line) const;
};

// The library's pattern in force: flagged rows first, then the others, each by id; false
// (pattern unchanged) when the library has none.
bool pGetBkLabelDef(TBkLabelRec& rec);

// What a holding gives its spine label.
struct TAccnMarks {
    bool found = false;
    QString betuMark, classMark, authMark, libMark, volMark;
    QString labelStr;  // the stored label text, rows joined by backslash + n
    QString receDate;  // "yyyy/mm/dd", empty when none
};
struct TSpineLines {
    QString ndc, line1, line2, line3;
};
// The class character and the three rows of a holding's label: the stored label text when
// it is not blank, else the pattern's factors.
TSpineLines cfSpineLabelLines(const TBkLabelRec& pattern, const TAccnMarks& marks);
// The marks of the current library's copy accn (found false when there is none).
TAccnMarks fGetAccnMarks(const QString& accn);

// Class colours of the current library and NDC edition.
struct TNdcBigColorRec {
    QString strId;
    QRgb clrColorRGB = 0xffffffff;
};
struct TNdcColors {
    QList<TNdcBigColorRec> classes;
    QRgb defaultColor = 0xffffffff;
    QRgb colourOf(const QString& ndcText) const;
};
TNdcColors cpLoadNdcBigColor();

// Draws one spine label (400 wide, 160, 320 or 480 high) in the class colours given.
QImage cpMakeBkLabelImage(const TNdcColors& colors, int rows, const QString& ndcText, const QString& line1,
                          const QString& line2, const QString& line3, int ndcMarc, int ndcMarc1, int oldType,
                          int frameOut);
// As above with the colours read again, as every drawing does.
QImage cpMakeBkLabelImage(int rows, const QString& ndcText, const QString& line1, const QString& line2,
                          const QString& line3, int ndcMarc, int ndcMarc1, int oldType, int frameOut);
// The picture file of the picture style for a class: "Selabel-<c>.gif" only for one
// character 0-9 or A-Z whose file exists in the folder, else "Selabel.gif".
QString cfSpinePictureFile(const QString& folder, int ndcMarc, const QString& ndcText);

// Rewrites label_str of every copy of the library from its pattern in force, in the open
// transaction of conn; returns the number of copies read.
qint64 cfRebuildLabelStr(db::Connection& conn, const QString& libId);

}  // namespace bokla
