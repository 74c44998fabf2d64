/*
 * Turns scanned or typed text into accession numbers and user ids. cfBarcodeToAccn is strict: a
 * code that fits neither the length nor the check digit gives an empty string. The cfMkAccn
 * functions share mkAccn, which fills or cuts the text by an AccnRule read beforehand. Start and
 * stop letters come off first when the caller asks for it, because the lengths are compared
 * afterwards.
 */
#include "foundation/Barcode.h"

#include <QRegularExpression>

#include "foundation/CheckDigit.h"
#include "foundation/SettingsCache.h"
#include "foundation/NumDate.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

bool isStartStop(QChar c) { return QStringLiteral("ABCDabcd").contains(c); }

int libInt(const char* column) { return cfGetM_Library(false).fieldByName(QLatin1String(column)).toInt(); }

// The library's accession rules, read once for a number or a list of them.
struct AccnRule {
    int digitKind, accnsize, symbolSet;
    QString plus;
};

AccnRule accnRule(bool reread) {
    // Braced values are evaluated left to right: the one call that may reread the row comes first,
    // and the calls with false follow it.
    return {cfGetM_Library(reread).fieldByName(QStringLiteral("l_digit_kind")).toInt(), libInt("accnsize"),
            libInt("book_barcode"), cfGetM_Library(false).fieldByName(QStringLiteral("accn_plus")).toString()};
}

QString mkAccn(const QString& text, int length, bool removeStartStop, const AccnRule& r) {
    const int digitKind = r.digitKind;
    const QString& plus = r.plus;
    if (length == 0) length = r.accnsize;
    QString code = removeStartStop ? cfDelStartStop(text) : text;

    // Without a fill text nothing is filled and no check digit is tested: a short code stays
    // short, a long one is cut.
    if (plus.isEmpty()) return cfCmpLen(code, length) > 0 ? code.left(length) : code;

    // Only a code one longer than an accession number carries a check digit: a shorter
    // typed number keeps all its digits and is filled, and a misread body digit must not
    // lead to another copy, so the check digit is tested (methods 1 to 5; other kinds
    // have no test and the character is just dropped).
    if (digitKind != 0 && code.size() == length + 1) {
        const bool testable = digitKind >= 1 && digitKind <= 5;
        if (testable && !cfChkBarcodeCD(code, r.symbolSet, digitKind)) return code;
        code.chop(1);
    }
    switch (cfCmpLen(code, length)) {
    case -1:
        // With length 8 and fill "0", "123" becomes "00000000123", whose last 8 characters are
        // "00000123"; a fill of several characters is cut the same way.
        return (plus.repeated(length) + code).right(length);
    case 0:
        return code;
    default:
        return code.left(length);
    }
}

}  // namespace

QString cfDelStartStop(const QString& code) {
    // More than two characters are needed, so that something is left between the letters: "A12B"
    // gives "12", "AB" stays.
    if (code.size() > 2 && isStartStop(code.front()) && isStartStop(code.back())) return code.mid(1, code.size() - 2);
    return code;
}

QString cfBarcodeToUserId(const QString& code, bool dropCheckDigit, int length, bool removeStartStop) {
    if (code.isEmpty()) return QString();
    QString id = removeStartStop ? cfDelStartStop(code) : code;
    // Here length is ignored and the last character goes without a test.
    if (dropCheckDigit) return id.left(id.size() - 1);
    if (length == 0) length = cfGetM_Library(true).fieldByName(QStringLiteral("useridsize")).toInt();
    return id.left(length);
}

QString cfBarcodeToAccn(const QString& code, int length, bool removeStartStop) {
    const int symbolSet = libInt("book_barcode");
    const int digitKind = libInt("l_digit_kind");
    if (length == -1) length = libInt("accnsize");
    const QString c = removeStartStop ? cfDelStartStop(code) : code;
    switch (cfCmpLen(c, length)) {
    case 0:
        return c;
    case -1:
        return QString();
    default:
        // A longer code passes only with a check-digit method set, exactly one extra character and
        // a test that succeeds.
        if (digitKind != 0 && c.size() == length + 1 && cfChkBarcodeCD(c, symbolSet, digitKind)) return c.left(length);
        return QString();
    }
}

QString cfMkAccn(const QString& text, int length, bool removeStartStop) {
    return mkAccn(text, length, removeStartStop, accnRule(true));
}

QString cfMkAccn2(const QString& text, int length, bool removeStartStop) {
    return mkAccn(text, length, removeStartStop, accnRule(false));
}

QStringList cfMkAccn2List(const QStringList& texts, int length, bool removeStartStop) {
    const AccnRule rule = accnRule(false);
    QStringList out;
    out.reserve(texts.size());
    for (const QString& t : texts) out << mkAccn(t, length, removeStartStop, rule);
    return out;
}

std::int8_t cfCmpLen(const QString& text, int n) {
    if (text.size() == n) return 0;
    return text.size() > n ? 1 : -1;
}

bool cfDate_Chk(const QString& text) {
    QDate d;
    return cfTryStrToDate(text, d);
}

bool cfInt_Chk(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch()) return false;
    bool ok = false;
    // The pattern admits 3000000000, which does not fit an int; the conversion rejects it.
    text.toInt(&ok);
    return ok;
}

}  // namespace bokla
