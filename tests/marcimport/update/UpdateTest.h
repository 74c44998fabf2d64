#pragma once
// Helpers of the bibliographic-update tests: the library pointed at the loopback MARC
// service, and the records the code under test makes removed after each test.
#include <gtest/gtest.h>

#include <QString>
#include <QVariant>
#include <memory>

#include "foundation/Queries.h"
#include "tests/fakes/marc/MarcServiceFake.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

inline QString text(const QString& sql) { return scalar(sql).toString(); }
inline int number(const QString& sql) { return scalar(sql).toInt(); }

// A statement with bound values.
inline QVariant bound(const QString& sql, const QVariantMap& params, bool open = true) {
    QueryPtr q = cfMkQuery();
    q->setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it) q->bind(it.key(), it.value());
    if (!open) return q->exec();
    q->open();
    return q->eof() ? QVariant() : q->value(0);
}

class UpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Library 001's MARC source (1 web service, 2 local MARC database, 0 TOOLi-S).
    static void useSource(int marcSelect);
    // A copy of a stored record under a new book_id (equal in every column but the id).
    static int copyRecord(int bookId);
    // Records from that book_id on, with every row that names them.
    static void dropRecordsFrom(int bookId);
    static fakes::MarcServiceFake& service() { return *sService; }

    TestRows rows;

private:
    static inline std::unique_ptr<fakes::MarcServiceFake> sService;
    int mMark = 0;
};

}  // namespace bokla::test
