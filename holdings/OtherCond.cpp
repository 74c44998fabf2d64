/*
 * Turns a search choice on a copy or its title into SQL with bound values, and supplies the window
 * where the choice is made. The table from cfOtherCondItems drives both: pnlKind picks the entry
 * page, ProcNo the way typed input is checked and compared. cfMakeOtherCond builds one condition
 * with placeholders numbered from 0; cfOtherCondSQLWhere later joins several and renames the
 * placeholders so that they do not collide. The window is given a condition through
 * ppSetOtherCondInfo before it is shown and leaves its result in maryOtherCondInfo, with mode 1
 * for a condition that was set.
 */
#include "holdings/OtherCond.h"

#include "holdings/CopyCond.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/Func2.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

// A date field being typed into is pink, white again when left (the fields' ctlEnter, ctlExit).
class OtherCondFocusTint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* field = qobject_cast<QLineEdit*>(o);
        if (field && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
            QPalette p = field->palette();
            p.setColor(QPalette::Base, e->type() == QEvent::FocusIn ? QColor(255, 182, 193) : QColor(Qt::white));
            field->setPalette(p);
        }
        return false;
    }
};

// Describes an item with typed input. ProcNo selects the handling in cfMakeOtherCond: -3 dates, -4
// whole numbers, -5 upper-cased text, the others plain text. A maxLen of 0 means no limit, and c2
// names a second column searched with the same value, as for ISBN.
TItemDataClass in(int item, const char* caption, int proc, int maxLen, const char* c1, const char* c2 = "") {
    TItemDataClass d;
    d.item = item;
    d.caption = QString::fromUtf8(caption);
    d.pnlKind = QStringLiteral("input");
    d.ProcNo = proc;
    d.MaxLength = maxLen;
    d.ColNm1 = QLatin1String(c1);
    d.ColNm2 = QLatin1String(c2);
    // Free texts of the record are searched by contains only.
    d.rangeOffered = proc != -3 && proc != -4 &&
                     !((item >= 1 && item <= 11) || item == 15 || item == 17 || item == 18 || item == 30 || item == 40);
    return d;
}
// Describes an item chosen from a list or, with kind "sp", one that only tests for an empty
// column. ProcNo takes the item number, which is positive here, so it cannot match one of the
// negative input codes.
TItemDataClass sel(int item, const char* caption, const char* c1, const char* c2 = "", const char* kind = "select") {
    TItemDataClass d;
    d.item = item;
    d.caption = QString::fromUtf8(caption);
    d.pnlKind = QLatin1String(kind);
    d.ProcNo = item;
    d.ColNm1 = QLatin1String(c1);
    d.ColNm2 = QLatin1String(c2);
    d.rangeOffered = false;
    return d;
}

