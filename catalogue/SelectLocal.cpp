/*
 * Finds one record of the library's own collection and hands its book_id back in pBook_id. An
 * accession number or a record number accepts the dialog at once, while a search over the readings
 * writes its hits to tmp_search_marc, from where pShowList() reads them into mRows together with
 * data of the book table. Grid rows index mRows directly, so the two have to be replaced together.
 * pblnBookId must be set before the first showing, because FormShow() does its setup only while
 * pblnInitialize is true.
 */
#include "catalogue/SelectLocal.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/Book_Detail.h"
#include "catalogue/CandidateList.h"
#include "foundation/Barcode.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// pShowList() spells this table name out in its SQL, so a change here has to be made there as
// well.
const QString kLocalList = QStringLiteral("tmp_search_marc");
// This must match the place of the "詳細" column in pShowList(): the edit kind is column 0, the
// update date 1, the detail cell 2.
constexpr int kLocalDetailColumn = 2;

// A copy of the library that the search may show: valid, not borrowed from another school.
const QString kValidCopy = QStringLiteral("l.lib_id = :lib and l.valid_flg = 1 and coalesce(l.ill_flg, -1) <> 2");
}  // namespace

int cfLocalBookIdByAccn(const QString& accn) {
    QueryPtr q = cfMkQuery(false);
    // kValidCopy relies on the alias l and on :lib being bound. Its coalesce turns a null ill_flg
    // into -1, so a copy without the flag passes; a bare "<> 2" would give null and drop the row.
    q->setSql(QStringLiteral("select l.book_id from book_local l where l.accn = :accn and ") + kValidCopy);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    return q->eof() || q->isNull(QStringLiteral("book_id")) ? -1 : q->i32(QStringLiteral("book_id"));
}

QStringList cfLocalWords(const QString& field) {
    QString t = field;
    // Half-width spaces become full-width ones first, so that both kinds separate words and the
    // next step has only one kind of pair to reduce.
    t.replace(QLatin1Char(' '), QStringLiteral("　"));
    t.replace(QStringLiteral("　　"), QStringLiteral("　"));
    QStringList words;
    cpSplit(t, QStringLiteral("　"), words);
    for (QString& w : words) w = cfMkStr(w);
    return words;
}

