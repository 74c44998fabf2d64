#pragma once
// What the speech-guided counter screens say where it depends on the data: the prompts
// (messages of kind "V") after a user scan, a loan and a status lookup, the spoken award,
// and the settings and sounds only those screens use.
#include <QString>

namespace bokla {

// Message V/code with its parameters.
struct TVoicePrompt {
    QString code;
    QString p1, p2, p3;
    bool operator==(const TVoicePrompt& o) const { return code == o.code && p1 == o.p1 && p2 == o.p2 && p3 == o.p3; }
};
// Spoken without waiting.
void cpVoiceGoPrompt(const TVoicePrompt& p);

// [Login] "TitleRead" (default "1"): 0 names no titles; a value that is not a whole number
// counts as 1.
int cfReadTitleRead();

// After a user scan: n is the user's open ordinary loans, remaining the count the screen
// shows beside "図書はあと"; looseState that of the overdue test (2: loans refused).
TVoicePrompt cfCountPrompt(const QString& name, int n, int rentalCnt, int looseState, const QString& remaining);

// After a loan: the success message's prompt with the title (00112 lent, 00120 extended,
// 00124 lent after taking a loan back), or with titleRead 0 its form without the title.
TVoicePrompt cfLentPrompt(const QString& successCode, int titleRead, const QString& title);

// A copy on loan on the status screen: the borrower's name only where the operator's
// privacy setting (priv_chk not 0) shows names, the title unless titleRead is 0.
TVoicePrompt cfOnLoanPrompt(int privChk, int titleRead, const QString& title, const QString& name);

// The spoken award: the period ("月間", "年間", "期間"), "表彰されました　" and the award's
// lines that are not empty.
QString cfCommendSpeech(int commendFlg, const QString& msg1, const QString& msg2, const QString& msg3);

// A sound of the program folder ("sa.wav", "sb.wav", "sc.wav"), played to its end; a missing
// file is skipped.
void cpPlayProgramWave(const QString& name);

}  // namespace bokla
