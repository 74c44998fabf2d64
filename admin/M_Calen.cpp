/*
 * Shows a month calendar of open and closed days for one library and writes changes straight to
 * m_calen, where y_flg 0 means open and anything else is drawn as closed. The year, month and
 * navigation buttons move mdatNowSelectDate and then call showMonth, which creates the month's
 * rows if it has none and redraws the cells from the table. A click on a day writes
 * mintNowSettingMode, set by the two legend buttons, while the weekday settings update one month
 * or all months from the shown one on. fInitControl must run before the screen is used, because it
 * sets the first of the 24 years that the year buttons and the navigation limits count from. Most
 * writes run through fWrite, and database errors caught here go to dbError.
 */
#include "admin/M_Calen.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "foundation/ScreenKit.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"

namespace bokla {

// Held as a replaceable function so that the start month and the current-month button take today's
// date from the same source.
std::function<QDate()> pfCalenToday = [] { return QDate::currentDate(); };

// Must give the same text as to_char(sdate, 'yyyy/mm') in the queries. Year first and a
// zero-padded month make text order equal to date order, which the >= in fUpdateHeikanDate relies
// on: "2024/09" sorts before "2024/10".
QString cfCalenMonthKey(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM")); }

namespace {

// kOpen and kClosed colour the days, the legend and the sample; kNormal and kSelected colour the
// year and month buttons.
const QColor kOpen(255, 255, 128);
const QColor kClosed(192, 192, 192);
const QColor kNormal(255, 255, 210);
const QColor kSelected(255, 128, 64);
// Sunday comes first, matching the column number from dayOfWeek() % 7. The spellings become part
// of the cells' object names, so changing one renames six widgets.
const char* const kWeekdays[7] = {"Sunday", "Monday", "TuesDay", "Wednesday", "Thursday", "Friday", "Saturday"};

// The colour is kept as a property too, so that it can be read back.
void paint(QWidget* w, const QColor& c) {
    // An invalid colour is stored as an empty string and leaves only a light border, which is how
    // cells outside the month are drawn.
    w->setProperty("color", c.isValid() ? c.name() : QString());
    w->setStyleSheet(c.isValid() ? QStringLiteral("background: %1; border: 1px solid gray;").arg(c.name())
                                 : QStringLiteral("border: 1px solid lightgray;"));
}

}  // namespace

TfM_Calen::TfM_Calen(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fM_Calen"));
    setWindowTitle(QStringLiteral("カレンダー設定"));
    // The base form closes a framed screen on its first activation; frameless is the frame.
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    imgBack = cfAddScreenHeading(this, windowTitle()).back;
    cfPlacedLabel(this, "lblGuide",
                  QStringLiteral("返却期限が閉館日だった場合次の開館日が期限になります。\n"
                                 "閉館日にするには「凡例」で閉館日をクリックし、カレンダーの日付をクリックします。"),
                  QRect(16, 52, 992, 40));
    // Only widgets are built from here on; the first database access waits for FormCreate.
    buildYearsAndMonths();
    buildDays();
    buildSettings();
}

void TfM_Calen::buildYearsAndMonths() {
    for (int i = 0; i < 24; ++i) {
        // Two rows of twelve: i = 13 lands in column 1 of the second row, at x 98 and y 124.
        auto* b = cfPlacedPanel(this, QStringLiteral("pnlYear%1").arg(i + 1), QString(),
                                QRect(16 + (i % 12) * 82, 96 + (i / 12) * 28, 80, 26));
        // mFirstYear is read at the click, not now, since fInitControl sets it only later.
        connect(b, &QPushButton::clicked, this, [this, i] { pnlYear1Click(mFirstYear + i); });
        mYears << b;
    }
    for (int m = 1; m <= 12; ++m) {
        auto* b = cfPlacedPanel(this, QStringLiteral("pnlMonth%1").arg(m), QStringLiteral("%1月").arg(m),
                                QRect(16 + (m - 1) * 82, 156, 80, 26));
        connect(b, &QPushButton::clicked, this, [this, m] { pnlMonth1Click(m); });
        mMonths << b;
    }
}

void TfM_Calen::buildDays() {
    pnlCalenTitle = cfPlaced<QLabel>(this, "pnlCalenTitle", QRect(16, 190, 560, 30));
    pnlCalenTitle->setAlignment(Qt::AlignCenter);
    const char16_t* heads[7] = {u"日", u"月", u"火", u"水", u"木", u"金", u"土"};
    for (int d = 0; d < 7; ++d) {
        auto* l = cfPlacedLabel(this, nullptr, QString::fromUtf16(heads[d]), QRect(16 + d * 80, 222, 78, 22));
        l->setAlignment(Qt::AlignCenter);
    }
    // Six rows are needed because a 31-day month that starts on a Saturday reaches into a sixth
    // week. Appending week by week puts a cell at index (w - 1) * 7 + d, which CalenSetting uses
    // to find it.
    for (int w = 1; w <= 6; ++w)
        for (int d = 0; d < 7; ++d) {
            auto* b = cfPlacedPanel(this, QStringLiteral("pnlCalen%1%2").arg(QLatin1String(kWeekdays[d])).arg(w),
                                    QString(), QRect(16 + d * 80, 246 + (w - 1) * 62, 78, 60));
            // The cell passes itself, and the handler reads the date from its "day" property,
            // because the same cell stands for a different date each month.
            connect(b, &QPushButton::clicked, this, [this, b] { pnlCalenSunday1Click(b); });
            mDays << b;
        }
    auto nav = [this](const char* name, const char16_t* caption, int x, void (TfM_Calen::*click)()) {
        auto* b = cfPlacedButton(this, name, QString::fromUtf16(caption), QRect(x, 622, 100, 32));
        connect(b, &QPushButton::clicked, this, click);
    };
    nav("btPrevMonth", u"前月", 16, &TfM_Calen::btPrevMonthClick);
    nav("btCurrentMonth", u"今月", 236, &TfM_Calen::btCurrentMonthClick);
    nav("btNextMonth", u"次月", 456, &TfM_Calen::btNextMonthClick);
}

void TfM_Calen::buildSettings() {
    auto* legend = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("凡例"), QRect(600, 190, 400, 150));
    pnlKaikan = cfPlacedPanel(legend, QStringLiteral("pnlKaikan"), QStringLiteral("開館日"), QRect(16, 24, 120, 30));
    pnlHeikan = cfPlacedPanel(legend, QStringLiteral("pnlHeikan"), QStringLiteral("閉館日"), QRect(150, 24, 120, 30));
    paint(pnlKaikan, kOpen);
    paint(pnlHeikan, kClosed);
    connect(pnlKaikan, &QPushButton::clicked, this, [this] { pnlKaikanClick(); });
    connect(pnlHeikan, &QPushButton::clicked, this, [this] { pnlHeikanClick(); });
    cfPlacedLabel(legend, nullptr, QStringLiteral("クリックした日は下記の設定になります"), QRect(16, 64, 370, 22));
    pnlSettingSample = cfPlaced<QLabel>(legend, "pnlSettingSample", QRect(16, 92, 120, 30));
    pnlSettingSample->setAlignment(Qt::AlignCenter);

    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("開館/閉館設定"), QRect(600, 350, 400, 200));
    // Builds one weekday line and hands the three widgets back through the reference parameters,
    // so that the members can be read later by fUpdateHeikanDate.
    auto row = [box](const char* cbx, const char16_t* caption, const char* open, const char* closed, int y,
                     QCheckBox*& c, QRadioButton*& o, QRadioButton*& h) {
        c = cfPlaced<QCheckBox>(box, cbx, QString::fromUtf16(caption), QRect(16, y, 100, 26));
        // Both lines share one parent box, where radio buttons exclude each other by default.
        // Without a group for each line, a choice for Sunday would clear the one for Saturday.
        auto* group = new QButtonGroup(box);
        o = cfPlacedRadio(box, open, QStringLiteral("開館"), QRect(130, y, 80, 26));
        h = cfPlacedRadio(box, closed, QStringLiteral("閉館"), QRect(220, y, 80, 26));
        group->addButton(o);
        group->addButton(h);
        h->setChecked(true);
        // The pointers are captured by value, so the members must already be assigned when this
        // connection is made. An unticked weekday has its choice greyed out, and fUpdateHeikanDate
        // skips it.
        QObject::connect(c, &QCheckBox::toggled, box, [o, h](bool on) {
            o->setEnabled(on);
            h->setEnabled(on);
        });
    };
    row("cbxSaturday", u"土曜日", "rbtnSaturdayKaikan", "rbtnSaturdayHeikan", 30, cbxSaturday, rbtnSaturdayKaikan,
        rbtnSaturdayHeikan);
    row("cbxSunday", u"日曜日", "rbtnSundayKaikan", "rbtnSundayHeikan", 64, cbxSunday, rbtnSundayKaikan,
        rbtnSundayHeikan);
    auto* apply = cfPlacedButton(box, "btTekiyoMonth", QStringLiteral("表示月に適用"), QRect(16, 120, 170, 34));
    connect(apply, &QPushButton::clicked, this, [this] { btTekiyoMonthClick(); });
    auto* applyOn = cfPlacedButton(box, "btTekiyoMonthTo", QStringLiteral("表示月より適用"), QRect(200, 120, 170, 34));
    connect(applyOn, &QPushButton::clicked, this, [this] { btTekiyoMonthToClick(); });
}

