#include "foundation/FuncPCTK.h"

#include "foundation/MsgBox.h"

namespace bokla {

TVoice* pobjVoice = nullptr;
TVoice* pobjVoicePause = nullptr;
QString pstrBeforeString;

namespace {
TVoiceFactory gFactory;
std::unique_ptr<TVoice> gVoice;
std::unique_ptr<TVoice> gVoicePause;

std::unique_ptr<TVoice> makeVoice() {
    if (!gFactory) throw std::runtime_error("no speech engine installed");
    auto v = gFactory();
    if (!v) throw std::runtime_error("the speech engine gave no object");
    return v;
}

// Five characters that read as a whole number other than -1 name a message of kind V.
bool isMessageCode(const QString& text) {
    if (text.size() != 5) return false;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n != -1;
}
}  // namespace

void setVoiceFactory(TVoiceFactory factory) { gFactory = std::move(factory); }

bool cfVoiceExists() {
    try {
        auto v = makeVoice();
        v->Cancel();
        return true;
    } catch (...) {
        return false;
    }
}

void cpVoiceCreate() {
    gVoice = makeVoice();
    pobjVoice = gVoice.get();
}

void cpVoiceFree() {
    pobjVoice = nullptr;
    gVoice.reset();
}

void cpVoicePause(bool pause) {
    gVoicePause = makeVoice();
    pobjVoicePause = gVoicePause.get();
    if (pause) pobjVoicePause->Pause();
    else pobjVoicePause->VoiceOff();
}

void cpVoiceResume(bool resume) {
    if (pobjVoicePause) {
        if (resume) pobjVoicePause->Active();
        else pobjVoicePause->VoiceOn();
    }
    pobjVoicePause = nullptr;
    gVoicePause.reset();
}

void cpVoiceGo2(const QString& text, int, bool wait, const QString& p1, const QString& p2, const QString& p3) {
    if (!pobjVoice) return;
    const QString spoken = isMessageCode(text) ? cfGetMsg(QStringLiteral("V"), text, p1, p2, p3) : text;
    if (spoken.isEmpty()) return;
    pstrBeforeString = spoken;
    pobjVoice->Go(spoken, 0);
    if (wait) pobjVoice->BusyWait();
}

void cpVoiceCancel2() {
    if (pobjVoice) pobjVoice->Cancel();
}

void cpVoiceGo(const QString& text, int notUsed, bool wait, const QString& p1, const QString& p2,
               const QString& p3) {
    cpVoiceGo2(text, notUsed, wait, p1, p2, p3);
}

void cpVoiceCancel() { cpVoiceCancel2(); }

void cpVoiceRepeat() {
    if (pobjVoice && !pstrBeforeString.isEmpty()) pobjVoice->Go(pstrBeforeString, 0);
}

}  // namespace bokla
