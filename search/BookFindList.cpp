#include "search/BookFindList.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "catalogue/Book.h"
#include "foundation/Func2.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/MsgBox.h"
#include "foundation/WaitMes.h"
#include "platform/xlsreport/XlsReport.h"
#include "search/BookFindDetail.h"
#include "search/BookFindReserve.h"
#include "search/BookFindTable.h"
#include "shell/Main.h"

namespace bokla {

namespace {

const char kTemplate[] = "蔵書検索結果一覧.xls";
const char kSheet[] = "蔵書検索結果一覧";

bool isOut(const TAccnListInfo& c) {
    return c.flg == accnLent || c.flg == accnLentRestricted || c.flg == accnIllLent1 || c.flg == accnIllLent3;
}
bool isMissing(const TAccnListInfo& c) { return c.unknown_flg != 0 || c.lost_id != 0 || !c.loss_id.isEmpty(); }
bool isNormal(const TAccnListInfo& c) { return c.ren_id == QLatin1String("0"); }

QString sortKey(int mode) {
    static const char* const keys[] = {"title1", "publica", "pubyear"};
    const int m = mode >= 0 && mode <= 5 ? mode : 0;
    return QString::fromLatin1(keys[m / 2]) + (m % 2 ? QStringLiteral(" desc") : QString());
}

// The call number of the record's first listed copy, empty when none is listed.
QString callNumber(const typAccnListInfo& copies) {
    if (copies.isEmpty()) return QString();
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select askmarc_str from book_local where lib_id = :lib and accn = :accn"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), copies.front().accn);
    q->open();
    return q->eof() ? QString() : q->str(QStringLiteral("askmarc_str"));
}

void setBackground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void setForeground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

}  // namespace

TBookFindState cfBookFindState(const typAccnListInfo& copies, int waitingReservations) {
    TBookFindState s;
    if (copies.isEmpty()) return s;  // nothing of it may be seen or lent any longer
    int normals = 0, normalsTaken = 0;
    for (const TAccnListInfo& c : copies) {
        if (!isNormal(c) || isMissing(c)) continue;
        ++normals;
        if (isOut(c) || c.flg == accnSetAside) ++normalsTaken;
    }
    s.reserveOffered = normals > 0 && normals == normalsTaken;

    typAccnListInfo in, free;
    bool lentHere = false;
    for (const TAccnListInfo& c : copies) {
        if (!isOut(c))
            in.push_back(c);
        else if (c.flg != accnLentRestricted)
            lentHere = true;
    }
    if (in.isEmpty()) {
        s.status = lentHere ? findOnLoan : findRestrictedOnLoan;
        return s;
    }
    typAccnListInfo notHeld;
    for (const TAccnListInfo& c : in)
        if (c.flg != accnSetAside) notHeld.push_back(c);
    if (notHeld.isEmpty()) {
        s.status = findHeld;
        return s;
    }
    for (const TAccnListInfo& c : notHeld)
        if (!isMissing(c)) free.push_back(c);
    if (free.isEmpty()) {
        s.status = findUnavailable;
        return s;
    }
    if (waitingReservations >= free.size()) {
        s.status = findOnLoan;
        return s;
    }
    s.status = findRestricted;
    for (const TAccnListInfo& c : free)
        if (isNormal(c)) s.status = findFree;
    return s;
}

QString cfBookFindStatusWord(int status) {
    switch (status) {
    case findFree:
        return QStringLiteral("貸出可");
    case findRestricted:
        return QStringLiteral("禁帯");
    case findUnavailable:
        return QStringLiteral("閲覧不可");
    case findOnLoan:
        return QStringLiteral("貸出中");
    case findRestrictedOnLoan:
        return QStringLiteral("禁帯貸出");
    case findHeld:
        return QStringLiteral("取置中");
    default:
        return QString();
    }
}

QColor cfBookFindStatusColor(int status) {
    switch (status) {
    case findFree:
        return QColor(255, 224, 192);
    case findRestricted:
        return QColor(255, 0, 0);
    case findUnavailable:
        return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    case findOnLoan:
        return QColor(255, 128, 128);
    case findRestrictedOnLoan:
        return QColor(128, 0, 0);
    case findHeld:
        return QColor(255, 255, 128);
    default:
        return QColor(Qt::white);
    }
}

QVector<TBookFindRow> cfReadBookFindList(int sortMode, const QString& clientKey) {
    const QString order = sortKey(sortMode) + QStringLiteral(", book_id");
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select row_number() over (order by %1) as row_id, lib_id,"
                             " to_char(book_id, '9999999999') as book_id_text, book_id, status_flg, title1, publica,"
                             " pubyear, class_mark, auth_mark, vol_mark, rece_date, sub_title, writer_name"
                             "  from tmp_book_find_list"
                             " where lib_id = :lib_id and client_key = :client_key"
                             " order by %1")
                  .arg(order));
    q->bind(QStringLiteral("lib_id"), pstrLibCode);
    q->bind(QStringLiteral("client_key"), clientKey);
    q->open();
    QVector<TBookFindRow> rows;
    rows.reserve(q->recordCount());
    for (; !q->eof(); q->next()) {
        TBookFindRow r;
        r.row_id = q->i32(QStringLiteral("row_id"));
        r.book_id = q->i32(QStringLiteral("book_id"));
        r.title1 = q->str(QStringLiteral("title1"));
        r.publica = q->str(QStringLiteral("publica"));
        r.pubyear = q->str(QStringLiteral("pubyear"));
        r.class_mark = q->str(QStringLiteral("class_mark"));
        r.auth_mark = q->str(QStringLiteral("auth_mark"));
        r.vol_mark = q->str(QStringLiteral("vol_mark"));
        r.sub_title = q->str(QStringLiteral("sub_title"));
        r.writer_name = q->str(QStringLiteral("writer_name"));
        rows.push_back(r);
    }
    return rows;
}

