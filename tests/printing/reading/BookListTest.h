#pragma once
// A classification of the test's own with its divisions and targets, removed with
// everything under it at the end of the scope.
#include <QString>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "printing/reading/BookListData.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

struct BookListTree {
    int b1 = 0;

    BookListTree(TestRows& rows, const QString& name = QStringLiteral("テスト分類")) {
        b1 = cfAddBookItem(*pconMain, {1}, name);
        const QString lib = pstrLibCode;
        const int id = b1;
        rows.onCleanup([lib, id] {
            for (const char* t : {"book_list", "book_item3", "book_item2"})
                exec(QStringLiteral("delete from %1 where lib_id = '%2' and book_item1_id = %3")
                         .arg(QLatin1String(t), lib)
                         .arg(id));
            exec(QStringLiteral("delete from book_item1 where lib_id = '%1' and id = %2").arg(lib).arg(id));
        });
    }
    TBookItemParent divisions() const { return {2, b1}; }
    TBookItemParent targets(int b2) const { return {3, b1, b2}; }
    TBookItemParent books(int b2, int b3) const { return {4, b1, b2, b3}; }
    // A division with n targets; returns the division's id.
    int addDivision(const QString& name, int n) {
        const int b2 = cfAddBookItem(*pconMain, divisions(), name);
        for (int k = 1; k <= n; ++k)
            cfAddBookItem(*pconMain, targets(b2), QString::number(k) + QStringLiteral("年"),
                          QStringLiteral("表示") + QString::number(k));
        return b2;
    }
};

}  // namespace bokla::test
