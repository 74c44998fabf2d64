// The counter screens of speech mode, heard through a recording engine: for each situation,
// what is said and which sounds play, in order. The refusal and success sounds start on a
// one-millisecond timer, so they are heard when the screen next processes events, after the
// prompts of the scan; the other sounds play where they stand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "circulation/IchijiRentalVo.h"
#include "circulation/VoiceGuide.h"
#include "circulation/RentalStateVo.h"
#include "circulation/RentalVo.h"
#include "circulation/ReturnVo.h"
#include "foundation/FuncPCTK.h"
#include "foundation/SettingsFile.h"
#include "shell/Main.h"
#include "tests/circulation/CircTest.h"
#include "tests/support/Voice.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The texts and katakana readings that the scene stores for the user and the two books. name(),
// titleA() and titleB() join each pair through cfVoiceReading, so a case that expects one of them
// also checks that the screen handed over the stored reading.
const QString kName = QStringLiteral("山田　花子");
const QString kNameYomi = QStringLiteral("ヤマダ　ハナコ");
const QString kTitleA = QStringLiteral("ふしぎな森");
const QString kYomiA = QStringLiteral("フシギナモリ");
const QString kTitleB = QStringLiteral("星のうた");
const QString kYomiB = QStringLiteral("ホシノウタ");

// What the log holds: a prompt, a text said as it is, a sound, a cancel.
QString V(const char* code, const QString& p1 = {}, const QString& p2 = {}, const QString& p3 = {}) {
    // The wording comes from cfGetMsg, as message kind "V" with up to three values filled in. A
    // case therefore pins the code and the values of a prompt, and a reworded message does not
    // break it.
    return QStringLiteral("Go:") + cfGetMsg(QStringLiteral("V"), QLatin1String(code), p1, p2, p3);
}
// For texts that have no message code, such as the operator's own notice or the award. Comparing
// with T instead of V proves that the text was not looked up as a code.
QString T(const QString& text) { return QStringLiteral("Go:") + text; }
// The entry holds the bare file name without its folder, so a sound found beside the program and
// the same sound found in the sound folder give the same entry.
QString S(const char* file) { return QStringLiteral("♪") + QLatin1String(file); }
// Recorded where speech is cut short. The Enter that ends a scan does this, which is why most
// expected lists open with it and why a second C in a list marks the start of another scan.
const QString C = QStringLiteral("Cancel");
QString name() { return cfVoiceReading(kName, kNameYomi); }
// One line an entry, a stored reading after its text in 《》, so that a failure reads.
std::string lines(const QStringList& log) {
    // Both sides of a comparison go through this function, so they are formatted alike. An entry
    // is split by cfVoicePieces, and a title with a reading comes out as ふしぎな森《フシギナモリ》. A wrong or
    // lost reading therefore shows up in the failure text as well as a wrong title.
    QStringList out;
    for (const QString& e : log) {
        QString line;
        for (const TVoicePiece& p : cfVoicePieces(e))
            line += p.hasReading ? p.text + QStringLiteral("《") + p.reading + QStringLiteral("》") : p.text;
        out << line;
    }
    return out.join(QLatin1Char('\n')).toStdString();
}
// Copies the entries, so that a list taken inside a callback stays as it was when the log is
// cleared or grows afterwards.
QStringList heardSoFar(const VoiceLog& log) { return QStringList(log.calls.begin(), log.calls.end()); }
QString titleA() { return cfVoiceReading(kTitleA, kYomiA); }
QString titleB() { return cfVoiceReading(kTitleB, kYomiB); }

// The counter's sounds and the program folder's three, as files that exist.
void writeSounds(const QString& titleRead) {
    // The length is given because the header contains zero bytes: 4 for RIFF, 4 for the size
    // field, 4 for WAVE and 4 for "fmt " make 16. Without it the array would end at the first
    // zero, after five bytes.
    const QByteArray wave("RIFF\x24\0\0\0WAVEfmt ", 16);
    // The names starting with r belong to the return screen and the others to the loan screens, so
    // an expected list also shows that a screen took its own group of settings. The ini text below
    // ties these names to their keys.
    for (const char* f : {"bar.wav", "ng.wav", "ok.wav", "rbar.wav", "rng.wav", "rok.wav"})
        writeFile(cfGetSoundPath() + QLatin1String(f), wave);
    // These three have no key in the settings and lie in the program folder, not in the sound
    // folder. The cases expect sa.wav with an award, sb.wav with the hold-shelf list and sc.wav
    // with an overdue user.
    for (const char* f : {"sa.wav", "sb.wav", "sc.wav"}) writeFile(GetPath() + QLatin1String(f), wave);
    QString ini = QStringLiteral("[Login]\nSoundRentBarCd=bar.wav\nSoundRentOther=ng.wav\nSoundRentNormal=ok.wav\n"
                                 "SoundRtnBarCd=rbar.wav\nSoundRtnOther=rng.wav\nSoundRtnNormal=rok.wav\n");
    // A null string leaves the key out, while "0" or "x" is written as it stands. LoanTitleRead
    // calls this function again after the scene wrote TitleRead=1, so its "missing" row counts on
    // writeIni replacing the earlier settings.
    if (!titleRead.isNull()) ini += QStringLiteral("TitleRead=") + titleRead + QLatin1Char('\n');
    writeIni(ini);
}

// One counter of speech mode: its operator (every reaction "do nothing" unless a case sets
// one), a group that may borrow two books, a user with a stored reading, and copies A and B
// of two books with stored readings, and C of a third.
struct Scene {
    // The order of the members matters: sounds is built on voice.log and op on rows, so each has
    // to be declared after the object it refers to, and is then destroyed before it.
    TestRows rows;
    VoiceGuard voice{true};
    // Sounds go into the same log as speech. This is what lets one list check the order of prompts
    // and sounds against each other.
    SoundGuard sounds{voice.log};
    // Records the questions shown and supplies the answer to them. The undo cases go through
    // without setting an answer, so a case that wants a refusal has to set pops.answer itself.
    PopRecorder pops;
    MsgRecorder boxes;
    // These are the values a case starts from. A case changes single columns with op.set or
    // op.setYobi in its arrange step, before the screen is opened, for example loose_rental = 0
    // for the overdue user who may not borrow.
    CounterOperator op{
        rows, QStringLiteral("音声係"), 10,
        QStringLiteral("loose_rental = 1, msgtype_loss = 3, msgtype_lost = 3, msgtype_unknown = 3,"
                       " msgtype_kintai = 3, msgtype_ren_rese = 3, msgtype_me_ren = 3,"
                       " msgtype_other_ren = 3, msgtype_loose = 3, msgtype_rese_wait = 0, priv_chk = 1,"
                       " cancel_rental = 0, valid_return = 0, valid_lost = 0, msgtype_ret_rese = 0,"
                       " msg_rese_return = null"),
        QStringLiteral("smallint_1 = 5, smallint_2 = 5, smallint_3 = 10, smallint_4 = 2, smallint_8 = 5")};
    // Empty unless a case sets a level with emplace. The level then lasts as long as the scene and
    // ends with it, so it does not reach the next case.
    std::optional<PrivacyLevel> privacy;
    QString group, user, other, a, b, c;
    // Kept because reservations are made on a book, not on a copy. The third book's id is not
    // kept, since no case reserves it.
    int bookA = 0, bookB = 0;

