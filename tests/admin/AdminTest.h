#pragma once
// Shared pieces of the administration tests: a screen opened as the menu opens it, driven
// by keys as a user does.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTableView>
#include <QTest>
#include <memory>

#include "admin/Admin.h"
#include "shell/Login.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tests/support/Typing.h"

namespace bokla::test {

// The administration screens registered for one scope, then removed again.
class AdminScreens {
public:
    AdminScreens() { registerAdminScreens(); }
    ~AdminScreens() {
        for (int c : {601, 602, 603, 604, 605, 606, 507, 508, 506, 509, 608,
                      701, 702, 707, 708, 709, 710, 711, 712, 607, 703, 704})
            cpUnregisterScreen(c);
    }
};

// A screen made by its navigation code, shown and active.
class Screen {
public:
    explicit Screen(int code) {
        form.reset(cfCreateScreen(code, nullptr, QString()));
        if (!form) return;
        form->show();
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
        grid = form->findChild<QTableView*>(QStringLiteral("DBGrid1"));
        if (grid) grid->setFocus();
    }
    ~Screen() { close(); }
    void close() {
        if (form && form->isVisible()) form->done(0);
        form.reset();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        return form->findChild<T*>(QLatin1String(name));
    }
    QWidget* focused() const {
        QWidget* w = grid ? grid->indexWidget(grid->currentIndex()) : nullptr;
        if (w) return w;
        return QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    }
    // Key events made directly: QTest has no text for some function keys.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* w = focused();
        const QString text = k == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent press(QEvent::KeyPress, k, m, text);
        QApplication::sendEvent(w, &press);
        if (QWidget* now = focused(); now == w) {
            QKeyEvent release(QEvent::KeyRelease, k, m, text);
            QApplication::sendEvent(w, &release);
        }
        QCoreApplication::processEvents();
    }
    // Characters as key presses with their text (Japanese too).
    static void typeChars(QWidget* w, const QString& text) { sendChars(w, text); }
    // Moves to a cell and types into it; Enter ends the cell.
    void type(int row, int col, const QString& text) {
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, col));
        if (text.isEmpty()) {
            grid->edit(grid->currentIndex());  // the edit key opens the cell as it is
            if (QWidget* e = grid->indexWidget(grid->currentIndex())) QTest::keyClick(e, Qt::Key_Backspace);
        } else {
            typeChars(grid, text.left(1));
            if (QWidget* e = grid->indexWidget(grid->currentIndex())) typeChars(e, text.mid(1));
        }
        if (QWidget* e = grid->indexWidget(grid->currentIndex())) QTest::keyClick(e, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    QString cell(int row, int col) const { return grid->model()->index(row, col).data().toString(); }
    int rows() const { return grid->model()->rowCount(); }
    // The row whose first column shows the code.
    int rowOf(const QString& code) const {
        for (int r = 0; r < rows(); ++r)
            if (cell(r, 0) == code) return r;
        return -1;
    }
    void select(int row, int col = 1) {
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, col));
    }

    std::unique_ptr<QDialog> form;
    QTableView* grid = nullptr;
};

// The digits typed on the password keypad (whose keys may be shuffled), then Enter.
inline void typeOnKeypad(QWidget* w, const QString& text) {
    for (QChar c : text) {
        int face = 0;
        while (cfKeypadDigit(face) != c) ++face;
        QTest::keyClick(w, Qt::Key(Qt::Key_0 + face));
    }
    QTest::keyClick(w, Qt::Key_Return);
}

// A trigger that makes the named statement fail on a table (an injected failure inside a
// writing transaction), dropped again at the end of scope. when: a condition on NEW/OLD.
class FailingTrigger {
public:
    FailingTrigger(const QString& table, const QString& event, const QString& when = QStringLiteral("true"))
        : mTable(table) {
        exec(QStringLiteral(
                 "create or replace function pg_temp.fail_%1() returns trigger language plpgsql as"
                 " $$ begin if %2 then raise exception 'disk full'; end if; return coalesce(new, old); end $$")
                 .arg(table, when));
        exec(QStringLiteral(
                 "create trigger fail_injected before %1 on %2 for each row execute function pg_temp.fail_%2()")
                 .arg(event, table));
    }
    ~FailingTrigger() { exec(QStringLiteral("drop trigger if exists fail_injected on %1").arg(mTable)); }

private:
    QString mTable;
};

// Whole tables kept as they were before the test and put back at the end of scope.
class TableSnapshot {
public:
    explicit TableSnapshot(std::initializer_list<const char*> tables) {
        for (const char* t : tables) {
            const QString name = QString::fromLatin1(t);
            exec(QStringLiteral("create temp table snap_%1 as select * from %1").arg(name));
            mTables << name;
        }
    }
    ~TableSnapshot() {
        for (auto it = mTables.crbegin(); it != mTables.crend(); ++it) {
            exec(QStringLiteral("delete from %1").arg(*it));
            exec(QStringLiteral("insert into %1 select * from snap_%1").arg(*it));
            exec(QStringLiteral("drop table snap_%1").arg(*it));
        }
    }

private:
    QStringList mTables;
};

}  // namespace bokla::test