void TfM_Calen::dbError(const std::exception& e) {
    // When fFirstDataUpdateHeikanDate reports an error, the transaction opened by fMakeCalenData
    // can still be open, so it is ended here before the message box waits for the user.
    if (pconMain && pconMain->inTransaction()) {
        try {
            pconMain->rollback();
        } catch (const std::exception& r) {
            // A failing rollback is only logged, so the user sees the error that started it.
            cpSetSysErrLog(this, r);
        }
    }
    cpErrorBox(this, e);
}

// Month and weekend rule in one transaction: a month never stays all open.
bool TfM_Calen::fMakeCalenData(bool* failed) {
    // A false result has two meanings: the month already has rows, or its creation failed. Callers
    // must look at failed to tell them apart.
    if (failed) *failed = false;
    const QString key = cfCalenMonthKey(mdatNowSelectDate);
    try {
        auto q = cfMkQuery(false);
        q->setSql(QStringLiteral(
            "select count(*) as cnt from m_calen where to_char(sdate, 'yyyy/mm') = :key and lib_id = :lib"));
        q->bind(QStringLiteral("key"), key);
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        // A single row is enough for the month to count as present, so gaps are not filled here;
        // CalenSetting and fUpdateDateData deal with them.
        if (q->i32(QStringLiteral("cnt")) > 0) return false;
        db::Transaction tx(*pconMain);
        db::Query ins(*pconMain);
        ins.setSql(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg) values (:lib, :d, 0)"));
        const QDate first(mdatNowSelectDate.year(), mdatNowSelectDate.month(), 1);
        for (int d = 0; d < first.daysInMonth(); ++d) {
            ins.bind(QStringLiteral("lib"), pstrLibCode);
            ins.bind(QStringLiteral("d"), first.addDays(d));
            ins.exec();
        }
        // The error has already been shown by the called method, so only the flag is set.
        // Returning before the commit keeps the new rows from being committed without their
        // weekend rule.
        if (!fFirstDataUpdateHeikanDate()) {
            if (failed) *failed = true;
            return false;
        }
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        dbError(e);
        if (failed) *failed = true;
        return false;
    }
}