void cpCalcBookFindRow(TBookFindRow& row, bool staffMode) {
    typAccnListInfo copies;
    cpGetAccnList(row.book_id, copies, staffMode);
    // The waiting reservations, the first listed copy's call number and whether a copy may be
    // edited, in one statement.
    auto q = cfMkQuery();
    q->setSql(
        QStringLiteral("select (select count(*) from reserve where lib_id = :lib and book_id = :book"
                       " and put_accn is null and rental_date is null and valid_flg = 1) as waiting,"
                       " (select askmarc_str from book_local where lib_id = :lib and accn = :accn) as askmarc_str,"
                       " (select count(*) from book_local where book_id = :book and valid_flg = 1"
                       " and coalesce(ill_flg, 0) <> 2) as editable"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("book"), row.book_id);
    q->bind(QStringLiteral("accn"), copies.isEmpty() ? QString() : copies.front().accn);
    q->open();
    const TBookFindState s = cfBookFindState(copies, q->i32(QStringLiteral("waiting")));
    row.calc_status_flg = s.status;
    row.reserve_btn_flg = s.reserveOffered;
    row.status_str = QString::number(row.row_id) + QStringLiteral("\r\n") + cfBookFindStatusWord(s.status);
    row.seikyu_kigo_disp = copies.isEmpty() ? QString() : q->str(QStringLiteral("askmarc_str"));
    row.editable = q->i32(QStringLiteral("editable")) > 0;
    row.calculated = true;
}

// One record panel of the grid.
struct TfBookFindList::Panel {
    QFrame* frame = nullptr;
    QLabel* DBMemoStatus = nullptr;
    QPushButton* pnlReserve = nullptr;
    QPushButton* pnlEdit = nullptr;
    QLabel* DBTitle1 = nullptr;
    QLabel* DBPublica = nullptr;
    QLabel* DBPubyear = nullptr;
    QLabel* DBSubTitle = nullptr;
    QLabel* DBWriterName = nullptr;
    QLabel* DBSeikyuKigo = nullptr;
    QLabel* DBBookId = nullptr;
    QList<QLabel*> texts() const { return {DBTitle1, DBPublica, DBPubyear, DBSubTitle, DBWriterName, DBSeikyuKigo}; }
};

TfBookFindList::TfBookFindList(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookFindList"));
    setWindowTitle(QStringLiteral("検索結果"));
    resize(1024, 768);
    buildHeader();
    buildGrid();
    buildLegend();
    buildPaging();
    pShowCaptions();
    pRefresh();
}

TfBookFindList::~TfBookFindList() { qDeleteAll(mPanels); }

bool TfBookFindList::staffMode() const { return pintDispMenu == 3; }

void TfBookFindList::buildHeader() {
    lblFindCount = cfPlaced<QLabel>(this, "lblFindCount", QRect(40, 16, 80, 28));
    lblFindCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = lblFindCount->font();
    big.setPointSize(14);
    big.setBold(true);
    lblFindCount->setFont(big);
    lblFindCountText =
        cfPlacedLabel(this, "lblFindCountText", QStringLiteral("件見つかりました。"), QRect(124, 16, 240, 28));
    lblFindCountText->setFont(big);
    btnPirnt = cfPlaced<QPushButton>(this, "btnPirnt", QStringLiteral("検索結果出力"), QRect(640, 14, 140, 32));
    btnPirnt->setFocusPolicy(Qt::NoFocus);
    connect(btnPirnt, &QPushButton::clicked, this, &TfBookFindList::btnPirntClick);
    imgBack = cfPictureButton(this, "imgBack", QStringLiteral("i8_modoru.gif"), QStringLiteral("もどる"));
    imgBack->setGeometry(900, 8, 110, 40);
    imgBack->setIconSize(QSize(100, 36));
    connect(imgBack, &QPushButton::clicked, this, [this] { reject(); });

    // Column headers over the panels: the sort headers are buttons.
    auto head = [this](const QString& text, int x, int y, int w) {
        auto* l = cfPlacedLabel(this, nullptr, text, QRect(x, y, w, 20));
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::Panel);
        return l;
    };
    auto sortButton = [this](const char* name, int x, int w) {
        auto* b = cfPlaced<QPushButton>(this, name, QRect(x, 56, w, 22));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    const int x0 = 40;
    head(QStringLiteral("詳細表示"), x0, 56, 73)->resize(73, 44);
    head(QStringLiteral("予約"), x0 + 75, 56, 44)->resize(44, 22);
    head(QStringLiteral("編集"), x0 + 75, 78, 44)->resize(44, 22);
    pnlTitle = sortButton("pnlTitle", x0 + 121, 480);
    pnlPublica = sortButton("pnlPublica", x0 + 603, 210);
    pnlPubYear = sortButton("pnlPubYear", x0 + 815, 130);
    head(QStringLiteral("副書名"), x0 + 121, 78, 480);
    head(QStringLiteral("著者名"), x0 + 603, 78, 210);
    head(QStringLiteral("請求記号"), x0 + 815, 78, 130);
    connect(pnlTitle, &QPushButton::clicked, this, [this] { pSetSort(mintNowSortMode == 0 ? 1 : 0); });
    connect(pnlPublica, &QPushButton::clicked, this, [this] { pSetSort(mintNowSortMode == 2 ? 3 : 2); });
    connect(pnlPubYear, &QPushButton::clicked, this, [this] { pSetSort(mintNowSortMode == 4 ? 5 : 4); });
}

void TfBookFindList::buildGrid() {
    DBCtrlGrid1 = cfPlaced<QFrame>(this, "DBCtrlGrid1", QRect(40, 102, 945, 10 * 47));
    DBCtrlGrid1->setFocusPolicy(Qt::StrongFocus);
    DBCtrlGrid1->installEventFilter(this);
    for (int i = 0; i < kPanels; ++i) {
        auto* p = new Panel;
        p->frame = cfPlaced<QFrame>(DBCtrlGrid1, QStringLiteral("pnlRecord%1").arg(i), QRect(0, i * 47, 945, 45));
        p->frame->installEventFilter(this);
        auto text = [&](const char* name, int x, int y, int w) {
            auto* l = cfPlaced<QLabel>(p->frame, name, QRect(x, y, w, 21));
            l->setTextFormat(Qt::PlainText);
            l->installEventFilter(this);
            return l;
        };
        p->DBMemoStatus = text("DBMemoStatus", 0, 0, 73);
        p->DBMemoStatus->resize(73, 45);
        p->DBMemoStatus->setAlignment(Qt::AlignCenter);
        p->DBMemoStatus->setFrameShape(QFrame::Box);
        auto button = [&](const char* name, const QString& caption, int y) {
            auto* b = cfPlaced<QPushButton>(p->frame, name, caption, QRect(75, y, 44, 22));
            b->setFocusPolicy(Qt::NoFocus);
            return b;
        };
        p->pnlReserve = button("pnlReserve", QStringLiteral("予約"), 0);
        p->pnlEdit = button("pnlEdit", QStringLiteral("編集"), 23);
        p->DBTitle1 = text("DBTitle1", 121, 1, 480);
        p->DBPublica = text("DBPublica", 603, 1, 210);
        p->DBPubyear = text("DBPubyear", 815, 1, 130);
        p->DBSubTitle = text("DBSubTitle", 121, 23, 480);
        p->DBWriterName = text("DBWriterName", 603, 23, 210);
        p->DBBookId = text("DBBookId", 815, 23, 130);
        p->DBSeikyuKigo = text("DBSeikyuKigo", 815, 23, 130);
        connect(p->pnlReserve, &QPushButton::clicked, this, [this, i] { pReserveClick(mTop + i); });
        connect(p->pnlEdit, &QPushButton::clicked, this, [this, i] { pEditClick(mTop + i); });
        mPanels.push_back(p);
    }
}

void TfBookFindList::buildLegend() {
    struct Legend {
        const char* name;
        int status;
        const char16_t* line1;
        const char16_t* line2;
    };
    static const Legend legends[] = {
        {"lblKasidasiKa", findFree, u"貸出可能な本", u"(不明本の場合もあります)"},
        {"lblKintai", findRestricted, u"禁帯出の本", nullptr},
        {"lblEturanHuka", findUnavailable, u"紛失等で見つからない本", nullptr},
        {"lblKasidasiChu", findOnLoan, u"貸出中・予約中で貸出できない本", nullptr},
        {"lblItijiKasidasi", findRestrictedOnLoan, u"貸出中の禁帯本", nullptr},
        {"lblToriokiChu", findHeld, u"予約取置き中の本", u"(予約が取り消しの場合もあります)"},
    };
    int x = 40;
    for (const Legend& l : legends) {
        auto* panel = cfPlacedLabel(this, l.name, cfBookFindStatusWord(l.status), QRect(x, 590, 56, 36));
        panel->setAlignment(Qt::AlignCenter);
        setBackground(panel, cfBookFindStatusColor(l.status));
        if (l.status == findRestricted || l.status == findRestrictedOnLoan) setForeground(panel, Qt::white);
        QString text = QString::fromUtf16(l.line1);
        if (l.line2) text += QLatin1Char('\n') + QString::fromUtf16(l.line2);
        auto* caption = cfPlacedLabel(this, nullptr, text, QRect(x + 58, 590, 100, 36));
        caption->setWordWrap(true);
        QFont f = caption->font();
        f.setPointSize(8);
        caption->setFont(f);
        x += 160;
    }
}

// The page buttons move the grid as its keys do, by a direct call (no simulated key press,
// so nothing to do about Num Lock).
void TfBookFindList::buildPaging() {
    auto page = [this](const char* name, const char* file, const QString& caption, int x, int key) {
        QPushButton* b = cfPictureButton(this, name, QString::fromLatin1(file), caption);
        b->setGeometry(x, 650, 150, 60);
        b->setIconSize(QSize(140, 56));
        connect(b, &QPushButton::clicked, this, [this, key] {
            DBCtrlGrid1->setFocus();
            pPageKey(key);
        });
        return b;
    };
    imgFindFirst = page("imgFindFirst", "i7_ichibansaisho.gif", QStringLiteral("いちばんさいしょ"), 160, Qt::Key_Home);
    imgPrev = page("imgPrev", "i7_maenope-ji.gif", QStringLiteral("まえのページ"), 330, Qt::Key_PageUp);
    imgNext = page("imgNext", "i7_tuginope-ji.gif", QStringLiteral("つぎのページ"), 500, Qt::Key_PageDown);
    imgFindLast = page("imgFindLast", "i7_ichibansaigo.gif", QStringLiteral("いちばんさいご"), 670, Qt::Key_End);
}

// The first activation's work, at the first showing: a modal list is active from then on.
void TfBookFindList::FormShow() {
    if (mShown) return;
    mShown = true;
    mintNowSortMode = 0;
    pShowCaptions();
    if (!pOpenList()) return;
    try {
        mintFreeReserveFlg = cfGetM_Library().value(QStringLiteral("free_reserve")).toInt();
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return;
    }
    DBCtrlGrid1->setFocus();
}

void TfBookFindList::FormClose() {
    TfBaseForm::FormClose();
    mRows.clear();
}

bool TfBookFindList::pOpenList() {
    bool ok = true;
    try {
        mRows = cfReadBookFindList(mintNowSortMode, cfGetClientKey());
        lblFindCount->setText(QString::number(mRows.size()));
    } catch (const std::exception& e) {
        mRows.clear();
        cpShowSearchFailure(this, e);
        ok = false;
    }
    pMoveTo(mRows.isEmpty() ? -1 : 0, 0);
    return ok;
}

void TfBookFindList::pSetSort(int mode) {
    mintNowSortMode = mode;
    pShowCaptions();
    try {
        mRows = cfReadBookFindList(mintNowSortMode, cfGetClientKey());
    } catch (const std::exception& e) {
        mRows.clear();
        cpShowSearchFailure(this, e);
    }
    pMoveTo(mRows.isEmpty() ? -1 : 0, 0);
}

void TfBookFindList::pShowCaptions() {
    const int m = mintNowSortMode;
    auto caption = [m](int asc, const char16_t* name) {
        const QString down = m == asc ? QStringLiteral("▼") : QStringLiteral("▽");
        const QString up = m == asc + 1 ? QStringLiteral("▲") : QStringLiteral("△");
        return down + QStringLiteral("  ") + QString::fromUtf16(name) + QStringLiteral("  ") + up;
    };
    pnlTitle->setText(caption(0, u"書名"));
    pnlPublica->setText(caption(2, u"出版社"));
    pnlPubYear->setText(caption(4, u"出版年"));
}

TBookFindRow& TfBookFindList::calculated(int index) {
    TBookFindRow& r = mRows[index];
    if (!r.calculated) cpCalcBookFindRow(r, staffMode());
    return r;
}

void TfBookFindList::pMoveTo(int cur, int top) {
    const int n = int(mRows.size());
    if (n == 0) {
        mCur = -1;
        mTop = 0;
    } else {
        mCur = std::clamp(cur, 0, n - 1);
        mTop = std::clamp(top, 0, std::max(0, n - kPanels));
        if (mCur < mTop) mTop = mCur;
        if (mCur > mTop + kPanels - 1) mTop = mCur - kPanels + 1;
    }
    pRefresh();
}

// The keys of the grid: a page is its ten panels; the current panel keeps its place.
void TfBookFindList::pPageKey(int key) {
    const int n = int(mRows.size());
    if (n == 0) return;
    switch (key) {
    case Qt::Key_Home:
        pMoveTo(0, 0);
        break;
    case Qt::Key_End:
        pMoveTo(n - 1, n - kPanels);
        break;
    case Qt::Key_PageDown:
        pMoveTo(mCur + kPanels, mTop + kPanels);
        break;
    case Qt::Key_PageUp:
        pMoveTo(mCur - kPanels, mTop - kPanels);
        break;
    case Qt::Key_Down:
        pMoveTo(mCur + 1, mTop);
        break;
    case Qt::Key_Up:
        pMoveTo(mCur - 1, mTop);
        break;
    default:
        break;
    }
}

void TfBookFindList::pRefresh() {
    for (int i = 0; i < kPanels; ++i) pPaintPanel(*mPanels[i], mTop + i);
    pSetPageButtons();
}

void TfBookFindList::pPaintPanel(Panel& p, int index) {
    if (index < 0 || index >= mRows.size()) {
        p.frame->hide();
        return;
    }
    TBookFindRow* r = &mRows[index];
    try {
        r = &calculated(index);
    } catch (const std::exception& e) {
        // The row is shown without its state; the reason is in the log.
        cpSetSysErrLog(this, e);
    }
    p.frame->show();
    setBackground(p.frame, index == mCur ? QColor(255, 188, 121) : palette().color(QPalette::Button));
    p.DBMemoStatus->setText(r->status_str);
    setBackground(p.DBMemoStatus, cfBookFindStatusColor(r->calculated ? r->calc_status_flg : -1));
    setForeground(p.DBMemoStatus, r->calc_status_flg == findRestricted || r->calc_status_flg == findRestrictedOnLoan
                                      ? QColor(Qt::white)
                                      : QColor(Qt::black));
    p.DBTitle1->setText(r->title1);
    p.DBPublica->setText(r->publica);
    p.DBPubyear->setText(r->pubyear);
    p.DBSubTitle->setText(r->sub_title);
    p.DBWriterName->setText(r->writer_name);
    p.DBSeikyuKigo->setText(r->seikyu_kigo_disp);
    p.DBBookId->setText(QString::number(r->book_id));
    const QColor field = r->row_id % 2 == 1 ? QColor(Qt::white) : QColor(201, 190, 56);
    for (QLabel* l : p.texts()) setBackground(l, field);
    setBackground(p.DBBookId, field);
    setForeground(p.DBBookId, field);  // stays invisible under the call number
    p.DBSeikyuKigo->raise();
    p.pnlEdit->setVisible(staffMode());
    p.pnlEdit->setEnabled(r->editable);
    setBackground(p.pnlEdit, r->editable ? QColor(138, 217, 251) : QColor(192, 192, 192));
    setForeground(p.pnlEdit, r->editable ? palette().color(QPalette::WindowText) : QColor(128, 128, 128));
}

void TfBookFindList::pSetPageButtons() {
    const int n = int(mRows.size());
    const bool many = n > kPanels;
    const int firstShown = mTop + 1;  // row_id of the first panel
    const bool back = many && firstShown > 1;
    const bool on = many && firstShown + 9 < n;
    auto set = [](QPushButton* b, bool enabled) {
        b->setEnabled(enabled);
        static_cast<TPictureButton*>(b)->setSelected(!enabled);
        b->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    };
    set(imgFindFirst, back);
    set(imgPrev, back);
    set(imgNext, on);
    set(imgFindLast, on);
}

void TfBookFindList::pOpenDetail(int index) {
    if (index < 0 || index >= mRows.size()) return;
    const TBookFindRow& r = calculated(index);
    const int panel = index - mTop;
    TfBookFindDetail detail;
    detail.pSetBookID(r.book_id);
    detail.pSetStatusFlg(r.calc_status_flg);
    detail.pSetStatusString(r.status_str);
    if (panel >= 0 && panel < mPanels.size()) detail.pSetStatusControl(mPanels[panel]->DBMemoStatus);
    cpPopupParent(&detail, this);
    detail.exec();
}

void TfBookFindList::pReserveClick(int index) {
    if (index < 0 || index >= mRows.size()) return;
    pMoveTo(index, mTop);
    const TBookFindRow& r = mRows[index];
    if (mintFreeReserveFlg == 0 && !r.reserve_btn_flg) return;
    TfBookFindReserve reserve(this);
    reserve.pSetBookID(r.book_id);
    cpPopupParent(&reserve, this);
    reserve.exec();
}

void TfBookFindList::pEditClick(int index) {
    if (index < 0 || index >= mRows.size()) return;
    pMoveTo(index, mTop);
    QVariant accn;
    try {
        accn = cfGetSqlValue(QString(),
                             QStringLiteral("select min(accn) from book_local where lib_id = :lib and book_id = :book"
                                            " and coalesce(ill_flg, -1) <> 2"),
                             {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("book"), mRows[index].book_id}});
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return;
    }
    if (accn.isNull()) return;
    TfBook editor(this);
    editor.pstrAccn = accn.toString();
    cpPopupParent(&editor, this);
    editor.exec();
}

