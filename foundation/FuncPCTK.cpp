/*
 * Speaks texts and numbered messages through an engine object made by an installed factory, and
 * remembers the last announcement so it can be repeated. The factory must be set before a voice is
 * created; until cpVoiceCreate has run, the speaking calls do nothing. Pausing uses a second
 * engine object that lives from cpVoicePause to cpVoiceResume. Readings travel inside the text
 * between marks: cfVoiceReading writes them, and cfVoicePieces splits them out again.
 */
#include "foundation/FuncPCTK.h"

#include "foundation/MsgBox.h"

namespace bokla {

// These pointers do not own their objects; gVoice and gVoicePause below do. Each pair must change
// together, or the pointer would dangle.
TVoice* pobjVoice = nullptr;
TVoice* pobjVoicePause = nullptr;
QString pstrBeforeString;

namespace {
TVoiceFactory gFactory;
std::unique_ptr<TVoice> gVoice;
std::unique_ptr<TVoice> gVoicePause;

// Both a missing factory and an empty result throw, so callers can use the returned object without
// a null check.
std::unique_ptr<TVoice> makeVoice() {
    if (!gFactory) throw std::runtime_error("no speech engine installed");
    auto v = gFactory();
    if (!v) throw std::runtime_error("the speech engine gave no object");
    return v;
}

// A reading rides in the text between Unicode's interlinear annotation marks (anchor,
// separator, terminator), so it passes through messages, the engine and the remembered
// announcement untouched.
constexpr char16_t kAnchor = 0xFFF9;
constexpr char16_t kSeparator = 0xFFFA;
constexpr char16_t kTerminator = 0xFFFB;

QString withoutMarks(QString text) {
    text.remove(QChar(kAnchor));
    text.remove(QChar(kSeparator));
    text.remove(QChar(kTerminator));
    return text;
}

// Callers check pobjVoice first, as it is used here unchecked. An empty text returns early and so
// leaves the remembered announcement in place.
void speak(const QString& spoken, bool wait) {
    if (spoken.isEmpty()) return;
    pstrBeforeString = spoken;
    pobjVoice->Go(spoken, 0);
    if (wait) pobjVoice->BusyWait();
}

// Five characters that read as a whole number other than -1 name a message of kind V.
bool isMessageCode(const QString& text) {
    if (text.size() != 5) return false;
    bool ok = false;
    // "00012" is a code, while "-0001" reads as -1 and is spoken as plain text.
    const int n = text.toInt(&ok);
    return ok && n != -1;
}
}  // namespace

void setVoiceFactory(TVoiceFactory factory) { gFactory = std::move(factory); }

// Tests by making a throwaway object and calling Cancel on it; an exception from either step
// counts as no voice. The object in use is not touched.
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
    // If making the new voice throws, the assignment never happens and the earlier voice stays
    // usable.
    gVoice = makeVoice();
    pobjVoice = gVoice.get();
}

void cpVoiceFree() {
    // The pointer is cleared before the object is destroyed, so the null checks in the speaking
    // calls hold from then on.
    pobjVoice = nullptr;
    gVoice.reset();
}

// The flag must match the one later given to cpVoiceResume: true pairs Pause with Active, false
// pairs VoiceOff with VoiceOn.
void cpVoicePause(bool pause) {
    gVoicePause = makeVoice();
    pobjVoicePause = gVoicePause.get();
    if (pause)
        pobjVoicePause->Pause();
    else
        pobjVoicePause->VoiceOff();
}

void cpVoiceResume(bool resume) {
    if (pobjVoicePause) {
        if (resume)
            pobjVoicePause->Active();
        else
            pobjVoicePause->VoiceOn();
    }
    pobjVoicePause = nullptr;
    gVoicePause.reset();
}

