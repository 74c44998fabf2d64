#pragma once
// What a rule of inter-library loan decided, or what a unit that talks to the server came to:
// done, or refused with what to tell the librarian. A decision is data; the screen shows it.
#include <QString>
#include <functional>

namespace bokla {

struct TIllOutcome {
    bool ok = false;          // done (or allowed); otherwise refused
    QString code;             // the refusal as a message code of kind I, when the message table has it
    QString message;          // else the refusal's own text, or the server's message
    QString notice;           // told although it went through
    bool clearField = false;  // the refusal clears the scanned field instead of selecting it
    bool found = false;       // a scan hit a book of the open lending or borrowing
};

// The refusal's text: the message code looked up, or the text as it stands.
QString cfIllOutcomeText(const TIllOutcome& o);

// How long a scan waits for a row another workstation holds, in milliseconds (2000).
extern int pintIllScanLockWaitMs;
// A scan's unit of work in one transaction, committed as the unit leaves it: a row held
// elsewhere past the wait (a request to the server under way there) refuses the scan with a
// message of its own and changes nothing.
TIllOutcome cfIllScanUnit(const std::function<TIllOutcome()>& unit);

}  // namespace bokla
