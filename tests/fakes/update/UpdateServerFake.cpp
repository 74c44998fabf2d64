/*
 * Serves update checks and cabinet downloads to the program under test, and makes the cabinets and
 * signatures for them. answer() goes by the start of the target: /check gets checkAnswer, /dl? and
 * /files/ get cabinet, bent by redirect, streamPast and cutShort, and other targets get a 404. The
 * signing helpers share one set of test certificates, made by updateSigner() on first use and kept
 * in one temporary folder until the process ends. Making them needs openssl, and signing a cabinet
 * needs osslsigncode.
 */
#include "tests/fakes/update/UpdateServerFake.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

#include "foundation/IniFile.h"

#pragma push_macro("signals")
#undef signals
#include <libgcab.h>
#pragma pop_macro("signals")

namespace bokla::fakes {

namespace {

void run(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(args.first(), args.mid(1));
    // A program that cannot be started ends here as well, since waitForFinished() then returns
    // false.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(args.first().toStdString() + ": " + p.readAll().toStdString());
}

void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// One folder for the whole run, because makeSigner() reads the CA files makeCa() left there and
// tests get paths into it.
QTemporaryDir& signerDir() {
    static QTemporaryDir dir;
    return dir;
}

// A CA, once per name.
QString makeCa(const QString& name) {
    const QString d = signerDir().path() + QLatin1Char('/') + name;
    // The result is a path without extension, to which callers add .pem or .key. Reusing a CA
    // keeps Release and SameChain under the same one; making it again would overwrite its key and
    // certificate.
    if (QFileInfo::exists(d + QStringLiteral(".pem"))) return d;
    run({QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), d + QStringLiteral(".key"),
         QStringLiteral("-out"), d + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
         QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
         QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
         QStringLiteral("keyUsage=critical,keyCertSign")});
    return d;
}

// Makes a key and a request, then lets the CA issue the certificate with the extensions from the
// .ext file. A repeated name would get a new key, so updateSigner() keeps each result in a static.
TSignerFiles makeSigner(const QString& ca, const QString& name) {
    const QString d = signerDir().path() + QLatin1Char('/') + name;
    TSignerFiles t{ca + QStringLiteral(".pem"), d + QStringLiteral(".pem"), d + QStringLiteral(".key")};
    run({QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-keyout"), t.leafKey, QStringLiteral("-out"),
         d + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
    write(d + QStringLiteral(".ext"),
          "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n");
    run({QStringLiteral("openssl"), QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
         d + QStringLiteral(".csr"), QStringLiteral("-CA"), t.caPem, QStringLiteral("-CAkey"),
         ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), t.leafPem,
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), d + QStringLiteral(".ext")});
    return t;
}

}  // namespace

const TSignerFiles& updateSigner(TSigner who) {
    // All three signers are made on the first call, whichever is asked for, and the references
    // stay valid to the end of the run.
    static const TSignerFiles release =
        makeSigner(makeCa(QStringLiteral("BoklaUpdateTestCA")), QStringLiteral("BoklaRelease"));
    static const TSignerFiles sameChain =
        makeSigner(makeCa(QStringLiteral("BoklaUpdateTestCA")), QStringLiteral("BoklaOther"));
    static const TSignerFiles stranger = makeSigner(makeCa(QStringLiteral("StrangerCA")), QStringLiteral("Stranger"));
    switch (who) {
    case TSigner::Release:
        return release;
    case TSigner::SameChain:
        return sameChain;
    case TSigner::Stranger:
        break;
    }
    return stranger;
}

QByteArray signDetached(const QByteArray& data, TSigner who) {
    const TSignerFiles& s = updateSigner(who);
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("data")), data);
    // Without -nodetach the result holds the signature and not the data, so whoever checks it must
    // have the data as well; -binary keeps line ends from being changed before signing.
    run({QStringLiteral("openssl"), QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
         QStringLiteral("-in"), dir.filePath(QStringLiteral("data")), QStringLiteral("-signer"), s.leafPem,
         QStringLiteral("-inkey"), s.leafKey, QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
         dir.filePath(QStringLiteral("sig"))});
    return read(dir.filePath(QStringLiteral("sig")));
}

void trustUpdateSigner(const QString& programFolder) {
    IniFile ini(QDir(programFolder).filePath(QStringLiteral("BOKLALogin.ini")));
    ini.load();
    // These are paths into the signer folder, not certificates, so the ini file is of use just
    // while this process lives. Signer names the Release leaf: SameChain shares its chain yet is
    // another certificate.
    ini.setValue(QStringLiteral("Update"), QStringLiteral("TrustedChain"), updateSigner(TSigner::Release).caPem);
    ini.setValue(QStringLiteral("Update"), QStringLiteral("Signer"), updateSigner(TSigner::Release).leafPem);
    ini.save();
}

UpdateServerFake::UpdateServerFake() { start(); }
UpdateServerFake::~UpdateServerFake() { stop(); }

