/*
 * Gives the MARC search a plain C interface: texts cross it as zero-terminated UTF-16 and the
 * search logic stays behind it. The search exports gather the proxy settings, pass a function that
 * builds their request to one shared runner, and get back a pointer into a buffer that belongs to
 * the calling thread. The next call on that thread that returns a text overwrites this buffer, so
 * callers must copy the result first. The cancel flag is likewise set per thread, before the
 * search it should stop.
 */
#include "marcsearch/SorvikLink.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <functional>
#include <string>

#include "marcsearch/SorvikProtocol.h"

using namespace bokla::sorvik;

namespace {
QString in(SorvikText t) { return t ? QString::fromUtf16(t) : QString(); }

// The result lives until this thread's next call.
SorvikText out(const QString& s) {
    // A buffer for each thread keeps two threads' results apart; a pointer into the QString itself
    // would dangle once the caller's temporary is gone.
    thread_local std::u16string buffer;
    buffer.assign(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    return buffer.c_str();
}

// Shows the wait cursor for the length of one call. Qt allows cursor changes on the GUI thread
// only, so on a worker thread, or in a program without a GUI application, it does nothing.
class WaitCursor {
public:
    WaitCursor() {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        mOn = app && QThread::currentThread() == app->thread();
        if (mOn) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor() {
        // The same flag decides both ends, so that only a cursor set here is popped from Qt's
        // stack of override cursors.
        if (mOn) QGuiApplication::restoreOverrideCursor();
    }

private:
    bool mOn = false;
};

TProxyArgs proxyArgs(int32_t mode, SorvikText use, SorvikText host, SorvikText port) {
    TProxyArgs p;
    p.mode = mode;
    p.use = in(use);
    p.host = in(host);
    p.port = in(port);
    return p;
}

// Marks the arguments as carrying credentials; without that mark the proxy from the arguments is
// offered no user and password.
TProxyArgs proxyArgs(int32_t mode, SorvikText use, SorvikText host, SorvikText port, SorvikText user,
                     SorvikText password, SorvikText basic) {
    TProxyArgs p = proxyArgs(mode, use, host, port);
    p.credentials = true;
    p.user = in(user);
    p.password = in(password);
    p.basic = in(basic);
    return p;
}

// No failure leaves the library.
SorvikText run(TExport exp, SorvikText protocol, const TProxyArgs& proxy, const std::function<TRequest()>& make) {
    try {
        WaitCursor wait;
        TCall call;
        call.exp = exp;
        // Only the exact text "1.1" selects HTTP/1.1; null, empty or something like "1.10" falls
        // to 1.0.
        call.http11 = in(protocol) == QLatin1String("1.1");
        call.proxy = proxy;
        // Built inside the try, so that a failure while building the request also ends as an empty
        // text.
        call.request = make();
        return out(cfRunPlan(call));
    } catch (...) {
        return out(QString());
    }
}
}  // namespace

SORVIK_API SorvikText searchData(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                 SorvikText proxyHost, SorvikText proxyPort, SorvikText libraryId,
                                 SorvikText libraryPwd, SorvikText isbn, SorvikText, SorvikText marcNo) {
    // The lambda may capture by reference because run calls it before it returns.
    return run(TExport::searchData, protocol, proxyArgs(proxyMode, useProxy, proxyHost, proxyPort), [&] {
        return cfRecordSearchRequest(in(url), in(libraryId), in(libraryPwd), in(isbn), in(marcNo), true);
    });
}

SORVIK_API SorvikText searchDataEx(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                   SorvikText proxyHost, SorvikText proxyPort, SorvikText proxyUser,
                                   SorvikText proxyPassword, SorvikText proxyBasic, SorvikText libraryId,
                                   SorvikText libraryPwd, SorvikText isbn, SorvikText, SorvikText marcNo) {
    return run(TExport::searchDataEx, protocol,
               proxyArgs(proxyMode, useProxy, proxyHost, proxyPort, proxyUser, proxyPassword, proxyBasic), [&] {
                   return cfRecordSearchRequest(in(url), in(libraryId), in(libraryPwd), in(isbn), in(marcNo), false);
               });
}

SORVIK_API SorvikText searchData2(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                  SorvikText proxyHost, SorvikText proxyPort, SorvikText libraryId,
                                  SorvikText libraryPwd, SorvikText title) {
    return run(TExport::searchData2, protocol, proxyArgs(proxyMode, useProxy, proxyHost, proxyPort),
               [&] { return cfTitleSearchRequest(in(url), in(libraryId), in(libraryPwd), in(title)); });
}

SORVIK_API SorvikText searchDataEx2(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                    SorvikText proxyHost, SorvikText proxyPort, SorvikText proxyUser,
                                    SorvikText proxyPassword, SorvikText proxyBasic, SorvikText libraryId,
                                    SorvikText libraryPwd, SorvikText title) {
    return run(TExport::searchDataEx2, protocol,
               proxyArgs(proxyMode, useProxy, proxyHost, proxyPort, proxyUser, proxyPassword, proxyBasic),
               [&] { return cfTitleSearchRequest(in(url), in(libraryId), in(libraryPwd), in(title)); });
}

SORVIK_API SorvikText searchData3(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                  SorvikText proxyHost, SorvikText proxyPort, SorvikText id, SorvikText password,
                                  SorvikText isbn) {
    // The export value passed here also decides the kind of result: for the two lookup exports it
    // is the reply text, for the other searches a file path.
    return run(TExport::searchData3, protocol, proxyArgs(proxyMode, useProxy, proxyHost, proxyPort),
               [&] { return cfMarcNoLookupRequest(in(url), in(id), in(password), in(isbn)); });
}

SORVIK_API SorvikText searchDataEx3(SorvikText url, SorvikText protocol, int32_t proxyMode, SorvikText useProxy,
                                    SorvikText proxyHost, SorvikText proxyPort, SorvikText proxyUser,
                                    SorvikText proxyPassword, SorvikText proxyBasic, SorvikText id, SorvikText password,
                                    SorvikText isbn) {
    return run(TExport::searchDataEx3, protocol,
               proxyArgs(proxyMode, useProxy, proxyHost, proxyPort, proxyUser, proxyPassword, proxyBasic),
               [&] { return cfMarcNoLookupRequest(in(url), in(id), in(password), in(isbn)); });
}

// Even this call reuses the thread's buffer, so it ends the life of an earlier result.
SORVIK_API SorvikText getErrMsg(SorvikText) { return out(QString()); }

SORVIK_API void sorvikSetCancelFlag(const int32_t* flag) { cpSetCancelFlag(flag); }
