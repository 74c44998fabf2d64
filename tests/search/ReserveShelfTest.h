#pragma once
// One title with a reservation queue written as text, for the hold-shelf tests: "u1 A" a user
// of class 1 holding copy A, "u2 -" a user of class 2 waiting, "-- B" a hold without a
// reserver; the entries take queue positions 1, 2, 3 … in order. Copies are named by letter.
#include <QStringList>
#include <QVector>
#include <map>

#include "foundation/Queries.h"
#include "foundation/Func2.h"
#include "search/ReserveShelf.h"
#include "search/Search.h"
#include "shell/Navigation.h"
#include "tests/search/ReserveTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// The search screens registered for one scope, as the main form registers them.
struct KanriRegistered {
    KanriRegistered() { registerSearchScreens(); }
    ~KanriRegistered() {
        for (int code : {101, 102, 308, 403}) cpUnregisterScreen(code);
        cpRegisterUserSearch({});
    }
};

struct ShelfTitle {
    TestRows rows;
    int book = 0;
    QString grade = QStringLiteral("006");
    QString gradeName;
    QStringList users;  // per entry; empty for a hold without a reserver
    QVector<int> ids;   // per entry
    std::map<QString, QString> copies;

    explicit ShelfTitle(const QStringList& queue, const QString& title = QStringLiteral("予約の本")) {
        book = rows.addBook(title);
        exec(QStringLiteral("update book set jpno = 'JP%1' where book_id = %1").arg(book));
        const int b = book;
        const QString ck = cfGetClientKey();
        rows.onCleanup([b, ck] {
            exec(QStringLiteral("delete from reserve where lib_id = '001' and book_id = %1").arg(b));
            exec(QStringLiteral("delete from tmp_reserve_kanri_list where client_key = '%1'").arg(ck));
        });
        gradeName =
            scalar(QStringLiteral("select grade_name from m_grade where lib_id = '001' and id = '%1'").arg(grade))
                .toString();
        for (int i = 0; i < queue.size(); ++i) add(queue[i], i + 1);
    }

    // One more entry at queue position sortNo; returns its index.
    int add(const QString& entry, int sortNo) {
        const QString cls = entry.left(2), held = entry.mid(3);
        QString uid;
        if (cls != QStringLiteral("--")) {
            UserRow u;
            u.grade = grade;
            u.classId = cls == QStringLiteral("u1") ? QStringLiteral("1") : QStringLiteral("2");
            u.spclass = QStringLiteral("S1");
            u.name = QStringLiteral("予約　%1").arg(users.size() + 1);
            uid = rows.addUser(u);
        }
        users << uid;
        ids << rows.addReserve({book, uid, held == QStringLiteral("-") ? QString() : copy(held), sortNo});
        return int(ids.size()) - 1;
    }

    // The copy of the letter, made on first use.
    QString copy(const QString& letter) {
        auto it = copies.find(letter);
        if (it != copies.end()) return it->second;
        CopyRow c;
        c.bookId = book;
        return copies[letter] = rows.addCopy(c);
    }
    QString letterOf(const QString& accn) const {
        for (const auto& [l, a] : copies)
            if (a == accn) return l;
        return accn;
    }

    // Per entry: the copy's letter, "-" waiting, "x" gone, "c" cancelled.
    QStringList state() const {
        QStringList s;
        for (int id : ids) {
            db::Query q(*pconMain);
            q.setSql(QStringLiteral("select put_accn, valid_flg from reserve where lib_id = '001' and id = :id"));
            q.bind(QStringLiteral("id"), id);
            q.open();
            if (q.eof())
                s << QStringLiteral("x");
            else if (q.i32(QStringLiteral("valid_flg")) == 0)
                s << QStringLiteral("c");
            else if (q.isNull(QStringLiteral("put_accn")))
                s << QStringLiteral("-");
            else
                s << letterOf(q.str(QStringLiteral("put_accn")));
        }
        return s;
    }
    // Open rows of the title the operations made, their copies' letters in queue order.
    QString newHolds() const {
        QStringList known;
        for (int id : ids) known << QString::number(id);
        db::Query q(*pconMain);
        q.setSql(QStringLiteral("select put_accn from reserve where lib_id = '001' and book_id = :b and valid_flg = 1"
                                " and rental_date is null and id not in (%1) order by sort_no")
                     .arg(known.isEmpty() ? QStringLiteral("0") : known.join(QLatin1Char(','))));
        q.bind(QStringLiteral("b"), book);
        q.open();
        QString s;
        for (; !q.eof(); q.next()) s += letterOf(q.str(QStringLiteral("put_accn")));
        return s;
    }

    int fill(const TReserveListCond& c) { return fInsertFindDataToTmpTable(*pconMain, c); }
    // 0: the title's users of class 1; 2: the holds without a reserver.
    void extract(int mode) {
        if (mode == 2)
            fill({2, {}, {}, {}, false, false});
        else
            fill({0, grade, QStringLiteral("1"), {}, false, false});
    }
    int listStatus(int entry) const {
        return scalar(QStringLiteral("select reserve_status from tmp_reserve_kanri_list where client_key = '%1'"
                                     " and reserve_id = %2")
                          .arg(cfGetClientKey())
                          .arg(ids[entry]))
            .toInt();
    }
    bool isShelfRow(int entry) const { return users[entry].isEmpty(); }
    QString gradeClass(int entry) const {
        return scalar(QStringLiteral("select coalesce(g.grade_name, '') || coalesce(c.class_name, '') from m_user u"
                                     " left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                                     " left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id"
                                     " where u.lib_id = '001' and u.id = '%1'")
                          .arg(users[entry]))
            .toString();
    }
};

}  // namespace bokla::test
