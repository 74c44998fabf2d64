#pragma once
// The trust an update needs: a chain and a pinned signing certificate kept in the installed
// program folder, apart from the TOOLi-S chain. Nothing of the update medium or of the
// folder a cabinet lies in counts.
#include <QString>

namespace bokla::update {

enum class TTrust {
    Ok,
    Missing,  // the installation holds no update chain or no signing certificate
    Refused,  // no signature, a signature of anyone else, or a checker that cannot run
};

// [Update] "TrustedChain" and "Signer" of the program folder's settings file: PEM files,
// relative to the program folder unless absolute; defaults "BoklaUpdateCA.pem" and
// "BoklaUpdateSigner.pem".
QString cfUpdateChainFile(const QString& programFolder);
QString cfUpdateSignerFile(const QString& programFolder);
// The SHA-256 of the first certificate of a PEM file (its DER form), lower-case hex; empty
// when the file holds none.
QString cfCertificateSha256(const QString& pemFile);

// The Authenticode signature of a cabinet: by the pinned certificate, under the chain.
TTrust cfCheckUpdateSignature(const QString& programFolder, const QString& file, QString* report = nullptr);
// A detached signature (DER CMS) of any file, by the same pinned certificate.
TTrust cfCheckDetachedSignature(const QString& programFolder, const QString& file, const QString& signature,
                                QString* report = nullptr);

}  // namespace bokla::update
