#pragma once
// Shared pieces of the reservation, record-detail, user-search and kana-search tests.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "foundation/Func.h"
#include "tests/circulation/CircTest.h"
#include "tests/shell/ShellTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// An operator of library 001 of its own, logged in for the scope, with chosen settings.
struct LoggedInOperator {
    TestRows rows;
    int id = 0;
    int old = 0;
    explicit LoggedInOperator(const QString& settings = QString()) {
        id = rows.addOperator(QStringLiteral("予約係"));
        old = precAuthoperate.id;
        precAuthoperate.id = id;
        exec(QStringLiteral("insert into m_authoperate_yobi (id) values (%1)").arg(id));
        if (!settings.isEmpty()) set(settings);
        refresh();
    }
    ~LoggedInOperator() {
        precAuthoperate.id = old;
        refresh();
    }
    // Columns of m_authoperate ("priv_chk = 1, rental_inf_dsp = 0").
    void set(const QString& s) {
        exec(QStringLiteral("update m_authoperate set %1 where id = %2").arg(s).arg(id));
        refresh();
    }
    void setYobi(const QString& s) {
        exec(QStringLiteral("update m_authoperate_yobi set %1 where id = %2").arg(s).arg(id));
        refresh();
    }
    // The right of a menu item (valid 1 or 0).
    void grant(int group, int item, int valid = 1) {
        exec(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (%1, %2, %3, %4)"
                            " on conflict (authoperate_id, menudiv_id, menu_id) do update set valid_flg = %4")
                 .arg(id)
                 .arg(group)
                 .arg(item)
                 .arg(valid));
        const int op = id;
        rows.onCleanup([op] { exec(QStringLiteral("delete from m_opemenu where authoperate_id = %1").arg(op)); });
    }
    static void refresh() {
        cfGetM_Authoperate(true);
        cfGetM_Authoperate_Yobi(true);
    }
};

// A group with the reservation limit given (null: none), removed at the end of the scope.
inline QString groupWithReserveLimit(TestRows& rows, const QVariant& limit) {
    const QString g = rows.addGroup(QStringLiteral("予約制限"), true);
    exec(QStringLiteral("update m_use_limit set reserve_cnt = %1 where lib_id = '001' and kind_user_id = '%2'")
             .arg(limit.isNull() ? QStringLiteral("null") : limit.toString(), g));
    return g;
}

// Runs f on the modal window of the class once it is on top and active (its first
// activation has filled it), from the running modal loop.
inline void whenModal(const char* className, std::function<void(QWidget*)> f, int tries = 500) {
    QTimer::singleShot(10, [className, f, tries] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && w->isActiveWindow() && w->inherits(className)) {
            f(w);
            return;
        }
        if (tries > 0) whenModal(className, f, tries - 1);
        else {
            ADD_FAILURE() << "no modal " << className;
            if (w) w->close();  // the test fails instead of waiting for ever
        }
    });
}

// The librarian clicks into the field, then the reader sends the code and Enter.
inline void scanInto(QLineEdit* field, const QString& code) {
    field->setFocus();
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace bokla::test
