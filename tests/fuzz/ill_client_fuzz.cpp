// Fuzz target: the inter-library-loan client's requests end to end without the network. The
// input gives the operation, the values put into its form and the server's reply: every
// value must travel as one form field that decodes back to itself, and every reply must end
// in its record.
#include <cstddef>
#include <cstdint>

#include <QStringDecoder>

#include "ill/FuncIll.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using namespace bokla;

// The form as the server reads it: names and raw values, in order.
QList<std::pair<QByteArray, QByteArray>> formFields(const QByteArray& form) {
    QList<std::pair<QByteArray, QByteArray>> out;
    for (const QByteArray& part : form.split('&')) {
        const qsizetype eq = part.indexOf('=');
        // Splitting an empty form still gives one empty part, so a request without fields traps
        // here as well.
        if (eq < 0) __builtin_trap();
        out.append({part.left(eq), part.mid(eq + 1)});
    }
    return out;
}

// Each name in order, each value its own and nothing more.
void checkForm(const QByteArray& form, const QList<std::pair<QByteArray, QString>>& expected) {
    const auto fields = formFields(form);
    // Equal sizes are needed before the loop, which indexes both lists with one counter.
    if (fields.size() != expected.size()) __builtin_trap();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].first != expected[i].first) __builtin_trap();
        // fromPercentEncoding leaves '+' as it is, while form readers take it for a space, so a
        // raw '+' traps; a space must come as %20.
        if (fields[i].second.contains('&') || fields[i].second.contains('=') || fields[i].second.contains('+'))
            __builtin_trap();
        if (QByteArray::fromPercentEncoding(fields[i].second) != expected[i].second.toUtf8()) __builtin_trap();
    }
}

// An exchange that failed is told as such, whatever came back.
template <class R>
void checkCommon(const R& r, bool exchanged) {
    if (!exchanged && (r.strRetStatus != kIllBusyNetwork || r.strRetMessage != kIllBusyMessage)) __builtin_trap();
}

}  // namespace