bool TfBookFindList::fPrintCheck() {
    const int n = int(mRows.size());
    if (n == 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtError, mbOK, QStringLiteral("OK"));
        return false;
    }
    if (n >= 100) {
        cfMsgBox2(this, QStringLiteral("100件以上は印刷できません。検索で絞り込んで下さい。"), QStringLiteral("E"),
                  QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
        return false;
    }
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QStringLiteral("OK"));
        return false;
    }
    if (!QFileInfo::exists(cfGetXlsPath() + QString::fromUtf8(kTemplate))) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00013"), mtError, mbOK, QStringLiteral("OK"));
        return false;
    }
    return true;
}

void TfBookFindList::btnPirntClick() {
    if (fPrintCheck()) pPrint();
}

void TfBookFindList::pPrint() {
    int id = 0;
    XlsReportCreate(this, id);
    TfWaitMes* wait = fWaitMes;
    if (!wait) {
        wait = findChild<TfWaitMes*>(QStringLiteral("fWaitMes"));
        if (!wait) wait = new TfWaitMes(this);
    }
    bool waiting = false;
    try {
        XlsReportPutFileName(id, cfGetXlsPath() + QString::fromUtf8(kTemplate));
        XlsReportOptionPutExcelMode(id, 0);
        XlsReportOptionPutProgressDialog(id, 1);
        XlsReportStartFile(id);
        XlsReportPageBegin(id, QString::fromUtf8(kSheet), QStringLiteral("1"));
        XlsReportPageAttrPutCenter(id, 3);
        XlsReportPageAttrMargin(id, 0, 0, 0, 0, 0, 4);
        XlsReportPageAttrFooter(id, QString(), cfXlsPageFooter(), QString());
        wait->pStart(this, QStringLiteral("印刷準備中"), true);
        waiting = true;
        const QVector<TBookFindRow> rows = cfReadBookFindList(mintNowSortMode, cfGetClientKey());
        const int total = int(rows.size());
        bool cancelled = false;
        for (int n = 1; n <= total; ++n) {
            const TBookFindRow& r = rows[n - 1];
            wait->pSetCount(n, total, QStringLiteral("出力件数"));
            if (n == 1) {
                XlsReportPageStart(id, 1, -1);
            } else if (n % kPanels == 1) {
                XlsReportPageNext(id, 1);
                XlsReportPageStart(id, 1, -1);
            }
            const int dy = 2 * ((n - 1) % kPanels);
            typAccnListInfo copies;
            cpGetAccnList(r.book_id, copies, staffMode());
            const struct {
                const char16_t* cell;
                QString value;
            } cells[] = {{u"**書名", r.title1},        {u"**出版社", r.publica},
                         {u"**出版年", r.pubyear},     {u"**副書名等", r.sub_title},
                         {u"**著者名", r.writer_name}, {u"**請求記号", callNumber(copies).trimmed()}};
            for (const auto& c : cells) {
                XlsReportCell(id, QString::fromUtf16(c.cell), 0, dy);
                XlsReportPutValueStringW2(id, c.value);
            }
            QCoreApplication::processEvents();
            if (!wait->LoopFlg) {
                cancelled = true;
                break;
            }
        }
        XlsReportPageEnd(id);
        wait->pEnd();
        waiting = false;
        if (cancelled) {
            XlsReportOutCancel(id);
            XlsReportRelease(id);
            return;
        }
        XlsReportOptionPutViewCaption(id, QString::fromUtf8(kSheet));
        XlsReportOutPreView(id, precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW,
                            precWindowVar.WindowH);
        XlsReportRelease(id);
    } catch (const std::exception& e) {
        if (waiting) wait->pEnd();
        cpShowSearchFailure(this, e);
        XlsReportOutCancel(id);
        XlsReportRelease(id);
    }
}