// Each filled field becomes one bracketed group whose words are joined by "and", and the groups
// are joined by "or". Title "ア イ" with author "ウ" gives ( (b.sk_title like :t0 and b.sk_title like
// :t1) or (b.sk_auth like :a0) ).
TLocalSearch cfSearchLocal(const QString& title, const QString& author, const QString& keyword) {
    QStringList groups;
    QVariantMap params;
    // The key and prefix are fixed literals and can go into the SQL text, whereas the typed words
    // travel only as bound values. The different prefixes keep the parameter names of the three
    // fields apart.
    const struct {
        const QString& text;
        const char* key;
        const char* prefix;
    } fields[] = {{title, "sk_title", "t"}, {author, "sk_auth", "a"}, {keyword, "sk_keyword", "k"}};
    for (const auto& f : fields) {
        if (f.text.isEmpty()) continue;
        const QStringList words = cfLocalWords(f.text);
        QStringList each;
        for (int i = 0; i < words.size(); ++i) {
            const QString p = QStringLiteral("%1%2").arg(QLatin1String(f.prefix)).arg(i);
            each << QStringLiteral("b.%1 like :%2").arg(QLatin1String(f.key), p);
            params.insert(p, cfMkLikePattern(words[i], 2));
        }
        // A field that yields no words adds no group, because an empty pair of brackets would be
        // invalid SQL.
        if (!each.isEmpty()) groups << QLatin1Char('(') + each.join(QStringLiteral(" and ")) + QLatin1Char(')');
    }
    // A record once, however many copies it has: the copies only decide whether it shows.
    QString sql =
        QStringLiteral("select count(*) over () as hit_count, b.book_id, b.title1, b.serise, b.writerlist, b.publica,"
                       " b.pubyear, b.price from book b"
                       " where exists (select 1 from book_local l where l.book_id = b.book_id and ") +
        kValidCopy + QLatin1Char(')');
    // The outer brackets are needed because "and" binds tighter than "or": without them a match in
    // the second group would list records that have no valid copy.
    if (!groups.isEmpty())
        sql += QStringLiteral(" and ( ") + groups.join(QStringLiteral(" or ")) + QStringLiteral(" ) ");
    sql += QStringLiteral(" order by b.book_id limit %1").arg(kCandidateMax);
    QueryPtr q = cfMkQuery(false);
    q->setSql(sql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q->bind(it.key(), it.value());
    q->open();
    TLocalSearch result;
    QList<TCandidateRow> rows;
    for (; !q->eof(); q->next()) {
        // The window count is taken before the limit cuts the rows, so each row carries the full
        // total: with a limit of 300, 450 matches give hits 450 and listed 300. Without a row,
        // hits stays 0.
        result.hits = q->i32(QStringLiteral("hit_count"));
        TCandidateRow r;
        r.jpno = q->str(QStringLiteral("book_id"));
        r.title1 = q->str(QStringLiteral("title1"));
        r.serise = q->str(QStringLiteral("serise"));
        r.writerlist = q->str(QStringLiteral("writerlist"));
        r.publica = q->str(QStringLiteral("publica"));
        r.pubyear = q->str(QStringLiteral("pubyear"));
        r.price = q->str(QStringLiteral("price"));
        rows << r;
    }
    // This runs for an empty result too; otherwise the rows of the previous search would still be
    // listed.
    cpWriteCandidates(kLocalList, rows);
    result.listed = int(rows.size());
    return result;
}

TfSelectLocal::TfSelectLocal(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSelectLocal"));
    setWindowTitle(QStringLiteral("蔵書検索"));
    setProperty("dialogStyle", true);
    resize(900, 600);
    // The order matters: buildFields() installs the layout that buildList() fetches through
    // layout() to add the grid.
    buildFields();
    buildList();
}

void TfSelectLocal::buildFields() {
    auto* lay = new QVBoxLayout(this);
    lblMsg = cfPlaced<QLabel>(this, "lblMsg");
    lblMsg->setWordWrap(true);
    lay->addWidget(lblMsg);
    auto* form = new QFormLayout;
    auto edit = [this, form](const char* name, const QString& caption) {
        auto* e = cfPlaced<QLineEdit>(this, name);
        form->addRow(caption, e);
        return e;
    };
    edtAccn = edit("edtAccn", QStringLiteral("蔵書番号"));
    edtAccn->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtTitle = edit("edtTitle", QStringLiteral("書名(ヨミ)"));
    edtAuth = edit("edtAuth", QStringLiteral("著者名(ヨミ)"));
    edtKeyword = edit("edtKeyword", QStringLiteral("キーワード(ヨミ)"));
    lblBookiId = cfPlacedLabel(this, "lblBookiId", QStringLiteral("書誌番号"));
    edtBookid = cfPlaced<QLineEdit>(this, "edtBookid");
    edtBookid->setAttribute(Qt::WA_InputMethodEnabled, false);
    form->addRow(lblBookiId, edtBookid);
    lay->addLayout(form);
    // Only the two number fields act on Enter themselves, through eventFilter().
    for (QLineEdit* e : {edtAccn, edtBookid}) e->installEventFilter(this);
    auto* buttons = new QHBoxLayout;
    btSearch = cfPlaced<QPushButton>(this, "btSearch", QStringLiteral("検索"));
    btClear = cfPlaced<QPushButton>(this, "btClear", QStringLiteral("クリア"));
    btCancel = cfPlaced<QPushButton>(this, "btCancel", QStringLiteral("戻る"));
    for (QPushButton* b : {btSearch, btClear, btCancel}) {
        // Push buttons in a QDialog are auto-default, so without this Enter in one of the reading
        // fields could press a button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    lay->addLayout(buttons);
    lblCnt = cfPlaced<QLabel>(this, "lblCnt");
    lay->addWidget(lblCnt);
    connect(btSearch, &QPushButton::clicked, this, [this] { btSearchClick(); });
    connect(btClear, &QPushButton::clicked, this, [this] {
        // The number fields and the current list are left as they are.
        for (QLineEdit* e : {edtTitle, edtAuth, edtKeyword}) e->clear();
    });
    connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfSelectLocal::buildList() {
    DBGrid2 = cfMkCandidateGrid(this, QStringLiteral("DBGrid2"));
    layout()->addWidget(DBGrid2);
    connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
        // The first click of a double click has already opened the detail dialog through
        // cellClicked, so in that column a double click must not choose the record as well.
        if (c != kLocalDetailColumn) DBGrid1DblClick(r);
    });
    connect(DBGrid2, &QTableWidget::cellClicked, this, [this](int r, int c) { DBGrid2CellClick(r, c); });
}

void TfSelectLocal::FormShow() {
    if (!pblnInitialize) return;
    // A later showing of the same object returns above and keeps its list, message and pBook_id.
    pblnInitialize = false;
    // The book-number entry serves the record editor, which moves to any record by number.
    lblBookiId->setVisible(pblnBookId == 1);
    edtBookid->setVisible(pblnBookId == 1);
    lblCnt->clear();
    lblMsg->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00058"), QString::number(kCandidateMax)));
    pBook_id = -1;
    try {
        // Emptying the table first makes pShowList() draw a grid with headings and no rows left
        // from an earlier search. An error in either call is reported, and the dialog still opens.
        cpDeleteTmp(kLocalList);
        pShowList();
    } catch (const std::exception& e) {
        cpScreenError(this, e);
    }
    edtAccn->setFocus();
}

void TfSelectLocal::FormClose() {
    TfBaseForm::FormClose();
    mRows = {};
}

// Returning true consumes the key, so Enter does not travel on to the dialog's own key handling.
// Key_Return is the main key and Key_Enter the one on the keypad.
bool TfSelectLocal::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == edtAccn) {
                edtAccnKeyDown();
                return true;
            }
            if (o == edtBookid) {
                edtBookidKeyDown();
                return true;
            }
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfSelectLocal::edtAccnKeyDown() {
    if (edtAccn->text().isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00021"), mtInformation, mbOK, QStringLiteral("OK"));
        edtAccn->setFocus();
        return;
    }
    const QString accn = cfMkAccn(edtAccn->text().trimmed(), 0, true);
    // The converted number is written back so that the operator sees what was actually looked up,
    // also when nothing is found and the dialog stays open.
    edtAccn->setText(accn);
    const int id = cfLocalBookIdByAccn(accn);
    if (id < 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00053"), mtInformation, mbOK, QStringLiteral("OK"));
        edtAccn->setFocus();
        return;
    }
    pBook_id = id;
    accept();
}

