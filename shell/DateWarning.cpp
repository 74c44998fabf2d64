/*
 * Warns at start-up when the machine's date lies 90 days or more after the last saved run. The
 * saved moment is kept per library in the database and written with the server's clock, while the
 * comparison uses the machine's own date. The check reads both, and only a large gap opens the
 * dialog, whose two buttons decide whether the system starts. The check itself never updates the
 * saved moment; that is a separate call.
 */
#include "shell/DateWarning.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// Replaces the machine date while set; an empty function returns to the real clock.
std::function<QDate()> gToday;

QString libraryId() { return pstrLibCode.isEmpty() ? QStringLiteral("001") : pstrLibCode; }

// A missing library row and a null date both give an invalid QDateTime, which the check takes as
// no earlier run to compare with.
QDateTime readSaved() {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("SELECT date_3 AS SAVEDATETIME  FROM m_library_yobi WHERE id = :id"));
    q->bind(QStringLiteral("id"), libraryId());
    q->open();
    if (q->eof() || q->isNull(QStringLiteral("SAVEDATETIME"))) return QDateTime();
    return q->value(QStringLiteral("SAVEDATETIME")).toDateTime();
}

// The alias is joined into the SQL text and also used to fetch the column, so it must be a plain
// identifier such as the fixed names passed below. The cast drops the time zone and leaves the
// session's local time.
QDateTime serverNow(const QString& alias) {
    auto q = cfMkQuery(false);
    q->openSql(QStringLiteral("SELECT NOW()::timestamp AS ") + alias);
    if (q->eof()) return QDateTime();
    return q->value(alias).toDateTime();
}
}  // namespace

QDateTime cfGetSaveDateTime() { return readSaved(); }
QDateTime cfGetSaveDateTime2() { return readSaved(); }

// Updates only: if the library has no row, nothing is stored and later checks keep finding no
// saved date.
void cpSetSaveDateTime() {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("UPDATE m_library_yobi   SET date_3 = NOW() WHERE id = :id"));
    q->bind(QStringLiteral("id"), libraryId());
    q->exec();
}

QDateTime cfGetSysDate() { return serverNow(QStringLiteral("SYSDATE")); }
QDateTime cfGetSysDateTime() { return serverNow(QStringLiteral("SYSDATETIME")); }

QDate cfMachineDate() { return gToday ? gToday() : QDate::currentDate(); }
void setMachineDateHook(std::function<QDate()> hook) { gToday = std::move(hook); }

// Returns the gap itself, or 0 for no warning: 89 days give 0, 90 give 90. An invalid date, the
// same day or a machine date before the saved one also gives 0.
int cfDateWarningDays(const QDate& saved, const QDate& today) {
    if (!saved.isValid() || !today.isValid() || today <= saved) return 0;
    const qint64 days = saved.daysTo(today);
    return days >= 90 ? int(days) : 0;
}

// True means start-up may go on. The answer is taken from the dialog's cfSystemExecute, not from
// the result of exec.
bool cfCheckSystemDate(QWidget*) {
    const QDateTime saved = cfGetSaveDateTime();
    if (!saved.isValid()) return true;
    const QDate today = cfMachineDate();
    if (cfDateWarningDays(saved.date(), today) == 0) return true;
    TfDateWarning dlg(saved.date(), today);
    dlg.exec();
    return dlg.cfSystemExecute();
}

TfDateWarning::TfDateWarning(const QDate& saved, const QDate& today, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fDateWarning"));
    setWindowTitle(QStringLiteral("マシン日付の警告"));
    // CustomizeWindowHint turns off the default title bar buttons, so there is no close button and
    // the user is led to the two choices.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    auto* lay = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("前回実行日からマシン日付が90日以上経過しています。"), this);
    title->setObjectName(QStringLiteral("pnlTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; color: #a00000; padding: 8px;"));
    lay->addWidget(title);
    auto* last =
        new QLabel(QStringLiteral("前回実行日　") + QLatin1Char('[') + cfDateStr(saved) + QLatin1Char(']'), this);
    last->setObjectName(QStringLiteral("lblSaveDate"));
    lay->addWidget(last);
    auto* now = new QLabel(QStringLiteral("現在のマシン日付　") + QLatin1Char('[') + cfDateStr(today) +
                               QLatin1Char(']') + QStringLiteral("（前回実行より") +
                               QString::number(saved.daysTo(today)) + QStringLiteral("日経過）"),
                           this);
    now->setObjectName(QStringLiteral("lblMachineDate"));
    lay->addWidget(now);
    auto* note = new QLabel(
        QStringLiteral(
            "現在のマシン日付が合っていない場合、貸出・返却・予約・利用者・その他データの整合性が取れなくなり、\n"
            "システムが異常な動作となります。\n"
            "マシン日付が間違っている場合はマシン日付を合わせた後にシステムを起動して下さい。"),
        this);
    lay->addWidget(note);
    auto* start = new QPushButton(QStringLiteral("システムを起動する"), this);
    start->setObjectName(QStringLiteral("btnExecute"));
    // Two lines on the button.
    auto* stop = new QPushButton(QStringLiteral("システムを起動せず、\nマシン日付を合わせる"), this);
    stop->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start);
    buttons->addWidget(stop);
    lay->addLayout(buttons);
    // The flag is set before accept closes the dialog, so it is ready when exec returns to the
    // check.
    connect(start, &QPushButton::clicked, this, [this] {
        mblnExecute = true;
        accept();
    });
    connect(stop, &QPushButton::clicked, this, [this] {
        mblnExecute = false;
        reject();
    });
}

}  // namespace bokla