    Scene() {
        // Titles are read by default. Cases about other values of TitleRead write the settings
        // again before they open the screen.
        writeSounds(QStringLiteral("1"));
        group = rows.addGroup(QStringLiteral("音声"), true);
        UserRow u;
        u.group = group;
        u.name = kName;
        u.yomi = kNameYomi;
        // The same row is used for both users, with the name and the reading replaced in between.
        // They share the group, and with it the limit of two books.
        user = rows.addUser(u);
        u.name = QStringLiteral("ほかの人");
        u.yomi = QStringLiteral("ホカノヒト");
        other = rows.addUser(u);
        bookA = rows.addBook(kTitleA);
        bookB = rows.addBook(kTitleB);
        // The readings are stored by a separate update, because addBook is given the title alone
        // here.
        exec(QStringLiteral("update book set title1_yomi = '%1' where book_id = %2").arg(kYomiA).arg(bookA));
        exec(QStringLiteral("update book set title1_yomi = '%1' where book_id = %2").arg(kYomiB).arg(bookB));
        CopyRow r;
        r.bookId = bookA;
        a = rows.addCopy(r);
        r.bookId = bookB;
        b = rows.addCopy(r);
        // C gets neither a known title nor a reading. It serves as a loan that is merely counted
        // or as a copy that is refused, and no case expects its title to be said.
        c = rows.addCopy();
        voice.log.calls.clear();  // the engine's set-up
    }
    // Runs before the members are destroyed and takes back the scene's settings, so that TitleRead
    // and the sound names do not reach the next test. The wave files stay on disk and are written
    // again by the next scene.
    ~Scene() { writeIni(QString()); }
    // A loan made daysAgo days ago (due seven days after it).
    int loan(const QString& accn, const QString& uid, int daysAgo = 0, int kind = 1) {
        // With seven days to the due date, daysAgo = 20 gives a loan 13 days overdue, while 0 and
        // 1 are on time. The kind is stored in rental_flg: 1 is what the ordinary cases use, 2 is
        // what the temporary loan screen writes.
        LoanRow l;
        l.accn = accn;
        l.userId = uid;
        l.rentalFlg = kind;
        l.rentalDate = QDate::currentDate().addDays(-daysAgo);
        return rows.addLoan(l);
    }
    void setCopy(const QString& accn, const QString& set) {
        // The set text goes into the statement as it is, so a caller can change several columns
        // and has to quote strings itself. The two-argument arg() fills both places in one pass
        // and does not search the inserted text for more place marks.
        exec(QStringLiteral("update book_local set %1 where lib_id = '001' and accn = '%2'").arg(set, accn));
    }
    // The copy is in an open lending to another school.
    void lentToSchool(const QString& accn) {
        // Takes the next free number; coalesce turns the null of an empty table into 0, so the
        // first id is 1. The lending needs three things that agree: the head row, a line naming
        // the copy, and ill_flg on the copy itself.
        const int id = scalar(QStringLiteral("select coalesce(max(id), 0) + 1 from ill_lend")).toInt();
        exec(QStringLiteral("insert into ill_lend (id, len_status) values (%1, 1)").arg(id));
        exec(QStringLiteral("insert into ill_lend_book (id, detailno, accn, ret_read) values (%1, 1, '%2', 0)")
                 .arg(id)
                 .arg(accn));
        // The id is captured by value because the clean-up runs after this function has returned.
        // The line goes before the head row, and the single arg() fills both places marked %1.
        rows.onCleanup([id] {
            exec(QStringLiteral("delete from ill_lend_book where id = %1; delete from ill_lend where id = %1").arg(id));
        });
        setCopy(accn, QStringLiteral("ill_flg = 1"));
    }
    // Two things are needed: sum_flg on the scene's group and an award that asks for one loan, so
    // that the first loan of a case earns it. msg2 stays empty.
    void award(const QString& msg1, const QString& msg3) {
        exec(QStringLiteral("update m_kind_user1 set sum_flg = 1 where lib_id = '001' and id = '%1'").arg(group));
        exec(QStringLiteral("insert into m_commend (lib_id, id, commend_flg, rental_cnt, image, msg1, msg2, msg3)"
                            " values ('001', 1, 0, 1, '', '%1', '', '%2')")
                 .arg(msg1, msg3));
        // Removes the awards of library 001 as a whole, not just this one, so a test that uses
        // award() cannot keep others of that library beside it.
        rows.onCleanup([] { exec(QStringLiteral("delete from m_commend where lib_id = '001'")); });
    }
    // USER, OTHER, A, B, C stand for the scene's codes; anything else is scanned as it is.
    QString code(const QString& c0) const {
        // The case tables are built before their scene exists, so they cannot hold the real codes;
        // the names are resolved here at the moment of the scan. The whole text must match, which
        // is why "A1111B" is scanned unchanged and not taken for copy A.
        if (c0 == QLatin1String("USER")) return user;
        if (c0 == QLatin1String("OTHER")) return other;
        if (c0 == QLatin1String("A")) return a;
        if (c0 == QLatin1String("B")) return b;
        if (c0 == QLatin1String("C")) return c;
        return c0;
    }
    int openLoans(const QString& uid) const {
        // Counts loans that have no return date, whatever their rental_flg, so temporary loans are
        // included. An extension leaves the count as it was.
        return scalar(QStringLiteral("select count(*) from rental where lib_id = '001' and user_id = '%1'"
                                     " and return_date is null")
                          .arg(uid))
            .toInt();
    }
};

