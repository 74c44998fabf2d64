// Mode barcodes, sound settings and the counter pop-up answered by keys and scans.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "circulation/RenCommon.h"
#include "circulation/RentalMsgBox.h"
#include "foundation/FuncPCTK.h"
#include "foundation/SettingsFile.h"
#include "tests/circulation/CircTest.h"

using namespace bokla;
using namespace bokla::test;

// There are three outcomes. A mode code comes back bare, with its start and stop letters removed:
// "a0100D" gives "0100". The yes, no and repeat codes give an empty text when there is no speech.
// Anything else is returned as scanned, frame included, as "A12345B" shows; "01000" is not taken
// for a mode code merely because it contains one.
TEST(ModeBarcodes, Classification) {
    struct Case {
        const char* name;
        const char* scanned;
        const char* result;
    } cases[] = {
        {"return code", "0100", "0100"},
        {"return code framed by NW-7 start and stop", "a0100D", "0100"},
        {"loan code", "B0001C", "0001"},
        {"temporary loan", "0010", "0010"},
        {"book status", "1000", "1000"},
        {"yes without speech", "1100", ""},
        {"no without speech", "A1010A", ""},
        {"repeat without speech", "1110", ""},
        {"a five-digit user number", "01000", "01000"},
        {"a framed book label stays as scanned", "A12345B", "A12345B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so an empty result has to be written by the routine and cannot be a
        // variable left untouched.
        QString r = QStringLiteral("x");
        cpChkModeBarcode(nullptr, QLatin1String(c.scanned), r);
        EXPECT_EQ(r, QLatin1String(c.result));
    }
}

TEST(Sounds, SettingsAndFileNames) {
    // Puts an empty settings file back at the end, even after an exception, so the sounds set here
    // do not reach other tests.
    struct Ini {
        ~Ini() { writeIni(QString()); }
    } ini;
    // The entries cover なし with a trailing blank, meaning no sound, a plain file name, and two
    // names with a path in them. Only the plain name gives a file; "../x.wav" and "sub/ok.wav"
    // give an empty text.
    writeIni(QStringLiteral("[Login]\r\nSoundRentNormal=なし \r\nSoundRentOther=ng.wav\r\nSoundRtnOther=../x.wav\r\n"
                            "SoundRtnNormal=sub/ok.wav\r\n"));
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentNormal")).isEmpty());
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentBarCd")).isEmpty());  // not configured
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentOther")).endsWith(QStringLiteral("ng.wav")));
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRtnOther")).isEmpty());
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRtnNormal")).isEmpty());
    // A sound that is switched off must be passed over quietly, not reported as an error.
    EXPECT_NO_THROW(cpPlaySound(QStringLiteral("SoundRentNormal")));
    // The file is kept as read until it changes on disk: a change through the settings
    // routine, by hand, or the file removed, is seen at the next sound.
    cfIni_WR(QStringLiteral("Login"), QStringLiteral("SoundRentNormal"), QStringLiteral("ok.wav"), 2);
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentNormal")).endsWith(QStringLiteral("Sound/ok.wav")));
    writeIni(QStringLiteral("[Login]\r\nSoundRentNormal=ab.wav\r\n"));
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentNormal")).endsWith(QStringLiteral("Sound/ab.wav")));
    writeIni(QStringLiteral("[Login]\r\nSoundRentOther=ng.wav\r\nSoundRentNormal=なし\r\n"));
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentNormal")).isEmpty());
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentOther")).endsWith(QStringLiteral("Sound/ng.wav")));
    // With the file gone the setting counts as absent, and the value read before must not live on.
    QFile::remove(GetPath() + QStringLiteral("BOKLALogin.ini"));
    EXPECT_TRUE(cfSoundFile(QStringLiteral("SoundRentNormal")).isEmpty());
}

namespace {

// Acts on each pop-up or error box as it opens; the step sees the window.
class PopDriver {
public:
    using Step = std::function<void(QWidget*)>;
    // The call under test blocks until its box is closed, so the steps are run by a timer inside
    // the box's own event loop. Boxes are matched to steps by order of appearance; once the steps
    // are used up, further boxes are left alone.
    explicit PopDriver(std::vector<Step> steps) : mSteps(std::move(steps)) {
        QObject::connect(&mPoll, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // A box made again in a loop may get the old one's address: mark what was handled.
            if (!w || w->property("driven").toBool() || mNext >= mSteps.size()) return;
            w->setProperty("driven", true);
            // Acted on from the event loop, so that a box the step opens is driven too.
            Step& step = mSteps[mNext++];
            // Tied to the box: if it is destroyed first, the step is not run. The reference to the
            // step stays valid because the list is not changed after construction.
            QTimer::singleShot(0, w, [&step, w] { step(w); });
        });
        mPoll.start(30);
    }
    // Counts a box when it is noticed, just before its step runs, so it tells how many different
    // boxes appeared.
    size_t done() const { return mNext; }

private:
    std::vector<Step> mSteps;
    size_t mNext = 0;
    // Declared last and so destroyed first: the timer is gone before the steps it uses.
    QTimer mPoll;
};

// Imitates a scanner that types the code and ends with a key. An empty text sends the key alone.
void answerBox(QWidget* box, const QString& text, Qt::Key key = Qt::Key_Return) {
    auto* edit = box->findChild<QLineEdit*>(QStringLiteral("edtBarCode"));
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, key);
}

}  // namespace

