/*
 * Shows one title in full: its record, its copies with their states, and the borrower of a clicked
 * copy. The free functions read the database and decide states and what may be shown; the form's
 * methods put the results into the widgets. The first activation after FormCreate loads the
 * settings, the counts, the record and the copies, in that order, for the title in mintBookID,
 * which must be set by then. mCopies backs the grid row for row and the click handlers index it by
 * grid row, so whoever changes it must refresh the grid too.
 */
#include "search/BookFindDetail.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include "catalogue/Book.h"
#include "foundation/Func.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncLoan.h"
#include "search/BookFindReserve.h"
#include "search/BookFindTable.h"
#include "search/ReserveEntry.h"
#include "search/SearchUser.h"
#include "shell/Main.h"

namespace bokla {

namespace {

struct StateWord {
    const char16_t* word;
    QColor colour;
};
// The position in this table is the state number, so entries must not be moved. Two states can
// share a word: 貸出中 stands at 3 and again at 10.
const StateWord kStates[] = {
    {u"不明", QColor(192, 64, 64)},     {u"紛失", QColor(255, 255, 0)},     {u"取置中", QColor(255, 255, 128)},
    {u"貸出中", QColor(255, 128, 128)}, {u"在架", QColor(255, 222, 191)},   {u"禁帯取置", QColor(0, 128, 0)},
    {u"禁帯貸出", QColor(128, 0, 0)},   {u"禁帯出", QColor(255, 0, 0)},     {u"予約中", QColor(255, 128, 128)},
    {u"除籍", QColor(192, 64, 64)},     {u"貸出中", QColor(255, 128, 128)}, {u"保留中", QColor(255, 128, 128)},
};
constexpr int kStateCount = int(sizeof(kStates) / sizeof(kStates[0]));

// The query comes back unopened: the caller binds the parameters named in the text and then opens
// it.
QueryPtr query(const QString& sql) {
    auto q = cfMkQuery(false);
    q->setSql(sql);
    return q;
}

// The text must contain :book. The separator goes only between rows, and no rows give an empty
// string.
QString joinedRows(const QString& sql, int bookId, const QString& sep, const std::function<QString(db::Query&)>& row) {
    auto q = query(sql);
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    QStringList out;
    for (; !q->eof(); q->next()) out << row(*q);
    return out.join(sep);
}

}  // namespace

QString cfCopyStateWord(int state) {
    return state >= 0 && state < kStateCount ? QString::fromUtf16(kStates[state].word) : QString();
}

QColor cfCopyStateColor(int state) {
    return state >= 0 && state < kStateCount ? kStates[state].colour : QColor(Qt::white);
}

// The tests run from strongest to weakest and the first match wins: set aside, on loan, missing,
// lost, withdrawn, claimed by a reservation, and last the plain shelf state. A lost copy with an
// open loan therefore reads as lent. ren_id "0" marks a copy for ordinary loan; other values take
// the restricted states. reseOnly is the caller's running count and goes down by one for each copy
// that is claimed.
int cfCopyState(const TCopyFacts& f, int& reseOnly) {
    const bool ordinary = f.renId == QLatin1String("0");
    const bool onLoan = f.onLoan || f.illState == 1 || f.illState == 3;
    // A set-aside copy reads as held even while a loan of it is still open.
    if (ordinary && f.held) return csHeld;
    // An open loan of the library's own outranks the inter-library state, so illState is looked at
    // only when onLoan is false.
    if (ordinary && onLoan) {
        if (!f.onLoan && f.illState == 1) return csIllLent;
        if (!f.onLoan && f.illState == 3) return csIllSetAside;
        return csLent;
    }
    if (!ordinary && f.held) return csRestrictedHeld;
    if (!ordinary && onLoan) return csRestrictedLent;
    if (f.unknownFlg != 0) return csMissing;
    if (f.lostId == 1) return csLost;
    if (!f.lossId.isEmpty()) return csWithdrawn;
    // Reservations without a set-aside copy use up available copies in call order. With reseOnly 2
    // and three copies on the shelf, the first two read as claimed and the third as on the shelf.
    // A count of zero or below claims none.
    if (reseOnly > 0) {
        --reseOnly;
        return csClaimed;
    }
    return ordinary ? csOnShelf : csRestricted;
}

// Counts the title's copies from the accession list and its open reservations from the reserve
// table. The difference between reserve and torioki later becomes the number of claimed copies in
// the grid.
TCopyCounts pCountCopies(int bookId, bool staffMode) {
    typAccnListInfo list;
    cpGetAccnList(bookId, list, staffMode);
    TCopyCounts c;
    bool lendable = false, allOut = true;
    for (const TAccnListInfo& e : list) {
        // Only ordinary copies that are not missing decide whether everything lendable is out; the
        // totals below also take in restricted copies.
        if (e.ren_id == QLatin1String("0") && e.flg != accnMissing) {
            lendable = true;
            allOut = allOut && (e.flg == accnLent || e.flg == accnSetAside);
        }
        if (e.flg != accnMissing) ++c.rentalCan;
        if (e.flg == accnLent || e.flg == accnLentRestricted || e.flg == accnIllLent1 || e.flg == accnIllLent3)
            ++c.rentalCnt;
        if (e.flg == accnSetAside) ++c.torioki;
    }
    // With no lendable copy allOut would still hold its starting value true, so lendable is
    // required too. One copy lent and one set aside give true; a further one on the shelf gives
    // false.
    c.allLendableOut = lendable && allOut;
    // A reservation counts while it is valid, belongs to a user and has not yet turned into a
    // loan.
    auto q =
        query(QStringLiteral("select count(*) from reserve\r\n where lib_id = :lib\r\n   and book_id = :book"
                             "\r\n   and user_id is not null\r\n   and rental_date is null\r\n   and valid_flg = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    c.reserve = q->value(0).toInt();
    return c;
}

// Reads the copies with their places, latest open loan, inter-library state and set-aside mark,
// and turns each row into a display copy through cfCopyState. The lateral join takes one loan at
// most, so several open loans do not repeat a copy. A place whose search_flg is not 1, NULL
// included, hides its copies, while a copy without a matching place row stays listed. reseOnly is
// passed by value: it runs down here and the caller's number stays as it was.
QVector<TDetailCopy> cfDetailCopies(int bookId, bool staffMode, int reseOnly) {
    // Every lookup is bound to the current library: another library's copy with the same
    // number says nothing about this one.
    QString sql = QStringLiteral(
        "select l.accn, l.ren_id, coalesce(l.unknown_flg, 0) as unknown_flg, coalesce(l.lost_id, 0) as lost_id,"
        " l.loss_id, l.askmarc_str, p.kind_name as pos_kind_name, pp.kind_name as place_kind_name,"
        "\r\n       r.rental_date, r.term_date, r.user_id, r.rental_date is not null as on_loan,"
        "\r\n       case when l.ill_flg in (1, 3) and exists (select 1 from ill_lend_book ib"
        " join ill_lend il on il.id = ib.id where ib.accn = l.accn and il.len_status in (0, 1, 2))"
        " then l.ill_flg else 0 end as ill_state,"
        "\r\n       exists (select 1 from reserve h where h.lib_id = l.lib_id and h.book_id = l.book_id"
        " and h.put_accn = l.accn and h.rental_date is null and h.valid_flg = 1) as held"
        "\r\n  from book_local l"
        "\r\n  left join m_possess p on p.lib_id = l.lib_id and p.id = l.hon_possess_id and p.valid_flg = 1"
        "\r\n  left join m_putplace pp on pp.lib_id = l.lib_id and pp.possess_id = l.hon_possess_id"
        " and pp.id = l.hon_putplace_id and pp.valid_flg = 1"
        "\r\n  left join lateral (select rental_date, term_date, user_id from rental"
        " where rental.lib_id = l.lib_id and rental.accn = l.accn and rental.rental_date is not null"
        " and rental.return_date is null and rental.valid_flg = 1 order by rental.id desc limit 1) r on true"
        "\r\n where l.lib_id = :lib\r\n   and l.book_id = :book\r\n   and l.valid_flg = 1\r\n   and l.open_flg = 0"
        "\r\n   and not exists (select 1 from m_possess s where s.lib_id = l.lib_id and s.id = l.hon_possess_id"
        " and coalesce(s.search_flg, 0) <> 1)");
    // An empty withdrawal id is none: listed as the copy counts count it.
    if (!staffMode) sql += QStringLiteral("\r\n   and (l.loss_id is null or l.loss_id = '')");
    // Appended last because the withdrawal condition above still belongs to the where clause. The
    // order also decides which copies are shown as claimed, since reservations are used up from
    // the lowest accession number on.
    sql += QStringLiteral("\r\n order by l.accn");
    auto q = query(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    QVector<TDetailCopy> copies;
    for (; !q->eof(); q->next()) {
        TCopyFacts f;
        f.renId = q->str(QStringLiteral("ren_id"));
        f.onLoan = q->value(QStringLiteral("on_loan")).toBool();
        // An own open loan clears the inter-library state, so the borrower and the dates shown
        // belong to that loan.
        f.illState = f.onLoan ? 0 : q->i32(QStringLiteral("ill_state"));
        f.held = q->value(QStringLiteral("held")).toBool();
        f.unknownFlg = q->i32(QStringLiteral("unknown_flg"));
        f.lostId = q->i32(QStringLiteral("lost_id"));
        f.lossId = q->str(QStringLiteral("loss_id"));
        TDetailCopy c;
        c.accn = q->str(QStringLiteral("accn"));
        c.posKindName = q->str(QStringLiteral("pos_kind_name"));
        c.placeKindName = q->str(QStringLiteral("place_kind_name"));
        c.seikyuKigo = q->str(QStringLiteral("askmarc_str"));
        c.rentalDate = cfDateText(q->value(QStringLiteral("rental_date")));
        c.termDate = cfDateText(q->value(QStringLiteral("term_date")));
        c.userId = q->str(QStringLiteral("user_id"));
        // Uses up reseOnly across the rows, so this must run once per copy and in the order of the
        // query.
        c.state = cfCopyState(f, reseOnly);
        copies.push_back(c);
    }
    return copies;
}

// Decides what a click on a copy may reveal, without touching the database or the widgets. For a
// lent copy with rentalInfDsp 0, privChk 0 and privLevel 0, the panel shows number and class but
// no name; with privLevel 4 it opens only in management mode. The inter-library states show a
// fixed text whatever the rights are.
TBorrowerView cfBorrowerView(int state, std::optional<int> rentalInfDsp, std::optional<int> privChk,
                             std::optional<int> privLevel, bool managementMode) {
    TBorrowerView v;
    // An optional without a value does not equal 0, so a setting that could not be read withholds
    // the borrower; the same holds for privLevel below.
    if ((state == csLent || state == csRestrictedLent) && rentalInfDsp == 0) {
        v.userInfo = true;
        v.name = privChk.has_value() && *privChk != 0;
        v.panel = managementMode || privLevel == 0;
    } else if (state == csIllLent) {
        v.panel = true;
        v.illText = QStringLiteral("他館貸出中");
    } else if (state == csIllSetAside) {
        v.panel = true;
        v.illText = QStringLiteral("保留中");
    }
    return v;
}

// The left joins keep a user who has no grade or class. An unknown or no longer valid user gives
// an empty borrower, which shows as blank fields and not as an error.
TBorrower cfGetBorrower(const QString& userId) {
    auto q = query(QStringLiteral("select u.id, ") + cfNenKumiBanSql() +
                   QStringLiteral(" as nen_kumi_ban, u.user_name\r\n  from m_user u"
                                  "\r\n  left join m_grade g on g.lib_id = u.lib_id and g.id = u.grade_id"
                                  "\r\n  left join m_class c on c.lib_id = u.lib_id and c.id = u.class_id"
                                  "\r\n where u.lib_id = :lib\r\n   and u.id = :uid\r\n   and u.valid_flg = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("uid"), userId);
    q->open();
    if (q->eof()) return {};
    return {q->str(QStringLiteral("id")), q->str(QStringLiteral("nen_kumi_ban")), q->str(QStringLiteral("user_name"))};
}

// Reads the title's row first and then its lists of keywords, study subjects and writer notes,
// each joined into one text. keyword comes from the book row itself, keyword_str from the separate
// keyword table; both are shown.
TDetailRecord cfDetailRecord(int bookId) {
    auto q = query(QStringLiteral("select title1, writerlist, sub_title, serise, naiyou, keyword, publica, pubyear,"
                                  " sk_keyword, page, size, isbn, isbn13, jpno, introduction"
                                  "\r\n  from book\r\n where book_id = :book\r\n   and valid_flg = 1"));
    q->bind(QStringLiteral("book"), bookId);
    q->open();
    TDetailRecord r;
    // Without a valid title the list queries are skipped and the record goes back with found not
    // set.
    if (q->eof()) return r;
    r.found = true;
    auto s = [&q](const char* f) { return q->str(QLatin1String(f)); };
    r.title1 = s("title1");
    r.writerlist = s("writerlist");
    r.sub_title = s("sub_title");
    r.serise = s("serise");
    r.naiyou = s("naiyou");
    r.publica = s("publica");
    r.pubyear = s("pubyear");
    r.keyword = s("keyword");
    r.jpno = s("jpno");
    r.introduction = s("introduction");
    r.page_disp = cfDetailPageText(q->value(QStringLiteral("page")), q->value(QStringLiteral("size")));
    r.isbn_disp = cfDetailIsbnText(q->value(QStringLiteral("isbn")), q->value(QStringLiteral("isbn13")));
    // Blank keywords are left out in the query, as they would otherwise leave bare separators in
    // the text.
    r.keyword_str =
        joinedRows(QStringLiteral("select keyword from book_keyword where book_id = :book"
                                  " and coalesce(keyword, '') <> '' and valid_flg = 1 order by keyword_yomi, seq"),
                   bookId, QStringLiteral(", "), [](db::Query& k) { return k.str(QStringLiteral("keyword")); });
    // Qt's line break is LF alone.
    r.studylist_str =
        joinedRows(QStringLiteral("select title, page from book_studylist where book_id = :book"
                                  " and coalesce(title, '') <> '' and coalesce(page, '') <> '' order by seq"),
                   bookId, QStringLiteral("\n"), [](db::Query& k) {
                       return k.str(QStringLiteral("title")) + QStringLiteral("  ") + k.str(QStringLiteral("page"));
                   });
    r.aboutwriter_str =
        joinedRows(QStringLiteral("select aboutwriter from book_aboutwriter where book_id = :book"
                                  " and coalesce(aboutwriter, '') <> '' order by seq"),
                   bookId, QStringLiteral("\n"), [](db::Query& k) { return k.str(QStringLiteral("aboutwriter")); });
    return r;
}

// An empty table and a failed read both give no value, which cfBorrowerView does not take for
// level 0, so outside management mode the borrower panel stays closed. The failure is only logged,
// so a click on a copy raises no message for it.
std::optional<int> cfLibraryPrivacyLevel() {
    try {
        db::Table& yobi = cfGetM_Library_Yobi(true);
        if (yobi.recordCount() == 0) return std::nullopt;
        yobi.first();
        return yobi.i32(QStringLiteral("smallint_3"));
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
        return std::nullopt;
    }
}

TfBookFindDetail::TfBookFindDetail(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookFindDetail"));
    setWindowTitle(QStringLiteral("検索結果詳細"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    buildHeader();
    buildRecordArea();
    buildUserPanel();
    buildCopyArea();
}

void TfBookFindDetail::buildHeader() {
    auto* panel1 = cfPlaced<QWidget>(this, "Panel1", QRect(0, 0, 1024, 64));
    auto picture = [panel1](const char* name, const char* file, int x, int w) {
        QPushButton* b = cfPictureButton(panel1, name, QString::fromLatin1(file));
        b->setGeometry(x, 6, w, 52);
        return b;
    };
    imgReserve = picture("imgReserve", "i7_yoyaku.gif", 8, 120);
    imgBook = picture("imgBook", "i7_syoshihensyuu.gif", 136, 120);
    HelpImg = cfHelpButton(panel1, this);
    HelpImg->setGeometry(800, 6, 100, 52);
    imgBack = cfBackButton(panel1, this, "imgBack", [this] { close(); });
    imgBack->setGeometry(908, 6, 108, 52);
    cfPlacedLabel(panel1, nullptr, QStringLiteral("検索した本の詳細情報を表示します。"), QRect(270, 20, 500, 24));
    connect(imgReserve, &QPushButton::clicked, this, [this] { imgReserveClick(); });
    connect(imgBook, &QPushButton::clicked, this, [this] { imgBookClick(); });
}

// Builds the captions and value labels from one table. The names given here are the ones
// pShowRecord looks up, so a renamed field must change in both places.
void TfBookFindDetail::buildRecordArea() {
    auto* panel2 = cfPlaced<QWidget>(this, "Panel2", QRect(0, 64, 1024, 380));
    struct Field {
        const char16_t* caption;
        const char* name;
        int x, y, w, h;
    };
    const Field fields[] = {
        {u"書名", "title1_disp", 8, 4, 600, 24},
        {u"著者名", "writerlist_disp", 8, 30, 600, 24},
        {u"副書名", "sub_title_disp", 8, 56, 600, 24},
        {u"シリーズ名", "serise_disp", 8, 82, 600, 24},
        {u"内容注記", "naiyou_disp", 8, 108, 600, 40},
        {u"出版社", "publica_disp", 8, 150, 600, 24},
        {u"出版年", "pubyear", 8, 176, 280, 24},
        {u"キーワード", "keyword_str", 8, 202, 600, 24},
        {u"ページ等・大きさ", "page_disp", 8, 228, 600, 24},
        {u"ISBN", "isbn_disp", 8, 254, 600, 24},
        {nullptr, "jpno", 8, 280, 600, 24},
        {u"学習件名", "studylist_str", 8, 306, 600, 70},
        {u"件名", "keyword_disp", 630, 4, 386, 40},
        {u"内容紹介", "introduction", 630, 60, 386, 150},
        {u"著者紹介", "aboutwriter_str", 630, 226, 386, 150},
    };
    for (const Field& f : fields) {
        auto* caption = cfPlacedLabel(panel2, nullptr, f.caption ? QString::fromUtf16(f.caption) : QString(),
                                      QRect(f.x, f.y, 110, 24));
        // The one entry without a caption is the jpno field; its label is kept because
        // fInitControl sets it to SVNO or MARCNO from the library's setting.
        if (!f.caption) {
            Label11 = caption;
            Label11->setObjectName(QStringLiteral("Label11"));
        }
        // The value starts 112 to the right of its caption and loses that much width: a field at x
        // 8, 600 wide, has its value at x 120, 488 wide.
        auto* value = cfPlaced<QLabel>(panel2, f.name, QRect(f.x + 112, f.y, f.w - 112, f.h));
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    Panel3 = cfPlaced<QWidget>(panel2, "Panel3", QRect(480, 176, 130, 50));
    DBMemoStatus = cfPlaced<QLabel>(Panel3, "DBMemoStatus", QRect(0, 0, 80, 50));
    // Without this the background colour that fInitControl puts into the palette would not be
    // painted.
    DBMemoStatus->setAutoFillBackground(true);
    DBMemoStatus->setAlignment(Qt::AlignCenter);
    cfPlacedLabel(Panel3, nullptr, QStringLiteral("の本"), QRect(84, 14, 40, 24));
}

// One panel serves two displays: the borrower's fields, or a single line for inter-library copies.
// Both are built here, and DBGrid1CellClick shows one and hides the other.
void TfBookFindDetail::buildUserPanel() {
    pnlUser = cfPlaced<QWidget>(this, "pnlUser", QRect(630, 444, 386, 92));
    pnlUser->setAutoFillBackground(true);
    lbl_reninfo = cfPlacedLabel(pnlUser, "lbl_reninfo", QStringLiteral("貸出利用者情報"), QRect(4, 2, 200, 20));
    // Returns the value label and hands the caption back through captionOut, so that captions can
    // be hidden along with their values.
    auto pair = [this](const QString& caption, const char* valueName, int y, QLabel*& captionOut) {
        captionOut = cfPlacedLabel(pnlUser, nullptr, caption, QRect(4, y, 100, 20));
        auto* v = cfPlaced<QLabel>(pnlUser, valueName, QRect(106, y, 276, 20));
        return v;
    };
    QLabel* idCaption = nullptr;
    QLabel* classCaption = nullptr;
    userIdValue = pair(QStringLiteral("利用者番号："), "id", 24, idCaption);
    nenKumiBanValue = pair(QStringLiteral("年組番："), "nen_kumi_ban", 46, classCaption);
    userNameValue = pair(QStringLiteral("利用者名："), "user_name", 68, lblDispUserName);
    lblDispUserName->setObjectName(QStringLiteral("lblDispUserName"));
    // The name's caption and value are left out of this group because they depend on a right of
    // their own and are shown separately.
    mUserInfo = {lbl_reninfo, idCaption, userIdValue, classCaption, nenKumiBanValue};
    lbl_illinfo = cfPlaced<QLabel>(pnlUser, "lbl_illinfo", QRect(4, 30, 378, 30));
    lbl_illinfo->hide();
    pnlUser->hide();
}

void TfBookFindDetail::buildCopyArea() {
    auto* panel6 = cfPlaced<QWidget>(this, "Panel6", QRect(0, 444, 626, 30));
    cfPlacedLabel(panel6, nullptr, QStringLiteral("蔵書一覧"), QRect(8, 4, 80, 22));
    auto count = [panel6](const QString& caption, const char* name, int x) {
        cfPlacedLabel(panel6, nullptr, caption, QRect(x, 4, 90, 22));
        auto* v = cfPlacedLabel(panel6, name, QStringLiteral("0"), QRect(x + 92, 4, 36, 22));
        return v;
    };
    lblRentalCan = count(QStringLiteral("貸出可能冊数"), "lblRentalCan", 96);
    lblRentalCnt = count(QStringLiteral("貸出中冊数"), "lblRentalCnt", 228);
    lblReserve = count(QStringLiteral("予約冊数"), "lblReserve", 360);
    lblTorioki = count(QStringLiteral("取置冊数"), "lblTorioki", 492);
    DBGrid1 = new QTableWidget(0, 7, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(8, 540, 1008, 190);
    // The headings, the widths below and the cells in pShowCopies share one column order and must
    // be changed together.
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("状態"), QStringLiteral("蔵書番号"), QStringLiteral("場所"),
                                        QStringLiteral("排架場所"), QStringLiteral("請求記号"),
                                        QStringLiteral("貸出日"), QStringLiteral("返却予定日")});
    const int widths[] = {80, 120, 150, 150, 200, 120, 120};
    for (int c = 0; c < 7; ++c) DBGrid1->setColumnWidth(c, widths[c]);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Odd records on peach, even on pale yellow, the state column in its state's colour.
    DBGrid1->setItemDelegate(new TGridStripeDelegate(DBGrid1, QColor(254, 213, 163), QColor(255, 255, 210), true));
    // A mouse click shows the borrower; moving with the keys leaves the panel as it is.
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { DBGrid1CellClick(row); });
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("上部に書誌情報、下部に所蔵情報を表示します。"
                                 "複本がある場合は下部に複数の蔵書番号が表示されます。"),
                  QRect(8, 736, 1008, 24));
}

// In this mode withdrawn copies are listed too, and the edit button can be offered.
bool TfBookFindDetail::staffMode() const { return pintDispMenu == 3; }

void TfBookFindDetail::FormCreate() {
    TfBaseForm::FormCreate();
    // Set here and cleared by the first activation, so that later activations of the same form do
    // not load everything again.
    pblnInitialize = true;
}

void TfBookFindDetail::FormActivate() {
    TfBaseForm::FormActivate();
    if (!pblnInitialize) return;
    pblnInitialize = false;
    // The order counts: fInitControl uses the free-reservation flag that fGetReserveSetting reads,
    // and a failed step stops the ones after it. Management mode skips the first and the last
    // step, because it hides the reserve and edit buttons anyway.
    if ((managementMode() || fGetReserveSetting()) && fInitControl() && !managementMode()) fKengenSetting();
}

void TfBookFindDetail::FormClose() {
    TfBaseForm::FormClose();
    // The copies and the grid rows go together, so no row is left without its entry.
    mCopies.clear();
    DBGrid1->setRowCount(0);
}

bool TfBookFindDetail::fGetReserveSetting() {
    try {
        db::Table& lib = cfGetM_Library(true);
        lib.first();
        // Without a library row the flag is 0, and reserving is then offered only when the
        // lendable copies are all out.
        mintFreeReserveFlg = lib.recordCount() > 0 ? lib.i32(QStringLiteral("free_reserve")) : 0;
        return true;
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return false;
    }
}

// Fills the whole screen for mintBookID. On a failure the record and the copies are blanked before
// the message, so nothing of a half-finished load or of an earlier title stays in them.
bool TfBookFindDetail::fInitControl() {
    try {
        db::Table& lib = cfGetM_Library(false);
        lib.first();
        const bool svno = lib.recordCount() > 0 && lib.i32(QStringLiteral("marc_select")) != 0;
        Label11->setText(svno ? QStringLiteral("SVNO") : QStringLiteral("MARCNO"));
        pnlUser->hide();
        const TCopyCounts counts = pCountCopies(mintBookID, staffMode());
        pShowCounts(counts);
        if (managementMode()) {
            imgReserve->hide();
            Panel3->hide();
            imgBook->hide();
        } else {
            // Reserving makes sense when no ordinary copy can be borrowed now; a flag of 1 allows
            // it even with copies on the shelf.
            imgReserve->setVisible(counts.allLendableOut || mintFreeReserveFlg == 1);
            DBMemoStatus->setText(mstrStatusString);
            // The calling screen may hand over a status control of its own. Its text replaces
            // mstrStatusString only when not empty, while its background colour is taken in either
            // case.
            if (mobjStatusMemoControl) {
                QString text;
                if (auto* l = qobject_cast<QLabel*>(mobjStatusMemoControl))
                    text = l->text();
                else if (auto* p = qobject_cast<QPlainTextEdit*>(mobjStatusMemoControl))
                    text = p->toPlainText();
                else if (auto* t = qobject_cast<QTextEdit*>(mobjStatusMemoControl))
                    text = t->toPlainText();
                if (!text.isEmpty()) DBMemoStatus->setText(text);
                QPalette pal = DBMemoStatus->palette();
                pal.setColor(QPalette::Window,
                             mobjStatusMemoControl->palette().color(mobjStatusMemoControl->backgroundRole()));
                DBMemoStatus->setPalette(pal);
            }
        }
        pShowRecord(cfDetailRecord(mintBookID));
        // These are the reservations still waiting for a copy: 3 reservations with 1 copy set
        // aside give 2, and the first two otherwise available copies read as claimed.
        mintReseOnly = counts.reserve - counts.torioki;
        mCopies = cfDetailCopies(mintBookID, staffMode(), mintReseOnly);
    } catch (const std::exception& e) {
        mCopies.clear();
        pShowRecord(TDetailRecord());
        pShowCopies();
        cpShowSearchFailure(this, e);
        return false;
    }
    pShowCopies();
    return true;
}

// Decides on the edit button outside management mode. One valid copy found among the borrowed
// books is enough to hide it for the whole title, whichever row is selected.
void TfBookFindDetail::fKengenSetting() {
    bool borrowed = false;
    try {
        auto q = query(
            QStringLiteral("select count(*) from book_local l\r\n where l.lib_id = :lib\r\n   and l.book_id = :book"
                           "\r\n   and l.valid_flg = 1"
                           "\r\n   and exists (select 1 from ill_borrow_book b where b.accn = l.accn)"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("book"), mintBookID);
        q->open();
        borrowed = q->value(0).toInt() > 0;
    } catch (const std::exception& e) {
        // When the check fails the title might contain a borrowed copy, so editing is withheld.
        imgBook->hide();
        cpShowSearchFailure(this, e);
        return;
    }
    // A copy borrowed from another school may not be edited here.
    imgBook->setVisible(staffMode() && !borrowed);
}

// The borrower is shown only when this setting is present and 0; a missing value counts as a
// refusal.
std::optional<int> TfBookFindDetail::fGetLoginUserDispUserKengen() const { return cfOperatorSetting("rental_inf_dsp"); }

// Works the other way round from the setting above: the name needs a value that is present and not
// 0.
std::optional<int> TfBookFindDetail::fGetLoginUserPrivCheckKengen() const { return cfOperatorSetting("priv_chk"); }

void TfBookFindDetail::pShowCounts(const TCopyCounts& c) {
    lblRentalCan->setText(QString::number(c.rentalCan));
    lblRentalCnt->setText(QString::number(c.rentalCnt));
    lblReserve->setText(QString::number(c.reserve));
    lblTorioki->setText(QString::number(c.torioki));
}

// Finds the labels by object name and passes over a name it does not find. A default record
// empties the fields, which is how fInitControl clears the screen after a failure.
void TfBookFindDetail::pShowRecord(const TDetailRecord& r) {
    const std::pair<const char*, QString> values[] = {
        {"title1_disp", r.title1},
        {"writerlist_disp", r.writerlist},
        {"sub_title_disp", r.sub_title},
        {"serise_disp", r.serise},
        {"naiyou_disp", r.naiyou},
        {"publica_disp", r.publica},
        {"pubyear", r.pubyear},
        {"keyword_str", r.keyword_str},
        {"page_disp", r.page_disp},
        {"isbn_disp", r.isbn_disp},
        {"jpno", r.jpno},
        {"studylist_str", r.studylist_str},
        {"keyword_disp", r.keyword},
        {"introduction", r.introduction},
        {"aboutwriter_str", r.aboutwriter_str},
    };
    for (const auto& [name, text] : values)
        if (auto* l = findChild<QLabel*>(QLatin1String(name))) l->setText(text);
}

// Grid row r shows mCopies[r], and the click handlers rely on that, so the grid must not be sorted
// on its own.
void TfBookFindDetail::pShowCopies() {
    DBGrid1->setRowCount(int(mCopies.size()));
    for (int r = 0; r < mCopies.size(); ++r) {
        const TDetailCopy& c = mCopies[r];
        const QStringList cells = {
            cfCopyStateWord(c.state), c.accn, c.posKindName, c.placeKindName, c.seikyuKigo, c.rentalDate, c.termDate};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // The state's colour travels with the item as its background, for the delegate that
            // paints the state column.
            if (col == 0) item->setData(Qt::BackgroundRole, cfCopyStateColor(c.state));
            // The table takes ownership of the item and deletes the one it replaces, so refilling
            // the grid leaks nothing.
            DBGrid1->setItem(r, col, item);
        }
    }
}

// Asks cfBorrowerView what may be shown, then hides the panel, shows the inter-library line or
// loads the borrower. The settings are read again at each click, so a changed right takes effect
// without reopening the screen.
void TfBookFindDetail::DBGrid1CellClick(int row) {
    if (row < 0 || row >= mCopies.size()) return;
    const TDetailCopy& c = mCopies[row];
    // Management mode does not depend on the library's protection level, so 0 is passed and the
    // read is spared.
    const TBorrowerView v =
        cfBorrowerView(c.state, fGetLoginUserDispUserKengen(), fGetLoginUserPrivCheckKengen(),
                       managementMode() ? std::optional<int>(0) : cfLibraryPrivacyLevel(), managementMode());
    // Emptied before anything is decided, so the previous borrower's data cannot remain under
    // another copy.
    userIdValue->clear();
    nenKumiBanValue->clear();
    userNameValue->clear();
    if (!v.panel) {
        pnlUser->hide();
        return;
    }
    if (!v.illText.isEmpty()) {
        // An inter-library copy has no borrower to name here, so the whole group and the name pair
        // give way to the one line.
        for (QWidget* w : mUserInfo) w->hide();
        lblDispUserName->hide();
        userNameValue->hide();
        lbl_illinfo->setText(v.illText);
        lbl_illinfo->show();
        pnlUser->show();
        return;
    }
    try {
        const TBorrower b = cfGetBorrower(c.userId);
        userIdValue->setText(b.id);
        nenKumiBanValue->setText(b.nen_kumi_ban);
        // Without the right the name is not even put into the label, besides the label being
        // hidden below.
        if (v.name) userNameValue->setText(b.user_name);
    } catch (const std::exception& e) {
        // A failed lookup closes the panel, which could still be open from an earlier click and
        // would now show empty fields.
        pnlUser->hide();
        cpShowSearchFailure(this, e);
        return;
    }
    lbl_illinfo->hide();
    for (QWidget* w : mUserInfo) w->show();
    // Set on each click, because an inter-library row clicked before may have hidden the pair.
    lblDispUserName->setVisible(v.name);
    userNameValue->setVisible(v.name);
    pnlUser->show();
}

// Runs the reservation dialog and then reads counts and copies again, whatever its outcome, since
// a new reservation can turn a copy on the shelf into a claimed one.
void TfBookFindDetail::imgReserveClick() {
    {
        // The inner block destroys the dialog before the reload starts.
        TfBookFindReserve reserve(this);
        reserve.pSetBookID(mintBookID);
        cpPopupParent(&reserve, this);
        reserve.exec();
    }
    try {
        const TCopyCounts counts = pCountCopies(mintBookID, staffMode());
        pShowCounts(counts);
        // Worked out afresh from the new counts before the copies are read, as their states depend
        // on it.
        mintReseOnly = counts.reserve - counts.torioki;
        mCopies = cfDetailCopies(mintBookID, staffMode(), mintReseOnly);
    } catch (const std::exception& e) {
        // Cleared so that the pShowCopies below empties the grid and no outdated states stay in
        // view.
        mCopies.clear();
        cpShowSearchFailure(this, e);
    }
    pShowCopies();
}

void TfBookFindDetail::imgBookClick() {
    const int row = DBGrid1->currentRow();
    // currentRow is -1 while no cell is current, for instance before the first click, and the
    // button then does nothing.
    if (row < 0 || row >= mCopies.size()) return;
    TfBook editor(this);
    // The editor opens on the selected copy, not just the title, so the accession number must be
    // set before exec.
    editor.pstrAccn = mCopies[row].accn;
    cpPopupParent(&editor, this);
    editor.exec();
}

}  // namespace bokla
