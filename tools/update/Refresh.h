#pragma once
// The online version check: the update server is asked whether a newer version exists and
// its cabinet is downloaded into "BoklaV71", where the start-up program applies it. Every
// step is a verup_log row. A downloaded cabinet is kept only when its signature verifies.
#include <QString>
#include <QStringList>

namespace bokla::update {

struct TRefreshParams {
    QString checkAddress, downloadAddress, libraryId, libraryName, protocol;
    QString proxyUse = QStringLiteral("0"), proxyAddr, proxyPort = QStringLiteral("0"), proxyUser, proxyPassword,
            proxyBasic = QStringLiteral("0");
    QString ip, pc, un, ua, fw, os, pt, pv, sv, db;
};

// a.b.c as a x 10000 + b x 100 + c from at most the first three parts; 0 without a dot or
// with a part that is not a number.
int cfVersionToInt3(const QString& version);
// "Ver=" version "<br>" size "<br>" of the server's answer; false when there is none.
bool cfParseVersionAnswer(const QString& answer, QString& version, QString& size);
// The request text of the version check, each value percent-encoded.
QString cfCheckRequest(const TRefreshParams& p, bool encoded);

class TRefreshRun {
public:
    // The client's read time-outs: the version check's and the download's stall.
    int checkTimeoutMs = 30000;
    int downloadStallMs = 600;
    // The whole download's time.
    int downloadTotalMs = 30 * 60 * 1000;
    // [Update] "MaxDownloadMB" of the settings file: the most a cabinet may be.
    static constexpr qint64 kDefaultMaxDownloadMB = 300;
    qint64 maxDownloadBytes() const;
    bool blnResult = false;
    bool errorFlag = false;
    TRefreshParams params;

    // The whole run (args: library id, check address, download address, each optional).
    void run(const QStringList& args);
    // The run from the version check on, with the parameters as they are.
    void versionCheck();

private:
    void readSettings();
    void collectComputer();
    QString checkRequest();
    void download(const QString& url, const QString& file, qint64 cap);
};

}  // namespace bokla::update