// Runs inside the month's creation; its statements set Saturdays and Sundays closed.
bool TfM_Calen::fFirstDataUpdateHeikanDate() {
    try {
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("update m_calen set y_flg = 1, updtime = now() where lib_id = :lib"
                                " and to_char(sdate, 'yyyy/mm') = :key and (select extract(dow from sdate)) = :dow"));
        // The database's dow runs from 0 for Sunday to 6 for Saturday.
        for (int dow : {6, 0}) {
            q.bind(QStringLiteral("lib"), pstrLibCode);
            q.bind(QStringLiteral("key"), cfCalenMonthKey(mdatNowSelectDate));
            q.bind(QStringLiteral("dow"), dow);
            q.exec();
        }
        return true;
    } catch (const std::exception& e) {
        dbError(e);
        return false;
    }
}

// Commits only if work returns normally. An exception skips the commit and is shown by dbError, so
// callers need not report a false result again.
bool TfM_Calen::fWrite(const std::function<void()>& work) {
    try {
        db::Transaction tx(*pconMain);
        work();
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        dbError(e);
        return false;
    }
}

// Mode 0 changes the shown month only, any other mode the shown month and every later one. Only
// existing rows are updated, so months that should take the setting must be created first. There
// is no upper limit, so rows after the last year button change too.
bool TfM_Calen::fUpdateHeikanDate(int intArgSyoriMode) {
    const QString cond = intArgSyoriMode == 0 ? QStringLiteral("=") : QStringLiteral(">=");
    return fWrite([&] {
        db::Query q(*pconMain);
        // Only the comparison operator is put into the text, and it comes from the two constants
        // above; the values are bound.
        q.setSql(QStringLiteral("update m_calen set y_flg = :flg, updtime = now() where lib_id = :lib"
                                " and to_char(sdate, 'yyyy/mm') %1 :key and (select extract(dow from sdate)) = :dow")
                     .arg(cond));
        const struct {
            QCheckBox* box;
            QRadioButton* closed;
            int dow;
        } days[] = {{cbxSaturday, rbtnSaturdayHeikan, 6}, {cbxSunday, rbtnSundayHeikan, 0}};
        for (const auto& d : days) {
            // An unticked weekday keeps its flags as they are.
            if (!d.box->isChecked()) continue;
            q.bind(QStringLiteral("flg"), d.closed->isChecked() ? 1 : 0);
            q.bind(QStringLiteral("lib"), pstrLibCode);
            q.bind(QStringLiteral("key"), cfCalenMonthKey(mdatNowSelectDate));
            q.bind(QStringLiteral("dow"), d.dow);
            q.exec();
        }
    });
}

