#pragma once
// The library calendar: open and closed days of m_calen, one month at a time.
#include <QDate>
#include <QVector>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The date the calendar starts on; tests set it through a guard.
extern std::function<QDate()> pfCalenToday;

// "yyyy/mm" of a date, the key of its month in the statements.
QString cfCalenMonthKey(const QDate& d);

class TfM_Calen : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfM_Calen(QWidget* owner = nullptr);

    QDate mdatNowSelectDate;
    int mintNowSettingMode = 0;  // what a day click writes: 0 open, 1 closed

    bool fInitControl();
    // Creates the shown month (with its weekend rule) when it has no rows; true when made.
    bool fMakeCalenData(bool* failed = nullptr);
    bool fFirstDataUpdateHeikanDate();
    // The weekday choices for the shown month (0) or the shown and every later month (1).
    bool fUpdateHeikanDate(int intArgSyoriMode);
    bool fUpdateDateData(const QDate& day);
    void CalenSetting();
    void SetColorToYearMonthControl();

    void btPrevMonthClick();
    void btNextMonthClick();
    void btCurrentMonthClick();
    void btTekiyoMonthClick();
    void btTekiyoMonthToClick();
    void pnlKaikanClick();
    void pnlHeikanClick();

    int firstYear() const { return mFirstYear; }

protected:
    void FormCreate() override;
    void FormClose() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildYearsAndMonths();
    void buildDays();
    void buildSettings();
    void showMonth();
    void dbError(const std::exception& e);
    // The work in one transaction; a failure rolls it back and is told.
    bool fWrite(const std::function<void()>& work);
    bool weekdayChosen();
    void pnlYear1Click(int year);
    void pnlMonth1Click(int month);
    void pnlCalenSunday1Click(QPushButton* panel);

    int mFirstYear = 0;
    QVector<QPushButton*> mYears;
    QVector<QPushButton*> mMonths;
    QVector<QPushButton*> mDays;  // by week row, then weekday from Sunday
    QLabel* pnlCalenTitle = nullptr;
    QPushButton* pnlKaikan = nullptr;
    QPushButton* pnlHeikan = nullptr;
    QLabel* pnlSettingSample = nullptr;
    QCheckBox* cbxSaturday = nullptr;
    QCheckBox* cbxSunday = nullptr;
    QRadioButton* rbtnSaturdayKaikan = nullptr;
    QRadioButton* rbtnSaturdayHeikan = nullptr;
    QRadioButton* rbtnSundayKaikan = nullptr;
    QRadioButton* rbtnSundayHeikan = nullptr;
    QPushButton* imgBack = nullptr;
};

}  // namespace bokla
