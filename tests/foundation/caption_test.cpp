// Captions drawn on two lines break between words.
#include <gtest/gtest.h>

#include "foundation/Pictures.h"

using namespace bokla;

TEST(CaptionBreak, TwoLinesBreakBetweenWords) {
    struct Case {
        const char* caption;
        const char* first;  // the first line
    } cases[] = {
        {"タイトルからさがす", "タイトル"},      // katakana, then the particle
        {"くわしい検索", "くわしい"},            // hiragana, then kanji
        {"作者の名前からさがす", "作者の名前"},  // the change nearest the middle
        {"キーワードからさがす", "キーワード"},  // the long mark belongs to the katakana
        {"貸出 返却", "貸出"},                   // a blank first
        {"貸出返却一覧", "貸出返"},              // one script: the middle
    };
    for (const Case& c : cases) {
        const QString caption = QString::fromUtf8(c.caption);
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(caption.left(cfCaptionBreak(caption)), QString::fromUtf8(c.first));
    }
}
