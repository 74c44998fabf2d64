// The restore's dump check at its edges: each transaction word beside a statement that only
// begins like one, the restrict lines pg_dump writes beside near misses, the end of COPY
// data, and the size limit at and one past it.
#include <gtest/gtest.h>

#include "platform/archive/DumpGuard.h"

using namespace bokla::archive;

namespace {

const QByteArray kBoundsHead = "--\n-- PostgreSQL database dump\n--\n\n\\restrict Ab12\nSET statement_timeout = 0;\n";
const QByteArray kBoundsTable = "CREATE TABLE public.t (\n    a integer\n);\nCOPY public.t (a) FROM stdin;\n1\n\\.\n";
const QByteArray kBoundsEnd = "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict Ab12\n\n";

struct GuardResult {
    bool accepted;
    bool complete;
    std::string reason;
};

GuardResult check(const QByteArray& dump) {
    DumpGuard g;
    bool ok = true;
    LineSplitter split([&](const QByteArray& l) { return ok = g.line(l); });
    split.feed(dump.constData(), dump.size());
    split.finish();
    return {ok && !g.refused(), g.complete(), g.reason().toStdString()};
}

}  // namespace

TEST(DumpGuardBounds, TransactionWordsAndTheirNeighbours) {
    struct Case {
        const char* name;
        QByteArray body;  // after the table, before the end line
        bool accepted;
    };
    const Case cases[] = {
        {"BEGIN", "BEGIN;\n", false},
        {"START TRANSACTION", "START TRANSACTION;\n", false},
        {"END", "END;\n", false},
        {"ABORT", "ABORT;\n", false},
        {"PREPARE TRANSACTION", "PREPARE TRANSACTION 'x';\n", false},
        {"SAVEPOINT", "SAVEPOINT s;\n", false},
        {"RELEASE", "RELEASE s;\n", false},
        {"lower-case commit", "commit;\n", false},
        {"COMMENT ON, which only begins like COMMIT", "COMMENT ON TABLE public.t IS 'x';\n", true},
        {"a table named commits", "CREATE TABLE public.commits (a int);\n", true},
        {"begin as a later word", "CREATE VIEW public.v AS\n SELECT 1 AS \"begin\";\n", true},
        {"BEGIN inside a function body", "CREATE FUNCTION public.f() RETURNS void LANGUAGE plpgsql AS $$\nBEGIN\nEND;\n$$;\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardResult r = check(kBoundsHead + kBoundsTable + c.body + kBoundsEnd);
        EXPECT_EQ(r.accepted, c.accepted) << r.reason;
        EXPECT_EQ(r.complete, c.accepted) << r.reason;
    }
}

TEST(DumpGuardBounds, RestrictLinesAndCopyEnds) {
    struct Case {
        const char* name;
        QByteArray dump;
        bool accepted, complete;
    };
    const Case cases[] = {
        {"restrict with its key", kBoundsHead + kBoundsTable + kBoundsEnd, true, true},
        {"restrict without a key", "\\restrict \n" + kBoundsTable + kBoundsEnd, false, false},
        {"restrict with a sign in its key", "\\restrict Ab-12\n" + kBoundsTable + kBoundsEnd, false, false},
        {"restrict inside a statement", "CREATE TABLE public.u (\n\\restrict Ab12\n    a int);\n" + kBoundsTable + kBoundsEnd, false,
         false},
        {"a data line that only looks like the end of COPY", kBoundsHead +
             "CREATE TABLE public.t (a text);\nCOPY public.t (a) FROM stdin;\n \\.\n\\.\n" + kBoundsEnd,
         true, true},
        {"COPY data never ended: the end line is data", kBoundsHead +
             "CREATE TABLE public.t (a text);\nCOPY public.t (a) FROM stdin;\n \\.\n" + kBoundsEnd,
         true, false},
        {"only blank lines and comments after the end line", kBoundsHead + kBoundsTable + kBoundsEnd + "\n-- bye\n", true, true},
        {"a statement after the end line", kBoundsHead + kBoundsTable + kBoundsEnd + "SELECT 1;\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardResult r = check(c.dump);
        EXPECT_EQ(r.accepted, c.accepted) << r.reason;
        if (c.accepted) EXPECT_EQ(r.complete, c.complete) << r.reason;
    }
}

TEST(DumpGuardBounds, SizeLimitAtAndOnePast) {
    struct Limit {
        qint64 old = gMaxDumpBytes;
        explicit Limit(qint64 v) { gMaxDumpBytes = v; }
        ~Limit() { gMaxDumpBytes = old; }
    } limit(12);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
    };
    const Case cases[] = {
        {"one under the limit", "12345678901", true},
        {"at the limit", "123456789012", true},
        {"one past the limit", "1234567890123", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineSplitter split([](const QByteArray&) { return true; });
        const bool fed = split.feed(c.bytes.constData(), c.bytes.size()) && split.finish();
        EXPECT_EQ(fed, c.ok);
        EXPECT_EQ(split.overLimit(), !c.ok);
    }
}
