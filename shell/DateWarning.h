#pragma once
// The saved run time, the server clock and the machine-date warning at start-up.
#include <QDateTime>
#include <QDialog>
#include <functional>

class QWidget;

namespace bokla {

// The saved run time of the library (date_3 of m_library_yobi; "001" before login);
// invalid when never saved.
QDateTime cfGetSaveDateTime();
QDateTime cfGetSaveDateTime2();
// Sets the saved run time to the server's current time.
void cpSetSaveDateTime();
// The database server's clock; invalid when no row comes back.
QDateTime cfGetSysDate();
QDateTime cfGetSysDateTime();

// The workstation's date; tests set "today" through the hook.
QDate cfMachineDate();
void setMachineDateHook(std::function<QDate()> hook);

// Days from the saved date to today when the warning applies (90 or more), else 0.
int cfDateWarningDays(const QDate& saved, const QDate& today);
// The machine-date check at start-up: false when the user chose not to start.
bool cfCheckSystemDate(QWidget* owner);

class TfDateWarning : public QDialog {
    Q_OBJECT
public:
    TfDateWarning(const QDate& saved, const QDate& today, QWidget* parent = nullptr);
    bool cfSystemExecute() const { return mblnExecute; }
    bool mblnExecute = false;
};

}  // namespace bokla
