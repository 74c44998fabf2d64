#pragma once
// TOOLi-S packages made by the tests: ZIP archives, and self-extracting programs (a small
// Windows program with a 7z archive appended) signed with a code-signing chain made at
// test time.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace bokla::fakes {

// Entry name and content; names are stored as given ("../x" included).
using TPackageFiles = QList<QPair<QString, QByteArray>>;

void makeZipPackage(const QString& out, const TPackageFiles& files);

// A test CA and a code-signing certificate it issued, made with openssl once per run.
struct TTestSigner {
    QString caPem;
    QString leafPem;
    QString leafKey;
};
const TTestSigner& testSigner();

// The files as the 7z archive of a program; signed with the test signer unless sign is false.
void makeSelfExtractingPackage(const QString& out, const TPackageFiles& files, bool sign = true);

}  // namespace bokla::fakes
