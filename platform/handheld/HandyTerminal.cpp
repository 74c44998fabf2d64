#include "platform/handheld/HandyTerminal.h"

#include <QDir>
#include <QRegularExpression>

#include "foundation/TextConv.h"

namespace bokla {

namespace {
std::unique_ptr<THandyBackend>& backendSlot() {
    static std::unique_ptr<THandyBackend> b;
    return b;
}
}  // namespace

void cpSetHandyBackend(std::unique_ptr<THandyBackend> backend) { backendSlot() = std::move(backend); }
THandyBackend* cfHandyBackend() { return backendSlot().get(); }

THandyExchange cfHandyExchange(THandyBackend& b, THandyOption option, const QString& folder) {
    THandyExchange x;
    x.statuses << QStringLiteral("ハンディターミナル検索中...");
    int found = b.searchTerminals();
    if (found <= 0 && b.retrySearchWhenNone()) {
        ++x.retries;
        found = b.searchTerminals();
    }
    if (found >= 2) {
        x.error = QStringLiteral("複数台のハンディターミナルが接続されています。\r\n1台だけ接続してください。");
        return x;
    }
    if (found <= 0) {
        x.error = QStringLiteral("端末を通信ユニットにセットしてください");
        return x;
    }
    x.statuses << QStringLiteral("ハンディターミナル接続中...");
    if (!b.connectTerminal()) {
        x.error = QStringLiteral("接続ができませんでした。");
        b.disconnectTerminal();
        return x;
    }
    if (b.terminalId() <= 0) {
        x.error = QStringLiteral("端末IDが取得できませんでした。");
        b.disconnectTerminal();
        return x;
    }
    bool done;
    if (option == THandyOption::Remove) {
        x.statuses << QStringLiteral("点検データ削除中...");
        done = b.removeFile(kHandyRemoteFile);
    } else {
        x.statuses << QStringLiteral("点検データ受信中...");
        done = b.getFile(kHandyRemoteFile, QDir(folder).filePath(kHandyLocalFile));
    }
    b.disconnectTerminal();
    if (!done) {
        x.error = QStringLiteral("通信エラーが発生しました。");
        return x;
    }
    x.ok = true;
    x.fileFetched = option == THandyOption::Fetch;
    return x;
}

QStringList cfReadTenkenLines(const QByteArray& bytes) {
    QStringList out;
    const QString text = cfFromSysCodePage(bytes);
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

}  // namespace bokla
