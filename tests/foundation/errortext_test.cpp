// What a box says of a failure: the table's Japanese words, the reason only in the error log.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/db/DbError.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
// The part is pasted between single quotes in the statement, so it must hold no quote itself.
// strpos looks for it literally, so the underscores in no_such_table_et are no wildcards, as they
// would be with like. Rows already in the table count too, which is why callers compare with a
// count taken before.
int loggedRows(const QString& part) {
    return test::scalar(QStringLiteral("select count(*) from syserr_log where strpos(naiyo, '") + part +
                        QStringLiteral("') > 0"))
        .toInt();
}

// The exception a statement against the real server throws.
std::exception_ptr failureOf(const QString& sql) {
    try {
        test::exec(sql);
    } catch (...) {
        return std::current_exception();
    }
    // A statement that succeeds gives a null pointer, which must not reach messageOf: rethrowing a
    // null exception_ptr is undefined.
    return nullptr;
}

QString messageOf(const std::exception_ptr& p) {
    try {
        // Thrown again and caught by reference, so cfErrorMessage gets the object with its real
        // type and not a sliced std::exception.
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return cfErrorMessage(e);
    }
    return QString();
}

const QString kDbText =
    QStringLiteral("データベースの処理でエラーが発生しました。詳しい内容はエラー記録に残しました。");
const QString kGeneral = QStringLiteral("アプリケーションエラーが発生しました。詳しい内容はエラー記録に残しました。");
}  // namespace

TEST(ErrorText, EveryKindOfFailureGetsTheTablesWords) {
    // A temporary table exists only in the session that made it, so the duplicate insert below has
    // to run on this same connection. The row put in here makes that insert fail.
    test::exec(QStringLiteral("create temporary table et_dup (a int primary key); insert into et_dup values (1)"));
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        {"a statement the server refuses", failureOf(QStringLiteral("select * from no_such_table")), kDbText},
        {"a duplicate key", failureOf(QStringLiteral("insert into et_dup values (1)")),
         QStringLiteral("既に登録されています。")},
        {"a lost connection",
         std::make_exception_ptr(db::DbError(QStringLiteral("08006"), QStringLiteral("server closed"))),
         QStringLiteral("サーバーへ接続できません。")},
        {"the program's own Japanese reason", std::make_exception_ptr(std::runtime_error("計算できません")),
         QStringLiteral("計算できません")},
        {"a library's English reason", std::make_exception_ptr(std::runtime_error("basic_string::substr")), kGeneral},
        {"a reason with a path",
         std::make_exception_ptr(std::runtime_error("/home/lib/roster.csv: the file is not Shift-JIS text")), kGeneral},
        {"a failure with its own message",
         std::make_exception_ptr(TUserError(QStringLiteral("I"), QStringLiteral("00026"), "no such folder /x/y",
                                            QStringLiteral("バックアップ保存先"))),
         QStringLiteral("バックアップ保存先が見つかりません。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops at a statement that did not fail, before messageOf would rethrow null.
        ASSERT_TRUE(c.error);
        EXPECT_EQ(messageOf(c.error), c.shown);
    }
}

TEST(ErrorText, AnEnglishReasonPutInTheGeneralBoxGoesToTheLogOnly) {
    struct Case {
        const char* name;
        QString reason;
        QString shown;  // empty: shown as given
        // A piece of the reason to look for in the log; empty leaves the log unchecked.
        QString logged;
    } cases[] = {
        {"the driver's text", QStringLiteral("ERROR: relation \"zz\" does not exist; Error while executing the query"),
         kGeneral, QStringLiteral("Error while executing the query")},
        {"a reader's reason with the file's path", QStringLiteral("/home/lib/名簿.csv: the file is not Shift-JIS text"),
         kGeneral, QStringLiteral("/home/lib/名簿.csv")},
        {"a developer sentence", QStringLiteral("local MARC number without a numeric serial: ZZ990003"), kGeneral,
         QStringLiteral("ZZ990003")},
        {"a C++ name", QStringLiteral("std::bad_alloc"), kGeneral, QStringLiteral("std::bad_alloc")},
        {"a Japanese text with a product name", QStringLiteral("TOOLi-Sの検索に失敗しました。ISBNを確認してください。"),
         QString(), QString()},
        {"a Japanese text of the screen", QStringLiteral("テンポラリフォルダの作成に失敗しました。"), QString(),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MsgRecorder rec;
        // Counted before the box opens: with 2 matching rows already there, the check below wants
        // 3, so a reason logged twice fails as well as one not logged.
        const int before = c.logged.isEmpty() ? 0 : loggedRows(c.logged);
        cfMsgBox(nullptr, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), c.reason);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.lastCode(), QStringLiteral("E00001"));
        // With shown empty the reason itself is expected back unchanged, Latin letters inside
        // Japanese text included.
        EXPECT_EQ(rec.calls[0].text, c.shown.isEmpty() ? c.reason : c.shown);
        if (!c.logged.isEmpty()) EXPECT_EQ(loggedRows(c.logged), before + 1);
    }
}

TEST(ErrorText, TheErrorBoxLogsTheReasonAndShowsTheMessage) {
    test::MsgRecorder rec;
    // Taken before the statement fails, so the + 1 at the end spans both the failure and the box:
    // together they must log the reason exactly once.
    const int before = loggedRows(QStringLiteral("no_such_table_et"));
    const std::exception_ptr p = failureOf(QStringLiteral("select * from no_such_table_et"));
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        cpErrorBox(nullptr, e);
    }
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.lastCode(), QStringLiteral("E00001"));
    EXPECT_EQ(rec.calls[0].text, kDbText);
    EXPECT_EQ(loggedRows(QStringLiteral("no_such_table_et")), before + 1);
}
