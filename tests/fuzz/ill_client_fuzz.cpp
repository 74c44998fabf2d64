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
        if (eq < 0) __builtin_trap();
        out.append({part.left(eq), part.mid(eq + 1)});
    }
    return out;
}

// Each name in order, each value its own and nothing more.
void checkForm(const QByteArray& form, const QList<std::pair<QByteArray, QString>>& expected) {
    const auto fields = formFields(form);
    if (fields.size() != expected.size()) __builtin_trap();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].first != expected[i].first) __builtin_trap();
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

BOKLA_FUZZ_TARGET(ill_client)
{
    if (size < 3) return 0;
    const int op = data[0] % 12;
    const bool exchanged = (data[1] & 1) == 0;
    const std::size_t split = 3 + (std::size_t(data[2]) * (size - 3)) / 255;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString value = utf8.decode(QByteArrayView(reinterpret_cast<const char*>(data) + 3, qsizetype(split - 3)));
    const QByteArray reply(reinterpret_cast<const char*>(data) + split, qsizetype(size - split));

    QByteArray form;
    QString script;
    pIllExchangeHook = [&](const QString& url, const QByteArray& body, QByteArray& out) {
        script = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
        form = body;
        out = reply;
        return exchanged;
    };
    const QString base = QStringLiteral("http://127.0.0.1:9/bridla/");
    const QString code = QStringLiteral("S1"), pw = value;
    const QString http[] = {QStringLiteral("1.1"), QStringLiteral("0"), QString(), QString(), QString(), QString()};
#define FUZZ_HTTP http[0], http[1], http[2], http[3], http[4], http[5], 0
    using F = QList<std::pair<QByteArray, QString>>;
    switch (op) {
    case 0: {
        TIllRetSchool r;
        cfIllSchoolSearch(base + QStringLiteral("school.php"), code, value, FUZZ_HTTP, r);
        checkForm(form, value.isEmpty() ? F{{"olcode", code}} : F{{"olcode", code}, {"olname", value}});
        checkCommon(r, exchanged);
        if (r.sltSCode.size() > r.sltId.size() || r.sltSName.size() > r.sltSCode.size()) __builtin_trap();
        if (r.intCount <= 0 && !r.sltId.isEmpty()) __builtin_trap();
        break;
    }
    case 1: {
        TIllRetIllCode r;
        cfIllGetIllCode(base + QStringLiteral("get_ill_code.php"), code, pw, FUZZ_HTTP, r);
        checkForm(form, {{"olcode", code}, {"passwd", pw}});
        checkCommon(r, exchanged);
        break;
    }
    case 2: {
        TIllRetLend r;
        cfIllLend(base + QStringLiteral("lend.php"), code, pw, value, value, 3, QDate(2026, 4, 1), QDate(), value,
                  FUZZ_HTTP, r);
        checkForm(form, {{"olcode", code}, {"passwd", pw}, {"alcode", value}, {"ilcode", value}, {"count", "3"},
                         {"lddate", "20260401"}, {"pldate", QString()}, {"data", value}});
        checkCommon(r, exchanged);
        break;
    }
    case 3: {
        TIllRetLendCancel r;
        cfIllLendCancel(base + QStringLiteral("cancel.php"), code, pw, value, 2, FUZZ_HTTP, r);
        checkForm(form, {{"olcode", code}, {"passwd", pw}, {"ilcode", value}, {"count", "2"}});
        checkCommon(r, exchanged);
        break;
    }
    case 4:
    case 7: {
        TIllRetLendReturnList a;
        TIllRetBorrowList b;
        if (op == 4)
            cfIllLendReturnList(base + QStringLiteral("get_rcp_list.php"), code, pw, FUZZ_HTTP, a);
        else
            cfIllBorrowList(base + QStringLiteral("get_brw_list.php"), code, pw, FUZZ_HTTP, b);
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
            cfIllLendReturn(base + QStringLiteral("receipt.php"), code, pw, value, FUZZ_HTTP, a);
        else
            cfIllBorrow(base + QStringLiteral("borrow.php"), code, pw, value, FUZZ_HTTP, b);
        checkForm(form, {{"olcode", code}, {"passwd", pw}, {"ilcode", value}});
        if (op == 5)
            checkCommon(a, exchanged);
        else
            checkCommon(b, exchanged);
        for (const QString& row : a.sltData + b.sltData)
            for (int n = 0; n < 26; ++n)
                if (cfIllGetField(row, n).contains(QLatin1Char('\t'))) __builtin_trap();
        cfIllChkDate(b.strRentalDate);
        cfIllStrToDate(b.strTermDate);
        break;
    }
    case 6:
    case 9:
    case 10: {
        TIllRetLendReturnInspect a;
        TIllRetBorrowInspect b;
        TIllRetBorrowReturn c;
        if (op == 6)
            cfIllLendReturnInspect(base + QStringLiteral("confirm.php"), code, pw, value, 1, value, FUZZ_HTTP, a);
        else if (op == 9)
            cfIllBorrowInspect(base + QStringLiteral("confirm.php"), code, pw, value, 1, value, FUZZ_HTTP, b);
        else
            cfIllBorrowReturn(base + QStringLiteral("return.php"), code, pw, value, 1, value, FUZZ_HTTP, c);
        if (op == 10)
            checkForm(form, {{"olcode", code}, {"passwd", pw}, {"ilcode", value}, {"count", "1"}, {"data", value}});
        else
            checkForm(form, {{"olcode", code}, {"passwd", pw}, {"iltype", op == 6 ? "receipt" : "borrow"},
                             {"ilcode", value}, {"count", "1"}, {"data", value}});
        break;
    }
    default: {
        TIllRetRestoreData r;
        const int start = value.size();
        cfIllRestoreData(base + QStringLiteral("restore.php"), code, pw, start, FUZZ_HTTP, r);
        checkForm(form, start > 0 ? F{{"olcode", code}, {"passwd", pw}, {"start", QString::number(start)}}
                                  : F{{"olcode", code}, {"passwd", pw}});
        checkCommon(r, exchanged);
        if (!exchanged && (r.intCount != 0 || !r.sltData.isEmpty())) __builtin_trap();
        for (const QString& row : r.sltData)
            for (int n = 0; n < 31; ++n) cfIllGetField(row, n);
        break;
    }
    }
#undef FUZZ_HTTP
    if (script.isEmpty()) __builtin_trap();
    pIllExchangeHook = {};
    return 0;
}
