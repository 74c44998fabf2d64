// The own collection looked up by a scanned ISBN: a record is found whichever of its two
// ISBN forms it is held under and whichever form is scanned.
#include <gtest/gtest.h>

#include "catalogue/DnBookIsbn.h"
#include "catalogue/DnBookLinks.h"
#include "foundation/Queries.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

using namespace bokla;
using namespace bokla::test;

namespace {

QVariant nullable(const QString& v) { return v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v); }

int heldUnder(TestRows& rows, const QString& isbn10, const QString& isbn13) {
    const int id = rows.addRecord({.title = QStringLiteral("ISBNの本")});
    QueryPtr q = cfMkQuery(false);
    q->setSql(QStringLiteral("update book set isbn = :i, isbn13 = :j where book_id = :id"));
    q->bind(QStringLiteral("i"), nullable(isbn10));
    q->bind(QStringLiteral("j"), nullable(isbn13));
    q->bind(QStringLiteral("id"), id);
    q->exec();
    return id;
}

}  // namespace

TEST(OwnIsbnLookup, EitherFormFindsTheRecord) {
    TestRows rows;
    TDnBookLinksScope scope;
    int asked = 0;
    dnBookLinks().selectIsbn = [&asked](QWidget*, const QString&, const QString&) { return ++asked, -1; };
    // ISBN-10 4-900000-01-9 / ISBN-13 978-4-900000-01-8 and so on, check characters worked out
    // as the ISBN rules give them (4-900000-06-X ends in X).
    const int only13 = heldUnder(rows, QString(), QStringLiteral("9784900000018"));
    const int only10 = heldUnder(rows, QStringLiteral("4900000027"), QString());
    const int both = heldUnder(rows, QStringLiteral("4900000035"), QStringLiteral("9784900000032"));
    const int withX = heldUnder(rows, QString(), QStringLiteral("9784900000063"));
    const int isbn979 = heldUnder(rows, QString(), QStringLiteral("9791000000015"));
    struct Case {
        const char* name;
        const char* scanned;
        int want;
    };
    const Case cases[] = {
        {"held only under its ISBN-13, scanned as ISBN-10", "4900000019", only13},
        {"held only under its ISBN-13, scanned as ISBN-13", "9784900000018", only13},
        {"held only under its ISBN-10, scanned as ISBN-13", "9784900000025", only10},
        {"held only under its ISBN-10, scanned as ISBN-10", "4900000027", only10},
        {"held under both forms is one record, not several", "4900000035", both},
        {"held only under its ISBN-13, scanned as ISBN-10 ending in X", "490000006X", withX},
        {"an ISBN-10 scanned with a wrong check character: found by the ISBN-13 computed", "4900000010", only13},
        {"an ISBN-13 beginning 979 has no ISBN-10 and is found by itself", "9791000000015", isbn979},
        {"nine characters: no ISBN", "490000001", 0},
        {"eleven characters: no ISBN", "49000000190", 0},
        {"twelve characters: no ISBN", "978490000001", 0},
        {"fourteen characters: no ISBN", "97849000000180", 0},
        {"a neighbour that is not held", "9784900000049", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fGetLocalBookIdByIsbn(nullptr, QString::fromLatin1(c.scanned)), c.want);
    }
    EXPECT_EQ(asked, 0);
}

// One record under the ISBN-10 and another under the ISBN-13 of the same book are several.
TEST(OwnIsbnLookup, TwoRecordsUnderTheTwoFormsAreSeveral) {
    TestRows rows;
    TDnBookLinksScope scope;
    const int a = heldUnder(rows, QStringLiteral("4900000078"), QString());
    const int b = heldUnder(rows, QString(), QStringLiteral("9784900000070"));
    struct Case {
        const char* name;
        const char* flags;
        int answer;  // of the choice dialog
        int want;
        int asked;
    };
    const Case cases[] = {
        {"several, the choice left for later", "0000001", b, -1, 0},
        {"several, the second chosen", "0000000", b, b, 1},
        {"several, the dialog closed without a choice", "0000000", -1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        QString shown10, shown13;
        dnBookLinks().localSetteiFlags = [f = QString::fromLatin1(c.flags)] { return f; };
        dnBookLinks().selectIsbn = [&](QWidget*, const QString& i10, const QString& i13) {
            ++asked;
            shown10 = i10;
            shown13 = i13;
            return c.answer;
        };
        EXPECT_EQ(fGetLocalBookIdByIsbn(nullptr, QStringLiteral("9784900000070")), c.want);
        EXPECT_EQ(asked, c.asked);
        if (asked) {
            EXPECT_EQ(shown10, QStringLiteral("4900000078"));
            EXPECT_EQ(shown13, QStringLiteral("9784900000070"));
        }
    }
    (void)a;
}
