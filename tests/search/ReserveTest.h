#pragma once
// Shared pieces of the reservation, record-detail, user-search and kana-search tests.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/support/Typing.h"
#include "tests/search/SearchTest.h"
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
        exec(QStringLiteral(
                 "insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (%1, %2, %3, %4)"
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

// As whenModal, with the window made the active one first: its first activation fills it.
template <class T>
QPointer<QTimer> whenActive(std::function<void(T*)> fn) {
    return whenModal<T>([fn](T* w) {
        QApplication::setActiveWindow(w);
        fn(w);
    });
}

}  // namespace bokla::test