// A scan: "sno:USER" is the user's card into the user field, "bno:A" copy A into the book field.
using Scans = QStringList;

void scanAll(Scene& w, QWidget* form, const Scans& scans) {
    for (const QString& s : scans) {
        // The part before the first colon names the field: "sno" becomes "edt" + "S" + "no", that
        // is edtSno. Everything after that colon is the code, which code() may still replace.
        const QString field = s.section(QLatin1Char(':'), 0, 0);
        scanInto(form->findChild<QLineEdit*>(QStringLiteral("edt") + field.left(1).toUpper() + field.mid(1)),
                 w.code(s.section(QLatin1Char(':'), 1)));
    }
}

// The screen's sound timers have played.
void settle(QWidget* form) {
    // The two sound timers are found by their object names. The wait below uses both pointers
    // unchecked, so a screen opened through hear() must have both, even one whose cases expect no
    // such sound.
    auto* ng = form->findChild<QTimer*>(QStringLiteral("NGSound"));
    auto* ok = form->findChild<QTimer*>(QStringLiteral("OKSound"));
    // If neither timer was started, this returns at once. Otherwise events are processed until
    // both have stopped, and a timer still running after five seconds fails the case without
    // ending it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ng->isActive() && !ok->isActive(); }, 5000));
    QCoreApplication::processEvents();
}

// The cases fill the fields by position. check and then have defaults and may be left off, but a
// case that needs then has to give check too, because then comes last.
struct HeardCase {
    const char* name;
    std::function<void(Scene&)> arrange;  // before the screen opens
    Scans before;                         // scans not listened to
    Scans scans;
    // A function and not a finished list: it is called after the listened scans, while the case's
    // scene is alive, so prompts and readings are not worked out when the table is built.
    std::function<QStringList()> heard;
    // Looks at the database or the widgets once the log has been compared, for effects that are
    // not heard, such as a refused book leaving the number of open loans unchanged.
    std::function<void(Scene&, QWidget*)> check = {};
    std::function<void(Scene&, QWidget*)> then = {};  // after the scans not listened to
};

// Each case on a screen of its own; what is heard from the listened scans on.
template <class Form>
void hear(const std::vector<HeardCase>& cases) {
    for (const HeardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case, so that no loan, setting or sound file is carried over. The
        // case that deletes bar.wav, for example, does no harm, because the next scene writes the
        // file again.
        Scene w;
        if (c.arrange) c.arrange(w);
        // Opened after arrange, so that the screen meets the case's settings and rows, and
        // declared after the scene, so that it is destroyed before the data it works on.
        auto form = openScreen<Form>();
        scanAll(w, form.get(), c.before);
        if (c.then) c.then(w, form.get());
        // Sounds still due from the earlier scans must play before the log is cleared. Otherwise
        // the ok.wav of a loan made in "before" would turn up among the listened entries.
        settle(form.get());
        w.voice.log.calls.clear();
        scanAll(w, form.get(), c.scans);
        settle(form.get());
        const QStringList expected = c.heard();
        // EXPECT and not ASSERT, so that after a difference the check below and the remaining
        // cases still run.
        EXPECT_EQ(lines(heardSoFar(w.voice.log)), lines(expected));
        if (c.check) c.check(w, form.get());
    }
}

QString label(QWidget* form, const char* name) { return form->findChild<QLabel*>(QLatin1String(name))->text(); }

}  // namespace

