#include "tests/fakes/update/UpdateServerFake.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

#pragma push_macro("signals")
#undef signals
#include <libgcab.h>
#pragma pop_macro("signals")

#include "tests/fakes/tooli/TooliPackages.h"

namespace bokla::fakes {

UpdateServerFake::UpdateServerFake() { start(); }
UpdateServerFake::~UpdateServerFake() { stop(); }

int UpdateServerFake::count(const QByteArray& kind) const {
    int n = 0;
    for (const THttpRequest& r : requests()) {
        const bool check = r.target.startsWith("/check");
        const bool dl = r.target.startsWith("/dl");
        if ((kind == "check" && check) || (dl && r.method == kind)) ++n;
    }
    return n;
}

bool UpdateServerFake::answer(const THttpRequest& request, QByteArray& response) {
    if (request.target.startsWith("/check")) {
        if (silentChecks > 0) {
            --silentChecks;
            return false;
        }
        response = httpResponse(200, checkAnswer, "text/html; charset=utf-8");
        return true;
    }
    const bool dl = request.target.startsWith("/dl?");
    if (dl && redirect && request.method == "GET") {
        response = httpResponse(302, QByteArray(), "text/html", "Location: /files/" + request.target.mid(4) + "\r\n");
        return true;
    }
    if (dl || request.target.startsWith("/files/")) {
        const QByteArray head = "HTTP/1.1 200 Fake\r\nContent-Type: application/vnd.ms-cab-compressed\r\nContent-Length: " +
                                QByteArray::number(cabinet.size()) + "\r\nConnection: close\r\n\r\n";
        response = request.method == "HEAD" ? head : head + cabinet.left(qMax<qsizetype>(0, cabinet.size() - cutShort));
        return true;
    }
    response = httpResponse(404, "not here");
    return true;
}

QByteArray makeCabinet(const TCabFiles& files, bool sign) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.cab"));
    GCabCabinet* cab = gcab_cabinet_new();
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    GError* err = nullptr;
    for (const auto& f : files) {
        GBytes* bytes = g_bytes_new(f.second.constData(), gsize(f.second.size()));
        GCabFile* file = gcab_file_new_with_bytes(f.first.toUtf8().constData(), bytes);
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
    g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, nullptr);
    g_object_unref(stream);
    g_object_unref(out);
    g_object_unref(cab);
    QString path = plain;
    if (sign) {
        const TTestSigner& s = testSigner();
        path = dir.filePath(QStringLiteral("signed.cab"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("osslsigncode"), {QStringLiteral("sign"), QStringLiteral("-certs"), s.leafPem, QStringLiteral("-key"),
                                                 s.leafKey, QStringLiteral("-in"), plain, QStringLiteral("-out"), path});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) throw std::runtime_error("osslsigncode: " + p.readAll().toStdString());
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no cabinet written");
    return f.readAll();
}

QString updateTrustedChain() { return testSigner().caPem; }

}  // namespace bokla::fakes