// A day without its row (a gap left by older data) gets one.
bool TfM_Calen::fUpdateDateData(const QDate& day) {
    return fWrite([&] {
        db::Query q(*pconMain);
        // The conflict clause needs a unique key on lib_id and sdate.
        q.setSql(QStringLiteral("insert into m_calen (lib_id, sdate, y_flg, updtime) values (:lib, :d, :flg, now())"
                                " on conflict (lib_id, sdate) do update set y_flg = excluded.y_flg, updtime = now()"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("d"), day);
        // The setting mode uses the same values as y_flg, 0 open and 1 closed, and is stored
        // unchanged.
        q.bind(QStringLiteral("flg"), mintNowSettingMode);
        q.exec();
    });
}

void TfM_Calen::SetColorToYearMonthControl() {
    // Years are matched by the button text, so the captions must be set first. A year outside the
    // 24 shown leaves every year button in the normal colour.
    for (QPushButton* y : mYears)
        paint(y, y->text() == QStringLiteral("%1年").arg(mdatNowSelectDate.year()) ? kSelected : kNormal);
    for (int m = 0; m < 12; ++m) paint(mMonths[m], m + 1 == mdatNowSelectDate.month() ? kSelected : kNormal);
}

// Drawn by each row's date, so a missing row cannot shift the days after it.
void TfM_Calen::CalenSetting() {
    // All 42 cells are cleared first, so those before the 1st and after the last day hold no date
    // and ignore clicks.
    for (QPushButton* d : mDays) {
        d->setText(QString());
        paint(d, QColor());
        d->setProperty("day", QVariant());
    }
    const QDate first(mdatNowSelectDate.year(), mdatNowSelectDate.month(), 1);
    QHash<int, int> flags;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select sdate, y_flg from m_calen where to_char(sdate, 'yyyy/mm') = :key and lib_id = :lib"
                             " order by sdate"));
    q->bind(QStringLiteral("key"), cfCalenMonthKey(first));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next())
        flags.insert(q->value(QStringLiteral("sdate")).toDate().day(), q->i32(QStringLiteral("y_flg")));
    // The row moves on after each Saturday. In June 2024 the 1st is a Saturday and goes to cell 6,
    // the 2nd starts row 1 at cell 7, and the 30th lands in cell 35.
    int week = 0;
    for (int d = 1; d <= first.daysInMonth(); ++d) {
        const QDate day(first.year(), first.month(), d);
        // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the other
        // days unchanged.
        const int dow = day.dayOfWeek() % 7;  // Sunday 0
        QPushButton* p = mDays[week * 7 + dow];
        p->setText(QString::number(d));
        p->setProperty("day", day);
        // Without a row the readers' rule: Saturday and Sunday closed.
        const bool closed = flags.contains(d) ? flags.value(d) != 0 : (dow == 0 || dow == 6);
        paint(p, closed ? kClosed : kOpen);
        if (dow == 6) ++week;
    }
}