void TfBookFindList::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (cfKeyReceiver() == DBCtrlGrid1 && shift == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down:
            pPageKey(key);
            key = 0;
            return;
        default:
            break;
        }
    }
    TfBaseForm::FormKeyDown(key, shift);
}

bool TfBookFindList::eventFilter(QObject* o, QEvent* e) {
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::MouseButtonRelease)
        return TfBaseForm::eventFilter(o, e);
    for (int i = 0; i < kPanels; ++i) {
        Panel& p = *mPanels[i];
        const bool inPanel = o == p.frame || p.texts().contains(o) || o == p.DBMemoStatus;
        if (!inPanel) continue;
        const int index = mTop + i;
        if (t != QEvent::MouseButtonRelease) {
            DBCtrlGrid1->setFocus();
            if (index != mCur) pMoveTo(index, mTop);
        }
        if (t == QEvent::MouseButtonDblClick || (t == QEvent::MouseButtonRelease && o == p.DBMemoStatus)) {
            pOpenDetail(index);
        }
        return true;
    }
    return TfBaseForm::eventFilter(o, e);
}

int cpRunBookFind(QWidget* form, const TBookFindCond& cond) {
    if (!fFindBookAndInsertTmpTable(form, cond)) return -1;
    const int n = fCheckTmpBookFindListCount(form);
    if (n < 0) return -1;
    if (n == 0) {
        cfMsgBox2(form, QStringLiteral("条件に一致する書誌が見つかりませんでした。"), QStringLiteral("E"),
                  QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
        return 0;
    }
    TfBookFindList list(form);
    cpPopupParent(&list, form);
    list.exec();
    return n;
}

}  // namespace bokla
