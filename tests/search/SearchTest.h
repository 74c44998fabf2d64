#pragma once
// Shared pieces of the search tests: records with their search keys, borrowed-book rows,
// the rows a search left for a workstation.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "foundation/Queries.h"
#include "foundation/SearchKey.h"
#include "tests/circulation/CircTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"
#include "tests/support/Typing.h"

namespace bokla::test {

// A record stored with its search keys built as the registration builds them.
struct FindRecord {
    QString title = QStringLiteral("検索の本");
    QString subTitle;
    QString publisher;
    QString pubyear;
    QString writers;      // the author line
    QStringList authors;  // book_writer rows (name = reading)
    QStringList keywords;
    QString isbn, isbn13, jpno;
};

inline int addFindRecord(TestRows& rows, const FindRecord& f) {
    RecordRow r;
    r.title = f.title;
    r.jpno = f.jpno;
    for (const QString& a : f.authors) r.writers.append({a, a});
    r.keywords = f.keywords;
    const int id = rows.addRecord(r);
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("update book set sub_title = :sub, publica = :pub, pubyear = :year, writerlist = :w,"
                            " isbn = :isbn, isbn13 = :isbn13 where book_id = :id"));
    auto nullable = [](const QString& s) {
        return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
    };
    q.bind(QStringLiteral("sub"), nullable(f.subTitle));
    q.bind(QStringLiteral("pub"), nullable(f.publisher));
    q.bind(QStringLiteral("year"), nullable(f.pubyear));
    q.bind(QStringLiteral("w"), nullable(f.writers));
    q.bind(QStringLiteral("isbn"), nullable(f.isbn));
    q.bind(QStringLiteral("isbn13"), nullable(f.isbn13));
    q.bind(QStringLiteral("id"), id);
    q.exec();
    // Keys of the author and keyword rows first, as the editor stores them.
    exec(QStringLiteral("update book_writer set writer_name_key = writer_name, writer_namey_key = writer_namey"
                        " where book_id = %1")
             .arg(id));
    db::Query k(*pconMain);
    k.setSql(QStringLiteral(
        "update book_keyword set keyword_key = :k, keyword_yomi_key = :k where book_id = :id and seq = :seq"));
    for (int i = 0; i < f.keywords.size(); ++i) {
        k.bind(QStringLiteral("k"), cfMkStr(f.keywords[i]));
        k.bind(QStringLiteral("id"), id);
        k.bind(QStringLiteral("seq"), i + 1);
        k.exec();
    }
    cpUpdSearchKeyWord(id);
    return id;
}

// A borrowed-book row of the copy, in a borrowing of its own unless withoutBorrowing.
inline int addBorrowedBook(TestRows& rows, const QString& accn, int brwStatus, int brwRead, int retRead,
                           bool withoutBorrowing = false) {
    const int id = scalar(QStringLiteral("select greatest(coalesce(max(id), 0), 800000) + 1 from"
                                         " (select id from ill_borrow union all select id from ill_borrow_book) t"))
                       .toInt();
    if (!withoutBorrowing)
        exec(QStringLiteral("insert into ill_borrow (id, brw_status) values (%1, %2)").arg(id).arg(brwStatus));
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("insert into ill_borrow_book (id, detailno, accn, brw_read, ret_read)"
                            " values (:id, 1, :accn, :brw, :ret)"));
    q.bind(QStringLiteral("id"), id);
    q.bind(QStringLiteral("accn"), accn);
    q.bind(QStringLiteral("brw"), brwRead);
    q.bind(QStringLiteral("ret"), retRead);
    q.exec();
    rows.onCleanup([id] {
        exec(QStringLiteral("delete from ill_borrow_book where id = %1").arg(id));
        exec(QStringLiteral("delete from ill_borrow where id = %1").arg(id));
    });
    return id;
}

// The records a workstation's latest search left, in book_id order.
inline QVector<int> foundBooks(const QString& clientKey, const QString& lib = QStringLiteral("001")) {
    db::Query q(*pconMain);
    q.setSql(QStringLiteral(
        "select book_id from tmp_book_find_list where lib_id = :lib and client_key = :ck order by book_id"));
    q.bind(QStringLiteral("lib"), lib);
    q.bind(QStringLiteral("ck"), clientKey);
    q.open();
    QVector<int> ids;
    for (; !q.eof(); q.next()) ids << q.i32(QStringLiteral("book_id"));
    return ids;
}

// The workstation's result rows removed at the end of the scope.
inline void removeFindRowsAtEnd(TestRows& rows, const QString& clientKey) {
    rows.onCleanup([clientKey] {
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("delete from tmp_book_find_list where client_key = :ck"));
        q.bind(QStringLiteral("ck"), clientKey);
        q.exec();
    });
}

// Runs fn once a modal window of type T is the active modal one (checked as the event loop
// turns); a window that never comes fails the test.
// Deleting the returned watch gives up on it.
template <class T>
QPointer<QTimer> whenModal(std::function<void(T*)> fn, const char* what = "modal window") {
    auto* timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, fn, what] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            fn(w);
            return;
        }
        if (++*tries > 1000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << what << " did not open";
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        }
    });
    timer->start(10);
    return timer;
}

// An existing file chosen in an open-file dialog as a user types its whole path. While the
// dialog still reads the folder in its own thread, Open may not take the name yet: it is
// typed again as the event loop turns until the dialog closes (a few seconds at most).
inline void chooseInFileDialog(QFileDialog* d, const QString& path) {
    QPointer<QFileDialog> dlg(d);
    const QString full = QFileInfo(path).absoluteFilePath();
    auto tryOnce = [dlg, full] {
        if (!dlg || !dlg->isVisible()) return true;
        dlg->selectFile(full);
        if (auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(full);
        static_cast<QDialog*>(dlg.data())->accept();
        return !dlg || !dlg->isVisible();
    };
    if (tryOnce()) return;
    auto* timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, tryOnce, dlg] {
        if (tryOnce()) {
            timer->deleteLater();
            return;
        }
        if (++*tries > 500) {
            timer->deleteLater();
            ADD_FAILURE() << "the file dialog did not take the file";
            if (dlg) dlg->reject();
        }
    });
    timer->start(10);
}

// Characters as key presses with their text, into w.
inline void typeText(QWidget* w, const QString& text) { sendChars(w, text); }

// A key pressed in w as the keyboard sends it (the form's key preview sees it first).
inline void pressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
    QCoreApplication::processEvents();
}

// The open menu group (pupils' or staff mode) for one scope.
class MenuGroup {
public:
    explicit MenuGroup(int group);
    ~MenuGroup();

private:
    int mOld;
};

// n records with one copy each, titled prefix + a three-digit number; removed at the end.
QVector<int> addNumberedRecords(TestRows& rows, const QString& prefix, int n);

// The result list's template in the program folder, for one scope.
class ListTemplate {
public:
    ListTemplate();
    ~ListTemplate();
};

}  // namespace bokla::test