void TfM_Calen::showMonth() {
    bool failed = false;
    // Rows must exist before drawing, so that the colours shown are the stored flags. The return
    // value is ignored, since false is also the normal answer for an existing month.
    fMakeCalenData(&failed);
    if (failed) return;
    SetColorToYearMonthControl();
    pnlCalenTitle->setText(QStringLiteral("%1年%2月").arg(mdatNowSelectDate.year()).arg(mdatNowSelectDate.month()));
    CalenSetting();
}

bool TfM_Calen::fInitControl() {
    try {
        cbxSaturday->setChecked(true);
        cbxSunday->setChecked(true);
        for (QPushButton* y : mYears) y->setText(QString());
        pnlCalenTitle->clear();
        mdatNowSelectDate = pfCalenToday();
        bool failed = false;
        fMakeCalenData(&failed);
        if (failed) return false;
        // Today's year becomes the tenth of the 24: in 2024 the buttons run from 2015 to 2038.
        mFirstYear = mdatNowSelectDate.year() - 9;
        // The captions come before showMonth, which finds the year to highlight by its text.
        for (int i = 0; i < mYears.size(); ++i) mYears[i]->setText(QStringLiteral("%1年").arg(mFirstYear + i));
        showMonth();
        // Day clicks start out as "open", and the sample is filled to match.
        pnlKaikanClick();
        return true;
    } catch (const std::exception& e) {
        dbError(e);
        return false;
    }
}

void TfM_Calen::FormCreate() {
    TfBaseForm::FormCreate();
    if (fInitControl()) {
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("カレンダー設定"));
    }
}

void TfM_Calen::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("マスタ登録メニュー"));
}

void TfM_Calen::pnlYear1Click(int year) {
    // Day 1 exists in every month, whereas keeping the 31st could give an invalid date, for
    // example in February.
    mdatNowSelectDate = QDate(year, mdatNowSelectDate.month(), 1);
    showMonth();
}

void TfM_Calen::pnlMonth1Click(int month) {
    mdatNowSelectDate = QDate(mdatNowSelectDate.year(), month, 1);
    showMonth();
}

void TfM_Calen::btPrevMonthClick() {
    const QDate d = mdatNowSelectDate.addMonths(-1);
    // Navigation stops at the years that have a button. addMonths moves a missing day back to the
    // month's end, so 31 March 2024 becomes 29 February.
    if (d.year() < mFirstYear) return;
    mdatNowSelectDate = d;
    showMonth();
}