// The order here is the order of the radio buttons within each box. Conditions, button ids and
// cfOtherCondEntries refer to an item by its number, so the numbers must stay unique but need not
// be in sequence.
std::vector<TItemDataClass> buildItems() {
    return {
        in(0, "MARCNO", -1, 40, "book.jpno"),
        in(19, "ISBN", -1, 20, "book.isbn", "book.isbn13"),
        in(1, "書名", -2, 0, "book.title1"),
        in(17, "著者名", -2, 0, "book_writer.writer_name"),
        in(10, "出版社", -2, 0, "book.publica"),
        in(11, "販売会社名", -2, 0, "book.hanbaisya"),
        in(3, "副書名", -2, 0, "book.sub_title"),
        in(4, "シリーズ名", -2, 0, "book.serise"),
        in(5, "シリーズ名２", -2, 0, "book.serise2"),
        in(40, "シリーズ名３", -2, 0, "book.serise3"),
        in(6, "内容注記", -2, 0, "book.naiyou"),
        in(7, "件名", -2, 0, "book.keyword"),
        in(8, "原書名", -2, 0, "book.titledefault"),
        in(9, "注記", -2, 0, "book.chuki"),
        in(12, "出版年月日", -1, 50, "book.pubyear"),
        in(16, "実ページ数", -4, 0, "book.real_page"),
        in(13, "巻次", -2, 50, "book.vol_mark"),
        in(14, "定価", -1, 50, "book.price"),
        in(18, "キーワード", -2, 0, "book_keyword.keyword"),
        in(26, "NDC分類", -5, 8, "book_local.class_mark"),
        in(29, "巻記号", -2, 8, "book_local.vol_mark"),
        sel(24, "場所", "book_local.hon_possess_id"),
        sel(25, "排架場所", "book_local.hon_possess_id", "book_local.hon_putplace_id"),
        sel(38, "受入日(値なし)", "book_local.rece_date", "", "sp"),
        sel(21, "財源 ", "book_local.estimate_id"),
        sel(22, "受入先", "book_local.recept_id"),
        sel(23, "寄贈先", "book_local.present_id"),
        in(28, "備品番号", -2, 20, "book_local.old_accn"),
        in(30, "備考", -2, 0, "book_local.note"),
        sel(33, "有効区分", "book_local.valid_flg"),
        sel(20, "蔵書検索区分", "book_local.open_flg"),
        sel(31, "不明状態", "book_local.unknown_flg"),
        in(34, "不明処理日", -3, 0, "book_local.unknown_date"),
        sel(32, "紛失状態", "book_local.lost_id"),
        in(39, "紛失処理日", -3, 0, "book_local.lost_date"),
        sel(35, "除籍事由", "book_local.loss_id"),
        in(36, "除籍処理日", -3, 0, "book_local.loss_date"),
        in(27, "購入価格", -4, 0, "book_local.price"),
        in(37, "最終点検日", -3, 0, "book_local.cond_date"),
    };
}

// Items 28 and 29 are plain texts that still offer a range.
void fixRanges(std::vector<TItemDataClass>& items) {
    for (auto& d : items)
        if (d.item == 26 || d.item == 28 || d.item == 29 || d.item == 13) d.rangeOffered = true;
}

// Starts with an entry whose id is the text NULL, which cfMakeOtherCond turns into a test for an
// empty column or, for item 35, for a copy not withdrawn. A table name cannot be bound, so it
// becomes part of the statement and callers must pass a fixed name.
std::vector<TCondEntry> masterEntries(const char* table) {
    std::vector<TCondEntry> e{{QStringLiteral("NULL"), QStringLiteral("空 白")}};
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select id, kind_name from %1 where lib_id = :lib and valid_flg = 1 order by id")
                 .arg(QLatin1String(table)));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.open();
    for (; !q.eof(); q.next()) e.push_back({q.str(QStringLiteral("id")), q.str(QStringLiteral("kind_name"))});
    return e;
}

QString trimRight(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

}  // namespace

// Built on the first call and kept for the life of the program, so pointers handed out by
// cfOtherCondItem stay valid.
const std::vector<TItemDataClass>& cfOtherCondItems() {
    static const std::vector<TItemDataClass> items = [] {
        auto v = buildItems();
        fixRanges(v);
        return v;
    }();
    return items;
}

const TItemDataClass* cfOtherCondItem(int item) {
    for (const auto& d : cfOtherCondItems())
        if (d.item == item) return &d;
    return nullptr;
}