void TfSelectLocal::edtBookidKeyDown() {
    const QString text = edtBookid->text().trimmed();
    if (text.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QStringLiteral("OK"),
                 QStringLiteral("書誌番号"));
        return;
    }
    bool ok = false;
    const int id = text.toInt(&ok);
    // The ok test comes first, so text such as "12a" or a number too large for int never reaches
    // the database and ends in the same message as an unknown number. Only the book table is
    // asked, so a record without a valid copy can be chosen here.
    if (ok && cfGetSqlValue(QString(), QStringLiteral("select count(*) from book where book_id = :id"),
                            {{QStringLiteral("id"), id}})
                      .toInt() > 0) {
        pBook_id = id;
        accept();
        return;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00065"), mtInformation, mbOK, QStringLiteral("OK"),
             QStringLiteral("書誌番号"));
    edtBookid->setFocus();
}

void TfSelectLocal::btSearchClick() {
    // Trimming before the emptiness test makes a field of nothing but spaces count as empty.
    for (QLineEdit* e : {edtTitle, edtAuth, edtKeyword}) e->setText(e->text().trimmed());
    const bool nothing = edtTitle->text().isEmpty() && edtAuth->text().isEmpty() && edtKeyword->text().isEmpty();
    cpRunCandidateSearch(this, lblCnt, nothing, edtTitle, [this] {
        const TLocalSearch found = cfSearchLocal(edtTitle->text(), edtAuth->text(), edtKeyword->text());
        lblCnt->setText(cfCandidateCountText(found.hits, found.listed));
        pShowList();
    });
}

void TfSelectLocal::pShowList() {
    QueryPtr q = cfMkQuery(false);
    // The kind and the last update of each listed record come from the record itself.
    q->setSql(QStringLiteral(
        "select s.sortno, s.jpno, s.title1, s.serise, s.writerlist, s.publica, s.pubyear, s.price, b.edit_kind, b.updtime"
        "  from tmp_search_marc s"
        "  left join lateral (select edit_kind, updtime from book"
        "                      where book_id = case when s.jpno ~ '^[0-9]{1,9}$' then s.jpno::integer end) b on true"
        " where s.client_key = :ck order by s.sortno"));
    q->bind(QStringLiteral("ck"), cfGetClientKey());
    q->open();
    mRows = q->rowSet();
    cpFillCandidateGrid(DBGrid2, mRows,
                        {cfEditKindColumn(), cfUpdDateColumn(),
                         cfFixedColumn(QStringLiteral("　"), QStringLiteral("詳細")),
                         cfFieldColumn(QStringLiteral("書名"), QStringLiteral("title1")),
                         cfFieldColumn(QStringLiteral("副書名"), QStringLiteral("serise")),
                         cfFieldColumn(QStringLiteral("著者名"), QStringLiteral("writerlist")),
                         cfFieldColumn(QStringLiteral("出版社"), QStringLiteral("publica")),
                         cfFieldColumn(QStringLiteral("出版年"), QStringLiteral("pubyear")),
                         cfFieldColumn(QStringLiteral("金額"), QStringLiteral("price"))});
}

void TfSelectLocal::DBGrid1DblClick(int row) {
    if (row < 0 || row >= mRows.rowCount()) return;
    // For this list jpno is the book_id that cfSearchLocal() wrote as text, hence the conversion
    // back to int.
    pBook_id = mRows.value(row, QStringLiteral("jpno")).toInt();
    accept();
}

void TfSelectLocal::DBGrid2CellClick(int row, int column) {
    if (column != kLocalDetailColumn || row < 0 || row >= mRows.rowCount()) return;
    // Looking at the details chooses nothing: pBook_id stays unchanged and this dialog remains
    // open. The detail dialog lives on the stack and is destroyed on return, although it has a
    // parent.
    TfBook_Detail detail(this);
    detail.pBook_id = mRows.value(row, QStringLiteral("jpno")).toInt();
    detail.exec();
}

}  // namespace bokla
