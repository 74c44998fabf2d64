/*
 * Builds package files for the tests out of names and contents. A ZIP comes straight from the
 * project's archive code; a self-extracting program is a 7z archive put behind the bytes of
 * programStub() and, if asked, signed with the chain testSigner() makes. The packages are put
 * together in temporary folders that vanish with their scope, and a failed step throws, so a call
 * that returns has written its package. Signing needs the openssl and osslsigncode programs.
 */
#include "tests/fakes/tooli/TooliPackages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <stdexcept>

#include "platform/archive/SevenZip.h"
#include "platform/archive/Zip.h"

namespace bokla::fakes {

namespace {

// Waits without a time limit and throws on a start failure, a crash or a non-zero exit, with the
// command and its output in the message.
void run(const QString& program, const QStringList& args, const QString& dir = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty()) p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                                  QString::fromLocal8Bit(p.readAll()))
                                     .toStdString());
}

void write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

template <class T>
void put(QByteArray& b, int at, T v) {
    // T sets how many bytes are written and at is not checked, so at plus the size of T has to
    // stay inside b.
    qToLittleEndian(v, b.data() + at);
}

// A PE32 console program of one code section that only returns: enough of a program for
// the signing tool and for the archiver to find the archive appended to it.
QByteArray programStub() {
    QByteArray b(0x400, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // Points to the PE signature at 0x40. Its 4 bytes put the COFF header at 0x44, and that
    // header's 20 bytes put the optional header at 0x58.
    put<quint32>(b, 0x3C, 0x40);
    b.replace(0x40, 4, QByteArray("PE\0\0", 4));
    int o = 0x44;                     // COFF header
    put<quint16>(b, o, 0x14C);        // i386
    put<quint16>(b, o + 2, 1);        // sections
    put<quint16>(b, o + 16, 224);     // optional header size
    put<quint16>(b, o + 18, 0x0102);  // executable, 32-bit
    o = 0x58;                         // optional header
    put<quint16>(b, o, 0x10B);
    put<quint32>(b, o + 4, 0x200);      // code size
    put<quint32>(b, o + 16, 0x1000);    // entry point
    put<quint32>(b, o + 20, 0x1000);    // code base
    put<quint32>(b, o + 24, 0x2000);    // data base
    put<quint32>(b, o + 28, 0x400000);  // image base
    put<quint32>(b, o + 32, 0x1000);    // section alignment
    put<quint32>(b, o + 36, 0x200);     // file alignment
    put<quint16>(b, o + 40, 6);         // OS version
    put<quint16>(b, o + 48, 6);         // subsystem version
    put<quint32>(b, o + 56, 0x2000);    // image size
    put<quint32>(b, o + 60, 0x200);     // headers size
    put<quint16>(b, o + 68, 3);         // console
    put<quint32>(b, o + 72, 0x100000);
    put<quint32>(b, o + 76, 0x1000);
    put<quint32>(b, o + 80, 0x100000);
    put<quint32>(b, o + 84, 0x1000);
    put<quint32>(b, o + 92, 16);  // data directories
    // The 224 must equal the optional header size given above: 96 bytes of fields and 16
    // directories of 8.
    o = 0x58 + 224;               // section header
    b.replace(o, 8, QByteArray(".text\0\0\0", 8));
    put<quint32>(b, o + 8, 0x200);
    put<quint32>(b, o + 12, 0x1000);
    put<quint32>(b, o + 16, 0x200);
    // The code lies at 0x200 and is 0x200 long, so the program ends at 0x400, where the appended
    // archive begins.
    put<quint32>(b, o + 20, 0x200);
    put<quint32>(b, o + 36, 0x60000020);
    b[0x200] = char(0xC3);  // ret
    return b;
}

}  // namespace

void makeZipPackage(const QString& out, const TPackageFiles& files) {
    QTemporaryDir dir;
    QList<archive::ZipEntry> entries;
    int i = 0;
    for (const auto& f : files) {
        // Contents go to f0, f1 and so on, so a name like ../x exists in the archive alone and not
        // as a path on the disk.
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i++));
        write(path, f.second);
        entries << archive::ZipEntry(f.first, path);
    }
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (archive::zipFiles(out, entries, QString(), archive::ZipCrypt::None) != archive::ZipStatus::Ok)
        throw std::runtime_error("cannot write " + out.toStdString());
}

const TTestSigner& testSigner() {
    // Both statics last until the program ends, so the paths handed out stay good. If a step
    // throws, s is not set and the next call makes the chain anew.
    static QTemporaryDir dir;
    static TTestSigner s = [] {
        TTestSigner t;
        const QString d = dir.path();
        t.caPem = d + QStringLiteral("/ca.pem");
        t.leafPem = d + QStringLiteral("/leaf.pem");
        t.leafKey = d + QStringLiteral("/leaf.key");
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), d + QStringLiteral("/ca.key"), QStringLiteral("-out"),
             t.caPem, QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=Bokla Test CA"), QStringLiteral("-addext"),
             QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
             QStringLiteral("keyUsage=critical,keyCertSign")});
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), t.leafKey, QStringLiteral("-out"), d + QStringLiteral("/leaf.csr"),
             QStringLiteral("-subj"), QStringLiteral("/CN=Bokla Test Signer")});
        // Read by the x509 step below, which puts these extensions into the certificate: a leaf
        // that may sign code but not issue certificates.
        write(d + QStringLiteral("/leaf.ext"),
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n");
        run(QStringLiteral("openssl"),
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), d + QStringLiteral("/leaf.csr"),
             QStringLiteral("-CA"), t.caPem, QStringLiteral("-CAkey"), d + QStringLiteral("/ca.key"),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), t.leafPem, QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), d + QStringLiteral("/leaf.ext")});
        return t;
    }();
    return s;
}

void makeSelfExtractingPackage(const QString& out, const TPackageFiles& files, bool sign) {
    QTemporaryDir dir;
    QStringList names;
    for (const auto& f : files) {
        // Unlike in makeZipPackage(), names become real paths below dir, because the archiver
        // reads the files by name.
        write(dir.filePath(f.first), f.second);
        names << f.first;
    }
    const QString arc = dir.filePath(QStringLiteral("package.7z"));
    // The names are relative, so dir goes along with them; -- keeps a name that begins with a dash
    // from being read as a switch.
    const archive::SevenZipResult r = archive::runSevenZip(
        QStringList{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("--"), arc} + names, QString(),
        dir.path());
    if (r.exitCode != 0) throw std::runtime_error("7zz: " + r.message.toStdString());
    QFile a(arc);
    if (!a.open(QIODevice::ReadOnly)) throw std::runtime_error("no 7z archive");
    const QString program = dir.filePath(QStringLiteral("package.exe"));
    write(program, programStub() + a.readAll());
    // QFile::copy() does not overwrite. The folder of out is not made here and must exist.
    QFile::remove(out);
    if (!sign) {
        if (!QFile::copy(program, out)) throw std::runtime_error("cannot write " + out.toStdString());
        return;
    }
    // Signed after the archive is appended, so the signature covers the archive too.
    const TTestSigner& s = testSigner();
    run(QStringLiteral("osslsigncode"),
        {QStringLiteral("sign"), QStringLiteral("-certs"), s.leafPem, QStringLiteral("-key"), s.leafKey,
         QStringLiteral("-in"), program, QStringLiteral("-out"), out});
}

}  // namespace bokla::fakes
