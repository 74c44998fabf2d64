#pragma once
// The vendor's update server as the online version check meets it: the version check
// ("/check?ID=...": an answer text with "Ver=" version "<br>" size "<br>"), and the cabinet
// ("/dl?DL=BoklaV<version>&ID=...&PV=...", HEAD then GET), optionally behind a redirect or
// cut short. Update cabinets for the tests are made here too, signed or not.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>

#include "tests/fakes/FakeHttp.h"

namespace bokla::fakes {

class UpdateServerFake : public FakeHttpServer {
public:
    UpdateServerFake();
    ~UpdateServerFake() override;
    QString checkUrl() const { return baseUrl() + QStringLiteral("/check"); }
    QString downloadUrl() const { return baseUrl() + QStringLiteral("/dl"); }

    // The answer of the version check.
    QByteArray checkAnswer;
    // So many version checks get no answer at all (the client times out).
    std::atomic<int> silentChecks{0};
    // The cabinet served for every DL name.
    QByteArray cabinet;
    // The GET is sent to "/files/..." by a redirect.
    bool redirect = false;
    // The GET announces the whole length and sends this many bytes fewer.
    int cutShort = 0;
    // The GET announces no length and sends this many bytes more after the cabinet.
    int streamPast = 0;

    // Requests of a kind: "check", "HEAD", "GET" (the cabinet, before a redirect).
    int count(const QByteArray& kind) const;

protected:
    bool answer(const THttpRequest& request, QByteArray& response) override;
};

// Entry name (folders with "\\") and content.
using TCabFiles = QList<QPair<QString, QByteArray>>;

// The signers of the update tests, made with openssl once per run: the release signer of a
// test CA playing the vendor, another certificate of the same CA, and a stranger's CA with
// its own signer.
enum class TSigner { Release, SameChain, Stranger };
struct TSignerFiles {
    QString caPem, leafPem, leafKey;
};
const TSignerFiles& updateSigner(TSigner who);

// A cabinet of these files, signed by the release signer unless sign is false.
QByteArray makeCabinet(const TCabFiles& files, bool sign = true);
QByteArray makeCabinetSignedBy(const TCabFiles& files, TSigner who);
// A detached signature (DER CMS) of the data.
QByteArray signDetached(const QByteArray& data, TSigner who);
// The tests' CA (PEM) that verifies the release signer.
QString updateTrustedChain();
// Points the installation in programFolder at the tests' CA and release signer ([Update] of
// its settings file).
void trustUpdateSigner(const QString& programFolder);

}  // namespace bokla::fakes
