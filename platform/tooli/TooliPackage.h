#pragma once
// Taking the files out of a downloaded TOOLi-S package. A ZIP archive is read with libzip;
// a self-extracting program is never run: its Authenticode signature is checked against the
// installation's trusted chain, then its 7z archive is taken out with the console archiver.
#include <QString>

namespace bokla::tooli {

enum class TPackageForm { Zip, SelfExtracting };

enum class TPackageStatus {
    Ok,
    Missing,           // no such file
    NoEntry,           // an archive without entries
    BadSignature,      // the signature did not verify against the trusted chain
    UnsafeEntry,       // an entry name with an absolute path, a drive letter or ".."
    Damaged,           // not an archive of its form, or it cannot be read
    ExtractorMissing,  // the archiver cannot be started
};

// A short English text of a status, for logs.
QString packageStatusText(TPackageStatus s);

// The trusted chain (PEM) kept with the installation: [TOOLiS] "TrustedChain" of the
// settings file, a path relative to the program folder unless absolute; default
// "TOOLiSChain.pem".
QString trustedChainPath();
// The signature checker: [TOOLiS] "SignCheck", default "osslsigncode".
QString signCheckProgram();

// Checks the file's Authenticode signature and its certificate chain against the trusted
// chain (a missing chain or checker fails it). report gets what the checker said.
TPackageStatus verifyPackageSignature(const QString& path, QString* report = nullptr);

// Takes every entry out below folder (which the caller made). Nothing is written when an
// entry name is unsafe; detail gets the reason for the log.
TPackageStatus extractPackage(const QString& package, TPackageForm form, const QString& folder,
                              QString* detail = nullptr);

// True when path names a regular file (not a link) that lies inside folder, both resolved.
bool isFileInside(const QString& path, const QString& folder);

}  // namespace bokla::tooli
