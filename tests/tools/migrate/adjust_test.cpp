// The adjustment steps of operators and menu rights: the old server-administration operator
// moved off id 0, the merge and renumbering of menu group 5, on the real server.
#include <gtest/gtest.h>

#include "foundation/SettingsFile.h"
#include "shell/Login.h"
#include "tests/tools/migrate/WorkDbFixture.h"
#include "tools/migrate/AdjustPasses.h"

using namespace bokla;
using namespace bokla::test;
using namespace bokla::migrate;

namespace {
// The name the tests look the operator up by after the pass, since its id may have changed. The
// SQL texts below spell it out again and must stay in step with it.
const QString kAdmin = QStringLiteral("サーバー管理");

struct Operator {
    int id;
    const char* lib;
    QString name;
    QString passwd;  // as stored (plain or hashed)
};

// Seeds the operators with popup_time 5, a value the pass does not give to its new operator: the
// row test expects 10 there, so a plain copy of the old row would show.
void addOperators(const QList<Operator>& ops) {
    for (const Operator& o : ops) {
        db::Query q(workDb());
        q.setSql(QStringLiteral(
            "insert into m_authoperate (id, lib_id, auth_name, passwd, popup_time) values (:id, :lib, :n, :p, 5)"));
        q.bind(QStringLiteral("id"), o.id);
        q.bind(QStringLiteral("lib"), QString::fromLatin1(o.lib));
        q.bind(QStringLiteral("n"), o.name);
        q.bind(QStringLiteral("p"), o.passwd);
        q.exec();
    }
}

// Renders the matching rows of m_opemenu as one sorted text, operator:group/item=flag, so a single
// comparison catches missing, extra and wrong rows alike. 5:7/12=0 reads as operator 5, group 7,
// item 12, flag 0. No match gives an empty text instead of null. The condition is pasted into the
// SQL as it stands, so it must be a complete expression.
QString rightsWhere(const QString& where) {
    return workScalar(
               QStringLiteral(
                   "select coalesce(string_agg(authoperate_id || ':' || menudiv_id || '/' || menu_id || '=' || valid_flg,"
                   " ',' order by authoperate_id, menudiv_id, menu_id), '') from m_opemenu where ") +
               where)
        .toString();
}

// Reports a failed pass with its error text but lets the test run on, because EXPECT does not
// return. The result is handed back so that callers can stop before they check a half-adjusted
// database.
int runFirstPass() {
    QString error;
    const int r = cfFirstAdjustPass(workDb(), nullptr, error);
    EXPECT_EQ(r, 0) << error.toStdString();
    return r;
}
}  // namespace