// Three bytes steer the run, and the rest is cut into value and reply. The hook stands in for the
// network and keeps the script name and form; each case calls one operation and checks its form.
BOKLA_FUZZ_TARGET(ill_client) {
    if (size < 3) return 0;
    const int op = data[0] % 12;
    const bool exchanged = (data[1] & 1) == 0;
    // The third byte sets the share of the rest that becomes the value. With size 103, 0 gives
    // split 3 and an empty value, 51 gives 23, and 255 gives 103 and an empty reply, so split
    // never passes size.
    const std::size_t split = 3 + (std::size_t(data[2]) * (size - 3)) / 255;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Malformed UTF-8 decodes to replacement characters, so value is valid Unicode and its toUtf8
    // in checkForm can be compared with what was sent.
    const QString value = utf8.decode(QByteArrayView(reinterpret_cast<const char*>(data) + 3, qsizetype(split - 3)));
    const QByteArray reply(reinterpret_cast<const char*>(data) + split, qsizetype(size - split));

    QByteArray form;
    QString script;
    pIllExchangeHook = [&](const QString& url, const QByteArray& body, QByteArray& out) {
        script = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
        form = body;
        // The reply is handed over even when the exchange is reported as failed, so checkCommon
        // sees whether it leaks into the result.
        out = reply;
        return exchanged;
    };
    const QString code = QStringLiteral("S1"), pw = value;
    TIllSettings st;
    st.pstrIllURL = QStringLiteral("http://127.0.0.1:9/bridla/");
    st.pstrLicenseKey = code;
    st.pstrLibPasswd = pw;
    st.pstrProtocolVersion = QStringLiteral("1.1");
    st.pstrProxyUse = QStringLiteral("0");
    using F = QList<std::pair<QByteArray, QString>>;
    switch (op) {
    case 0: {
        TIllRetSchool r;
        cfIllSchoolSearch(st, value, r);
        // An empty name leaves olname out altogether rather than sending it empty.
        checkForm(form, value.isEmpty() ? F{{"olcode", code}} : F{{"olcode", code}, {"olname", value}});
        checkCommon(r, exchanged);
        if (r.sltSCode.size() > r.sltId.size() || r.sltSName.size() > r.sltSCode.size()) __builtin_trap();
        if (r.intCount <= 0 && !r.sltId.isEmpty()) __builtin_trap();
        break;
    }
    case 1: {
        TIllRetIllCode r;
        cfIllGetIllCode(st, r);
        checkForm(form, {{"olcode", code}, {"passwd", pw}});
        checkCommon(r, exchanged);
        break;
    }
    case 2: {
        TIllRetLend r;
        // The null QDate must still send pldate, with an empty value; the valid one travels as
        // yyyyMMdd.
        cfIllLend(st, value, value, 3, QDate(2026, 4, 1), QDate(), value, r);
        checkForm(form, {{"olcode", code},
                         {"passwd", pw},
                         {"alcode", value},
                         {"ilcode", value},
                         {"count", "3"},
                         {"lddate", "20260401"},
                         {"pldate", QString()},
                         {"data", value}});
        checkCommon(r, exchanged);
        break;
    }
    case 3: {
        TIllRetLendCancel r;
        cfIllLendCancel(st, value, 2, r);
        checkForm(form, {{"olcode", code}, {"passwd", pw}, {"ilcode", value}, {"count", "2"}});
        checkCommon(r, exchanged);
        break;
    }
    // Both lists send the same form; only the script name checked at the end tells them apart. The
    // record of the operation not run stays untouched, so adding the two code lists checks the one
    // that was filled.
    case 4:
    case 7: {
        TIllRetLendReturnList a;
        TIllRetBorrowList b;
        if (op == 4)
            cfIllLendReturnList(st, a);
        else
            cfIllBorrowList(st, b);
        checkForm(form, {{"olcode", code}, {"passwd", pw}});
        for (const QString& c : a.sltIllCode + b.sltIllCode)
            if (c.contains(QLatin1Char('\t')) || c.contains(QLatin1String("//"))) __builtin_trap();
        break;
    }
    case 5:
    case 8: {
        TIllRetLendReturn a;
        TIllRetBorrow b;
        if (op == 5)
            cfIllLendReturn(st, value, a);
        else
            cfIllBorrow(st, value, b);
        checkForm(form, {{"olcode", code}, {"passwd", pw}, {"ilcode", value}});
        if (op == 5)
            checkCommon(a, exchanged);
        else
            checkCommon(b, exchanged);
        // Field numbers 0 to 25 are asked of every row, however few fields it has.
        for (const QString& row : a.sltData + b.sltData)
            for (int n = 0; n < 26; ++n)
                if (cfIllGetField(row, n).contains(QLatin1Char('\t'))) __builtin_trap();
        cfIllChkDate(b.strRentalDate);
        cfIllStrToDate(b.strTermDate);
        break;
    }
    // Operations 6 and 9 go to the same script, so iltype is what tells them apart; 10 has its own
    // script and sends no iltype.
    case 6:
    case 9:
    case 10: {
        TIllRetLendReturnInspect a;
        TIllRetBorrowInspect b;
        TIllRetBorrowReturn c;
        if (op == 6)
            cfIllLendReturnInspect(st, value, 1, value, a);
        else if (op == 9)
            cfIllBorrowInspect(st, value, 1, value, b);
        else
            cfIllBorrowReturn(st, value, 1, value, c);
        if (op == 10)
            checkForm(form, {{"olcode", code}, {"passwd", pw}, {"ilcode", value}, {"count", "1"}, {"data", value}});
        else
            checkForm(form, {{"olcode", code},
                             {"passwd", pw},
                             {"iltype", op == 6 ? "receipt" : "borrow"},
                             {"ilcode", value},
                             {"count", "1"},
                             {"data", value}});
        break;
    }
    default: {
        TIllRetRestoreData r;
        // The value's length serves as the start number: "abc" gives start=3, and an empty value
        // gives 0, which leaves the field out.
        const int start = value.size();
        cfIllRestoreData(st, start, r);
        checkForm(form, start > 0 ? F{{"olcode", code}, {"passwd", pw}, {"start", QString::number(start)}}
                                  : F{{"olcode", code}, {"passwd", pw}});
        checkCommon(r, exchanged);
        if (!exchanged && (r.intCount != 0 || !r.sltData.isEmpty())) __builtin_trap();
        for (const QString& row : r.sltData)
            for (int n = 0; n < 31; ++n) cfIllGetField(row, n);
        break;
    }
    }
    // Indexed by op, so the order must follow the case numbers above.
    static const char* const kScripts[12] = {"school.php",       "get_ill_code.php", "lend.php",    "cancel.php",
                                             "get_rcp_list.php", "receipt.php",      "confirm.php", "get_brw_list.php",
                                             "borrow.php",       "confirm.php",      "return.php",  "restore.php"};
    // script is still empty if the operation never reached the hook, which traps too.
    if (script != QLatin1String(kScripts[op])) __builtin_trap();
    // The hook outlives this run but refers to its locals, so it must be cleared before they go.
    pIllExchangeHook = {};
    return 0;
}
