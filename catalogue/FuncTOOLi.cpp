/*
 * Calls the TOOLi-S library and turns its text replies into result structures for list searches,
 * record details, deliveries and package downloads. Each search or download builds a positional
 * argument list from callArgs, runs it through guarded, and gets back the reply text or an empty
 * string. The searches pass that text to a reader that walks it line by line and picks out tagged
 * values, and an empty reply becomes the status kTOOLiBusy instead of an exception. The downloads
 * get a path as their reply and return it only after checking which folder it lies in. Settings
 * are gathered separately and handed in by the caller, but the service address is read anew for
 * each call.
 */
#include "catalogue/FuncTOOLi.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <optional>

#include "foundation/Logs.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "foundation/db/Table.h"
#include "marcsearch/PeerCall.h"
#include "marcsearch/SorvikCall.h"
#include "platform/tooli/TOOLiLink.h"
#include "platform/tooli/TooliPackage.h"

namespace bokla {

namespace {

// Counted in UTF-16 units, so 4,194,304 characters take about 8 MB in memory. A reply of exactly
// this size still passes.
constexpr qsizetype kMaxReplyChars = 4 * 1024 * 1024;

QStringList replyLines(const QString& reply) {
    // The pair comes first in the pattern so that "\r\n" counts as one break. Split in two, it
    // would leave an empty line after each line, and the list and delivery readers stop at the
    // first blank line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return reply.split(breaks);
}

bool tag(const QString& line, const QString& start, const QString& end, QString& value) {
    return cfGetTagValue(line, start, end, value);
}

// Blanks around the digits are accepted, so " 12 " gives 12. Empty text, "1,200" or a number too
// large for an int gives 0, which callers cannot tell from a real zero.
int number(const QString& v) {
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// "<status>" arms the status; the first "<code>" after it sets it. True when the line was used.
bool readStatus(const QString& line, bool& armed, QString& status) {
    // Arming comes before the code is looked for, so a status and its code on the same line are
    // both caught. A <code> seen before any <status> is left alone.
    if (line.contains(QLatin1String("<status>"))) armed = true;
    QString v;
    if (armed && tag(line, QStringLiteral("<code>"), QStringLiteral("</code>"), v)) {
        status = v;
        // Disarmed after one use, so a later <code> belonging to something else cannot overwrite
        // the status. Only another <status> arms it again.
        armed = false;
        return true;
    }
    // A line that merely armed the status also ends here, so the caller goes on to look for its
    // other tags.
    return false;
}

void setLast(QStringList& list, const QString& v) {
    // A value that arrives before its record has opened a row has nowhere to go and is dropped;
    // last() must not be called on an empty list.
    if (!list.isEmpty()) list.last() = v;
}

// A heading gets its line break unless one of them already has it.
void breakAfterHeading(QString& text, const QString& heading) {
    // "【内容】abc" becomes "【内容】\r\nabc". The test covers the whole text, so one heading already
    // followed by "\r\n" leaves all of them as they are.
    if (text.contains(heading) && !text.contains(heading + QStringLiteral("\r\n")))
        text.replace(heading, heading + QStringLiteral("\r\n"));
}

// The eleven settings as the library takes them, unscrambled.
struct TCallArgs {
    // Kept as separate fields, not only inside the argument list, because guarded needs the plain
    // values to blank them out of a log text.
    QString user, pass, address;
    tooli::TOOLiArgs proxy;  // five texts and the basic flag as text
    tooli::TOOLiArgs tail;   // seven empty texts and the package form
};

// Expects the account in settings to be still scrambled, as cfTOOLiSettings leaves it. Passing
// text that was already decoded would decode it twice.
TCallArgs callArgs(const TTOOLiSettings& s) {
    TCallArgs a;
    a.user = cfDecodeString(s.strTOOLiUser);
    a.pass = cfDecodeString(s.strTOOLiPass);
    a.address = cfTOOLiServiceAddress();
    a.proxy = {s.strProxyUse,  s.strProxyAddr, s.strProxyPort,
               s.strProxyUser, s.strProxyPass, QString::number(s.intProxyBasic)};
    // The library takes its arguments by position, so these empty places must stay for the package
    // form to land in the eighth place of the tail.
    for (int i = 0; i < 7; ++i) a.tail << QString();
    a.tail << s.pkg_version;
    return a;
}

// One call of the library; any failure in it is an empty reply. The log names the call and
// the failure, never the account, the address or the proxy password.
QString guarded(tooli::TOOLiCall fn, const tooli::TOOLiArgs& args, const TCallArgs& a, const TTOOLiSettings& s) {
    try {
        // Off the screen's thread, bounded and cancellable: a silent service holds nobody.
        auto failure = std::make_shared<QString>();
        const std::optional<QString> reply = cfRunPeerCall<std::optional<QString>>(
            QApplication::activeWindow(), QStringLiteral("検索中"), cfTooliCallBoundMs(),
            [fn, args, failure](const int32_t*) -> std::optional<QString> {
                // The exception is caught inside the task and carried out as text, with no value
                // as the sign of failure. That keeps a failed call distinct from one that
                // succeeded with an empty reply, which is returned without a log entry.
                try {
                    return tooli::call(fn, args);
                } catch (const std::exception& e) {
                    *failure = QString::fromUtf8(e.what());
                } catch (...) {
                    *failure = QStringLiteral("unknown failure");
                }
                return std::nullopt;
            },
            QString());
        // Rethrown here so that a failed call and an oversized reply share the masking and logging
        // below.
        if (!reply) throw std::runtime_error(failure->toStdString());
        // A list page or a record is some kilobytes: a reply past the cap is no answer.
        if (reply->size() > kMaxReplyChars)
            throw std::runtime_error("reply larger than " + std::to_string(kMaxReplyChars) + " characters");
        return *reply;
    } catch (const std::exception& e) {
        QString why = QString::fromUtf8(e.what());
        // The library's message may quote its arguments, so each one is masked before logging.
        // Empty values are skipped because an empty search text matches at every position and
        // would fill the message with asterisks.
        for (const QString& secret : {a.user, a.pass, a.address, s.strProxyPass, s.strProxyUser})
            if (!secret.isEmpty()) why.replace(secret, QStringLiteral("***"));
        cpSetSysErrLog2(nullptr,
                        QStringLiteral("TOOLi-S ") + tooli::tooliCallName(fn) + QStringLiteral(" failed: ") + why);
    } catch (...) {
        cpSetSysErrLog2(nullptr, QStringLiteral("TOOLi-S ") + tooli::tooliCallName(fn) + QStringLiteral(" failed"));
    }
    // Reached only after a failure has been logged. The readers turn this empty text into
    // kTOOLiBusy, and the download functions return it as no path.
    return QString();
}

QString listReply(tooli::TOOLiCall fn, const QString& isbn, const QString& title, const QString& auth,
                  const QString& publica, const QString& stYear, const QString& edYear, int position,
                  const TTOOLiSettings& s) {
    const TCallArgs a = callArgs(s);
    // Order matters: twelve values of this call, the second of them an empty text, then the proxy
    // block, then the tail. The other calls begin with different values but end with the same two
    // blocks.
    tooli::TOOLiArgs args = {isbn,   QString(), title,  auth,   publica,   stYear,
                             edYear, position,  a.user, a.pass, a.address, 0};
    args << a.proxy << a.tail;
    return guarded(fn, args, a, s);
}

}  // namespace

TTOOLiSettings cfTOOLiSettings() {
    // The proxy as every MARC call of the program takes it.
    const TSorvikArgs net = cfSorvikArgs();
    TTOOLiSettings s;
    db::Table& lib = cfGetM_Library(true);
    // Account and password are copied as stored; callArgs unscrambles them just before a call.
    s.strTOOLiUser = lib.str(QStringLiteral("marc_id"));
    s.strTOOLiPass = lib.str(QStringLiteral("marc_pass"));
    s.strProxyUse = net.useProxy;
    s.strProxyAddr = net.proxyHost;
    s.strProxyPort = net.proxyPort;
    s.strProxyUser = net.proxyUser;
    s.strProxyPass = net.proxyPassword;
    // Only the exact text "1" switches the flag on; empty or other text gives 0.
    s.intProxyBasic = net.proxyBasic == QLatin1String("1") ? 1 : 0;
    return cfTOOLiWithPkgVersion(s);
}

// Overwrites whatever package form the caller's settings held and leaves the rest unchanged.
TTOOLiSettings cfTOOLiWithPkgVersion(TTOOLiSettings s) {
    s.pkg_version = cfTOOLiPkgVersion();
    return s;
}

int cfTOOLiPkgVersion() {
    db::Table& yobi = cfGetM_Library_Yobi(true);
    // The row is tested before its column is read. A missing row, or a value other than 3, falls
    // back to form 2.
    return (!yobi.eof() && yobi.i32(QStringLiteral("smallint_6")) == 3) ? 3 : 2;
}

QString cfTOOLiServiceAddress() {
    return cfDecodeLocal(cfIni_WR(QStringLiteral("TOOLiS"), QStringLiteral("Address"), QString(), 1));
}

bool cfTOOLiCompleted(const QString& status) {
    // Compared as exact text, so an empty status, from a reply that held no code, counts as not
    // completed.
    return status == QLatin1String("0") || status == QLatin1String("1001") || status == QLatin1String("1004");
}

QString cfTOOLiFailureText(const QString& status, bool withDetail) {
    // Tested first, so a failed connection gets its own message whatever withDetail says.
    if (status == QLatin1String("-1001")) return QStringLiteral("TOOLi-Sの接続に失敗しました");
    return withDetail ? QStringLiteral("TOOLi-S検索に失敗しました [詳細]")
                      : QStringLiteral("TOOLi-S検索に失敗しました");
}

// Without items only the status and the two counts are filled, and the lists stay empty.
TTOOLiRetIchiran2 cfTOOLiReadIchiran(const QString& reply, bool withItems) {
    TTOOLiRetIchiran2 r;
    if (reply.trimmed().isEmpty()) {
        r.strStatusCode = kTOOLiBusy;
        return r;
    }
    bool armed = false;
    for (const QString& line : replyLines(reply)) {
        // The first blank line ends the reply, and anything after it is ignored.
        if (line.trimmed().isEmpty()) break;
        if (readStatus(line, armed, r.strStatusCode)) continue;
        QString v;
        if (tag(line, QStringLiteral("<hits-count>"), QStringLiteral("</hits-count>"), v)) {
            r.intHitsCnt = number(v);
            continue;
        }
        if (tag(line, QStringLiteral("<result-count>"), QStringLiteral("</result-count>"), v)) {
            r.intResultCnt = number(v);
            continue;
        }
        if (!withItems) continue;
        if (tag(line, QStringLiteral("<item division=\"1\">"), QStringLiteral("</item>"), v)) {
            r.sltMarcList << v;
            // Each new item adds an empty place to the seven other lists, so index i means the
            // same record in all eight. A record without a price, for instance, keeps an empty
            // price and does not take the next record's.
            for (QStringList* l : {&r.sltBibStatList, &r.sltTitleList, &r.sltVolList, &r.sltAuthList, &r.sltPublicaList,
                                   &r.sltPubYearList, &r.sltPriceList})
                *l << QString();
        }
        if (r.sltMarcList.isEmpty()) continue;  // values before the first item
        if (line.contains(QLatin1String("bib-status")) &&
            tag(line, QStringLiteral("<bib-status>"), QStringLiteral("</bib-status>"), v))
            setLast(r.sltBibStatList, v);
        const struct {
            const char* start;
            const char* end;
            QStringList* list;
        } fields[] = {
            {"<title>", "</title>", &r.sltTitleList},         {"<author>", "</author>", &r.sltAuthList},
            {"<pub-year>", "</pub-year>", &r.sltPubYearList}, {"<vol>", "</vol>", &r.sltVolList},
            {"<price>", "</price>", &r.sltPriceList},         {"<publisher>", "</publisher>", &r.sltPublicaList},
        };
        // There is no break after a match, so several fields on one line are all taken, including
        // those on the line that opened the item.
        for (const auto& f : fields)
            if (tag(line, QString::fromLatin1(f.start), QString::fromLatin1(f.end), v)) setLast(*f.list, v);
    }
    return r;
}

TTOOLiRetSyosai cfTOOLiReadSyosai(const QString& reply) {
    TTOOLiRetSyosai r;
    if (reply.isEmpty()) {
        r.strStatusCode = kTOOLiBusy;
        return r;
    }
    // Each row ties a tag pair to the member it fills. The line and version attributes are part of
    // the start tag, which is what separates the three titles and the two NDC editions.
    const struct {
        const char16_t* start;
        const char16_t* end;
        QString TTOOLiRetSyosai::*field;
    } chain[] = {
        {u"<target>", u"</target>", &TTOOLiRetSyosai::strTarget},
        {u"<isbn>", u"</isbn>", &TTOOLiRetSyosai::strIsbn},
        {u"<title line=\"1\">", u"</title>", &TTOOLiRetSyosai::strTitleYomi},
        {u"<title line=\"2\">", u"</title>", &TTOOLiRetSyosai::strTitle},
        {u"<title line=\"3\">", u"</title>", &TTOOLiRetSyosai::strTitle2},
        {u"<author>", u"</author>", &TTOOLiRetSyosai::strAuthor},
        {u"<publisher>", u"</publisher>", &TTOOLiRetSyosai::strPublisher},
        {u"<pub-year>", u"</pub-year>", &TTOOLiRetSyosai::strPubYear},
        {u"<page>", u"</page>", &TTOOLiRetSyosai::strPage},
        {u"<size>", u"</size>", &TTOOLiRetSyosai::strSize},
        {u"<price>", u"</price>", &TTOOLiRetSyosai::strPrice},
        {u"<ndc version=\"9\">", u"</ndc>", &TTOOLiRetSyosai::strNdc},
        {u"<ndc version=\"10\">", u"</ndc>", &TTOOLiRetSyosai::strNdc10},
        {u"<picture-book-ndc version=\"9\">", u"</picture-book-ndc>", &TTOOLiRetSyosai::strENdc},
        {u"<picture-book-ndc version=\"10\">", u"</picture-book-ndc>", &TTOOLiRetSyosai::strENdc10},
        {u"<subject>", u"</subject>", &TTOOLiRetSyosai::strSubject},
        {u"<content>", u"</content>", &TTOOLiRetSyosai::strContent},
        {u"<notes>", u"</notes>", &TTOOLiRetSyosai::strNotes},
        {u"<author-introduction>", u"</author-introduction>", &TTOOLiRetSyosai::strAuthIntro},
    };
    const QStringList lines = replyLines(reply);
    for (QString line : lines) {
        // Tabs go from inside the values too, not just from the indentation. Unlike in the list
        // reader, a blank line does not end the reading.
        line.remove(QLatin1Char('\t'));
        line = line.trimmed();
        QString v;
        for (const auto& c : chain) {
            if (tag(line, QString::fromUtf16(c.start), QString::fromUtf16(c.end), v)) {
                r.*(c.field) = v;
                // One value per line: the first row of the table that matches wins. If a tag comes
                // again on a later line, the later value replaces the earlier one.
                break;
            }
        }
    }
    // Values that run over several lines are looked for in the whole reply.
    QString whole = lines.join(QStringLiteral("\r\n"));
    // Line breaks are kept here, now all "\r\n" whatever the reply used, which is the form
    // breakAfterHeading looks for.
    whole.remove(QLatin1Char('\t'));
    whole = whole.trimmed();
    const struct {
        const char16_t* start;
        const char16_t* end;
        QString TTOOLiRetSyosai::*field;
    } spanning[] = {
        {u"<subject>", u"</subject>", &TTOOLiRetSyosai::strSubject},
        {u"<content>", u"</content>", &TTOOLiRetSyosai::strContent},
        {u"<notes>", u"</notes>", &TTOOLiRetSyosai::strNotes},
        {u"<author-introduction>", u"</author-introduction>", &TTOOLiRetSyosai::strAuthIntro},
    };
    for (const auto& c : spanning) {
        QString v;
        // Only fields still empty are filled, so a value found on a single line is not replaced.
        if ((r.*(c.field)).isEmpty() && tag(whole, QString::fromUtf16(c.start), QString::fromUtf16(c.end), v))
            r.*(c.field) = v;
    }
    // Done after both passes, so the headings are treated alike whether a value came from one line
    // or from several.
    breakAfterHeading(r.strContent, QStringLiteral("【内容紹介】"));
    breakAfterHeading(r.strNotes, QStringLiteral("【内容】"));
    breakAfterHeading(r.strAuthIntro, QStringLiteral("【著者紹介】"));
    return r;
}

TTOOLiRetDeliv cfTOOLiReadDeliv(const QString& reply) {
    TTOOLiRetDeliv r;
    if (reply.trimmed().isEmpty()) {
        r.strStatusCode = kTOOLiBusy;
        return r;
    }
    bool armed = false, data = false;
    for (const QString& line : replyLines(reply)) {
        if (line.trimmed().isEmpty()) break;
        if (readStatus(line, armed, r.strStatusCode)) continue;
        // Stays set once seen, and the line that sets it is itself read for values.
        if (line.contains(QLatin1String("<result-data>"))) data = true;
        if (!data) continue;
        QString v;
        if (tag(line, QStringLiteral("<marc-division>"), QStringLiteral("</marc-division>"), v)) {
            // A division opens a new delivery; the other three lists get an empty place so that
            // all four keep the same length and index.
            r.sltMarcDivList << v;
            r.sltDelivDateList << QString();
            r.sltEntryCntList << QString();
            r.sltMarcPathList << QString();
        } else if (tag(line, QStringLiteral("<delivery-date>"), QStringLiteral("</delivery-date>"), v)) {
            // "20240315" becomes "2024/03/15". A value of another length is kept as it came.
            if (v.size() == 8) v = v.left(4) + QLatin1Char('/') + v.mid(4, 2) + QLatin1Char('/') + v.mid(6, 2);
            setLast(r.sltDelivDateList, v);
        } else if (tag(line, QStringLiteral("<entry-count>"), QStringLiteral("</entry-count>"), v)) {
            setLast(r.sltEntryCntList, v);
        } else if (tag(line, QStringLiteral("<marc-path>"), QStringLiteral("</marc-path>"), v)) {
            setLast(r.sltMarcPathList, v);
        }
    }
    return r;
}

// The two unnamed numbers are not used: this search asks from position 1 and reads only status and
// counts.
TTOOLiRetIchiran cfTOOLiSearchIchiran(const QString& strIsbn, int, const QString& strTitle, const QString& strAuth,
                                      const QString& strPublica, const QString& strStPubYear,
                                      const QString& strEdPubYear, int, const TTOOLiSettings& settings) {
    const QString reply = listReply(tooli::TOOLiCall::searchItiran, strIsbn, strTitle, strAuth, strPublica,
                                    strStPubYear, strEdPubYear, 1, settings);
    return cfTOOLiReadIchiran(reply, false);
}

TTOOLiRetIchiran2 cfTOOLiSearchIchiran2(const QString& strIsbn, int, const QString& strTitle, const QString& strAuth,
                                        const QString& strPublica, const QString& strStPubYear,
                                        const QString& strEdPubYear, int intStartPos, const TTOOLiSettings& settings) {
    const QString reply = listReply(tooli::TOOLiCall::searchItiran2, strIsbn, strTitle, strAuth, strPublica,
                                    strStPubYear, strEdPubYear, intStartPos, settings);
    // Here the caller's start position went into the request, and the items are read along with
    // the counts.
    return cfTOOLiReadIchiran(reply, true);
}

TTOOLiRetSyosai cfTOOLiSearchSyosai(const QString& strMarcNo, const TTOOLiSettings& settings) {
    const TCallArgs a = callArgs(settings);
    tooli::TOOLiArgs args = {strMarcNo, a.user, a.pass, a.address, 0};
    args << a.proxy << a.tail;
    return cfTOOLiReadSyosai(guarded(tooli::TOOLiCall::searchSyosai, args, a, settings));
}

QString cfTOOLiMarcDownLoad(const QString& strMarcNo, const TTOOLiSettings& settings) {
    const TCallArgs a = callArgs(settings);
    // The format name sits between the password and the address, a place the other calls do not
    // have, so this list cannot be shared with them.
    tooli::TOOLiArgs args = {strMarcNo, a.user, a.pass, QStringLiteral("t-Type-UTF8"), a.address, 0};
    args << a.proxy << a.tail;
    const QString path = guarded(tooli::TOOLiCall::downloadMarc, args, a, settings);
    // The reply of this call is a file path, not tagged text. Empty means there is no package, and
    // a failed call has already been logged by guarded.
    if (path.isEmpty()) return QString();
    // The path comes from the peer: only a file in our own download folder is taken.
    if (!tooli::isFileInside(path, cfTOOLiMarcDownloadPath())) {
        cpSetSysErrLog2(nullptr, QStringLiteral("TOOLi-S package outside the download folder refused: ") + path);
        return QString();
    }
    return path;
}

TTOOLiRetDeliv cfTOOLiSearchDelivery(const TTOOLiSettings& settings) {
    const TCallArgs a = callArgs(settings);
    // Two empty texts stand before the account, since this call takes no record number or search
    // value.
    tooli::TOOLiArgs args = {QString(), QString(), a.user, a.pass, a.address, 0};
    args << a.proxy << a.tail;
    return cfTOOLiReadDeliv(guarded(tooli::TOOLiCall::searchDeliv, args, a, settings));
}

QString cfTOOLiDeliveryDownLoad(const QString& strMarcPath, const TTOOLiSettings& settings) {
    const TCallArgs a = callArgs(settings);
    tooli::TOOLiArgs args = {strMarcPath, a.user, a.pass, a.address, 0};
    args << a.proxy << a.tail;
    const QString path = guarded(tooli::TOOLiCall::downloadDelivFile, args, a, settings);
    // A path to a file that does not exist is treated like no reply and is not logged.
    if (path.isEmpty() || !QFileInfo::exists(path)) return QString();
    // A delivery file may lie in either the download folder or the extract folder; a record
    // package is accepted from the first alone.
    if (!tooli::isFileInside(path, cfTOOLiMarcDownloadPath()) &&
        !tooli::isFileInside(path, cfTOOLiDelivExtractPath())) {
        cpSetSysErrLog2(nullptr, QStringLiteral("TOOLi-S delivery file outside the download folders refused: ") + path);
        return QString();
    }
    return path;
}

// The folder name is appended directly, so GetPath() has to end with a separator. The downloads
// check returned paths against this same folder, so changing it here changes what they accept.
QString cfTOOLiMarcDownloadPath() { return GetPath() + QStringLiteral("marc_download_tmp"); }
QString cfTOOLiDelivExtractPath() { return GetPath() + QStringLiteral("deliv_download_extract"); }

}  // namespace bokla