// Gives the choices of a list item in the order shown. cfMakeOtherCond reads the list again and
// finds the choice by position, so both reads have to give the same order. An item without a list
// gets an empty result.
std::vector<TCondEntry> cfOtherCondEntries(int item) {
    switch (item) {
    case 21:
        return masterEntries("m_estimate");
    case 22:
        return masterEntries("m_recept");
    case 23:
        return masterEntries("m_present");
    case 24:
        return masterEntries("m_possess");
    case 35:
        return masterEntries("m_loss");
    case 33:
        return {{QStringLiteral("0"), QStringLiteral("無効")}, {QStringLiteral("1"), QStringLiteral("有効")}};
    case 20:
        return {{QStringLiteral("0"), QStringLiteral("検索対象")}, {QStringLiteral("1"), QStringLiteral("検索対象外")}};
    case 31:
        return {{QStringLiteral("0"), QStringLiteral("通常")},
                {QStringLiteral("1"), QStringLiteral("返却されなかった")},
                {QStringLiteral("2"), QStringLiteral("点検で見つからなかった（不明）")}};
    case 32:
        return {{QStringLiteral("0"), QStringLiteral("通常")}, {QStringLiteral("1"), QStringLiteral("紛失")}};
    case 25: {
        std::vector<TCondEntry> e{{QStringLiteral("NULL"), QStringLiteral("空 白")}};
        db::Query q(*pconMain);
        q.setSql(QStringLiteral(
            "select pp.possess_id, pp.id, coalesce(ps.kind_name, '') as pn, coalesce(pp.kind_name, '') as sn"
            "\r\n  from m_putplace pp left join m_possess ps on ps.lib_id = pp.lib_id and ps.id = pp.possess_id"
            "\r\n where pp.lib_id = :lib and pp.valid_flg = 1 order by pp.possess_id, pp.id"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.open();
        // The id joins both keys with a comma, place 3 and shelf 12 giving "3,12", because an
        // entry has room for one id. cfMakeOtherCond splits it again at the first comma.
        for (; !q.eof(); q.next())
            e.push_back({q.str(QStringLiteral("possess_id")) + QLatin1Char(',') + q.str(QStringLiteral("id")),
                         q.str(QStringLiteral("pn")) + QLatin1Char(':') + q.str(QStringLiteral("sn"))});
        return e;
    }
    default:
        return {};
    }
}

// Returns an empty string on success and a message code on failure. The result is built in r and
// copied to out at the very end, so a failed call leaves the caller's condition as it was. An
// rdoIndex of 1 asks for a range.
QString cfMakeOtherCond(int item, int rdoIndex, const QString& from, const QString& to, const QString& text,
                        int cboIndex, TOtherCondIO& out) {
    const TItemDataClass* d = cfOtherCondItem(item);
    if (!d) return QStringLiteral("00013");
    TOtherCondIO r;
    r.mode = 1;
    r.rdoGroupIndex = item;
    r.rdoGroupName = d->caption;
    r.pnlKind = d->pnlKind;
    // Stores a value and returns its placeholder, :@0 for the first, :@1 for the next. Number and
    // value are fixed in one step, so they match even where two calls sit in one argument list,
    // whose order of evaluation C++ leaves open.
    auto ph = [&r](const QVariant& v) {
        r.binds << v;
        return QStringLiteral(":@%1").arg(r.binds.size() - 1);
    };
    if (d->pnlKind == QLatin1String("sp")) {
        r.sql1 = d->ColNm1 + QStringLiteral(" is null");
        r.dispCondition = d->caption + QStringLiteral(":空白（未入力）のみ");
    } else if (d->pnlKind == QLatin1String("select")) {
        const auto entries = cfOtherCondEntries(item);
        // A position outside the list falls back to the first entry; each list item has at least
        // one, a NULL entry or a fixed choice.
        if (cboIndex < 0 || cboIndex >= int(entries.size())) cboIndex = 0;
        const TCondEntry& e = entries[cboIndex];
        r.cboIndex = cboIndex;
        r.cbo_id = e.id;
        r.cbo_name = e.name;
        const bool integer = item == 33 || item == 20 || item == 31 || item == 32;
        auto value = [&](const QString& s) { return integer ? QVariant(s.toInt()) : QVariant(s); };
        if (e.id.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 && item == 35) {
            // No reason is not withdrawn, by the one definition.
            r.sql1 = QStringLiteral("not (") + cfCopyWithdrawnSql() + QStringLiteral(")");
        } else if (e.id.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
            // Only item 25 has a second column here. Since sql1 and sql2 are later joined with or,
            // a copy lacking either its place or its shelf matches.
            r.sql1 = d->ColNm1 + QStringLiteral(" is null");
            if (!d->ColNm2.isEmpty()) r.sql2 = d->ColNm2 + QStringLiteral(" is null");
        } else if (item == 25) {
            // Both columns go into sql1 with and, since a sql2 would be joined with or: "3,12" has
            // to match place 3 and shelf 12 together.
            const QString a = e.id.section(QLatin1Char(','), 0, 0), b = e.id.section(QLatin1Char(','), 1);
            r.sql1 =
                QStringLiteral("book_local.hon_possess_id = %1 and book_local.hon_putplace_id = %2").arg(ph(a), ph(b));
        } else {
            r.sql1 = d->ColNm1 + QStringLiteral(" = ") + ph(value(e.id));
            if (!d->ColNm2.isEmpty()) r.sql2 = d->ColNm2 + QStringLiteral(" = ") + ph(value(e.id));
        }
        r.dispCondition = d->caption + QStringLiteral(":一致「") + trimRight(e.name) + QStringLiteral("」");
    } else {
        // Dates and whole numbers are searched as a range whatever the button says. Elsewhere a
        // range needs both the request and an item that offers it; otherwise the search is by
        // contains.
        const bool range = d->ProcNo == -3 || d->ProcNo == -4 || (rdoIndex == 1 && d->rangeOffered);
        QString f = from, t = to, s = text;
        // Upper-cases the texts before they are bound and stored, so a typed "e12" is searched,
        // and later shown again, as "E12".
        if (d->ProcNo == -5) {
            f = f.toUpper();
            t = t.toUpper();
            s = s.toUpper();
        }
        r.cboIndex = -1;
        if (range) {
            r.rdoIndex = 1;
            r.edtStrFromText = f;
            r.edtStrToText = t;
            QVariant lo, hi;
            if (d->ProcNo == -3) {
                QDate a, b;
                // Blank text, or spaces around the two slashes, means an open end and skips the
                // check. Other text must pass cfDate_Chk, or the call ends with a code.
                const bool fe = f.trimmed().isEmpty() || f == QLatin1String("    /  /  ");
                const bool te = t.trimmed().isEmpty() || t == QLatin1String("    /  /  ");
                if ((!fe && !cfDate_Chk(f)) || (!te && !cfDate_Chk(t))) return QStringLiteral("00013");
                if (!fe && cfTryStrToDate(f, a)) lo = QDateTime(a, QTime(0, 0, 0));
                // The last day counts in full: a range up to the 31st ends at 23:59:59 on that
                // day, while a start is taken at midnight.
                if (!te && cfTryStrToDate(t, b)) hi = QDateTime(b, QTime(23, 59, 59));
            } else if (d->ProcNo == -4) {
                if ((!f.isEmpty() && !cfInt_Chk(f)) || (!t.isEmpty() && !cfInt_Chk(t))) return QStringLiteral("00014");
                if (!f.isEmpty()) lo = f.trimmed().toLongLong();
                if (!t.isEmpty()) hi = t.trimmed().toLongLong();
            } else {
                if (!f.isEmpty()) lo = f;
                if (!t.isEmpty()) hi = t;
            }
            // Runs once per column and binds the values anew each time: with both ends given, ISBN
            // uses placeholders 0 and 1 for its first column, 2 and 3 for its second. With both
            // ends open the text is empty, and cfOtherCondSQLWhere passes over the condition.
            auto build = [&](const QString& col) -> QString {
                if (lo.isValid() && hi.isValid())
                    return QStringLiteral("(%1 >= %2) and (%1 <= %3)").arg(col, ph(lo), ph(hi));
                if (lo.isValid()) return col + QStringLiteral(" >= ") + ph(lo);
                if (hi.isValid()) return col + QStringLiteral(" <= ") + ph(hi);
                return QString();
            };
            r.sql1 = build(d->ColNm1);
            if (!d->ColNm2.isEmpty() && d->ProcNo != -3) r.sql2 = build(d->ColNm2);
            r.dispCondition =
                d->caption + QStringLiteral(":範囲「") + f + QStringLiteral("」～「") + t + QStringLiteral("」");
        } else {
            r.rdoIndex = 2;
            r.edtStrText = s;
            // Every typed character literal, backslash the escape.
            const QString pattern = cfLikePattern(s, 2);
            r.sql1 = d->ColNm1 + QStringLiteral(" like ") + ph(pattern);
            if (!d->ColNm2.isEmpty()) r.sql2 = d->ColNm2 + QStringLiteral(" like ") + ph(pattern);
            r.dispCondition = d->caption + QStringLiteral(":含む「") + s + QStringLiteral("」");
        }
    }
    out = r;
    return QString();
}

// mode 2 reports that a condition in use was removed, 0 that there was none. No SQL is set, so
// cfOtherCondSQLWhere skips the slot.
TOtherCondIO cfClearedOtherCond(bool used) {
    TOtherCondIO r;
    r.mode = used ? 2 : 0;
    r.rdoGroupIndex = 0;
    return r;
}

// Each part starts with and, so the result belongs behind an existing where condition; with no
// condition in use it is empty. The values are added to p, which keeps what it holds under other
// names.
QString cfOtherCondSQLWhere(std::span<const TOtherCondIO> conds, QVariantMap& p) {
    QString w;
    for (int n = 0; n < int(conds.size()); ++n) {
        const TOtherCondIO& s = conds[n];
        if (s.sql1.isEmpty() && s.sql2.isEmpty()) continue;
        // The slot's placeholders take the slot's own names.
        auto rename = [n](QString f) {
            static const QRegularExpression re(QStringLiteral(":@(\\d+)"));
            // With n = 2, :@0 becomes :s2_0, the name under which p holds the value, so conditions
            // that each count from 0 can share one statement.
            return f.replace(re, QStringLiteral(":s%1_\\1").arg(n));
        };
        for (int i = 0; i < s.binds.size(); ++i) p[QStringLiteral("s%1_%2").arg(n).arg(i)] = s.binds[i];
        // Two columns mean either may match, such as either ISBN column; the outer brackets keep
        // the or from taking in the neighbouring conditions.
        if (!s.sql1.isEmpty() && !s.sql2.isEmpty())
            w += QStringLiteral(" and ((") + rename(s.sql1) + QStringLiteral(") or (") + rename(s.sql2) +
                 QStringLiteral("))\r\n");
        else
            w += QStringLiteral(" and (") + rename(s.sql1.isEmpty() ? s.sql2 : s.sql1) + QStringLiteral(")\r\n");
    }
    return w;
}

bool cfOtherCondUsed(std::span<const TOtherCondIO> conds) {
    for (const auto& s : conds)
        if (!s.sql1.isEmpty()) return true;
    return false;
}

TfOtherCond::TfOtherCond(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fOtherCond"));
    setWindowTitle(QStringLiteral("蔵書一括変更：検索項目設定"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("その他細かい検索条件の設定"), this));
    auto* boxes = new QHBoxLayout;
    auto* gBook = new QGroupBox(QStringLiteral("　書誌情報　"), this);
    auto* gLocal = new QGroupBox(QStringLiteral("　所蔵情報　"), this);
    auto* lBook = new QVBoxLayout(gBook);
    auto* lLocal = new QVBoxLayout(gLocal);
    // The item buttons sit in two boxes, and Qt by itself makes radio buttons exclusive only
    // within one parent; this group spans both and uses the item number as button id. rdoRange and
    // rdoContains share a parent and need no group.
    mItems = new QButtonGroup(this);
    const int marc = cfGetM_Library().i32(QStringLiteral("marc_select"));
    for (const auto& d : cfOtherCondItems()) {
        QString caption = d.caption;
        if (d.item == 0 && (marc == 1 || marc == 2)) caption = QStringLiteral("SVNO");
        auto* b = new QRadioButton(caption, this);
        b->setObjectName(QStringLiteral("rbtCondSel%1").arg(d.item, 2, 10, QLatin1Char('0')));
        mItems->addButton(b, d.item);
        (d.ColNm1.startsWith(QLatin1String("book_local.")) ? lLocal : lBook)->addWidget(b);
    }
    boxes->addWidget(gBook);
    boxes->addWidget(gLocal);
    top->addLayout(boxes);
    edtItemName = new QLineEdit(this);
    edtItemName->setObjectName(QStringLiteral("edtItemName"));
    edtItemName->setReadOnly(true);
    top->addWidget(edtItemName);

    pnlEntry = new QStackedWidget(this);
    auto* pInput = new QWidget(pnlEntry);
    auto* li = new QVBoxLayout(pInput);
    rdoRange = new QRadioButton(QStringLiteral("範囲検索"), pInput);
    rdoRange->setObjectName(QStringLiteral("rdoRange"));
    rdoContains = new QRadioButton(QStringLiteral("含む検索"), pInput);
    rdoContains->setObjectName(QStringLiteral("rdoContains"));
    edtStr = new QLineEdit(pInput);
    edtStr->setObjectName(QStringLiteral("edtStr"));
    edtStrFrom = new QLineEdit(pInput);
    edtStrFrom->setObjectName(QStringLiteral("edtStrFrom"));
    edtStrTo = new QLineEdit(pInput);
    edtStrTo->setObjectName(QStringLiteral("edtStrTo"));
    edtDateFrom = new QLineEdit(pInput);
    edtDateFrom->setObjectName(QStringLiteral("edtDateFrom"));
    edtDateFrom->setInputMask(QStringLiteral("9999/99/99;_"));
    edtDateTo = new QLineEdit(pInput);
    edtDateTo->setObjectName(QStringLiteral("edtDateTo"));
    edtDateTo->setInputMask(QStringLiteral("9999/99/99;_"));
    auto* tint = new OtherCondFocusTint(this);
    for (QLineEdit* e : {edtDateFrom, edtDateTo}) e->installEventFilter(tint);
    for (QWidget* w :
         {static_cast<QWidget*>(rdoRange), static_cast<QWidget*>(rdoContains), static_cast<QWidget*>(edtStr),
          static_cast<QWidget*>(edtStrFrom), static_cast<QWidget*>(edtStrTo), static_cast<QWidget*>(edtDateFrom),
          static_cast<QWidget*>(edtDateTo)})
        li->addWidget(w);
    auto* pSelect = new QWidget(pnlEntry);
    auto* ls = new QVBoxLayout(pSelect);
    ls->addWidget(new QLabel(QStringLiteral("一致条件"), pSelect));
    cboSelect = new QComboBox(pSelect);
    cboSelect->setObjectName(QStringLiteral("cboSelect"));
    ls->addWidget(cboSelect);
    auto* pSp = new QLabel(QStringLiteral("空白（未入力）のみ"), pnlEntry);
    // The adding order gives the page numbers used in rbtCondSelClick: 0 typed input, 1 list, 2
    // empty-column test.
    pnlEntry->addWidget(pInput);
    pnlEntry->addWidget(pSelect);
    pnlEntry->addWidget(pSp);
    top->addWidget(pnlEntry);

    auto* buttons = new QHBoxLayout;
    auto* btAppend = new QPushButton(QStringLiteral("設定"), this);
    btAppend->setObjectName(QStringLiteral("btAppend"));
    auto* btCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    auto* btDelete = new QPushButton(QStringLiteral("条件削除"), this);
    btDelete->setObjectName(QStringLiteral("btDelete"));
    buttons->addWidget(btAppend);
    buttons->addWidget(btCancel);
    buttons->addWidget(btDelete);
    top->addLayout(buttons);

    // idClicked and clicked come from the user, not from setChecked, so code that checks a button
    // has to call rbtCondSelClick or rdoClick itself.
    connect(mItems, &QButtonGroup::idClicked, this, [this](int id) { rbtCondSelClick(id); });
    connect(rdoRange, &QRadioButton::clicked, this, [this] { rdoClick(); });
    connect(rdoContains, &QRadioButton::clicked, this, [this] { rdoClick(); });
    connect(btAppend, &QPushButton::clicked, this, [this] { btAppendClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] {
        maryOtherCondInfo.mode = 0;
        QDialog::reject();
    });
}

void TfOtherCond::ppSetOtherCondInfo(const TOtherCondIO& item) { maryOtherCondInfo = item; }

// Refills the window once from the stored condition. The order matters: the button is checked
// first because rdoClick asks for the checked item, rbtCondSelClick then clears the fields and
// picks the page, rdoClick clears the plain texts, and the saved values go in last.
void TfOtherCond::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!pblnInitialize) return;
    pblnInitialize = false;
    const TOtherCondIO& r = maryOtherCondInfo;
    if (r.rdoGroupIndex < 0 || !cfOtherCondItem(r.rdoGroupIndex)) return;
    if (auto* b = mItems->button(r.rdoGroupIndex)) b->setChecked(true);
    rbtCondSelClick(r.rdoGroupIndex);
    if (r.pnlKind == QLatin1String("input")) {
        (r.rdoIndex == 1 ? rdoRange : rdoContains)->setChecked(true);
        rdoClick();
        if (cfOtherCondItem(r.rdoGroupIndex)->ProcNo == -3) {
            edtDateFrom->setText(r.edtStrFromText);
            edtDateTo->setText(r.edtStrToText);
        } else {
            edtStr->setText(r.edtStrText);
            edtStrFrom->setText(r.edtStrFromText);
            edtStrTo->setText(r.edtStrToText);
        }
    } else if (r.pnlKind == QLatin1String("select") && r.cboIndex >= 0 && r.cboIndex < cboSelect->count()) {
        cboSelect->setCurrentIndex(r.cboIndex);
    }
}

