#pragma once
// The calendar dialog beside the screens' date fields: one month in six weeks, moved by
// month and year, today marked; returns the chosen day as "yyyy/mm/dd".
#include <QDate>
#include <QLabel>

#include "foundation/BaseForm.h"

class QPushButton;

namespace bokla {

// A day of the grid; Tag is the day number, 0 outside the month.
class TDayPanel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    int Tag = 0;

signals:
    void clicked(TDayPanel* panel);
    void doubleClicked(TDayPanel* panel);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class TfCalen : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfCalen(QWidget* parent = nullptr);

    // Ignored when empty, the empty mask "    /  /  " or not a date.
    void SetDate(const QString& text);
    // Empty when no day was chosen.
    QString GetDate() const;
    bool ResultOK() const { return mResult; }

    QDate mSelectDate;  // null after cancel
    TDayPanel* mSelectPanel = nullptr;
    TDayPanel* mNowPanel = nullptr;
    bool mResult = false;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildTitle(QWidget* client);
    void buildGrid(QWidget* client);
    void buildButtons(QWidget* client);
    void pCalenSetting(const QDate& date);
    TDayPanel* fGetSelectedPanel(const QDate& date);
    QDate fGetDate(int day) const;
    void pChangeMonth(int months);
    void selectPanel(TDayPanel* panel);
    void onDayClick(TDayPanel* panel);
    void onDayDoubleClick(TDayPanel* panel);

    QLabel* lblYear = nullptr;
    QLabel* lblMonth = nullptr;
    QLabel* lblNow = nullptr;
    TDayPanel* mPanels[6][7] = {};  // row, weekday from Sunday
    QDate mShownMonth;              // first day of the month on display
};

}  // namespace bokla
