// The restore's dump check at its edges: each transaction word beside a statement that only
// begins like one, the restrict lines pg_dump writes beside near misses, the end of COPY
// data, and the size limit at and one past it.
#include <gtest/gtest.h>

#include "platform/archive/DumpGuard.h"

using namespace bokla::archive;

namespace {

const QByteArray kBoundsHead = "--\n-- PostgreSQL database dump\n--\n\n\\restrict Ab12\nSET statement_timeout = 0;\n";
// Leaves public.t with its integer column a for the case bodies to refer to. The COPY holds one
// row, 1, and is ended by a line of just \. (the backslash is doubled for C++). Without that line,
// the body of a case would be read as rows instead of statements.
const QByteArray kBoundsTable = "CREATE TABLE public.t (\n    a integer\n);\nCOPY public.t (a) FROM stdin;\n1\n\\.\n";
const QByteArray kBoundsEnd = "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict Ab12\n\n";

// Accepted and complete are separate answers: a dump can be accepted line by line yet never reach
// its end line, as when COPY data is left open. The reason is kept as std::string so that a failed
// expectation can print it.
struct GuardResult {
    bool accepted;
    bool complete;
    std::string reason;
};

// Runs a whole dump through a new DumpGuard, so no state passes from one case to the next. The
// splitter cuts the bytes into lines and the guard judges each line in turn. Only the text is
// examined; no SQL is run, so a dump may name objects that it never creates.
GuardResult check(const QByteArray& dump, DumpObjects objects = DumpObjects::Database) {
    DumpGuard g(objects);
    bool ok = true;
    // The assignment does two jobs: it keeps the guard's latest verdict for the result below and
    // returns it to the splitter. The lambda holds g and ok by reference, so both must be declared
    // before the splitter and outlive it.
    LineSplitter split([&](const QByteArray& l) { return ok = g.line(l); });
    split.feed(dump.constData(), dump.size());
    split.finish();
    return {ok && !g.refused(), g.complete(), g.reason().toStdString()};
}

}  // namespace

// Each body stands after a finished COPY and before the end line, so the word under test is read
// as the start of a statement unless the body itself puts it elsewhere.
TEST(DumpGuardBounds, TransactionWordsAndTheirNeighbours) {
    struct Case {
        const char* name;
        QByteArray body;  // after the table, before the end line
        bool accepted;
    };
    // Refusal depends on the whole first word and on where it stands. COMMENT shares its first
    // four letters with COMMIT and passes; "begin" passes as a quoted column name on the second
    // line of a view; BEGIN and END; pass on lines of their own between the $$ marks, though the
    // same END; is refused as a statement.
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
        {"BEGIN inside a function body",
         "CREATE FUNCTION public.f() RETURNS void LANGUAGE plpgsql AS $$\nBEGIN\nEND;\n$$;\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardResult r = check(kBoundsHead + kBoundsTable + c.body + kBoundsEnd);
        EXPECT_EQ(r.accepted, c.accepted) << r.reason;
        // A refusal in the body comes before the end line, so a refused dump must not count as
        // complete either.
        EXPECT_EQ(r.complete, c.accepted) << r.reason;
    }
}