// The start-up moves the program folder's sounds into the sound folder (cpMoveSoundFiles):
// the award, hold-shelf and overdue sounds must still play from there.
TEST(VoiceScreens, ProgramSoundsPlayAfterTheStartMovedThem) {
    const QByteArray wave("RIFF\x24\0\0\0WAVEfmt ", 16);
    // Removes the file from both folders. It is called at the start of each case, so that the file
    // of the first cannot satisfy the second, and once more by the destructor when the test ends.
    struct Clear {
        ~Clear() { run(); }
        static void run() {
            QFile::remove(GetPath() + QStringLiteral("sb.wav"));
            QFile::remove(cfGetSoundPath() + QStringLiteral("sb.wav"));
        }
    } clear;
    struct Case {
        const char* name;
        bool inProgramFolder, inSoundFolder;
        QStringList heard;
    } cases[] = {
        {"beside the program", true, false, {QStringLiteral("♪sb.wav")}},
        {"moved into the sound folder", false, true, {QStringLiteral("♪sb.wav")}},
        {"in neither: skipped", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear::run();
        if (c.inProgramFolder) writeFile(GetPath() + QStringLiteral("sb.wav"), wave);
        if (c.inSoundFolder) writeFile(cfGetSoundPath() + QStringLiteral("sb.wav"), wave);
        VoiceLog log;
        // No screen and no speech engine is needed here; the guard just puts the played sound into
        // the log. The expected name is the same for both folders, so the cases differ in where
        // the file lies and not in what is heard.
        SoundGuard sounds{log};
        cpPlayProgramWave(QStringLiteral("sb.wav"));
        EXPECT_EQ(heardSoFar(log), c.heard);
    }
}

TEST(VoiceScreens, EachOpensByItsCodeWhileSpeechIsOnAndStaysOpen) {
    struct Row {
        int code;
        const char* className;
        const char* field;
        const char* caption;
        const char* prompt;  // asked as the first field takes the focus
    };
    const std::vector<Row> rows = {
        {202, "bokla::TfRentalVo", "edtBno", "貸出", "00003"},
        {201, "bokla::TfReturnVo", "edtBno", "返却", "00001"},
        {204, "bokla::TfRentalStateVo", "edtBno", "本の貸出状況", "00001"},
        {203, "bokla::TfIchijiRentalVo", "edtBno", "一時貸出", "00003"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.className);
        Scene w;
        QString opened;
        QStringList heard;
        // The callback runs while the screen is there. Class name and log are copied inside it and
        // compared afterwards, when the screen need not exist any more.
        EXPECT_TRUE(openedByMenuStaysOpen(r.code, QString(), r.field, [&](QDialog* screen) {
            opened = QLatin1String(screen->metaObject()->className());
            heard = heardSoFar(w.voice.log);
        }));
        EXPECT_EQ(opened, QLatin1String(r.className));
        // The first prompt names the screen by its caption, and the second is the request of the
        // field that takes the focus: 00003 on the two loan screens, 00001 for return and book
        // status. The caption is Japanese source text and so is read as UTF-8, unlike the class
        // name.
        EXPECT_EQ(lines(heard), lines({C, V("00010", QString::fromUtf8(r.caption)), V(r.prompt)}));
    }
}

TEST(VoiceScreens, LoanHandsOverTheUserAndSaysTheCounts) {
    Scene w;
    // One of the two books allowed is taken, so the counts said further down are 1 on loan and 1
    // that may still be borrowed.
    w.loan(w.a, w.user);
    QStringList heard;
    EXPECT_TRUE(openedByMenuStaysOpen(202, w.user, "edtBno", [&](QDialog*) { heard = heardSoFar(w.voice.log); }));
    // The hand-over is scanned as a card: its Enter cuts short what was being said (the
    // request for a card too, where the window system gave the focus before).
    ASSERT_GE(heard.size(), 2);
    EXPECT_EQ(lines(heard.mid(0, 2)), lines({C, V("00010", QStringLiteral("貸出"))}));
    // Starts at the last cancel, so the comparison does not depend on whether the request for a
    // card was heard before it.
    const QStringList afterCut = heard.mid(heard.lastIndexOf(C));
    EXPECT_EQ(lines(afterCut),
              lines({C, S("bar.wav"), V("00004", name(), QStringLiteral("1"), QStringLiteral("1")), V("00014")}));
    EXPECT_EQ(afterCut.last(), V("00014"));
}

// The lists share one shape: the cancel of the scan's Enter, the sound of the scan, the answer,
// the request for the next scan and, where there is one, the success or refusal sound. That sound
// stands last although it belongs to the answer, because its timer fires after the prompts.
TEST(VoiceScreens, Loan) {
    hear<TfRentalVo>({
        {"a user without loans",
         {},
         {},
         {"sno:USER"},
         [] {
             // The count said is what may still be borrowed: a limit of 2 less 0 loans. A plain
             // user scan ends without ok.wav.
             return QStringList{C, S("bar.wav"), V("00018", name(), QStringLiteral("2")), V("00014")};
         }},
        {"the scan's sound deleted from the folder: silence, and the scan goes on",
         [](Scene&) { QFile::remove(cfGetSoundPath() + QStringLiteral("bar.wav")); },
         {},
         {"sno:USER"},
         [] {
             return QStringList{C, V("00018", name(), QStringLiteral("2")), V("00014")};
         }},
        {"a user with a loan",
         [](Scene& w) { w.loan(w.c, w.user); },
         {},
         {"sno:USER"},
         [] {
             // One loan of two allowed gives the counts 1 and 1. With loans present the greeting
             // is 00004 and not 00018.
             return QStringList{C, S("bar.wav"), V("00004", name(), QStringLiteral("1"), QStringLiteral("1")),
                                V("00014")};
         }},
        {"a user at the limit",
         [](Scene& w) { w.loan(w.c, w.user), w.loan(w.b, w.user); },
         {},
         {"sno:USER"},
         [] {
             // With both books out there is no remaining count to say: 00005 carries the number of
             // loans, and 00017 takes the place of the usual request 00014.
             return QStringList{C, S("bar.wav"), V("00005", name(), QStringLiteral("2")), V("00017")};
         }},
        {"an overdue user who may not borrow",
         [](Scene& w) {
             // Both parts are needed: the loan is 13 days overdue, and loose_rental = 0 turns that
             // into a refusal. With the scene's value of 1 the same loan leads to the next case,
             // where borrowing goes on.
             w.op.set(QStringLiteral("loose_rental = 0"));
             w.loan(w.c, w.user, 20);
         },
         {},
         {"sno:USER"},
         [] {
             // The greeting is the one used at the limit, though just one book is out, since
             // nothing more may be borrowed. sc.wav plays where it stands, before the reason,
             // while ng.wav waits for its timer.
             return QStringList{C,           S("bar.wav"), V("00005", name(), QStringLiteral("1")),
                                S("sc.wav"), V("00115"),   V("00003"),
                                S("ng.wav")};
         },
         [](Scene&, QWidget* f) { EXPECT_TRUE(f->findChild<QLineEdit*>(QStringLiteral("edtSno"))->hasFocus()); }},
        {"an overdue user who may borrow",
         [](Scene& w) { w.loan(w.c, w.user, 20); },
         {},
         {"sno:USER"},
         [] {
             return QStringList{C,           S("bar.wav"), V("00004", name(), QStringLiteral("1"), QStringLiteral("1")),
                                S("sc.wav"), V("00163"),   V("00014"),
                                S("ok.wav")};
         }},
        {"a user whose reservation waits on the hold shelf",
         [](Scene& w) { w.rows.addReservation(w.bookB, w.user, w.b); },
         {},
         {"sno:USER"},
         [] {
             // The list of titles puts a full-width space after a title, even when there is just
             // one, so the expected value has to end with it. The hold-shelf part comes between
             // the greeting and the request for a book.
             return QStringList{C,          S("bar.wav"), V("00018", name(), QStringLiteral("2")),
                                V("00113"), S("sb.wav"),  V("00007", titleB() + QStringLiteral("　")),
                                V("00014")};
         },
         [](Scene&, QWidget* f) { EXPECT_TRUE(f->findChild<QWidget*>(QStringLiteral("pnlTorioki"))->isVisible()); }},
        {"a card nobody has",
         {},
         {},
         {"sno:NOSUCHUSER"},
         [] {
             return QStringList{C, S("bar.wav"), V("00070"), V("00003"), S("ng.wav")};
         }},
        {"a book lent",
         {},
         {"sno:USER"},
         {"bno:A"},
         [] {
             return QStringList{C, S("bar.wav"), V("00112", titleA()), V("00008"), S("ok.wav")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"the book that reaches the limit",
         {},
         {"sno:USER", "bno:A"},
         {"bno:B"},
         [] {
             // A was lent before listening began, so B is the second of two. The title is said as
             // usual, but 00020 replaces the request for another book.
             return QStringList{C, S("bar.wav"), V("00112", titleB()), V("00020"), S("ok.wav")};
         }},
        {"a book over the limit",
         [](Scene& w) { w.loan(w.a, w.user), w.loan(w.b, w.user); },
         {"sno:USER"},
         {"bno:C"},
         [] {
             // The refusal does not name the book, and 00020 follows as it did when the limit was
             // reached. The check makes sure that the third loan was not written.
             return QStringList{C, S("bar.wav"), V("00108"), V("00020"), S("ng.wav")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 2); }},
        {"a book reserved by another user",
         [](Scene& w) {
             // The reservation alone would not stop the loan under the scene's reaction 3. Set to
             // 0, the book is refused, which the check confirms with 0 open loans.
             w.op.set(QStringLiteral("msgtype_ren_rese = 0"));
             w.rows.addReservation(w.bookA, w.other, QString());
         },
         {"sno:USER"},
         {"bno:A"},
         [] { return QStringList{C, S("bar.wav"), V("00169"), V("00127"), V("00008"), S("ng.wav")}; },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 0); }},
        {"a book the user has, extended after the question",
         [](Scene& w) {
             w.op.set(QStringLiteral("msgtype_me_ren = 1"));
             w.loan(w.a, w.user);
         },
         {"sno:USER"},
         {"bno:A"},
         [] { return QStringList{C, S("bar.wav"), V("00119"), V("00120", titleA()), V("00008"), S("ok.wav")}; }},
        {"a book scanned for an overdue user who may not borrow",
         [](Scene& w) {
             w.op.set(QStringLiteral("loose_rental = 0"));
             w.loan(w.c, w.user, 20);
         },
         {"sno:USER"},
         {"bno:A"},
         // The cursor goes back to the user field, which asks for a card.
         [] {
             return QStringList{C, S("bar.wav"), V("00115"), V("00003"), S("ng.wav")};
         }},
        {"a copy lent to another school is refused with its reason",
         [](Scene& w) { w.lentToSchool(w.a); },
         {"sno:USER"},
         {"bno:A"},
         [] {
             // After the two prompts of this refusal no request for the next book is expected:
             // 00195 stands where other refusals have 00008.
             return QStringList{C, S("bar.wav"), V("00122"), V("00195"), S("ng.wav")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 0); }},
        {"a book before any card",
         {},
         {},
         {"bno:A"},
         [] {
             return QStringList{C, S("bar.wav"), V("00144"), V("00003"), S("ng.wav")};
         }},
        {"a code that is neither card nor book",
         {},
         {"sno:USER"},
         {"bno:ZZZ"},
         [] {
             return QStringList{C, S("bar.wav"), V("00071"), V("00008"), S("ng.wav")};
         }},
        {"the loan that earns the monthly award",
         [](Scene& w) { w.award(QStringLiteral("おめでとう"), QStringLiteral("1さつめ")); },
         {"sno:USER"},
         {"bno:A"},
         [] {
             // sa.wav and the award come between the lent title and the next request, and ok.wav
             // still comes last. The text is a fixed opening followed by msg1 and msg3 without a
             // gap, since msg2 is empty.
             return QStringList{C,
                                S("bar.wav"),
                                V("00112", titleA()),
                                S("sa.wav"),
                                T(QStringLiteral("月間表彰されました　おめでとう1さつめ")),
                                V("00008"),
                                S("ok.wav")};
         },
         // Nothing is shown: the award is said.
         [](Scene& w, QWidget*) { EXPECT_TRUE(w.pops.calls.empty()); }},
        {"an award whose display time is 0",
         [](Scene& w) {
             // The award itself is set up as in the case before. A display time of 0 switches off
             // both sa.wav and the text, and the loan sounds like an ordinary one.
             w.award(QStringLiteral("おめでとう"), QString());
             w.op.setYobi(QStringLiteral("smallint_3 = 0"));
         },
         {"sno:USER"},
         {"bno:A"},
         [] {
             return QStringList{C, S("bar.wav"), V("00112", titleA()), V("00008"), S("ok.wav")};
         }},
        {"a user card in the book field",
         {},
         {"sno:OTHER"},
         {"bno:USER"},
         [] {
             // One scan, two cancels and two scan sounds: the book field asks for a card, and the
             // code is then handled as if it had been scanned into the user field. USER replaces
             // OTHER, who was there before.
             return QStringList{
                 C, S("bar.wav"), V("00003"), C, S("bar.wav"), V("00018", name(), QStringLiteral("2")), V("00014")};
         }},
    });
}

TEST(VoiceScreens, LoanTitleRead) {
    struct Row {
        const char* name;
        QString value;  // null: not in the settings file
        // These are the two parts of the log that depend on TitleRead; everything else in the
        // expected list is the same for the four rows.
        QStringList lent, shelf;
    };
    const std::vector<Row> rows = {
        {"missing", QString(), {V("00112", titleA())}, {V("00007", titleB() + QStringLiteral("　"))}},
        {"0: no titles", QStringLiteral("0"), {V("00215")}, {}},
        {"2: titles, no hold-shelf list", QStringLiteral("2"), {V("00112", titleA())}, {}},
        {"not a number counts as 1",
         QStringLiteral("x"),
         {V("00112", titleA())},
         {V("00007", titleB() + QStringLiteral("　"))}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Scene w;
        // Replaces the settings the scene has just written, and has to come before the screen is
        // opened. A null value gives a file without the key.
        writeSounds(r.value);
        w.rows.addReservation(w.bookB, w.user, w.b);
        auto form = openScreen<TfRentalVo>();
        w.voice.log.calls.clear();
        scanAll(w, form.get(), {"sno:USER", "bno:A"});
        settle(form.get());
        const QStringList heard = heardSoFar(w.voice.log);
        // The hold-shelf prompt 00113 and sb.wav are outside the varying parts: they are heard
        // even with values 0 and 2, which leave out the list of titles that would follow.
        const QStringList expected =
            QStringList{C, S("bar.wav"), V("00018", name(), QStringLiteral("2")), V("00113"), S("sb.wav")} + r.shelf +
            QStringList{V("00014"), C, S("bar.wav")} + r.lent + QStringList{V("00008"), S("ok.wav")};
        EXPECT_EQ(lines(heard), lines(expected));
    }
}

// "1111" in the book field takes back the last loan or extension made on the screen, once.
TEST(VoiceScreens, LoanUndoBarcode) {
    hear<TfRentalVo>({
        {"right after a loan",
         {},
         {"sno:USER", "bno:A"},
         {"bno:1111"},
         [] {
             // Two prompts carry the title: the question 00105 and, after a yes, the confirmation
             // 00016 with the kind of entry taken back. No ok.wav follows an undo.
             return QStringList{C, S("bar.wav"), V("00105", titleA()), V("00016", titleA(), QStringLiteral("貸出")),
                                V("00008")};
         },
         [](Scene& w, QWidget*) {
             EXPECT_EQ(w.openLoans(w.user), 0);
             EXPECT_EQ(w.pops.codes(), QStringList{QStringLiteral("00105")});  // the question is shown
         }},
        {"a second time",
         {},
         {"sno:USER", "bno:A", "bno:1111"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("bar.wav"), V("00015"), V("00008")};
         }},
        {"framed by start and stop characters, without titles",
         [](Scene&) { writeSounds(QStringLiteral("0")); },
         {"sno:USER", "bno:A"},
         {"bno:A1111B"},
         [] {
             // The framed code works like the plain one. With TitleRead=0 both prompts change to
             // forms without a title, 00214 for the question and 00211 for the confirmation.
             return QStringList{C, S("bar.wav"), V("00214"), V("00211", QStringLiteral("貸出")), V("00008")};
         }},
        {"after an extension, twice",
         [](Scene& w) { w.loan(w.a, w.user, 1); },
         {"sno:USER", "bno:A"},
         {"bno:1111", "bno:1111"},
         [] {
             return QStringList{C,
                                S("bar.wav"),
                                V("00105", titleA()),
                                V("00016", titleA(), QStringLiteral("貸出")),
                                V("00008"),
                                C,
                                S("bar.wav"),
                                V("00015"),
                                V("00008")};
         },
         [](Scene& w, QWidget*) {
             EXPECT_EQ(w.openLoans(w.user), 1);
             EXPECT_EQ(scalar(QStringLiteral("select extend_cnt from rental where accn = '%1'").arg(w.a)).toInt(), 0);
         }},
        {"answered no",
         [](Scene& w) { w.pops.answer = [](const RentalMsgCall&) { return false; }; },
         {"sno:USER", "bno:A"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("bar.wav"), V("00105", titleA()), V("00008")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"at privacy level 4",
         [](Scene& w) { w.privacy.emplace(4); },
         {"sno:USER", "bno:A"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("bar.wav"), V("00023")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"at privacy level 5",
         [](Scene& w) { w.privacy.emplace(5); },
         {"sno:USER", "bno:A"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("bar.wav"), V("00023")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"after a change of user",
         {},
         {"sno:USER", "bno:A", "sno:OTHER"},
         {"bno:1111"},
         [] {
             // Scanning another card makes the screen forget the last loan, so 1111 cannot take
             // back a book of the user before. The check counts that first user's loans.
             return QStringList{C, S("bar.wav"), V("00015"), V("00008")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"even where the cancel column is hidden",
         [](Scene& w) { w.op.set(QStringLiteral("cancel_rental = 1")); },
         {"sno:USER", "bno:A"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("bar.wav"), V("00105", titleA()), V("00016", titleA(), QStringLiteral("貸出")),
                                V("00008")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 0); }},
        {"in the user field it is a card nobody has",
         {},
         {},
         {"sno:1111"},
         [] {
             // The undo code has its meaning in the book field. Here it is looked up as a card,
             // fails like one and ends with the refusal sound.
             return QStringList{C, S("bar.wav"), V("00070"), V("00003"), S("ng.wav")};
         }},
    });
}

// An idle screen says that it cleared itself once, until something else has been said.
template <class Form>
void idleTwice(const char* field, const char* asked, const char* cleared, const QString& caption) {
    Scene w;
    // Makes the clearing timer fire without a real wait. This text takes the place of the scene's
    // settings and holds neither sound names nor TitleRead.
    writeIni(QStringLiteral("[Login]\nrental_disp_clear=0\n"));
    auto form = openScreen<Form>();
    // The word template is required, because the type of form depends on the template parameter
    // Form.
    auto* timer = form->template findChild<QTimer*>(QStringLiteral("timClear"));
    int fired = 0;
    QObject::connect(timer, &QTimer::timeout, [&] { ++fired; });
    auto idle = [&] {
        // Waits for three more time-outs, for example from 3 to 6. One would show that the prompt
        // is said; the further ones show that it is not said again.
        const int until = fired + 3;
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= until; }, 5000));
    };
    idle();
    const QString said = V(cleared, caption);
    // Three time-outs have passed, yet the prompt about the clearing stands there once, after the
    // two prompts of the opening.
    EXPECT_EQ(lines(heardSoFar(w.voice.log)), lines({C, V("00010", caption), V(asked), said}));
    w.voice.log.calls.clear();
    // An unknown code is enough to make the screen say something else, which allows the clearing
    // prompt again.
    scanInto(form->template findChild<QLineEdit*>(QLatin1String(field)), QStringLiteral("ZZZ"));
    idle();
    // Counts the one prompt and ignores the rest, because what the failed scan says differs
    // between the two screens.
    EXPECT_EQ(std::count(w.voice.log.calls.begin(), w.voice.log.calls.end(), said), 1);
}

TEST(VoiceScreens, IdlePromptOncePerIdleTime) {
    {
        SCOPED_TRACE("loan");
        idleTwice<TfRentalVo>("edtSno", "00003", "00021", QStringLiteral("貸出"));
    }
    {
        SCOPED_TRACE("return");
        idleTwice<TfReturnVo>("edtBno", "00001", "00011", QStringLiteral("返却"));
    }
}

TEST(VoiceScreens, Return) {
    hear<TfReturnVo>({
        {"on time",
         [](Scene& w) { w.loan(w.a, w.user); },
         {},
         {"bno:A"},
         [] {
             return QStringList{C, S("rbar.wav"), V("00002", titleA()), V("00001"), S("rok.wav")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 0); }},
        {"overdue",
         [](Scene& w) {
             // At 13 days overdue the warning 00194 comes before the title. It does not stop the
             // return, which ends with the success sound like one made on time.
             w.op.set(QStringLiteral("msgtype_loose = 0"));
             w.loan(w.a, w.user, 20);
         },
         {},
         {"bno:A"},
         [] { return QStringList{C, S("rbar.wav"), V("00194"), V("00002", titleA()), V("00001"), S("rok.wav")}; }},
        {"a copy that was marked lost",
         [](Scene& w) {
             w.loan(w.a, w.user);
             w.setCopy(w.a, QStringLiteral("lost_id = 1"));
         },
         {},
         {"bno:A"},
         [] { return QStringList{C, S("rbar.wav"), V("00200"), V("00002", titleA()), V("00001"), S("rok.wav")}; }},
        {"set aside for a reservation, with the operator's notice",
         [](Scene& w) {
             w.op.set(QStringLiteral("msg_rese_return = '予約の棚へ'"));
             w.loan(w.a, w.user);
             w.rows.addReservation(w.bookA, w.other, QString());
         },
         {},
         {"bno:A"},
         [] {
             // The operator's text is expected through T, directly after the returned title. The
             // check then confirms that the reservation of the other user received copy A.
             return QStringList{C,          S("rbar.wav"), V("00002", titleA()), T(QStringLiteral("予約の棚へ")),
                                V("00001"), S("rok.wav")};
         },
         [](Scene& w, QWidget*) {
             EXPECT_EQ(
                 scalar(QStringLiteral("select put_accn from reserve where user_id = '%1'").arg(w.other)).toString(),
                 w.a);
         }},
        {"a notice of five digits is said as it is",
         [](Scene& w) {
             // A notice that looks like a message code must not be looked up as one. The expected
             // entry uses T, so speaking the message with that number would fail the case.
             w.op.set(QStringLiteral("msg_rese_return = '10010'"));
             w.loan(w.a, w.user);
             w.rows.addReservation(w.bookA, w.other, QString());
         },
         {},
         {"bno:A"},
         [] {
             return QStringList{C,          S("rbar.wav"), V("00002", titleA()), T(QStringLiteral("10010")),
                                V("00001"), S("rok.wav")};
         }},
        {"set aside, without a notice of the operator's",
         [](Scene& w) {
             w.loan(w.a, w.user);
             w.rows.addReservation(w.bookA, w.other, QString());
         },
         {},
         {"bno:A"},
         [] { return QStringList{C, S("rbar.wav"), V("00002", titleA()), V("00114"), V("00001"), S("rok.wav")}; }},
        {"a copy not on loan",
         {},
         {},
         {"bno:A"},
         [] {
             return QStringList{C, S("rbar.wav"), V("00072"), V("00001"), S("rng.wav")};
         }},
        {"a code that is neither card nor book",
         {},
         {},
         {"bno:ZZZ"},
         [] {
             return QStringList{C, S("rbar.wav"), V("00071"), V("00001"), S("rng.wav")};
         }},
        {"a copy of another school's lending plays no success sound",
         [](Scene& w) {
             w.loan(w.a, w.user);
             w.lentToSchool(w.a);
         },
         {},
         {"bno:A"},
         [] {
             // The return is said as usual, but the list ends with the request: neither rok.wav
             // nor rng.wav is heard.
             return QStringList{C, S("rbar.wav"), V("00002", titleA()), V("00001")};
         }},
        {"without titles",
         [](Scene& w) {
             writeSounds(QStringLiteral("0"));
             w.loan(w.a, w.user);
         },
         {},
         {"bno:A"},
         [] {
             return QStringList{C, S("rbar.wav"), V("00210"), V("00001"), S("rok.wav")};
         }},
    });
}

// "1111" undoes the latest return while it heads the list, once.
TEST(VoiceScreens, ReturnUndoBarcode) {
    // Two loans, and a reservation on B that has no copy yet. Returning A and then B makes B the
    // latest return and sets it aside, so undoing it has a loan, a reservation and a list row to
    // restore.
    auto lent = [](Scene& w) {
        w.loan(w.a, w.user);
        w.loan(w.b, w.user);
        w.rows.addReservation(w.bookB, w.other, QString());
    };
    auto reserved = [](Scene& w) {
        // Gives the copy set aside for the other user, with "-" for null, so that the check can
        // tell a released reservation from a held one.
        return scalar(QStringLiteral("select coalesce(put_accn, '-') from reserve where user_id = '%1'").arg(w.other))
            .toString();
    };
    hear<TfReturnVo>({
        {"right after a return, which had set the copy aside",
         lent,
         {"bno:A", "bno:B"},
         {"bno:1111"},
         [] {
             // Unlike on the loan screens, no question comes first: the title of B and the word
             // for a return are confirmed at once.
             return QStringList{C, S("rbar.wav"), V("00016", titleB(), QStringLiteral("返却")), V("00001")};
         },
         [&](Scene& w, QWidget* f) {
             // B is on loan again while A stays returned, the copy is no longer set aside, and one
             // row is left in the list.
             EXPECT_EQ(w.openLoans(w.user), 1);
             EXPECT_EQ(reserved(w), QStringLiteral("-"));
             EXPECT_EQ(static_cast<TfReturnVo*>(f)->returnData().size(), 1);
         }},
        {"a second time",
         lent,
         {"bno:A", "bno:B", "bno:1111"},
         {"bno:1111"},
         [] {
             // The second 1111 does not go on to A, although its return is still in the list.
             return QStringList{C, S("rbar.wav"), V("00015"), V("00001")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"after the latest row was undone with the mouse",
         lent,
         {"bno:A", "bno:B"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("rbar.wav"), V("00015"), V("00001")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); },
         [](Scene&, QWidget* f) {
             // Undoes B by a click on its row before listening begins. The click goes to the
             // viewport because visualItemRect gives its rectangle in the viewport's coordinates.
             auto* grid = f->findChild<QTableWidget*>(QStringLiteral("DrawGrid1"));
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
         }},
        {"at privacy level 4",
         [&](Scene& w) {
             lent(w);
             w.privacy.emplace(4);
         },
         {"bno:A"},
         {"bno:1111"},
         [] {
             // As on the loan screen, the refusal stands alone without a request for the next
             // book. A was returned and stays so, which leaves B as the one open loan.
             return QStringList{C, S("rbar.wav"), V("00023")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"at privacy level 5",
         [&](Scene& w) {
             lent(w);
             w.privacy.emplace(5);
         },
         {"bno:A"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("rbar.wav"), V("00023")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
    });
}

TEST(VoiceScreens, BookStatus) {
    // Builds the arrange step for the four combinations of names shown and titles read. The inner
    // function copies both pointers, because it is called after this one has returned; they point
    // to literals, which stay valid.
    auto onLoan = [](const char* priv, const char* titleRead) {
        return [=](Scene& w) {
            w.op.set(QStringLiteral("priv_chk = ") + QLatin1String(priv));
            writeSounds(QLatin1String(titleRead));
            w.loan(w.a, w.user);
        };
    };
    hear<TfRentalStateVo>({
        {"on loan, names shown",
         onLoan("1", "1"),
         {},
         {"bno:A"},
         [] {
             // This screen plays none of the counter's sounds, so its lists hold the cancel, the
             // answer and the request. With name and title the answer is 00019; leaving out the
             // title, the name or both gives 00213, 00009 and 00212 in the cases below.
             return QStringList{C, V("00019", titleA(), name()), V("00001")};
         },
         [](Scene&, QWidget* f) { EXPECT_EQ(static_cast<TfRentalStateVo*>(f)->data().user_name, kName); }},
        {"on loan, names shown, no titles",
         onLoan("1", "0"),
         {},
         {"bno:A"},
         [] {
             return QStringList{C, V("00213", name()), V("00001")};
         }},
        {"on loan, names hidden",
         onLoan("0", "1"),
         {},
         {"bno:A"},
         [] {
             return QStringList{C, V("00009", titleA()), V("00001")};
         }},
        {"on loan, names hidden, no titles",
         onLoan("0", "0"),
         {},
         {"bno:A"},
         [] {
             return QStringList{C, V("00212"), V("00001")};
         }},
        {"set aside for a reservation",
         [](Scene& w) { w.rows.addReservation(w.bookA, w.other, w.a); },
         {},
         {"bno:A"},
         [] {
             return QStringList{C, V("00139"), V("00001")};
         }},
        {"on the shelf",
         {},
         {},
         {"bno:A"},
         [] {
             return QStringList{C, V("00072"), V("00001")};
         }},
        {"lent to another school: shown, not said",
         [](Scene& w) { w.lentToSchool(w.a); },
         {},
         {"bno:A"},
         [] {
             // Nothing is said about the lending; the request for the next book follows the cancel
             // directly. The check proves that the copy was found all the same.
             return QStringList{C, V("00001")};
         },
         [](Scene& w, QWidget* f) { EXPECT_EQ(static_cast<TfRentalStateVo*>(f)->data().accn, w.a); }},
        {"a code that is neither card nor book",
         {},
         {},
         {"bno:ZZZ"},
         [] {
             return QStringList{C, V("00071"), V("00001")};
         }},
    });
}

TEST(VoiceScreens, TemporaryLoan) {
    hear<TfIchijiRentalVo>({
        {"a user",
         {},
         {},
         {"sno:USER"},
         [] {
             // The greeting has the name alone, without the counts that the ordinary loan screen
             // says.
             return QStringList{C, S("bar.wav"), V("00022", name()), V("00014")};
         }},
        {"a card nobody has",
         {},
         {},
         {"sno:NOSUCHUSER"},
         [] {
             return QStringList{C, S("bar.wav"), V("00070"), V("00003"), S("ng.wav")};
         }},
        {"a book lent",
         {},
         {"sno:USER"},
         {"bno:A"},
         [] {
             return QStringList{C, S("bar.wav"), V("00112", titleA()), V("00008"), S("ok.wav")};
         },
         [](Scene& w, QWidget*) {
             // Proves that the loan was written as a temporary one; an ordinary loan would be
             // heard the same way.
             EXPECT_EQ(scalar(QStringLiteral("select rental_flg from rental where accn = '%1'").arg(w.a)).toInt(), 2);
         }},
        {"a book lent without titles",
         [](Scene&) { writeSounds(QStringLiteral("0")); },
         {"sno:USER"},
         {"bno:A"},
         [] {
             return QStringList{C, S("bar.wav"), V("00215"), V("00008"), S("ok.wav")};
         }},
        {"another user's loan taken back after the question",
         [](Scene& w) {
             // The copy is on loan to the other user, and the value 1 makes the screen ask first,
             // which is heard as 00123 and 00124 before the usual request.
             w.op.set(QStringLiteral("msgtype_other_ren = 1"));
             w.loan(w.a, w.other);
         },
         {"sno:USER"},
         {"bno:A"},
         [] { return QStringList{C, S("bar.wav"), V("00123"), V("00124", titleA()), V("00008"), S("ok.wav")}; }},
        {"a book the user has already",
         [](Scene& w) { w.loan(w.a, w.user, 0, 2); },
         {"sno:USER"},
         {"bno:A"},
         [] {
             return QStringList{C, S("bar.wav"), V("00205"), V("00008"), S("ng.wav")};
         }},
        {"a copy lent to another school is refused with its reason",
         [](Scene& w) { w.lentToSchool(w.a); },
         {"sno:USER"},
         {"bno:A"},
         [] {
             return QStringList{C, S("bar.wav"), V("00122"), V("00195"), S("ng.wav")};
         }},
        // Putting the cursor back into the user field asks for a card.
        {"the screen's own code in the user field only empties it",
         {},
         {"sno:USER"},
         {"sno:0010"},
         [] {
             // The request comes before the cancel here: moving the cursor from the book field to
             // the user field asks for a card, and the Enter of the scan then cuts it short. The
             // user on the screen stays, as the label shows.
             return QStringList{V("00003"), C, S("bar.wav")};
         },
         [](Scene& w, QWidget* f) { EXPECT_EQ(label(f, "lblUserId"), w.user); }},
        {"the screen's own code in the book field resets it",
         {},
         {"sno:USER"},
         {"bno:0010"},
         [] {
             // The same code in the book field clears the user as well, so the request for a card
             // comes after the scan's sound instead of before it.
             return QStringList{C, S("bar.wav"), V("00003")};
         },
         [](Scene&, QWidget* f) { EXPECT_TRUE(label(f, "lblUserId").isEmpty()); }},
        {"1111 right after a loan, then again",
         {},
         {"sno:USER", "bno:A"},
         {"bno:1111", "bno:1111"},
         [] {
             // Follows the same path as on the ordinary loan screen, but the confirmation names
             // this screen's kind of loan, 一時貸出. The second scan finds nothing to take back.
             return QStringList{C,
                                S("bar.wav"),
                                V("00105", titleA()),
                                V("00016", titleA(), QStringLiteral("一時貸出")),
                                V("00008"),
                                C,
                                S("bar.wav"),
                                V("00015"),
                                V("00008")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 0); }},
        {"1111 at privacy level 4",
         [](Scene& w) { w.privacy.emplace(4); },
         {"sno:USER", "bno:A"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("bar.wav"), V("00023")};
         },
         [](Scene& w, QWidget*) { EXPECT_EQ(w.openLoans(w.user), 1); }},
        {"1111 after a change of user",
         {},
         {"sno:USER", "bno:A", "sno:OTHER"},
         {"bno:1111"},
         [] {
             return QStringList{C, S("bar.wav"), V("00015"), V("00008")};
         }},
    });
}
