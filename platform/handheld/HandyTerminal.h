#pragma once
// The handheld terminal in its cradle: find exactly one, connect, read its identifier,
// fetch or delete its inventory file, disconnect. The maker's driver stands behind
// THandyBackend; without one installed the environment check fails.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>

namespace bokla {

// The terminal's own file and the names of its copies in the program folder.
inline const QString kHandyRemoteFile = QStringLiteral("2:TENKEN_HANDY.TXT");
inline const QString kHandyLocalFile = QStringLiteral("TENKEN_HANDY.TXT");
inline const QString kHandyKeepFolder = QStringLiteral("TENKEN_HANDY_BK");

class THandyBackend {
public:
    virtual ~THandyBackend() = default;
    // Terminals found in their cradles.
    virtual int searchTerminals() = 0;
    // Connects to the one found; false when the link could not be made.
    virtual bool connectTerminal() = 0;
    // The connected terminal's identifier; 0 or less when it could not be read.
    virtual int terminalId() = 0;
    // Fetches a terminal file into localPath; false on a transfer error.
    virtual bool getFile(const QString& remote, const QString& localPath) = 0;
    virtual bool removeFile(const QString& remote) = 0;
    virtual void disconnectTerminal() = 0;
    // A search that found nothing may be repeated once (the cradle wakes slowly on some systems).
    virtual bool retrySearchWhenNone() const { return false; }
    // The pauses the cradle needs between the steps of an exchange; they block the caller.
    virtual void pause(int ms);
};

// The driver in use (none by default); the installation or a test sets it.
void cpSetHandyBackend(std::unique_ptr<THandyBackend> backend);
THandyBackend* cfHandyBackend();

enum class THandyOption { Fetch = 0, Remove = 1 };

struct THandyExchange {
    bool ok = false;           // m_blnSyoriKekkaFlg
    bool fileFetched = false;  // m_blnTenkenFileExistsFlg
    int retries = 0;           // m_intRetryCnt
    QString error;             // the box to show, empty when none
    QStringList statuses;      // the status lines shown on the way
};

// One exchange with the terminal; with Fetch the file lands in folder as TENKEN_HANDY.TXT.
// onStatus hears each status line as the exchange reaches it.
THandyExchange cfHandyExchange(THandyBackend& backend, THandyOption option, const QString& folder,
                               const std::function<void(const QString&)>& onStatus = {});

// The numbers of an inventory file: one a line in the system code page, trimmed, blank
// lines dropped; a last line without a line break counts.
QStringList cfReadTenkenLines(const QByteArray& bytes);
// The same lines of text already decoded, one at a time: line is the next number from at, and at
// moves past its line break; false when no number is left.
bool cfNextTenkenLine(QStringView text, qsizetype& at, QStringView& line);

}  // namespace bokla