void TfM_Calen::btNextMonthClick() {
    const QDate d = mdatNowSelectDate.addMonths(1);
    if (d.year() > mFirstYear + int(mYears.size()) - 1) return;
    mdatNowSelectDate = d;
    showMonth();
}

void TfM_Calen::btCurrentMonthClick() {
    mdatNowSelectDate = pfCalenToday();
    showMonth();
}

void TfM_Calen::pnlKaikanClick() {
    // This value goes into y_flg at the next day click; the weekday settings do not use it.
    mintNowSettingMode = 0;
    pnlSettingSample->setText(pnlKaikan->text());
    paint(pnlSettingSample, kOpen);
}

void TfM_Calen::pnlHeikanClick() {
    mintNowSettingMode = 1;
    pnlSettingSample->setText(pnlHeikan->text());
    paint(pnlSettingSample, kClosed);
}

void TfM_Calen::pnlCalenSunday1Click(QPushButton* p) {
    const QDate day = p->property("day").toDate();
    if (!day.isValid()) return;  // an empty cell
    // The cells hold dates of the shown month only, so this changes the day but not the month.
    mdatNowSelectDate = day;
    // The cell is repainted only after the write succeeded, so a failed click keeps the old
    // colour.
    if (fUpdateDateData(day)) paint(p, mintNowSettingMode == 0 ? kOpen : kClosed);
}

// Stops both apply buttons before anything is written when no weekday is ticked, and tells the
// user why.
bool TfM_Calen::weekdayChosen() {
    if (cbxSaturday->isChecked() || cbxSunday->isChecked()) return true;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
             QStringLiteral("対象の曜日"));
    return false;
}

void TfM_Calen::btTekiyoMonthClick() {
    if (!weekdayChosen()) return;
    if (!fUpdateHeikanDate(0)) return;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("開館/閉館日の設定"));
    // Read again from the table, since the update may have changed several days at once.
    CalenSetting();
}

void TfM_Calen::btTekiyoMonthToClick() {
    if (!weekdayChosen()) return;
    if (fWaitMes) fWaitMes->pStart(this, QStringLiteral("カレンダー適用中"), false);
    const QDate shown = mdatNowSelectDate;
    // The last month with a year button, December of mFirstYear + 23.
    const QDate last(mFirstYear + int(mYears.size()) - 1, 12, 1);
    // fUpdateHeikanDate changes existing rows only, so every month up to the last is created
    // first. From June 2024 to December 2038 that is 7 + 14 * 12 = 175 months. Each creation
    // commits by itself, so a failure midway leaves the earlier months in place with weekends
    // closed.
    for (QDate m(shown.year(), shown.month(), 1); m <= last; m = m.addMonths(1)) {
        // fMakeCalenData takes its month from this member, so it is moved along and put back on
        // both ways out of the loop.
        mdatNowSelectDate = m;
        bool failed = false;
        fMakeCalenData(&failed);
        if (failed) {
            mdatNowSelectDate = shown;
            if (fWaitMes) fWaitMes->pEnd();
            return;
        }
    }
    mdatNowSelectDate = shown;
    // Must follow the restore above, because the update starts from the month in
    // mdatNowSelectDate.
    const bool ok = fUpdateHeikanDate(1);
    // The wait display is closed on success and failure alike, before the result message appears.
    if (fWaitMes) fWaitMes->pEnd();
    if (!ok) return;
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("開館/閉館日の設定"));
    CalenSetting();
}

void TfM_Calen::keyPressEvent(QKeyEvent* e) {
    // A result of 0 ends the key event here; any other result passes it on to the base form.
    if (cfFMKey(this, nullptr, e->key(), e->modifiers(), true) == 0)
        e->accept();
    else
        TfBaseForm::keyPressEvent(e);
}

}  // namespace bokla