void TfOtherCond::rbtCondSelClick(int item) {
    const TItemDataClass* d = cfOtherCondItem(item);
    if (!d) return;
    edtItemName->setText(mItems->button(item)->text());
    for (QLineEdit* e : {edtStr, edtStrFrom, edtStrTo, edtDateFrom, edtDateTo}) e->clear();
    // For a table value of 0 the fields get 32767, Qt's own default. The date fields are left out,
    // since their input mask sets their length.
    for (QLineEdit* e : {edtStr, edtStrFrom, edtStrTo}) e->setMaxLength(d->MaxLength > 0 ? d->MaxLength : 32767);
    if (d->pnlKind == QLatin1String("sp")) {
        pnlEntry->setCurrentIndex(2);
    } else if (d->pnlKind == QLatin1String("select")) {
        pnlEntry->setCurrentIndex(1);
        cboSelect->clear();
        mEntries = cfOtherCondEntries(item);
        for (const auto& e : mEntries) cboSelect->addItem(e.name);
        cboSelect->setCurrentIndex(0);
    } else {
        pnlEntry->setCurrentIndex(0);
        // Range is the only mode for dates and whole numbers; other items start with contains, and
        // the range button shows only where a range is offered.
        const bool fixedRange = d->ProcNo == -3 || d->ProcNo == -4;
        rdoRange->setVisible(d->rangeOffered || fixedRange);
        rdoContains->setVisible(!fixedRange);
        (fixedRange ? rdoRange : rdoContains)->setChecked(true);
        rdoClick();
    }
}

