#pragma once
// The current-loan list ("貸出中一覧.xls") and the loan and return history
// ("貸出返却処理情報.xls", or with the loan dates of returns "貸出返却処理情報（貸出日あり）.xls")
// filled into an open report from the rows of the loan and return screen; the screen opens
// the report (cfOpenLooseReport), shows the progress and the preview.
#include <QDate>

#include "printing/registers/LoosePrint.h"
#include "printing/registers/PrRenRetListData.h"

namespace bokla {

extern const char kRentalListTemplate[];
extern const char kRentalHistoryTemplate[];
extern const char kRentalHistoryDateTemplate[];

struct TRenRetPrintOpt {
    QDate today;
    bool classNewPage = false;   // a page block per grade and class
    bool spClassGroup = false;   // a page block per special class, headed with its name
    bool showIchiji = false;     // the temporary-loan option is offered to the operator
    int ichijiRental = 0;        // the option of the extraction printed
    int perSheet = 10;           // page blocks per output sheet
    bool rentalDateAdd = false;  // history: returns print their loan date
};

// Fill the begun sheet "貸出中一覧" (25 records a block, two rows each) or
// "貸出返却処理情報" (30 records a block, one row each); false when cancelled.
bool cpFillRentalList(int id, const TRentalListRows& rows, const TRenRetPrintOpt& opt, const TLooseStep& step = {});
bool cpFillRentalHistory(int id, const TRentalHistoryRows& rows, const TRenRetPrintOpt& opt,
                         const TLooseStep& step = {});

}  // namespace bokla
