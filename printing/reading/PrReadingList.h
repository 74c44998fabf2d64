#pragma once
// The reading-trend screen: four tab pages, each with its conditions and a "集計印刷" that
// computes one statistic (ReadingTrend.h) and shows its preview. The personal statistics are
// offered only where pupils' names may be seen.

#include "foundation/ReportFrame.h"
#include "foundation/WidgetFwd.h"
#include "foundation/GroupFilter.h"
#include "printing/reading/ReadingTrend.h"

namespace bokla {

class TfPrReadingList : public TfReportFrame {
    Q_OBJECT
public:
    explicit TfPrReadingList(QWidget* owner);
    ~TfPrReadingList() override;

    TTrendLines maryClassNDCRec, maryPersonNDCRec, maryClassMonthRec, maryPersonMonthRec;

    void btnClassNDCPrintClick();
    void btnPersonNDCPrintClick();
    void btnClassMonthPrintClick();
    void btnPersonMonthPrintClick();
    bool fInputCheckMonth(QLineEdit* field);
    // The conditions a page's controls give now (page 0 to 3 in tab order).
    TTrendCond fPageCond(int page) const;

protected:
    void FormCreate() override;
    void FormClose() override;
    void pTabChanged(int tag) override;

private:
    struct Page {
        TTrendKind kind;
        QWidget* base = nullptr;
        QLineEdit* from = nullptr;
        QLineEdit* to = nullptr;
        QLineEdit* month = nullptr;
        TGroupFilter filter;
        QCheckBox* now = nullptr;
        QCheckBox* option = nullptr;
        QComboBox* ichiji = nullptr;
        QPushButton* print = nullptr;
    };
    void pBuildTabs();
    void pBuildPage(int index, const char* prefix, TTrendKind kind);
    void pBuildNotes();
    TTrendLines& linesOf(TTrendKind kind);
    void pRun(int page);
    Page mPages[4];
};

}  // namespace bokla
