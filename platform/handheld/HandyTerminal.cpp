/*
 * Runs one blocking exchange with a handheld terminal through the installed backend, and splits
 * the received file into its numbers. The exchange searches, connects, checks the identifier, then
 * fetches or deletes the remote file, and stops at the first step that fails with the message in
 * its result. Reading the lines is a separate step that works on bytes already loaded.
 */
#include "platform/handheld/HandyTerminal.h"

#include <QDir>
#include <QThread>

#include "foundation/TextConv.h"

namespace bokla {

namespace {
std::unique_ptr<THandyBackend>& backendSlot() {
    static std::unique_ptr<THandyBackend> b;
    return b;
}
}  // namespace

// The slot owns the backend; installing another destroys the old one, so a pointer from
// cfHandyBackend() must not be kept across this call.
void cpSetHandyBackend(std::unique_ptr<THandyBackend> backend) { backendSlot() = std::move(backend); }
THandyBackend* cfHandyBackend() { return backendSlot().get(); }

void THandyBackend::pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

THandyExchange cfHandyExchange(THandyBackend& b, THandyOption option, const QString& folder,
                               const std::function<void(const QString&)>& onStatus) {
    THandyExchange x;
    auto status = [&](const QString& line) {
        x.statuses << line;
        if (onStatus) onStatus(line);
    };
    // Every step after connecting ends with the link closed, then the cradle's settling pause.
    auto disconnect = [&] {
        b.disconnectTerminal();
        b.pause(2000);
    };
    status(QStringLiteral("ハンディターミナル検索中..."));
    int found = b.searchTerminals();
    b.pause(1000);
    // The second search runs only when the backend allows it, and its count replaces the first.
    if (found <= 0 && b.retrySearchWhenNone()) {
        ++x.retries;
        b.pause(1000);
        found = b.searchTerminals();
        b.pause(1000);
    }
    if (found >= 2) {
        x.error = QStringLiteral("複数台のハンディターミナルが接続されています。\r\n1台だけ接続してください。");
        return x;
    }
    if (found <= 0) {
        x.error = QStringLiteral("端末を通信ユニットにセットしてください");
        return x;
    }
    status(QStringLiteral("ハンディターミナル接続中..."));
    const bool linked = b.connectTerminal();
    b.pause(1000);
    if (!linked) {
        x.error = QStringLiteral("接続ができませんでした。");
        // The link is closed even after a failed connect, so the backend's disconnectTerminal()
        // must cope with having no connection.
        disconnect();
        return x;
    }
    if (b.terminalId() <= 0) {
        x.error = QStringLiteral("端末IDが取得できませんでした。");
        disconnect();
        return x;
    }
    bool done;
    if (option == THandyOption::Remove) {
        status(QStringLiteral("点検データ削除中..."));
        done = b.removeFile(kHandyRemoteFile);
    } else {
        status(QStringLiteral("点検データ受信中..."));
        done = b.getFile(kHandyRemoteFile, QDir(folder).filePath(kHandyLocalFile));
    }
    b.pause(1000);
    // Disconnecting comes before the result is looked at, so a failed transfer also leaves the
    // link closed.
    disconnect();
    if (!done) {
        x.error = QStringLiteral("通信エラーが発生しました。");
        return x;
    }
    x.ok = true;
    x.fileFetched = option == THandyOption::Fetch;
    return x;
}

// The returned line is a view into text, which must outlive it. In "12\r\n\r\n34" the first call
// gives 12 and moves at to 4; the second skips the blank line and gives 34. After a last line
// without a break, at ends one past the size, which the loop condition takes as the end.
bool cfNextTenkenLine(QStringView text, qsizetype& at, QStringView& line) {
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        line = text.sliced(at, end - at).trimmed();
        // A line ends at CR LF, LF or CR.
        at = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        if (!line.isEmpty()) return true;
    }
    return false;
}

QStringList cfReadTenkenLines(const QByteArray& bytes) {
    QStringList out;
    const QString text = cfFromSysCodePage(bytes);
    qsizetype at = 0;
    // Each view is copied into a string because the decoded text is gone when the function
    // returns.
    for (QStringView line; cfNextTenkenLine(text, at, line);) out << line.toString();
    return out;
}

}  // namespace bokla
