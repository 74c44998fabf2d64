/*
 * Turns counter data into voice prompts. The choosing functions return a message code with up to
 * three parameters and speak nothing themselves; cpVoiceGoPrompt hands such a result to the speech
 * output. The title setting is read by cfReadTitleRead and comes in as an argument, so the choices
 * touch no settings.
 */
#include "circulation/VoiceGuide.h"

#include <QFileInfo>

#include "foundation/PlayWave.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncPCTK.h"

namespace bokla {

void cpVoiceGoPrompt(const TVoicePrompt& p) { cpVoiceGoMsg(p.code, false, p.p1, p.p2, p.p3); }

int cfReadTitleRead() {
    bool ok = false;
    const int v =
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("TitleRead"), QStringLiteral("1"), 1).trimmed().toInt(&ok);
    // Text such as "abc" fails to convert and counts as 1, so titles stay on.
    return ok ? v : 1;
}

TVoicePrompt cfCountPrompt(const QString& name, int n, int rentalCnt, int looseState, const QString& remaining) {
    const QString count = QString::number(n);
    // The limit is tested first: with rentalCnt 5, n 5 gives 00005, n 3 gives 00004 and n 0 gives
    // 00018 naming 5; with rentalCnt 0 even n 0 gives 00005.
    if (n >= rentalCnt || looseState == 2) return {QStringLiteral("00005"), name, count, {}};
    if (n > 0) return {QStringLiteral("00004"), name, count, remaining};
    return {QStringLiteral("00018"), name, QString::number(rentalCnt), {}};
}

TVoicePrompt cfLentPrompt(const QString& successCode, int titleRead, const QString& title) {
    if (titleRead != 0) return {successCode, title, {}, {}};
    if (successCode == QLatin1String("00120")) return {QStringLiteral("00216")};
    if (successCode == QLatin1String("00124")) return {QStringLiteral("00217")};
    return {QStringLiteral("00215")};
}

TVoicePrompt cfOnLoanPrompt(int privChk, int titleRead, const QString& title, const QString& name) {
    if (privChk != 0)
        return titleRead == 0 ? TVoicePrompt{QStringLiteral("00213"), name, {}, {}}
                              : TVoicePrompt{QStringLiteral("00019"), title, name, {}};
    return titleRead == 0 ? TVoicePrompt{QStringLiteral("00212")}
                          : TVoicePrompt{QStringLiteral("00009"), title, {}, {}};
}

QString cfCommendSpeech(int commendFlg, const QString& msg1, const QString& msg2, const QString& msg3) {
    static const char16_t* const periods[3] = {u"月間", u"年間", u"期間"};
    // A flag outside 0 to 2 leaves the period out instead of reading past the table.
    QString text = commendFlg >= 0 && commendFlg <= 2 ? QString::fromUtf16(periods[commendFlg]) : QString();
    text += QStringLiteral("表彰されました　");
    for (const QString& m : {msg1, msg2, msg3})
        if (!m.isEmpty()) text += m;
    return text;
}

void cpPlayProgramWave(const QString& name) {
    // Delivered beside the program, but every start moves the folder's ".wav" files into the
    // sound folder: both are looked in, or the sound would play only until the next start.
    for (const QString& folder : {GetPath(), cfGetSoundPath()}) {
        // The parts are joined without a separator, so each folder path must end in one.
        const QString file = folder + name;
        if (QFileInfo::exists(file)) {
            cpPlayWave(file);
            return;
        }
    }
}

}  // namespace bokla