TEST(DumpGuardBounds, RestrictLinesAndCopyEnds) {
    struct Case {
        const char* name;
        // The whole dump, not just a body, because these cases change the head, the COPY data or
        // what follows the end line.
        QByteArray dump;
        bool accepted, complete;
    };
    // A \. with a space before it is a data row. With a true \. on the next line the dump
    // completes; without one, kBoundsEnd is swallowed as rows, so nothing is refused but complete
    // stays false. The \restrict Ab12 line that passes in the head is refused between the
    // parentheses of CREATE TABLE.
    const Case cases[] = {
        {"restrict with its key", kBoundsHead + kBoundsTable + kBoundsEnd, true, true},
        {"restrict without a key", "\\restrict \n" + kBoundsTable + kBoundsEnd, false, false},
        {"restrict with a sign in its key", "\\restrict Ab-12\n" + kBoundsTable + kBoundsEnd, false, false},
        {"restrict inside a statement",
         "CREATE TABLE public.u (\n\\restrict Ab12\n    a int);\n" + kBoundsTable + kBoundsEnd, false, false},
        {"a data line that only looks like the end of COPY",
         kBoundsHead + "CREATE TABLE public.t (a text);\nCOPY public.t (a) FROM stdin;\n \\.\n\\.\n" + kBoundsEnd, true,
         true},
        {"COPY data never ended: the end line is data",
         kBoundsHead + "CREATE TABLE public.t (a text);\nCOPY public.t (a) FROM stdin;\n \\.\n" + kBoundsEnd, true,
         false},
        {"only blank lines and comments after the end line", kBoundsHead + kBoundsTable + kBoundsEnd + "\n-- bye\n",
         true, true},
        {"a statement after the end line", kBoundsHead + kBoundsTable + kBoundsEnd + "SELECT 1;\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuardResult r = check(c.dump);
        EXPECT_EQ(r.accepted, c.accepted) << r.reason;
        // Completeness is compared for accepted dumps only; in the refused rows the last column is
        // not checked.
        if (c.accepted) EXPECT_EQ(r.complete, c.complete) << r.reason;
    }
}

TEST(DumpGuardBounds, SizeLimitAtAndOnePast) {
    // Lowers the global limit to 12 bytes for this test. The member initializer of old runs before
    // the constructor body, so the former value is saved before it is overwritten, and the
    // destructor puts it back however the test ends, leaving later tests with the usual limit.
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
    // The inputs are 11, 12 and 13 bytes long with no newline, so the limit itself is still
    // allowed and the first byte past it is not.
    const Case cases[] = {
        {"one under the limit", "12345678901", true},
        {"at the limit", "123456789012", true},
        {"one past the limit", "1234567890123", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This callback accepts every line, so only the size can make the splitter fail.
        LineSplitter split([](const QByteArray&) { return true; });
        // Either call may report the failure; finish is skipped once feed has returned false.
        const bool fed = split.feed(c.bytes.constData(), c.bytes.size()) && split.finish();
        EXPECT_EQ(fed, c.ok);
        EXPECT_EQ(split.overLimit(), !c.ok);
    }
}

// What a database of the program may hold that no longer passes: the objects that would
// change what a plain call or comparison runs. And the tables-only check of a MARC package:
// its tables, rows, sequences and indexes pass; a call of any function but a few built-in
// ones, and every other object, refuse it.
TEST(DumpGuardBounds, ObjectsOfADatabaseAndOfATableOfRecords) {
    struct Case {
        const char* name;
        QByteArray body;
        // The tables-only check is the stricter one: no row passes it and fails the database
        // check.
        bool database, tables;  // accepted by each check
    };
    // A name before a parenthesis is not always a call: numeric(10,2), REFERENCES public.t(a), AND
    // (, ANY ( and CAST( must all pass the tables-only check. Among real calls, now(), nextval,
    // setval and the index on public.marc_short_grams pass it, while length(a) in a check and
    // lower(a) in an index do not. Among languages, plpgsql passes the database check and x does
    // not.
    const Case cases[] = {
        {"the MARC schema as pg_restore writes it",
         "CREATE TABLE public.marc (\n    tg001 text NOT NULL,\n    tg010a character varying(20),\n    n numeric(10,2) DEFAULT 0,\n"
         "    at timestamp(0) without time zone DEFAULT now()\n)\nWITH (parallel_workers='0');\n"
         "ALTER TABLE ONLY public.marc\n    ADD CONSTRAINT marc_pkey PRIMARY KEY (tg001);\n"
         "CREATE INDEX marc_tg010a ON public.marc USING btree (tg010a);\n"
         "CREATE INDEX marc_tg251a_trgm ON public.marc USING gin (tg010a public.gin_trgm_ops);\n"
         "CREATE INDEX marc_tg251a_grams ON public.marc USING gin (public.marc_short_grams(tg010a));\n",
         true, true},
        {"a serial column",
         "CREATE SEQUENCE public.s_id_seq\n    AS integer\n    START WITH 1;\nALTER SEQUENCE public.s_id_seq OWNED BY public.t.a;\n"
         "ALTER TABLE ONLY public.t ALTER COLUMN a SET DEFAULT nextval('public.s_id_seq'::regclass);\n"
         "SELECT pg_catalog.setval('public.s_id_seq', 1, false);\n",
         true, true},
        {"an identity column",
         "ALTER TABLE public.t ALTER COLUMN a ADD GENERATED BY DEFAULT AS IDENTITY (\n    SEQUENCE NAME public.t_a_seq\n    START WITH 1\n);\n",
         true, true},
        {"a check without a call", "CREATE TABLE public.c (a integer CONSTRAINT c_a CHECK ((a > 0)));\n", true, true},
        {"conditions and casts in parentheses",
         "CREATE TABLE public.c (a integer DEFAULT (0)::integer CONSTRAINT c_a CHECK (((a > 0) AND (NOT (a = 5)) AND "
         "(CAST(a AS bigint) < 10) AND (a = ANY (ARRAY[1, 2]))))\n);\n",
         true, true},
        {"a foreign key",
         "ALTER TABLE ONLY public.c\n    ADD CONSTRAINT c_fk FOREIGN KEY (a) REFERENCES public.t(a);\n", true, true},
        {"a check calling a built-in function",
         "CREATE TABLE public.c (a text CONSTRAINT c_a CHECK ((length(a) > 0)));\n", true, false},
        {"a default calling a function", "CREATE TABLE public.c (a text DEFAULT public.f());\n", true, false},
        {"a call by a quoted name", "CREATE TABLE public.c (a text DEFAULT public.\"f\"());\n", true, false},
        {"an index on an expression", "CREATE INDEX c_l ON public.t USING btree (lower(a));\n", true, false},
        {"an operator in an expression", "CREATE TABLE public.c (a integer CHECK ((a OPERATOR(public.===) 1)));\n",
         true, false},
        {"a function", "CREATE FUNCTION public.f() RETURNS integer LANGUAGE sql AS $$SELECT 1$$;\n", true, false},
        {"a trigger", "CREATE TRIGGER tr BEFORE INSERT ON public.t FOR EACH ROW EXECUTE FUNCTION public.f();\n", true,
         false},
        {"a view", "CREATE VIEW public.v AS\n SELECT 1 AS a;\n", true, false},
        {"row security", "ALTER TABLE public.t ENABLE ROW LEVEL SECURITY;\n", true, false},
        {"rights", "GRANT SELECT ON TABLE public.t TO PUBLIC;\n", true, false},
        {"an aggregate", "CREATE AGGREGATE public.count(integer) (\n    SFUNC = public.f,\n    STYPE = bigint\n);\n",
         false, false},
        {"an operator",
         "CREATE OPERATOR public.=== (\n    FUNCTION = public.f,\n    LEFTARG = text,\n    RIGHTARG = text\n);\n",
         false, false},
        {"an operator class", "CREATE OPERATOR CLASS public.oc FOR TYPE text USING btree AS STORAGE text;\n", false,
         false},
        {"a cast", "CREATE CAST (public.mood AS text) WITH FUNCTION public.f(public.mood);\n", false, false},
        {"a rule", "CREATE RULE r AS ON INSERT TO public.t DO INSTEAD NOTHING;\n", false, false},
        {"a language", "CREATE TRUSTED LANGUAGE x HANDLER public.f;\n", false, false},
        {"an older server's plpgsql",
         "CREATE OR REPLACE PROCEDURAL LANGUAGE plpgsql;\nALTER PROCEDURAL LANGUAGE plpgsql OWNER TO postgres;\n", true,
         false},
        {"a foreign server", "CREATE SERVER s FOREIGN DATA WRAPPER postgres_fdw;\n", false, false},
        {"a collation", "CREATE COLLATION public.c (provider = libc, locale = 'C');\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray dump = kBoundsHead + kBoundsTable + c.body + kBoundsEnd;
        const GuardResult d = check(dump);
        // Comparing complete is enough here, because each body stands before the end line: a
        // refusal within it keeps the dump from completing.
        EXPECT_EQ(d.complete, c.database) << d.reason;
        const GuardResult t = check(dump, DumpObjects::TablesOnly);
        EXPECT_EQ(t.complete, c.tables) << t.reason;
    }
}
