#pragma once
// Shared pieces of the circulation tests.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "tests/support/Typing.h"
#include "circulation/Circulation.h"
#include "circulation/LoanRules.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// The pop-ups a loan decision lists, written short in the tables of cases.
using Pops = QVector<TRentalPop>;
inline TRentalPop A(const char* c) { return {TPopKind::AutoClose, QLatin1String(c)}; }
inline TRentalPop Q(const char* c) { return {TPopKind::Question, QLatin1String(c)}; }
inline TRentalPop N(const char* c) { return {TPopKind::Notice, QLatin1String(c)}; }
inline TRentalPop R(const char* c) { return {TPopKind::Refuse, QLatin1String(c)}; }
inline TRentalPop RN(const char* c) { return {TPopKind::RefuseNotice, QLatin1String(c)}; }

// One loan at the counter as the screen makes it: decided, then (after between, where a race
// test meets its other workstation) written, and decided again when the write finds the copy
// changed, up to three times. True when the loan was written.
inline bool counterLend(const QString& userId, const QString& accn, const std::function<void()>& between = {}) {
    TRentalSettings s;
    s.loose_rental = 1;
    s.msgtype_other_ren = 0;
    TRentalDataList list = pGetRentalData(userId);
    TRentalScan scan;
    scan.userId = userId;
    scan.accn = accn;
    scan.date = QStringLiteral("2026/12/10");
    scan.time = QStringLiteral("10:00");
    scan.list = &list;
    scan.limits.rental_date = 14;
    scan.limits.rental_cnt = 1000;
    scan.limits.rental_cnt2 = 1000;
    TRentalDecision d = fChkRental(scan, s);
    if (between) between();
    for (int attempt = 0; attempt < 3 && d.result == TRentalDecision::Lend; ++attempt) {
        if (pSetRental(scan, d, list) != 0) return true;
        d = fChkRental(scan, s);
    }
    return false;
}

// The current library for one scope.
class LibraryScope {
public:
    explicit LibraryScope(const QString& lib) : mOld(pstrLibCode) { pstrLibCode = lib; }
    ~LibraryScope() { pstrLibCode = mOld; }

private:
    QString mOld;
};

// The privacy level of library 001 for one scope (the cached settings row follows).
class PrivacyLevel {
public:
    explicit PrivacyLevel(int level) {
        mOld = scalar(QStringLiteral("select smallint_3 from m_library_yobi where id = '001'"));
        set(QString::number(level));
    }
    ~PrivacyLevel() { set(mOld.isNull() ? QStringLiteral("null") : mOld.toString()); }

private:
    static void set(const QString& v) {
        exec(QStringLiteral("update m_library_yobi set smallint_3 = %1 where id = '001'").arg(v));
        cfGetM_Library_Yobi(true);
    }
    QVariant mOld;
};

// A counter operator of its own with its spare row, logged in for the scope. settings and
// yobi are "column = value, ..." of m_authoperate and m_authoperate_yobi.
class CounterOperator {
public:
    CounterOperator(TestRows& rows, const QString& name, int popupTime, const QString& settings, const QString& yobi) {
        id = rows.addOperator(name, popupTime);
        mOld = precAuthoperate.id;
        precAuthoperate.id = id;
        exec(QStringLiteral("insert into m_authoperate_yobi (id) values (%1)").arg(id));
        if (!yobi.isEmpty()) setYobi(yobi);
        if (!settings.isEmpty()) set(settings);
    }
    ~CounterOperator() {
        precAuthoperate.id = mOld;
        cfGetM_Authoperate(true);
        cfGetM_Authoperate_Yobi(true);
    }
    void set(const QString& assignments) {
        exec(QStringLiteral("update m_authoperate set %1 where id = %2").arg(assignments).arg(id));
        cfGetM_Authoperate(true);
    }
    void setYobi(const QString& assignments) {
        exec(QStringLiteral("update m_authoperate_yobi set %1 where id = %2").arg(assignments).arg(id));
        cfGetM_Authoperate_Yobi(true);
    }
    int id = 0;

private:
    int mOld = 0;
};

// The circulation pop-ups recorded instead of shown, answered yes unless answer says otherwise.
struct PopRecorder {
    std::vector<RentalMsgCall> calls;
    std::function<bool(const RentalMsgCall&)> answer;
    PopRecorder() {
        setRentalMsgBoxHook([this](const RentalMsgCall& c) {
            calls.push_back(c);
            return answer ? answer(c) : true;
        });
    }
    ~PopRecorder() { setRentalMsgBoxHook({}); }
    QStringList codes() const {
        QStringList out;
        for (const auto& c : calls) out << c.code;
        return out;
    }
    // The code, or the text of a pop-up shown by its text.
    QStringList shown() const {
        QStringList out;
        for (const auto& c : calls) out << (c.code.isEmpty() ? c.text : c.code);
        return out;
    }
    QString last() const { return calls.empty() ? QString() : calls.back().code; }
};

// A counter screen shown and active, as the menu leaves it.
template <class Form>
std::unique_ptr<Form> openScreen() {
    auto form = std::make_unique<Form>();
    form->show();
    QApplication::setActiveWindow(form.get());
    QCoreApplication::processEvents();
    return form;
}

// The screen of a navigation code opened as the menu opens it (exec, every circulation
// screen registered); a moment later inspect sees it and F12 in the named field closes it.
// True when it was still open then.
inline bool openedByMenuStaysOpen(int code, const QString& param, const char* field,
                                  const std::function<void(QDialog*)>& inspect = {}) {
    registerCirculationScreens();
    struct Unregister {
        ~Unregister() {
            for (int c : {510, 201, 202, 203, 204}) cpUnregisterScreen(c);
        }
    } unregister;
    std::unique_ptr<QDialog> screen(cfCreateScreen(code, nullptr, param));
    if (!screen) return false;
    bool stayedOpen = false;
    QTimer::singleShot(300, screen.get(), [&] {
        stayedOpen = screen->isVisible();
        if (inspect) inspect(screen.get());
        QTest::keyClick(screen->findChild<QLineEdit*>(QLatin1String(field)), Qt::Key_F12);
    });
    screen->exec();
    return stayedOpen;
}

}  // namespace bokla::test