// Date fields follow the item alone, as a date has no contains mode. The plain texts are emptied
// at each call, so text typed for the other mode is not kept; dates are.
void TfOtherCond::rdoClick() {
    const int item = checkedItem();
    const TItemDataClass* d = cfOtherCondItem(item);
    const bool range = rdoRange->isChecked();
    const bool date = d && d->ProcNo == -3;
    edtStr->setVisible(!range);
    edtStrFrom->setVisible(range && !date);
    edtStrTo->setVisible(range && !date);
    edtDateFrom->setVisible(date);
    edtDateTo->setVisible(date);
    for (QLineEdit* e : {edtStr, edtStrFrom, edtStrTo}) e->clear();
}

int TfOtherCond::checkedItem() const { return mItems->checkedId(); }

// On a refusal the window stays open with its fields and maryOtherCondInfo untouched; the stored
// condition is replaced only after cfMakeOtherCond succeeds.
void TfOtherCond::btAppendClick() {
    const int item = checkedItem();
    const TItemDataClass* d = cfOtherCondItem(item);
    if (!d) return;
    const bool date = d->ProcNo == -3;
    TOtherCondIO r;
    const QString code =
        cfMakeOtherCond(item, rdoRange->isChecked() ? 1 : 2, date ? edtDateFrom->text() : edtStrFrom->text(),
                        date ? edtDateTo->text() : edtStrTo->text(), edtStr->text(), cboSelect->currentIndex(), r);
    if (!code.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), code, mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    // Keeps the name shown on the button, which is SVNO instead of the table's MARCNO when
    // marc_select is 1 or 2.
    if (edtItemName->text() != r.rdoGroupName) r.rdoGroupName = edtItemName->text();
    maryOtherCondInfo = r;
    QDialog::accept();
}

// Closes by accept, as setting a condition does, so mode has to tell the two apart: 2 when an item
// was held, 0 when the index was -1.
void TfOtherCond::btDeleteClick() {
    maryOtherCondInfo = cfClearedOtherCond(maryOtherCondInfo.rdoGroupIndex != -1);
    QDialog::accept();
}

}  // namespace bokla