TEST(ServerAdmin, MovedOffIdZeroWithAFreePassword) {
    const QString staff = QStringLiteral("係");
    // Each case traces two searches. The free id is looked for from 99 downwards, so 99 and 98
    // taken gives 97, while an operator 150 does not matter. The password starts from 99 and gets
    // a further 9 as long as another operator has it: 99, 999 and so on to 9999999 are the six
    // candidates, and with all of them taken the eight-character 99999999 is the result. The row
    // being moved does not block its own password.
    struct Case {
        const char* name;
        QList<Operator> ops;
        QList<int> rightsOf0;  // menu groups of rights operator 0 has in the old data
        int adminId;           // the server-administration operator afterwards; -1 none
        QString password;      // its password afterwards
        // Written as rightsWhere returns it. An empty text means that the case does not look at
        // the item, not that nobody has it.
        QString item712;       // who has the remote-support item
    } cases[] = {
        {"no id-0 operator: nothing moves, the item goes to 99",
         {{99, "001", staff, QStringLiteral("5555")}, {5, "001", staff, QStringLiteral("1")}},
         {},
         -1,
         {},
         QStringLiteral("5:7/12=0,99:7/12=1")},
        {"id 0 with another password is not the administrator",
         {{0, "001", kAdmin, QStringLiteral("12")}, {99, "001", staff, QStringLiteral("5555")}},
         {},
         0,
         QStringLiteral("12"),
         QStringLiteral("0:7/12=0,99:7/12=1")},
        {"id 0 with rights keeps 0 and alone gets the item",
         {{0, "001", kAdmin, QStringLiteral("99")}, {99, "001", staff, QStringLiteral("5555")}},
         {1},
         0,
         QStringLiteral("99"),
         QStringLiteral("0:7/12=1,99:7/12=0")},
        {"99 and 98 taken: 97",
         {{0, "001", kAdmin, QStringLiteral("99")},
          {99, "001", staff, QStringLiteral("1")},
          {98, "001", staff, QStringLiteral("2")}},
         {},
         97,
         QStringLiteral("99"),
         QStringLiteral("97:7/12=1,98:7/12=0,99:7/12=0")},
        {"none below 100: 99, the hashed default password recognised",
         {{0, "001", kAdmin, cfHashPassword(QStringLiteral("99"))}, {150, "001", staff, QStringLiteral("1")}},
         {},
         99,
         QStringLiteral("99"),
         QStringLiteral("99:7/12=1,150:7/12=0")},
        {"another library's 99 counts as taken (ids are unique over libraries)",
         {{0, "001", kAdmin, QStringLiteral("99")}, {99, "002", staff, QStringLiteral("1")}},
         {},
         98,
         QStringLiteral("99"),
         QStringLiteral("98:7/12=1,99:7/12=0")},
        {"default password in use: one filler digit",
         {{0, "001", kAdmin, QStringLiteral("99")}, {5, "001", staff, cfHashPassword(QStringLiteral("99"))}},
         {},
         99,
         QStringLiteral("999"),
         QStringLiteral("5:7/12=0,99:7/12=1")},
        {"all six candidates in use: the 8-character one",
         {{0, "001", kAdmin, QStringLiteral("99")},
          {1, "001", staff, QStringLiteral("99")},
          {2, "001", staff, QStringLiteral("999")},
          {3, "001", staff, QStringLiteral("9999")},
          {4, "001", staff, QStringLiteral("99999")},
          {5, "001", staff, QStringLiteral("999999")},
          {6, "001", staff, QStringLiteral("9999999")}},
         {},
         99,
         QStringLiteral("99999999"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuildWorkDb();
        workExec(QStringLiteral("insert into m_library (id) values ('001')"));
        addOperators(c.ops);
        for (int g : c.rightsOf0)
            workExec(QStringLiteral(
                         "insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (0, %1, 1, 1)")
                         .arg(g));
        if (runFirstPass() != 0) continue;
        const QVariant id = workScalar(QStringLiteral("select id from m_authoperate where auth_name = 'サーバー管理'"));
        EXPECT_EQ(id.isNull() ? -1 : id.toInt(), c.adminId);
        if (c.adminId >= 0) {
            EXPECT_EQ(workScalar(QStringLiteral("select count(*) from m_authoperate where auth_name = 'サーバー管理'"))
                          .toInt(),
                      1);
            // Compared through cfVerifyPassword, since the stored text may be a hash and differ
            // from the password itself.
            const QString stored =
                workScalar(QStringLiteral("select passwd from m_authoperate where auth_name = 'サーバー管理'"))
                    .toString();
            EXPECT_TRUE(cfVerifyPassword(stored, c.password)) << stored.toStdString();
        }
        if (!c.item712.isEmpty()) EXPECT_EQ(rightsWhere(QStringLiteral("menudiv_id = 7 and menu_id = 12")), c.item712);
    }
}

TEST(ServerAdmin, NewOperatorsRowAndRights) {
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id) values ('001')"));
    addOperators({{0, "001", kAdmin, QStringLiteral("99")}});
    // A right left behind by an operator who is gone stays as it was; the others still come.
    workExec(
        QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (99, 4, 12, 0)"));
    // An empty step takes the place of step 20 of the first pass. Otherwise the merge of group 5
    // would renumber the items, and the list 1 to 12 expected further down would not be there any
    // more.
    cpReplaceAdjustStep(1, 20, [](TAdjustContext&) {});  // group 5 as step 4 leaves it
    // The replacement is not tied to this test, so it has to be taken back even when an ASSERT
    // leaves the test early; the destructor does that.
    struct Restore {
        ~Restore() { cpReplaceAdjustStep(1, 20, nullptr); }
    } restore;
    ASSERT_EQ(runFirstPass(), 0);
    // concat_ws leaves out nulls, so an unset column would shorten the text and fail the
    // comparison. popup_time must be 10 and not the 5 that addOperators seeded for operator 0.
    EXPECT_EQ(
        workScalar(
            QStringLiteral(
                "select concat_ws('|', lib_id, popup_time, msgtype_kintai, msgtype_me_ren, msgtype_ren_rese, msgtype_loss,"
                " priv_chk, search_openflg, renret_dsp_no, msg_rese_return) from m_authoperate where id = 99"))
            .toString(),
        QStringLiteral("001|10|2|2|2|2|1|1|1|この本は予約されています。予約棚に置いてください。"));
    // 58 of its own, then the five new items of step 7.
    EXPECT_EQ(workScalar(QStringLiteral("select count(*) from m_opemenu where authoperate_id = 99 and"
                                        " (menudiv_id, menu_id) not in ((3, 9), (3, 10), (7, 10), (7, 11), (7, 12))"))
                  .toInt(),
              58);
    EXPECT_EQ(
        rightsWhere(QStringLiteral("authoperate_id = 99 and valid_flg = 1")),
        QStringLiteral(
            "99:3/-1=1,99:3/7=1,99:7/-1=1,99:7/1=1,99:7/2=1,99:7/3=1,99:7/4=1,99:7/5=1,99:7/6=1,99:7/7=1,99:7/8=1,"
            "99:7/9=1,99:7/12=1"));
    EXPECT_EQ(
        rightsWhere(QStringLiteral("authoperate_id = 99 and menudiv_id = 5")),
        QStringLiteral(
            "99:5/-1=0,99:5/1=0,99:5/2=0,99:5/3=0,99:5/4=0,99:5/5=0,99:5/6=0,99:5/7=0,99:5/8=0,99:5/9=0,99:5/10=0,"
            "99:5/11=0,99:5/12=0"));
    EXPECT_EQ(rightsWhere(QStringLiteral("authoperate_id = 99 and menudiv_id = 4 and menu_id = 12")),
              QStringLiteral("99:4/12=0"));

    // The settings name the old password and the filler digit.
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id) values ('001')"));
    // Operator 0 now counts as the administrator through 12, the password named in the settings.
    // Operator 3 uses 12 too, so the filler 0 is appended once and gives 120.
    addOperators({{0, "001", kAdmin, QStringLiteral("12")}, {3, "001", QStringLiteral("係"), QStringLiteral("12")}});
    cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ServerAdminPassword"), QStringLiteral("12"), 2);
    cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ServerAdminPasswordFiller"), QStringLiteral("0"), 2);
    ASSERT_EQ(runFirstPass(), 0);
    cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ServerAdminPassword"), QString(), 3);
    cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("ServerAdminPasswordFiller"), QString(), 3);
    EXPECT_TRUE(
        cfVerifyPassword(workScalar(QStringLiteral("select passwd from m_authoperate where id = 99")).toString(),
                         QStringLiteral("120")));
}

