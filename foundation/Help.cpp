/*
 * Finds and opens manual pages, marks phrases in rich text, and empties the keyboard queue. A help
 * request turns a form's name into a page name, tries the online copy if an address is set and
 * answers, and otherwise shows the installed PDF through cfShowHelpWindow; failures end in a log
 * entry and a message. Online pages and cfOpenDocument share one opener, which a hook can replace.
 * The two marking functions use the same offset rule but search differently. cpClearKeyBuffer runs
 * the event loop under a filter that swallows input.
 */
#include "foundation/Help.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>

#include "foundation/HelpView.h"
#include "foundation/Logs.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/MsgBox.h"
#include "foundation/Scramble.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {
// Shared by the whole program; while empty, documents go to the desktop's handler.
TOpenDocumentHook gOpenDocumentHook;

bool openDocument(const QUrl& url) {
    if (gOpenDocumentHook) return gOpenDocumentHook(url);
    return QDesktopServices::openUrl(url);
}

// Must return the full byte count: curl takes a smaller number as a write error and ends the
// transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Frees the handle on every way out of cfHelpOnlineReachable, exceptions included. h is null when
// curl could not be set up.
struct Curl {
    CURL* h = curl_easy_init();
    ~Curl() {
        if (h) curl_easy_cleanup(h);
    }
};

void info(const QString& text) { cfMsgBox2(text, QString(), QString(), mtInformation, mbOK, QString()); }
}  // namespace

// Drops one letter only: "fHelpView" gives "HelpView", and a name without the prefix comes back
// unchanged.
QString cfHelpPageName(const QString& formName) {
    if (formName.startsWith(QLatin1Char('f')) || formName.startsWith(QLatin1Char('F'))) return formName.mid(1);
    return formName;
}

// Slashes at the end of the base are cut so that the joined path has just one: "base//" with page
// "index" gives "base/v7/manual/index.pdf".
QString cfHelpOnlineAddress(const QString& page) {
    QString base = cfIni_WR(QStringLiteral("Help"), QStringLiteral("ManualBaseUrl"), QString(), 1).trimmed();
    if (base.isEmpty()) return QString();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/v7/manual/") + page + QStringLiteral(".pdf");
}

QString cfHelpLocalFile(const QString& page) {
    return GetPath() + QStringLiteral("Help/") + page + QStringLiteral(".pdf");
}