int UpdateServerFake::count(const QByteArray& kind) const {
    int n = 0;
    for (const THttpRequest& r : requests()) {
        const bool check = r.target.startsWith("/check");
        const bool dl = r.target.startsWith("/dl");
        // A check counts under any method, a download under its own. HEAD /dl?a, GET /dl?a and GET
        // /files/a give 1 for GET, as the redirected request is not counted.
        if ((kind == "check" && check) || (dl && r.method == kind)) ++n;
    }
    return n;
}

bool UpdateServerFake::answer(const THttpRequest& request, QByteArray& response) {
    if (request.target.startsWith("/check")) {
        // Set to 2, two checks go unanswered and the third gets checkAnswer.
        if (silentChecks > 0) {
            --silentChecks;
            return false;
        }
        response = httpResponse(200, checkAnswer, "text/html; charset=utf-8");
        return true;
    }
    const bool dl = request.target.startsWith("/dl?");
    // Only GET is redirected; mid(4) drops /dl? and so /dl?a.cab leads to /files/a.cab.
    if (dl && redirect && request.method == "GET") {
        response = httpResponse(302, QByteArray(), "text/html", "Location: /files/" + request.target.mid(4) + "\r\n");
        return true;
    }
    // There is no Content-Length, so the body runs until the connection closes: the cabinet and
    // then streamPast extra bytes. This comes before the cutShort case, which is then not used.
    // HEAD falls through to the plain answer below.
    if ((dl || request.target.startsWith("/files/")) && streamPast > 0 && request.method == "GET") {
        response = "HTTP/1.1 200 Fake\r\nContent-Type: application/vnd.ms-cab-compressed\r\nConnection: close\r\n\r\n" +
                   cabinet + QByteArray(streamPast, 'x');
        return true;
    }
    if (dl || request.target.startsWith("/files/")) {
        // The length told is that of the whole cabinet, even when the body is shorter: 1000 bytes
        // with cutShort 100 announce 1000 and send 900. A cutShort beyond the size sends no body.
        const QByteArray head =
            "HTTP/1.1 200 Fake\r\nContent-Type: application/vnd.ms-cab-compressed\r\nContent-Length: " +
            QByteArray::number(cabinet.size()) + "\r\nConnection: close\r\n\r\n";
        response = request.method == "HEAD" ? head : head + cabinet.left(qMax<qsizetype>(0, cabinet.size() - cutShort));
        return true;
    }
    response = httpResponse(404, "not here");
    return true;
}

namespace {

QByteArray buildCabinet(const TCabFiles& files, const TSignerFiles* signer) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.cab"));
    GCabCabinet* cab = gcab_cabinet_new();
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    GError* err = nullptr;
    for (const auto& f : files) {
        GBytes* bytes = g_bytes_new(f.second.constData(), gsize(f.second.size()));
        GCabFile* file = gcab_file_new_with_bytes(f.first.toUtf8().constData(), bytes);
        // The file object keeps its own reference to the bytes, as the folder does to the file
        // below, so the ones held here are given back.
        g_bytes_unref(bytes);
        if (!gcab_folder_add_file(folder, file, FALSE, nullptr, &err)) throw std::runtime_error(err->message);
        g_object_unref(file);
    }
    if (!gcab_cabinet_add_folder(cab, folder, &err)) throw std::runtime_error(err->message);
    g_object_unref(folder);
    GFile* out = g_file_new_for_path(QFile::encodeName(plain).constData());
    GFileOutputStream* stream = g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &err);
    if (!stream) throw std::runtime_error(err->message);
    if (!gcab_cabinet_write_simple(cab, G_OUTPUT_STREAM(stream), nullptr, nullptr, nullptr, &err))
        throw std::runtime_error(err->message);
    // Closed before the file is signed or read back, so that what was written is in it in full.
    g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, nullptr);
    g_object_unref(stream);
    g_object_unref(out);
    g_object_unref(cab);
    QString path = plain;
    if (signer) {
        const TSignerFiles& s = *signer;
        path = dir.filePath(QStringLiteral("signed.cab"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("osslsigncode"),
                {QStringLiteral("sign"), QStringLiteral("-certs"), s.leafPem, QStringLiteral("-key"), s.leafKey,
                 QStringLiteral("-in"), plain, QStringLiteral("-out"), path});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            throw std::runtime_error("osslsigncode: " + p.readAll().toStdString());
    }
    // Read whole here, because dir and the cabinet in it go when the function returns.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no cabinet written");
    return f.readAll();
}

}  // namespace

QByteArray makeCabinet(const TCabFiles& files, bool sign) {
    // The pointer is to a static in updateSigner(), so it outlives the call; null leaves the
    // cabinet unsigned.
    return buildCabinet(files, sign ? &updateSigner(TSigner::Release) : nullptr);
}

QByteArray makeCabinetSignedBy(const TCabFiles& files, TSigner who) { return buildCabinet(files, &updateSigner(who)); }

QString updateTrustedChain() { return updateSigner(TSigner::Release).caPem; }

}  // namespace bokla::fakes