void cpVoiceGo2(const QString& text, int, bool wait, const QString& p1, const QString& p2, const QString& p3) {
    if (!pobjVoice) return;
    // A five-digit text such as "12345" is looked up as a message here; cpVoiceGoText speaks it as
    // it stands.
    speak(isMessageCode(text) ? cfGetMsg(QStringLiteral("V"), text, p1, p2, p3) : text, wait);
}

void cpVoiceGoText(const QString& text, bool wait) {
    if (pobjVoice) speak(text, wait);
}

void cpVoiceGoMsg(const QString& code, bool wait, const QString& p1, const QString& p2, const QString& p3) {
    if (pobjVoice) speak(cfGetMsg(QStringLiteral("V"), code, p1, p2, p3), wait);
}

void cpVoiceCancel2() {
    if (pobjVoice) pobjVoice->Cancel();
}

void cpVoiceGo(const QString& text, int notUsed, bool wait, const QString& p1, const QString& p2, const QString& p3) {
    cpVoiceGo2(text, notUsed, wait, p1, p2, p3);
}

void cpVoiceCancel() { cpVoiceCancel2(); }

void cpVoiceRepeat() {
    // Goes straight to the engine with the remembered text, marks included, and does not wait for
    // the speech to end.
    if (pobjVoice && !pstrBeforeString.isEmpty()) pobjVoice->Go(pstrBeforeString, 0);
}

QString cfVoiceReading(const QString& text, const QString& reading) {
    // Marks already in either part are removed first, so the result holds exactly one anchor,
    // separator and terminator, in the order cfVoicePieces looks for.
    const QString written = withoutMarks(text);
    const QString said = withoutMarks(reading).trimmed();
    if (said.isEmpty()) return written;
    return QChar(kAnchor) + written + QChar(kSeparator) + said + QChar(kTerminator);
}

std::vector<TVoicePiece> cfVoicePieces(const QString& spoken) {
    std::vector<TVoicePiece> pieces;
    // Neighbouring plain stretches are merged into one piece, so a broken mark in the middle of a
    // text does not split it.
    auto plain = [&](const QString& t) {
        const QString s = withoutMarks(t);
        if (s.isEmpty()) return;
        if (!pieces.empty() && !pieces.back().hasReading)
            pieces.back().text += s;
        else
            pieces.push_back({s, QString(), false});
    };
    qsizetype at = 0;
    while (at < spoken.size()) {
        const qsizetype anchor = spoken.indexOf(QChar(kAnchor), at);
        // Each search starts behind the mark found before it, and a missing mark passes -1 on, so
        // testing end alone covers all three.
        const qsizetype sep = anchor < 0 ? -1 : spoken.indexOf(QChar(kSeparator), anchor + 1);
        const qsizetype end = sep < 0 ? -1 : spoken.indexOf(QChar(kTerminator), sep + 1);
        const qsizetype next = anchor < 0 ? -1 : spoken.indexOf(QChar(kAnchor), anchor + 1);
        if (end < 0 || (next >= 0 && next < end)) {  // no well-formed reading here: plain text
            // Resumes at the next anchor, which may begin a proper reading. That anchor lies
            // beyond at, so the loop always moves forward.
            const qsizetype stop = next < 0 ? spoken.size() : next;
            plain(spoken.mid(at, stop - at));
            at = stop;
            continue;
        }
        // For "A", anchor, "B", separator, "C", terminator, "D" the pieces are plain "A", then "B"
        // with reading "C", then plain "D" from the next round.
        plain(spoken.mid(at, anchor - at));
        pieces.push_back({spoken.mid(anchor + 1, sep - anchor - 1), spoken.mid(sep + 1, end - sep - 1), true});
        at = end + 1;
    }
    return pieces;
}

QString cfVoiceWrittenText(const QString& spoken) {
    QString out;
    // Only the written part of each piece is joined; the readings are left out.
    for (const TVoicePiece& p : cfVoicePieces(spoken)) out += p.text;
    return out;
}

}  // namespace bokla