// Fetches the whole page and throws the body away; only curl's result counts. The call blocks,
// with 10 seconds to connect and 30 in all. A std::exception on the way, as from reading the
// network row, also means not reachable.
bool cfHelpOnlineReachable(const QString& address) {
    try {
        Curl c;
        if (!c.h) return false;
        const QByteArray url = address.toUtf8();
        curl_easy_setopt(c.h, CURLOPT_URL, url.constData());
        curl_easy_setopt(c.h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        // Makes an HTTP status of 400 or more a failure; without it an error page would count as a
        // manual found.
        curl_easy_setopt(c.h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, discard);
        // Keeps curl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT, 30L);
        QByteArray proxy, user, pass;
        db::Table& net = cfGetM_Network(false);
        const QString port = net.str(QStringLiteral("proxy_port")).trimmed();
        // The port decides whether the row's proxy is used: "8080" uses it, while a blank port or
        // one such as "-1" leaves proxy_addr and the login unread. Text that is no number, such as
        // "80a", gives false without a request.
        if (!port.isEmpty() && !port.startsWith(QLatin1Char('-'))) {
            bool ok = false;
            const long portNo = port.toLong(&ok);
            if (!ok) return false;
            proxy = net.str(QStringLiteral("proxy_addr")).trimmed().toUtf8();
            curl_easy_setopt(c.h, CURLOPT_PROXY, proxy.constData());
            curl_easy_setopt(c.h, CURLOPT_PROXYPORT, portNo);
            const QString u = net.str(QStringLiteral("proxy_user")).trimmed();
            // The password is decoded and passed on only when there is a user name.
            if (!u.isEmpty()) {
                user = u.toUtf8();
                pass = cfDecodeString(net.str(QStringLiteral("proxy_password")).trimmed()).toUtf8();
                curl_easy_setopt(c.h, CURLOPT_PROXYUSERNAME, user.constData());
                curl_easy_setopt(c.h, CURLOPT_PROXYPASSWORD, pass.constData());
                // Basic alone is sent at once; otherwise the proxy's challenge decides.
                curl_easy_setopt(c.h, CURLOPT_PROXYAUTH,
                                 net.i32(QStringLiteral("proxy_basic")) == 1 ? long(CURLAUTH_BASIC)
                                                                             : long(CURLAUTH_ANY));
            }
        } else {
            curl_easy_setopt(c.h, CURLOPT_PROXY, "");
        }
        return curl_easy_perform(c.h) == CURLE_OK;
    } catch (const std::exception&) {
        return false;
    }
}

void setOpenDocumentHook(TOpenDocumentHook hook) { gOpenDocumentHook = std::move(hook); }

bool cfOpenDocument(const QUrl& url) { return openDocument(url); }

// A null form gives an empty page name, and the help window then goes by the active window.
void cpShowHelp(QWidget* form) { cpShowHelpPage(cfHelpPageName(form ? form->objectName() : QString()), form); }

void cpShowHelpPage(const QString& page, QWidget* from) {
    try {
        const QString online = cfHelpOnlineAddress(page);
        // The three tests run in this order and the first to fail leads to the local page. The GET
        // comes before the opening because the desktop's handler reports only that it took the
        // address, not that the page arrived.
        if (!online.isEmpty() && cfHelpOnlineReachable(online) && openDocument(QUrl(online))) return;
        const QString local = cfHelpLocalFile(page);
        // Tested apart from the loading so that the user is told whether the file is absent or
        // cannot be opened.
        if (!QFile::exists(local)) {
            cpSetSysErrLog2(from, QStringLiteral("help page not installed: ") + local);
            info(QStringLiteral("ヘルプファイルが存在しません。"));
            return;
        }
        // Shown in the program's own window: a desktop need not have a PDF viewer.
        if (!cfShowHelpWindow(page, from)) {
            cpSetSysErrLog2(from, QStringLiteral("help page does not load as a PDF: ") + local);
            info(QStringLiteral("ヘルプファイルのオープンに失敗しました。"));
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(from, e);
        info(QStringLiteral("ヘルプファイルのオープンに失敗しました。"));
    }
}

namespace {
// The offset of the part inside the phrase, -1 when it is not there.
int partOffset(const QString& phrase, const QString& part) {
    // An empty part stands for the whole phrase; the callers then take the phrase's length too.
    // Otherwise the first occurrence in the phrase counts.
    if (part.isEmpty()) return 0;
    return int(phrase.indexOf(part));
}
}  // namespace

// Marks part inside each phrase found, keeping the other formatting. With phrase "ISBN番号" and part
// "番号" the offset is 4 and the length 2, so a phrase found at 10 is marked from 14 to 16 and the
// search goes on at 16.
void cpRichEditHighlight(QTextEdit* edit, const QString& phrase, const QColor& color, const QString& part) {
    if (!edit || phrase.isEmpty()) return;
    const int offset = partOffset(phrase, part);
    if (offset < 0) return;
    const int length = int(part.isEmpty() ? phrase.size() : part.size());
    QTextDocument* doc = edit->document();
    QTextCharFormat fmt;
    fmt.setFontWeight(QFont::Bold);
    fmt.setForeground(color);
    int from = 0;
    for (;;) {
        const QTextCursor found = doc->find(phrase, from);  // not case-sensitive, not whole words
        if (found.isNull()) break;
        const int p = found.selectionStart();
        QTextCursor c(doc);
        c.setPosition(p + offset);
        c.setPosition(p + offset + length, QTextCursor::KeepAnchor);
        c.mergeCharFormat(fmt);
        from = p + int(phrase.size());
    }
}

// Unlike cpRichEditHighlight, goes on after the marked part, not after the phrase, so overlapping
// phrases are found too: in "ababa", phrase "aba" with part "ab" marks 0 to 2 and then 2 to 4.
void cpRichEditBackColor(QTextEdit* edit, const QString& phrase, const QColor& textColor, const QColor& backColor,
                         const QString& part) {
    if (!edit || phrase.isEmpty()) return;
    const int offset = partOffset(phrase, part);
    if (offset < 0) return;
    const int length = int(part.isEmpty() ? phrase.size() : part.size());
    QTextDocument* doc = edit->document();
    // Taken once before the loop: setting formats moves no characters, so indexes into this text
    // stay valid as cursor positions.
    const QString text = doc->toPlainText();
    QTextCharFormat fmt;
    fmt.setForeground(textColor);
    fmt.setBackground(backColor);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype p = text.indexOf(phrase, start);  // case-sensitive
        if (p < 0) break;
        QTextCursor c(doc);
        c.setPosition(int(p) + offset);
        c.setPosition(int(p) + offset + length, QTextCursor::KeepAnchor);
        c.mergeCharFormat(fmt);
        start = p + offset + length;
    }
}

namespace {
// Keys are thrown away; a click or wheel turn that comes meanwhile is not acted on inside
// the caller either (the flush runs in the middle of a scan's handling).
class KeyEater : public QObject {
public:
    // Set by keyboard input only; cpClearKeyBuffer clears it before each round and goes on while
    // it comes back true.
    bool ate = false;
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
            ate = true;
            return true;
        // Swallowed without setting ate, so turning the wheel does not prolong the flush.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            return false;
        }
    }
};
}  // namespace

// Each round drops the key events already posted, then lets the loop run for up to 50 ms so that
// newly arriving ones reach the filter. It ends after a round without keys. Timers, repaints and
// other events are still delivered meanwhile, so a caller must expect their handlers to run inside
// this call.
void cpClearKeyBuffer() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    KeyEater eater;
    // On the application object the filter sees events before the widgets they are meant for.
    app->installEventFilter(&eater);
    QElapsedTimer t;
    t.start();
    do {
        eater.ate = false;
        QCoreApplication::removePostedEvents(nullptr, QEvent::KeyPress);
        QCoreApplication::removePostedEvents(nullptr, QEvent::KeyRelease);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } while (eater.ate && t.elapsed() < 10000);
    app->removeEventFilter(&eater);
}

}  // namespace bokla
