// A conversion cut short in its final pass is marked with the copied data: the next start
// says so and runs the remaining steps; and one converter at a time on a server.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/SettingsFile.h"
#include "tests/tools/migrate/SchoolArchive.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/AdjustPasses.h"
#include "tools/migrate/MigrateMain.h"
#include "tools/migrate/MigrateRun.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
QString writeSchool(const QTemporaryDir& dir) {
    const QString kzp = dir.filePath(QStringLiteral("school.kzp"));
    cpWriteSchoolArchive(cfMakeSchool(cfSchoolSize(50)), kzp);
    return kzp;
}

struct StepReplaced {
    int pass, step;
    StepReplaced(int p, int s, TAdjustStep run) : pass(p), step(s) { cpReplaceAdjustStep(p, s, std::move(run)); }
    ~StepReplaced() { cpReplaceAdjustStep(pass, step, {}); }
};
}  // namespace

TEST(FinalPassMark, ARunCutShortIsToldOfAndGoesOnFromItsStep) {
    workDb();
    QTemporaryDir dir;
    const QString kzp = writeSchool(dir);
    LiveConversion conv(QStringLiteral("cut"));
    const QString flag = GetPath() + QStringLiteral("versionupexec.txt");
    QFile::remove(flag);
    {
        // The converter ends inside the book step (as when it is killed there): the library's
        // tax and the books' search keys are never adjusted.
        StepReplaced cut(2, 2, [](TAdjustContext&) { throw std::runtime_error("the program ended here"); });
        EXPECT_FALSE(conv.convert(kzp).isEmpty());
    }
    int source = 0;
    EXPECT_EQ(cfPendingFinalPass(conv.live, source), 2);
    EXPECT_EQ(source, 5);
    const QString unkeyed =
        QStringLiteral("select count(*) from book where book_id > 0 and coalesce(sk_title, '') = ''");
    EXPECT_NE(conv.value(unkeyed), QStringLiteral("0"));
    const QString display = QStringLiteral("select string_agg(distinct renret_dsp_no::text, ',') from m_authoperate");
    EXPECT_EQ(conv.value(display), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(flag));

    TfBoklaMigrateMain form(conv.live, workDb());
    struct Round {
        const char* name;
        int answer;
        QStringList codes;
        int pendingAfter;
    } rounds[] = {
        {"not now: the mark stays", mrNo, {QStringLiteral("I91709")}, 2},
        {"the remaining steps run", mrYes, {QStringLiteral("I91709"), QStringLiteral("I91711")}, 0},
        {"nothing left to tell", mrYes, {}, 0},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        MsgRecorder boxes;
        boxes.answer = [&](const MsgBoxCall& c) { return c.buttons & mbYes ? r.answer : mrOk; };
        form.pCheckUnfinishedConversion();
        QStringList codes;
        for (const MsgBoxCall& c : boxes.calls) codes << c.kind + c.code;
        EXPECT_EQ(codes, r.codes);
        if (!boxes.calls.empty())
            EXPECT_EQ(boxes.calls[0].text, cfGetMsg(QStringLiteral("I"), QStringLiteral("91709"),
                                                    QStringLiteral("2/6 ") + cfFinalPassStepNames().value(1)));
        EXPECT_EQ(cfPendingFinalPass(conv.live, source), r.pendingAfter);
    }
    EXPECT_EQ(conv.value(unkeyed), QStringLiteral("0"));
    EXPECT_EQ(conv.value(display), QStringLiteral("2"));
    EXPECT_TRUE(QFile::exists(flag));
}

// A failed copy leaves no mark: the live database is as before and has nothing to finish.
TEST(FinalPassMark, NoMarkWithoutACopy) {
    workDb();
    LiveConversion conv(QStringLiteral("nocopy"));
    rebuildWorkDb();
    workExec(QStringLiteral("create table conv_t_fails (id integer primary key, n integer)"));
    workExec(QStringLiteral("insert into conv_t_fails values (1, -1)"));
    {
        db::Query q(conv.live);
        q.execSql(QStringLiteral("create table conv_t_fails (id integer primary key, n integer check (n > 0))"));
    }
    EXPECT_EQ(fTransferWorkDb(workDb(), conv.live, cfDbLink(), nullptr, 5), -1);
    int source = 0;
    EXPECT_EQ(cfPendingFinalPass(conv.live, source), 0);
    workExec(QStringLiteral("drop table conv_t_fails"));
}

// Two PCs on one server: while one converter holds the server's lock, a second one's run is
// refused before it touches the work database, and it can run once the first is done.
TEST(ServerLock, ASecondConverterOnAnotherConnectionIsRefused) {
    workDb();
    LiveConversion conv(QStringLiteral("lock"));
    db::Connection otherPc;
    otherPc.open(cfDbConnecString(QString(), conv.value(QStringLiteral("select current_database()"))));
    rebuildWorkDb();
    workExec(QStringLiteral("create table conv_lock_probe (id integer)"));
    auto first = std::make_unique<TMigrateRun>(conv.live, workDb());
    ASSERT_TRUE(first->fTakeServerLock());
    struct Attempt {
        const char* name;
        std::function<bool(TMigrateRun&)> run;
    } attempts[] = {
        {"a V5 transfer", [](TMigrateRun& r) { return r.fTransferData(); }},
        {"a V6 run", [](TMigrateRun& r) { return r.runV6(QStringLiteral("/nonexistent.kzp6")); }},
        {"the rest of a final pass", [](TMigrateRun& r) { return r.fResumeFinalPass(); }},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.name);
        MsgRecorder boxes;
        TMigrateRun second(otherPc, workDb());
        EXPECT_FALSE(a.run(second));
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.lastCode(), QStringLiteral("I91710"));
        EXPECT_EQ(
            workScalar(QStringLiteral("select count(*) from pg_tables where tablename = 'conv_lock_probe'")).toInt(),
            1);
    }
    first.reset();
    {
        TMigrateRun later(otherPc, workDb());
        EXPECT_TRUE(later.fTakeServerLock());
    }
    workExec(QStringLiteral("drop table conv_lock_probe"));

    // While a conversion fills the live database (here inside its final pass), the other PC's
    // run is refused and the conversion ends as it would alone.
    QTemporaryDir dir;
    const QString kzp = writeSchool(dir);
    MsgRecorder boxes;  // the attempts' own recorders have ended the conversion's
    bool secondRan = true;
    {
        StepReplaced during(2, 1, [&](TAdjustContext&) {
            TMigrateRun second(otherPc, workDb());
            secondRan = second.fTransferData();
        });
        EXPECT_EQ(conv.convert(kzp).toStdString(), std::string());
    }
    EXPECT_FALSE(secondRan);
    QStringList codes;
    for (const MsgBoxCall& c : boxes.calls) codes << c.kind + c.code;
    EXPECT_EQ(codes, QStringList{QStringLiteral("I91710")});
    EXPECT_NE(conv.value(QStringLiteral("select count(*) from book")), QStringLiteral("0"));
}
