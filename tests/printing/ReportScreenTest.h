#pragma once
// What the report screens' tests share: an operator of the test's own for the scope, and a
// hand on the next modal window (a preview, a dialog) from inside its loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "foundation/Session.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// Logged in for the scope, with or without the right to see names and the temporary-loan
// option.
class ReportOperator {
public:
    ReportOperator(TestRows& rows, const QString& name, int privChk, int ichiji) : mOld(precAuthoperate.id) {
        const int id = rows.addOperator(name);
        exec(QStringLiteral("update m_authoperate set priv_chk = %1 where id = %2").arg(privChk).arg(id));
        exec(QStringLiteral("insert into m_authoperate_yobi (id, smallint_4) values (%1, %2)").arg(id).arg(ichiji));
        precAuthoperate.id = id;
    }
    ~ReportOperator() { precAuthoperate.id = mOld; }

private:
    int mOld = 0;
};

// Runs fn on the next modal window of type T, from inside its loop; fails when none opens.
template <class T>
QPointer<QTimer> onModal(std::function<void(T*)> fn) {
    auto* timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, fn] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            fn(w);
        } else if (++*tries > 1500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "window did not open";
        }
    });
    timer->start(10);
    return timer;
}

}  // namespace bokla::test
