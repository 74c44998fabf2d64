#pragma once
// The print run of the user barcode labels, cards and sheets: the print list becomes one
// label or card per user (bars of the user number, the number and the ticked texts) on the
// layout's template, then the preview, a PDF file or a printer.
#include <QList>
#include <QString>
#include <QStringList>

#include "printing/labels/BookLabelRun.h"

namespace bokla {

// One user of the print list, in list order.
struct TPrBarUserRec {
    QString strUserId;
    QString strUserName;
    QString strUserNameYomi;
    QString strGradeName;
    QString strClassName;  // with "組"
    QString strAttendNo;   // with "番"
    int intGradeId = 0;
    int intClassId = 0;
};

enum TUserLayout { ulLabel36 = 0, ulLabel44 = 1, ulCard = 2, ulSheet = 3 };

struct TUserLabelLayout {
    QString templateFile, sheet;
    int cols = 4, rows = 9, colStep = 4, rowStep = 8;
    double textSize = 11.0;
    bool pageNoInHeader = false;
};
TUserLabelLayout cfUserLabelLayout(int layout);

// The check character of a user id for a check-digit kind (empty for none).
QString fMakeCheckDigit(int kind, const QString& userId);
// The printed number and the bar data of a user id with the library's settings (CODE39
// when userBarcode is 0: both are the bare id).
void pMakeBarcodeText(const QString& userId, int userBarcode, int digitKind, int digitHifun, QString& printed,
                      QString& bars);

// What the screen hands to a run.
struct TUserLabelJob {
    QList<TPrBarUserRec> recs;
    int layout = ulCard;
    bool userName = true, userNameYomi = true, barname = false;
    bool gradeName = false, className = false, attendNo = false;
    bool pushRow = false;  // ticked and shown
    int startRow = 1, startCol = 1;
    int leftMargin = 0, topMargin = 0;  // whole millimetres
    QString cardImage;                  // file name in image set 3, empty for none
    QString barName;
    int userBarcode = 0, digitKind = 0, digitHifun = 0;
    bool breakPerClass = false;
};

// Where each user went; bars empty when no bars were drawn.
struct TUserLabelPlace : TLabelCell {
    QString userId, printed, bars;
};

struct TUserLabelResult : TLabelRunOf<TUserLabelPlace> {
    QStringList noBars;        // user ids printed without bars (NW-7 has no letters)
    bool cardPicture = false;  // the card background was drawn
};

// The whole run with the progress dialog over screen; messages as the screen shows them.
TUserLabelResult fRunUserLabels(QWidget* screen, const TUserLabelJob& job, const TBookLabelTarget& target = {});

}  // namespace bokla
