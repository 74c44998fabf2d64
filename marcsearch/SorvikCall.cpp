/*
 * Runs the MARC library's searches for the main application without blocking the screen. Each
 * search first gathers its arguments from the settings on the calling thread, then hands the
 * library call, with copies of what it needs, to a worker that returns the library's text as a
 * QString. A search that is cancelled, runs out of time or fails comes back as an empty string.
 */
#include "marcsearch/SorvikCall.h"

#include <QApplication>

#include "foundation/Scramble.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Table.h"
#include "marcsearch/PeerCall.h"
#include "marcsearch/SorvikLink.h"

namespace bokla {

namespace {
// Keeps its own copy of the string so that the pointer stays valid as long as this object; a
// temporary in an argument list lives until the library call returns.
struct Utf16 {
    explicit Utf16(const QString& s) : text(s) {}
    operator SorvikText() const { return reinterpret_cast<SorvikText>(text.utf16()); }
    QString text;
};

// The library's result is copied at once.
QString take(SorvikText r) { return r ? QString::fromUtf16(r) : QString(); }

// One export run off the screen's thread under the progress dialog, stopped by its cancel.
QString offScreen(const std::function<SorvikText()>& call) {
    // call is captured by value: after a cancel this function returns while the worker may still
    // be using it.
    return cfRunPeerCall<QString>(QApplication::activeWindow(), QStringLiteral("検索中"), cfSorvikCallBoundMs(),
                                  [call](const int32_t* cancel) {
                                      // The library keeps both flag and result per thread, so
                                      // setting the flag, calling and copying the result must all
                                      // happen here on the worker.
                                      sorvikSetCancelFlag(cancel);
                                      const QString r = take(call());
                                      // The flag belongs to this one call; the thread must not
                                      // keep a pointer to it.
                                      sorvikSetCancelFlag(nullptr);
                                      return r;
                                  });
}
}  // namespace

TSorvikArgs cfSorvikArgs() {
    TSorvikArgs a;
    db::Table& net = cfGetM_Network(true);
    db::Table& lib = cfGetM_Library(true);
    a.url = net.str(QStringLiteral("marc_uri"));
    a.protocol = net.str(QStringLiteral("protocol"));
    const QString port = net.str(QStringLiteral("proxy_port")).trimmed();
    a.useProxy = QStringLiteral("0");
    a.proxyBasic = QStringLiteral("0");
    // An empty port or one starting with a minus means no proxy: "-1" goes direct and leaves the
    // proxy fields empty, "8080" uses the proxy.
    if (!port.isEmpty() && !port.startsWith(QLatin1Char('-'))) {
        a.useProxy = QStringLiteral("1");
        a.proxyHost = net.str(QStringLiteral("proxy_addr")).trimmed();
        a.proxyPort = port;
        a.proxyUser = net.str(QStringLiteral("proxy_user")).trimmed();
        a.proxyPassword = cfDecodeString(net.str(QStringLiteral("proxy_password")).trimmed());
        if (net.i32(QStringLiteral("proxy_basic")) == 1) a.proxyBasic = QStringLiteral("1");
    }
    a.libraryId = lib.str(QStringLiteral("license_key"));
    a.libraryPwd = lib.str(QStringLiteral("passwd"));
    return a;
}

QString cfSorvikSearchEx(const QString& isbn, const QString& marcNo) {
    const TSorvikArgs a = cfSorvikArgs();
    return offScreen([a, isbn, marcNo] {
        return searchDataEx(Utf16(a.url), Utf16(a.protocol), 0, Utf16(a.useProxy), Utf16(a.proxyHost),
                            Utf16(a.proxyPort), Utf16(a.proxyUser), Utf16(a.proxyPassword), Utf16(a.proxyBasic),
                            Utf16(a.libraryId), Utf16(a.libraryPwd), Utf16(isbn), Utf16(QString()), Utf16(marcNo));
    });
}

QString cfSorvikSearchEx2(const QString& title) {
    const TSorvikArgs a = cfSorvikArgs();
    return offScreen([a, title] {
        return searchDataEx2(Utf16(a.url), Utf16(a.protocol), 0, Utf16(a.useProxy), Utf16(a.proxyHost),
                             Utf16(a.proxyPort), Utf16(a.proxyUser), Utf16(a.proxyPassword), Utf16(a.proxyBasic),
                             Utf16(a.libraryId), Utf16(a.libraryPwd), Utf16(title));
    });
}

QString cfSorvikSearchEx3(const QString& address, const QString& isbn) {
    const TSorvikArgs a = cfSorvikArgs();
    return offScreen([a, address, isbn] {
        // The given address takes the place of marc_uri; the rest still comes from the settings.
        return searchDataEx3(Utf16(address), Utf16(a.protocol), 0, Utf16(a.useProxy), Utf16(a.proxyHost),
                             Utf16(a.proxyPort), Utf16(a.proxyUser), Utf16(a.proxyPassword), Utf16(a.proxyBasic),
                             Utf16(a.libraryId), Utf16(a.libraryPwd), Utf16(isbn));
    });
}

}  // namespace bokla
