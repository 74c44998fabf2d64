/*
 * Offers three radio pairs for encoding, separator and quote mark, and writes the loans selected
 * by pCond to a text file accordingly. The output name is worked out when the defaults are set and
 * again on a click on a separator, and it stays fixed between those moments. The button handler
 * calls fOutputFile, which first gathers the lines under a wait display and then writes them. The
 * public fields are read at that point, so the owner has to fill them before the button is used.
 */
#include "printing/reading/PrReading_FileOutput.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "printing/registers/PrGenboOut.h"

namespace bokla {

TfPrReading_FileOutput::TfPrReading_FileOutput(QWidget* owner) : TfBaseDialog(owner) {
    setObjectName(QStringLiteral("fPrReading_FileOutput"));
    setWindowTitle(QStringLiteral("読書記録ファイル出力"));
    setFixedSize(560, 300);
    cfPlacedLabel(this, nullptr, QStringLiteral("利用者の読書記録をファイル出力します。"), QRect(12, 8, 400, 22));
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("出力条件"), QRect(8, 34, 544, 130));
    rbtSjis = cfPlacedRadio(box, "rbtSjis", QStringLiteral("SJIS で出力"), QRect(10, 22, 160, 22));
    rbtUtf8 = cfPlacedRadio(box, "rbtUtf8", QStringLiteral("UTF8 (UNIコード) で出力"), QRect(180, 22, 220, 22));
    rbtCommaSelect = cfPlacedRadio(box, "rbtCommaSelect", QStringLiteral("カンマ区切り"), QRect(10, 52, 160, 22));
    rbtTabSelect = cfPlacedRadio(box, "rbtTabSelect", QStringLiteral("タブ区切り"), QRect(180, 52, 160, 22));
    rbtNonQuote = cfPlacedRadio(box, "rbtNonQuote", QStringLiteral("’を付けない"), QRect(10, 82, 160, 22));
    rbtAddQuote = cfPlacedRadio(box, "rbtAddQuote", QStringLiteral("「利用者番号」「蔵書番号」の前に’を付ける"),
                                QRect(180, 82, 350, 22));
    // All six radios sit in the same group box, where Qt would let only one of them be checked; a
    // button group per pair keeps the three choices independent.
    for (auto pair :
         {std::pair{rbtSjis, rbtUtf8}, std::pair{rbtCommaSelect, rbtTabSelect}, std::pair{rbtNonQuote, rbtAddQuote}}) {
        auto* g = new QButtonGroup(this);
        g->addButton(pair.first);
        g->addButton(pair.second);
    }
    // The encoding gets its default only here; fSetDefault leaves it alone, so calling that again
    // keeps the operator's choice.
    rbtSjis->setChecked(true);
    // Only the separator decides the extension.
    for (QRadioButton* r : {rbtCommaSelect, rbtTabSelect})
        connect(r, &QRadioButton::clicked, this, [this] { pMakeFileName(); });
    (new QLabel(QStringLiteral("出力ファイル名"), this))->setGeometry(12, 172, 120, 22);
    lblOutputFileName = cfPlaced<QLabel>(this, "lblOutputFileName", QRect(12, 194, 536, 40));
    lblOutputFileName->setWordWrap(true);
    auto* out = cfPlacedButton(this, "btn_OutputFile", QStringLiteral("ファイル出力"), QRect(300, 244, 120, 40));
    connect(out, &QPushButton::clicked, this, [this] { btn_OutputFileClick(); });
    auto* back = cfPlacedButton(this, "SpeedButton1", QStringLiteral("戻る"), QRect(430, 244, 120, 40));
    connect(back, &QPushButton::clicked, this, [this] { close(); });
}

void TfPrReading_FileOutput::FormCreate() {
    TfBaseForm::FormCreate();
    fSetDefault();
}

// Checking a radio from code does not emit clicked, so the connected handler stays silent and the
// name must be built explicitly.
bool TfPrReading_FileOutput::fSetDefault() {
    rbtCommaSelect->setChecked(true);
    rbtNonQuote->setChecked(true);
    pMakeFileName();
    return true;
}

void TfPrReading_FileOutput::pMakeFileName() {
    mFileName = cfReadingFileName(rbtTabSelect->isChecked(), QDateTime::currentDateTime());
    lblOutputFileName->setText(mFileName);
}

// Errors while gathering lines are passed on to the caller, while errors while writing are
// reported here and give false.
bool TfPrReading_FileOutput::fOutputFile() {
    TfWaitMes* wait = fWaitMes ? fWaitMes : new TfWaitMes(this);
    wait->pStart(this, QStringLiteral("出力準備中"), false);
    QStringList lines;
    try {
        // The privacy right is set on a copy, so the snapshot in pCond stays as the screen handed
        // it over.
        TReadingCond c = pCond;
        c.privChk = pblnPrivChk;
        lines = cfReadingFileLines(c, pintIchijiRental, rbtTabSelect->isChecked(), rbtAddQuote->isChecked(),
                                   QDateTime::currentDateTime(),
                                   [wait](int n) { wait->pSetCount(n, 0, QStringLiteral("出力中")); });
    } catch (...) {
        // The wait display has to end on this path too before the error travels on to the caller's
        // message box.
        wait->pEnd();
        throw;
    }
    try {
        // Two outputs within one second would share a name: the later one takes the next free one.
        if (QFileInfo::exists(mFileName)) {
            // The number is added to the current name: list.csv becomes list_2.csv, or list_3.csv
            // if that is taken. Should list_2.csv itself be the current name on a later output,
            // the result is list_2_2.csv.
            const QFileInfo f(mFileName);
            QString next;
            for (int n = 2; next.isEmpty() || QFileInfo::exists(next); ++n)
                next = f.path() + QLatin1Char('/') + f.completeBaseName() + QStringLiteral("_%1.").arg(n) + f.suffix();
            mFileName = next;
            lblOutputFileName->setText(mFileName);
        }
        cpWriteLedgerLines(mFileName, lines, rbtUtf8->isChecked());
    } catch (const std::exception& e) {
        wait->pEnd();
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), QString());
        return false;
    }
    wait->pEnd();
    // The first two lines do not count as loans, so 2 lines give false and 3 give true. The file
    // has been written in both cases.
    return lines.size() > 2;
}

// A false result ends here without a further message and leaves the dialog open; only a successful
// output closes it.
void TfPrReading_FileOutput::btn_OutputFileClick() {
    try {
        if (!fOutputFile()) return;
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), QString());
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("利用者読書記録ファイル出力"));
    close();
}

}  // namespace bokla