// Enter with nothing typed gives the harmless answer: no to a question, OK to a notice. The yes
// and no codes are accepted with or without start and stop letters.
TEST(CounterPopup, AnsweredByKeysAndScans) {
    struct Case {
        const char* name;
        int mode;
        const char* typed;
        Qt::Key key;
        bool answer;
    } cases[] = {
        {"question, Enter alone answers no", rmQuestion, "", Qt::Key_Return, false},
        {"question, Space answers as Enter", rmQuestion, "", Qt::Key_Space, false},
        {"question, scanned yes", rmQuestion, "A1100B", Qt::Key_Return, true},
        {"question, scanned no", rmQuestion, "1010", Qt::Key_Return, false},
        {"notice, Enter answers OK", rmNotice, "", Qt::Key_Return, true},
        {"notice, scanned yes answers OK", rmNotice, "1100", Qt::Key_Return, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopDriver drive({[&](QWidget* w) { answerBox(w, QLatin1String(c.typed), c.key); }});
        EXPECT_EQ(cfRentalMsgBox(nullptr, c.mode, QStringLiteral("メッセージ"), 0), c.answer);
        // Exactly one box: none of these inputs may raise the error box.
        EXPECT_EQ(drive.done(), 1u);
        // The flag has to be down again once the box is closed.
        EXPECT_FALSE(pblnMsgBoxShow);
    }
}

TEST(CounterPopup, AScanIntoAQuestionRaisesTheErrorBoxUntilYes) {
    // The label scan raises the box; Enter there answers no and the box returns; Y closes
    // it and the question stays open, now pending no; Enter then answers it.
    PopDriver drive({
        [](QWidget* pop) { answerBox(pop, QStringLiteral("12345678")); },
        [](QWidget* err) {
            EXPECT_EQ(err->objectName(), QStringLiteral("fRentalMsgBoxError"));
            auto* no = err->findChild<QPushButton*>(QStringLiteral("btnNo"));
            QTest::keyClick(no, Qt::Key_Return);
        },
        [](QWidget* err) {
            EXPECT_EQ(err->objectName(), QStringLiteral("fRentalMsgBoxError"));
            // Y works although the focus is on the No button.
            QTest::keyClick(err->findChild<QPushButton*>(QStringLiteral("btnNo")), Qt::Key_Y);
            // The question is the same window as in step one and already marked as handled, so the
            // driver will not act on it again. A timer answers it once the error box has had time
            // to close.
            QTimer::singleShot(400, [] {
                QWidget* pop = QApplication::activeModalWidget();
                ASSERT_TRUE(pop);
                EXPECT_EQ(pop->objectName(), QStringLiteral("fRentalMsgBox"));
                answerBox(pop, QString());
            });
        },
    });
    EXPECT_FALSE(cfRentalMsgBox(nullptr, rmQuestion, QStringLiteral("貸しますか"), 0));
    // The question and the error box twice; the second answer to the question comes from the timer
    // and is not counted.
    EXPECT_EQ(drive.done(), 3u);
}

TEST(CounterPopup, AfterAStrayScanTheLastAnnouncementIsSaidAgainAsItWas) {
    // Keeps what would be spoken, so the test can look at the last announcement.
    struct Recorder : TVoice {
        std::vector<QString> said;
        void Go(const QString& text, int) override { said.push_back(text); }
        void Cancel() override {}
        void BusyWait() override {}
    } voice;
    // Saves both globals and restores them at the end. It is declared after the recorder, so
    // pobjVoice stops pointing at it before it is destroyed.
    struct Speech {
        TVoice* old = pobjVoice;
        QString before = pstrBeforeString;
        ~Speech() {
            pobjVoice = old;
            pstrBeforeString = before;
        }
    } speech;
    pobjVoice = &voice;
    pstrBeforeString = QStringLiteral("12345");  // a title of five digits, said last
    PopDriver drive({
        [](QWidget* pop) { answerBox(pop, QStringLiteral("87654321")); },
        [](QWidget* err) {
            QTest::keyClick(err->findChild<QPushButton*>(QStringLiteral("btnNo")), Qt::Key_Y);
            QTimer::singleShot(400, [] {
                if (QWidget* pop = QApplication::activeModalWidget()) answerBox(pop, QString());
            });
        },
    });
    cfRentalMsgBox(nullptr, rmQuestion, QStringLiteral("貸しますか"), 0);
    EXPECT_EQ(drive.done(), 2u);
    ASSERT_FALSE(voice.said.empty());
    // The title must be repeated as plain text, not altered because it looks like a number.
    EXPECT_EQ(voice.said.back(), QStringLiteral("12345"));
    EXPECT_EQ(pstrBeforeString, QStringLiteral("12345"));
}

// Text typed without Enter while the box is open is not lost: when the box closes itself after 300
// ms it stands in pstrMsgBoxBarCode for the caller.
TEST(CounterPopup, WhatIsScannedIntoAnAutoClosePopupIsCarriedOver) {
    PopDriver drive({[](QWidget* pop) {
        QTest::keyClicks(pop->findChild<QLineEdit*>(QStringLiteral("edtBarCode")), QStringLiteral("8000"));
    }});
    EXPECT_TRUE(cfRentalMsgBox(nullptr, rmAutoClose, QStringLiteral("貸しました"), 300));
    EXPECT_EQ(pstrMsgBoxBarCode, QStringLiteral("8000"));
    // With this set, the next pop-up must not hand over its "9", and the "8000" from before must
    // be gone too.
    pintMsgBoxNoCarry = 1;
    struct Reset {
        ~Reset() {
            pintMsgBoxNoCarry = 0;
            pstrMsgBoxBarCode.clear();
        }
    } reset;
    // The first driver is still polling, but its only step is used, so it leaves this box to the
    // new one.
    PopDriver again({[](QWidget* pop) {
        QTest::keyClicks(pop->findChild<QLineEdit*>(QStringLiteral("edtBarCode")), QStringLiteral("9"));
    }});
    cfRentalMsgBox(nullptr, rmAutoClose, QStringLiteral("貸しました"), 300);
    EXPECT_TRUE(pstrMsgBoxBarCode.isEmpty());
}

TEST(CounterPopup, PictureMessagesAndWhatIsNotShown) {
    PopDriver drive({[](QWidget* pop) {
        EXPECT_TRUE(pop->findChild<QLabel*>(QStringLiteral("lblMsg"))->isHidden());
        answerBox(pop, QString());
    }});
    EXPECT_TRUE(cfRentalMsgBox(nullptr, rmNotice, QStringLiteral("FILE://popup_sample.gif"), 0));
    EXPECT_EQ(drive.done(), 1u);
    // Nothing is shown for mode 3 or a time of 0; with speech only questions appear.
    EXPECT_TRUE(cfRentalMsgBox(nullptr, rmNone, QStringLiteral("x"), 0));
    // Both calls answer true without a box. The driver has no step left to close one if it opened.
    EXPECT_TRUE(cfRentalMsgBox(nullptr, rmAutoClose, QStringLiteral("x"), 0));
    // Does nothing on purpose; what matters is that a voice is present at all.
    struct Silent : TVoice {
        void Go(const QString&, int) override {}
        void Cancel() override {}
        void BusyWait() override {}
    } voice;
    struct Speech {
        TVoice* old = pobjVoice;
        ~Speech() { pobjVoice = old; }
    } speech;
    pobjVoice = &voice;
    int shown = 0;
    // Stands in for the window and answers false, so a true result below cannot have come from it.
    setRentalMsgBoxHook([&](const RentalMsgCall&) {
        ++shown;
        return false;
    });
    // The hook refers to the local counter, so it has to be removed before that goes out of scope.
    struct Unhook {
        ~Unhook() { setRentalMsgBoxHook({}); }
    } unhook;
    EXPECT_TRUE(cfRentalMsgBox(nullptr, rmNotice, QStringLiteral("x"), 0));
    EXPECT_TRUE(cfRentalMsgBox(nullptr, rmAutoClose, QStringLiteral("x"), 500));
    EXPECT_FALSE(cfRentalMsgBox(nullptr, rmQuestion, QStringLiteral("x"), 0));
    // Of the three calls only the question reached the hook; the notice and the self-closing
    // message answered true on their own.
    EXPECT_EQ(shown, 1);
}