TEST(ServerAdmin, FailureNamesItsGroup) {
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id) values ('001')"));
    // This operator qualifies for the move, so the pass has to insert a row with another id. The
    // constraint added next accepts the existing row, as its id is 0, and rejects that new one.
    addOperators({{0, "001", kAdmin, QStringLiteral("99")}});
    // The new row cannot be written: the error names group 6.
    workExec(QStringLiteral("alter table m_authoperate add constraint no_new check (id = 0)"));
    QString error;
    EXPECT_EQ(cfFirstAdjustPass(workDb(), nullptr, error), -604);
    EXPECT_TRUE(error.startsWith(QStringLiteral("lib_id:001\r\nMessage:(6)"))) << error.toStdString();
}

TEST(MenuGroup5, MergedRenumberedAndOnlyOncePerFilling) {
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id) values ('001'), ('002')"));
    addOperators({{10, "001", QStringLiteral("全部"), QStringLiteral("1")},
                  {11, "001", QStringLiteral("例"), QStringLiteral("2")},
                  {20, "002", QStringLiteral("他館"), QStringLiteral("3")}});
    // Operator 10 has every old item; its row's instime holds the old item number as days.
    workExec(QStringLiteral(
        "insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg, instime)"
        " select 10, 5, i, 0, timestamp '2000-01-01' + i * interval '1 day' from generate_series(-1, 12) i where i <> 0"));
    // Operator 11: 8 off, 9 on, 10 off merge into one allowed item.
    workExec(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values"
                            " (11, 5, 8, 0), (11, 5, 9, 1), (11, 5, 10, 0), (11, 3, 8, 1)"));
    // Another library's operator: only shifted.
    workExec(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values"
                            " (20, 5, -1, 1), (20, 5, 0, 1), (20, 5, 9, 1), (20, 5, 10, 0)"));
    // Shows each new item with the old one it came from: instime was set to 2000-01-01 plus the
    // old number in days, so the date difference gives that number back. 1<4 means that the row of
    // old item 4 now is item 1. This needs the step to leave instime alone.
    const QString fullMap = QStringLiteral(
        "select string_agg(menu_id || '<' || (instime::date - date '2000-01-01'), ',' order by menu_id) from m_opemenu"
        " where authoperate_id = 10 and menudiv_id = 5");
    // The renumbering is not repeatable by itself: old item 4 becomes 1, and a second shift would
    // take that 1 on to 6, as old item 1 does. The second run therefore has to give the same
    // lists.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "first run" : "second run of the pass: nothing shifts again");
        ASSERT_EQ(runFirstPass(), 0);
        // Old items 8, 9 and 10 end in the single item 4, which keeps the row of 8, so the
        // thirteen old rows become eleven.
        EXPECT_EQ(workScalar(fullMap).toString(), QStringLiteral("-1<-1,1<4,2<5,3<6,4<8,5<7,6<1,7<2,8<12,9<11,10<3"));
        // One allowed item among the merged ones is enough: 0, 1 and 0 give 1. Item 8 of group 3
        // has the number of a merged item and must stay. Items 9 and 10 are left out because step
        // 7 adds them to group 3, which is checked below.
        EXPECT_EQ(rightsWhere(QStringLiteral(
                      "authoperate_id = 11 and menudiv_id in (3, 5) and menu_id <> 9 and menu_id <> 10")),
                  QStringLiteral("11:3/8=1,11:5/4=1"));
        // For the other library 100 is added to items from 0 upwards, so 0, 9 and 10 become 100,
        // 109 and 110 with their flags, and -1 stays.
        EXPECT_EQ(rightsWhere(QStringLiteral("authoperate_id = 20 and menudiv_id = 5")),
                  QStringLiteral("20:5/-1=1,20:5/100=1,20:5/109=1,20:5/110=0"));
    }
    // The step-7 items of group 3 stay as step 7 made them.
    EXPECT_EQ(rightsWhere(QStringLiteral("authoperate_id = 11 and menudiv_id = 3 and menu_id in (9, 10)")),
              QStringLiteral("11:3/9=0,11:3/10=0"));

    // A fresh filling renumbers again.
    rebuildWorkDb();
    workExec(QStringLiteral("insert into m_library (id) values ('001')"));
    addOperators({{11, "001", QStringLiteral("例"), QStringLiteral("2")}});
    workExec(
        QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (11, 5, 1, 1)"));
    ASSERT_EQ(runFirstPass(), 0);
    // The trace of the earlier pass went with the rebuilt database, so old item 1 becomes 6 once
    // more.
    EXPECT_EQ(rightsWhere(QStringLiteral("menudiv_id = 5 and valid_flg = 1")), QStringLiteral("11:5/6=1"));
}

// Only the upper-case letters become digits: a keypad password keeps its length.
TEST(Passwords, LettersOfTheOldKeypadBecomeDigits) {
    // A gives 0 and B gives 1, so AB9 becomes 019. In aAbB12 the lower-case letters stay and two
    // characters change, to a0b112. An empty password stays empty.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"AB9", "019"}, {"aAbB12", "a0b112"}, {"", ""}, {"1234", "1234"}, {"BBAA", "1100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cfPasswdDigits(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
    }
}
