/*
 * Shows and edits bibliographic records, either those the library holds or the one work copy in
 * tmp_book, depending on whether an accession number was set before the first showing. A record is
 * read into a map that fills the fields; edits collect in a second map, and the post routines
 * clean it, check the title and write it. Writers take a detour through a slot in tmp_book_writer,
 * filled on loading and written back on posting, so a held record must be loaded before it is
 * posted. One loading flag keeps the screen's own filling from counting as edits.
 */
#include "catalogue/Book.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/Book_Int.h"
#include "catalogue/Book_Local.h"
#include "catalogue/Book_OtherMsg.h"
#include "catalogue/Book_Pubyear.h"
#include "catalogue/Book_writer.h"
#include "catalogue/DnBookLinks.h"
#include "catalogue/WorkRecord.h"
#include "foundation/WaitMes.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncLoan.h"
#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/ScreenKit.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

const QString kTitleMissing = QStringLiteral("書名を入力してください。");

QString t(const QVariant& v) { return v.toString().trimmed(); }

bool isTrcSource(const QString& marcKind) {
    return marcKind == QLatin1String("TRC") || marcKind == QLatin1String("TIS") || marcKind == QLatin1String("TID");
}

// Columns a post never writes from the screen: keys, stamps and the search columns.
bool writable(const QString& c) {
    // The sk_ columns are left to cpUpdSearchKeyWord and updtime to a statement of its own in
    // cpPostBook, so values for them coming from the screen are dropped.
    return c != QLatin1String("book_id") && c != QLatin1String("instime") && c != QLatin1String("updtime") &&
           c != QLatin1String("client_key") && !c.startsWith(QLatin1String("sk_")) && c != QLatin1String("jpimage");
}

// The changes cleaned of control characters (the introduction keeps its line breaks).
QVariantMap cleaned(const QVariantMap& changed, const QStringList& columns) {
    QVariantMap out;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // The map may hold names the target table does not have; they are dropped here instead of
        // making the update fail.
        if (!columns.contains(it.key()) || !writable(it.key())) continue;
        QVariant v = it.value();
        if (v.typeId() == QMetaType::QString)
            v = cfDelCtrlChar(v.toString(), it.key() == QLatin1String("introduction") ? 1 : 0);
        out.insert(it.key(), v);
    }
    return out;
}

QVariantMap rowOf(db::Query& q) {
    QVariantMap r;
    for (const QString& f : q.fieldNames()) r.insert(f, q.value(f));
    return r;
}

QString editKindText(const QVariant& v) {
    // NULL has to be caught first, because toInt would turn it into 0 and show the record as an
    // untouched マーク.
    if (v.isNull()) return QString();
    switch (v.toInt()) {
    case 0:
        return QStringLiteral("マーク");
    case 1:
        return QStringLiteral("修正");
    case 2:
        return QStringLiteral("独自");
    default:
        return QString();
    }
}

}  // namespace

// Decides what a record becomes once it is edited. One from a TRC source with kind 0 turns into an
// own record: kind 2, with marc_kind and jpno emptied, so that cpPostBook gives it a new number.
// From another source, 0 becomes 1. Kind 2 stays as it is. Applying it a second time changes
// nothing, so it does no harm that both the screen and the post may call it.
void cpBookEditKind(QVariantMap& row) {
    const int kind = row.value(QStringLiteral("edit_kind")).toInt();
    if (isTrcSource(t(row.value(QStringLiteral("marc_kind"))))) {
        if (kind != 2) {
            row.insert(QStringLiteral("edit_kind"), 2);
            row.insert(QStringLiteral("marc_kind"), QString());
            row.insert(QStringLiteral("jpno"), QString());
        }
    } else if (kind != 2) {
        row.insert(QStringLiteral("edit_kind"), 1);
    }
}

// Copies the book's writers into slot 2 of this client's work rows, after removing what an earlier
// record left there. Both steps are one unit, so a failure cannot leave the slot half filled. A
// book without writers leaves it empty.
void cpLoadBookWriters(int bookId) {
    TWorkUnit unit(*pconMain);
    cpClearBookWriters();
    // The columns both tables have, without book_id: in the work table that column holds the slot
    // number, not the book.
    const QString cols =
        cfWorkSharedColumns(QStringLiteral("book_writer"), {QStringLiteral("book_id")}).join(QStringLiteral(", "));
    cfWorkQuery(QStringLiteral("insert into tmp_book_writer (client_key, book_id, ") + cols +
                    QStringLiteral(") select :ck, 2, ") + cols +
                    QStringLiteral(" from book_writer where book_id = :id"),
                {{QStringLiteral("id"), bookId}})
        ->exec();
    unit.commit();
}

// Removes slot 2 of this client alone. The work copy's writers are in slot 1 and are not touched.
void cpClearBookWriters() {
    cfWorkQuery(QStringLiteral("delete from tmp_book_writer where client_key = :ck and book_id = 2"))->exec();
}

// Needs slot 2 of tmp_book_writer to hold this book's writers, as cpLoadBookWriters leaves them:
// the stored writers are deleted and replaced by the slot's. Called with an empty slot, it would
// leave the book without writers; with another book's slot, it would give it the wrong ones. All
// changes are in one unit, so an exception or a refusal leaves the book as it was.
TBookPost cpPostBook(int bookId, const QVariantMap& changed) {
    TBookPost out;
    TWorkUnit unit(*pconMain);
    // The row is locked for the unit: two workstations posting the same record go one after
    // the other, and a new local number is taken once.
    QueryPtr cur = cfWorkQuery(QStringLiteral("select * from book where book_id = :id for update"),
                               {{QStringLiteral("id"), bookId}});
    cur->open();
    // A record deleted in the meantime ends as an error here, not as an update that quietly
    // matches no row.
    if (cur->eof()) throw db::DbError(QStringLiteral("02000"), QStringLiteral("no book ") + QString::number(bookId));
    const QVariantMap stored = rowOf(*cur);
    QVariantMap values = cleaned(changed, cur->fieldNames());
    // From here on there are two maps: values is what gets written, and merged is the whole record
    // as it will be. Checks read merged, so they also cover columns the user did not touch; a
    // value worked out below must go into both if later steps need it.
    QVariantMap merged = stored;
    for (auto it = values.cbegin(); it != values.cend(); ++it) merged.insert(it.key(), it.value());
    // The screen settles the kind as soon as an edit begins and sends it along. For a caller that
    // did not, the same rule is applied here.
    if (!changed.contains(QStringLiteral("edit_kind"))) {
        QVariantMap kind = {{QStringLiteral("edit_kind"), merged.value(QStringLiteral("edit_kind"))},
                            {QStringLiteral("marc_kind"), merged.value(QStringLiteral("marc_kind"))},
                            {QStringLiteral("jpno"), merged.value(QStringLiteral("jpno"))}};
        cpBookEditKind(kind);
        for (auto it = kind.cbegin(); it != kind.cend(); ++it) {
            merged.insert(it.key(), it.value());
            values.insert(it.key(), it.value());
        }
    }
    // Looks at the merged record, so a change that leaves the title alone passes on the stored
    // one, while a title emptied or made of blanks is refused.
    if (t(merged.value(QStringLiteral("title1"))).isEmpty()) {
        out.refused = true;
        return out;  // rolled back
    }
    // Compared with the stored mark and not with the change, so a mark not yet in normal form is
    // put right by any post of the record.
    const QString classMark = cfNormStr(merged.value(QStringLiteral("class_mark")).toString());
    if (classMark != stored.value(QStringLiteral("class_mark")).toString())
        values.insert(QStringLiteral("class_mark"), classMark);
    // An own record with neither source nor number gets a new local number. That includes a TRC
    // record edited for the first time, whose two columns cpBookEditKind has just emptied. Once
    // the number is stored the condition no longer holds, so later posts keep it.
    if (merged.value(QStringLiteral("edit_kind")).toInt() == 2 &&
        t(merged.value(QStringLiteral("marc_kind"))).isEmpty() && t(merged.value(QStringLiteral("jpno"))).isEmpty()) {
        merged.insert(QStringLiteral("jpno"), cfGetNewJpno(cfGetM_Library(false).str(QStringLiteral("license_key"))));
        values.insert(QStringLiteral("jpno"), merged.value(QStringLiteral("jpno")));
    }
    cpUpdateColumns(QStringLiteral("book"), QStringLiteral("book_id = :id"), values, {{QStringLiteral("id"), bookId}});
    // The time stamp has its own statement because cleaned drops updtime, and it is set even when
    // no other column changed.
    cfWorkQuery(QStringLiteral("update book set updtime = now() where book_id = :id"), {{QStringLiteral("id"), bookId}})
        ->exec();

    const QString cols =
        cfWorkSharedColumns(QStringLiteral("book_writer"), {QStringLiteral("book_id")}).join(QStringLiteral(", "));
    // Writers are replaced as a whole, not compared row by row, so removed and reordered writers
    // need no special handling.
    cfWorkQuery(QStringLiteral("delete from book_writer where book_id = :id"), {{QStringLiteral("id"), bookId}})
        ->exec();
    cfWorkQuery(QStringLiteral("insert into book_writer (book_id, ") + cols + QStringLiteral(") select :id, ") + cols +
                    QStringLiteral(" from tmp_book_writer where client_key = :ck and book_id = 2"),
                {{QStringLiteral("id"), bookId}})
        ->exec();
    // The slot is empty after a post. The record has to be loaded again before the next one, which
    // the screen does by reopening its list.
    cpClearBookWriters();
    cpSetSyncFlgBookLocal(bookId);
    // When the setting asks for it, the author mark is worked out again from the merged reading
    // for the current library's copies, whether or not the reading changed in this post.
    if (cfRemakeWriterMarc())
        cfWorkQuery(QStringLiteral(
                        "update book_local set auth_mark = :m, updtime = now() where lib_id = :lib and book_id = :id"),
                    {{QStringLiteral("id"), bookId},
                     {QStringLiteral("m"),
                      recordHooks().convAuthMarc(merged.value(QStringLiteral("writerlist_yomi")).toString())}})
            ->exec();
    // Comes after the columns and the writers are stored, and inside the unit, so the search keys
    // are committed together with the data they come from.
    cpUpdSearchKeyWord(bookId);
    unit.commit();
    out.jpno = merged.value(QStringLiteral("jpno")).toString();
    return out;
}

// The counterpart for the work copy. It takes no lock, leaves the edit kind alone and gives no new
// number; the title rule is the same, with a title among the changes taking the place of the
// stored one.
TBookPost cpPostWorkBook(const QVariantMap& changed) {
    TBookPost out;
    QueryPtr cur = cfWorkQuery(QStringLiteral("select * from tmp_book where ") + kWorkBookWhere);
    cur->open();
    QVariantMap values = cleaned(changed, cur->fieldNames());
    QString title = cur->eof() ? QString() : cur->str(QStringLiteral("title1"));
    if (values.contains(QStringLiteral("title1"))) title = values.value(QStringLiteral("title1")).toString();
    if (title.trimmed().isEmpty()) {
        out.refused = true;
        return out;
    }
    cpUpdateColumns(QStringLiteral("tmp_book"), kWorkBookWhere, values);
    // This is the number as read before the update.
    out.jpno = cur->eof() ? QString() : cur->str(QStringLiteral("jpno"));
    return out;
}

namespace {

// The list of the editor: one statement for every row, in the sort's order.
QueryPtr openBookList(int sortIndex) {
    // The positions match the entries of cboSort. Each order ends in book_id, so books with equal
    // keys keep the same places from one reading to the next.
    static const char* const orders[] = {"a.input_date, a.book_id",
                                         "a.title1_yomi, a.vol_sort, a.writerlist_yomi, a.book_id",
                                         "a.title1_yomi, a.pubyear_sort, a.writerlist_yomi, a.book_id",
                                         "a.writerlist_yomi, a.title1_yomi, a.vol_sort, a.book_id"};
    // A book is listed when the current library has a copy whose ill_flg is not 2; a missing flag
    // counts as 0. The lateral join yields at most one copy, the lowest accession number, so a
    // book with five copies still makes one row. The exists and count columns are part of the same
    // statement, which spares further queries for every row.
    QueryPtr q = cfWorkQuery(
        QStringLiteral(
            "select a.book_id, a.edit_kind, a.input_date, a.title1, a.writerlist, a.publica, a.pubyear, a.price,"
            " a.isbn, a.isbn13, a.isbn_set, a.isbn13_set, f.accn as f_accn, f.askmarc_str as f_ask,"
            " exists (select 1 from book_item c where c.book_id = a.book_id) as m1,"
            " exists (select 1 from book_keyword c where c.book_id = a.book_id) as m2,"
            " exists (select 1 from book_studylist c where c.book_id = a.book_id) as m3,"
            " exists (select 1 from book_contents c where c.book_id = a.book_id) as m4,"
            " (select count(*) from book_local l where l.lib_id = :lib and l.book_id = a.book_id) as copies"
            " from book a"
            " left join lateral (select l.accn, l.askmarc_str from book_local l where l.book_id = a.book_id"
            " order by l.accn limit 1) f on true"
            " where exists (select 1 from book_local b where b.lib_id = :lib and b.book_id = a.book_id"
            " and coalesce(b.ill_flg, 0) <> 2)"
            " order by ") +
        QLatin1String(orders[qBound(0, sortIndex, 3)]));
    q->open();
    return q;
}

}  // namespace

// Uses the statement behind the grid, so the ids come in the order the user sees for that sort.
QList<int> cfBookListIds(int sortIndex) {
    QueryPtr q = openBookList(sortIndex);
    QList<int> out;
    for (; !q->eof(); q->next()) out << q->i32(QStringLiteral("book_id"));
    return out;
}

// ---- the screen ----

TfBook::TfBook(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook"));
    setWindowTitle(QStringLiteral("書誌"));
    resize(1024, 768);
    auto* lay = new QVBoxLayout(this);
    // This adds the top row to the layout first; the tab widget then goes in at position 1, below
    // it.
    buildTop();
    pgMain = cfPlaced<QTabWidget>(this, "pgMain");
    lay->insertWidget(1, pgMain, 1);
    buildList();
    buildDetail();
    auto* notice = new QLabel(
        QStringLiteral(
            "各項目にカーソルを合わせて編集します。ISBNで引き当てた本については書誌情報を編集しないことを強くおすすめします。編集するとシステムではMARCとは別の手入力データとして"
            "扱われます。内容を変更したら、上に出る[更新]を押してください。押さずに終了すると、編集内容は反映されません。"),
        this);
    notice->setWordWrap(true);
    lay->addWidget(notice);
    auto* status = new QHBoxLayout;
    lblRecordCount = cfPlaced<QLabel>(this, "lblRecordCount");
    lblInputDate = cfPlaced<QLabel>(this, "lblInputDate");
    status->addWidget(lblRecordCount);
    status->addWidget(new QLabel(QStringLiteral("登録日"), this));
    status->addWidget(lblInputDate);
    status->addStretch();
    lay->addLayout(status);
    // This signal comes from a click on the tab bar. Pages changed by setCurrentWidget do not
    // raise it, so the switching done in code does not come back here.
    connect(pgMain, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (mLoading) return;
        QWidget* page = pgMain->widget(index);
        pnlTabXClick(page == tsList ? 1 : 2);
    });
}

TfBook::~TfBook() = default;

void TfBook::buildTop() {
    auto* top = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("本の書誌情報を表示編集します。"), this);
    top->addWidget(heading);
    top->addWidget(new QLabel(QStringLiteral("書誌種別"), this));
    lblEditKind = cfPlaced<QLabel>(this, "lblEditKind");
    top->addWidget(lblEditKind);
    lblJpno = cfPlaced<QLabel>(this, "lblJpno");
    top->addWidget(lblJpno);
    lblMarcKind = cfPlaced<QLabel>(this, "lblMarcKind");
    top->addWidget(lblMarcKind);
    top->addStretch();
    cboSort = cfPlaced<QComboBox>(this, "cboSort");
    cboSort->addItems({QStringLiteral("登録日"), QStringLiteral("書名ヨミ＋巻次"), QStringLiteral("書名ヨミ＋出版年"),
                       QStringLiteral("著者ヨミ")});
    top->addWidget(cboSort);
    btSearch = cfPlaced<QPushButton>(this, "btSearch", QStringLiteral("検　索"));
    top->addWidget(btSearch);
    imgPost = cfPlaced<QPushButton>(this, "imgPost", QStringLiteral("更新"));
    // Whether this button shows also serves as the sign of a pending edit on a held record: the
    // handlers for editing a copy test it and do nothing while it is visible.
    imgPost->setVisible(false);
    top->addWidget(imgPost);
    top->addWidget(cfHelpButton(this, this));
    BackImg1 = cfBackButton(this, this, "BackImg1", [this] { BackImg1Click(); });
    top->addWidget(BackImg1);
    for (QPushButton* b : {btSearch, imgPost}) b->setAutoDefault(false);
    static_cast<QVBoxLayout*>(layout())->addLayout(top);
    connect(cboSort, &QComboBox::activated, this, [this](int i) { cboSortChange(i); });
    connect(btSearch, &QPushButton::clicked, this, [this] { btSearchClick(); });
    connect(imgPost, &QPushButton::clicked, this, [this] {
        // The confirmation belongs to the button. Leaving, sorting and searching also post through
        // imgPostClick, but without this message.
        if (imgPostClick())
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00102"), mtInformation, mbOK, QStringLiteral("OK"));
    });
}

void TfBook::buildList() {
    tsList = cfPlaced<QWidget>(pgMain, "tsList");
    auto* lay = new QVBoxLayout(tsList);
    // The order must match the cells filled in pOpenList. Positions 9 to 12, the four marks, are
    // also used by number in the click handler below.
    const QStringList heads = {QStringLiteral("書誌種別"),
                               QStringLiteral("登録日"),
                               QStringLiteral("蔵書番号"),
                               QStringLiteral("請求記号"),
                               QStringLiteral("書　名"),
                               QStringLiteral("著者名"),
                               QStringLiteral("出版社"),
                               QStringLiteral("出版年"),
                               QStringLiteral("定価"),
                               QStringLiteral("細"),
                               QStringLiteral("キ"),
                               QStringLiteral("学"),
                               QStringLiteral("目"),
                               QStringLiteral("複本"),
                               QStringLiteral("ISBN(10桁)"),
                               QStringLiteral("ISBN(13桁)"),
                               QStringLiteral("ISBN Set(10桁)"),
                               QStringLiteral("ISBN Set(13桁)")};
    DBGrid1 = new QTableWidget(0, int(heads.size()), tsList);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels(heads);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    lay->addWidget(DBGrid1);
    lay->addWidget(new QLabel(QStringLiteral("行をダブルクリックすると、その書誌の詳細表示に移動します。"), tsList));
    pgMain->addTab(tsList, QStringLiteral("一覧表示"));
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // Loads the record before switching, so pnlTabClick finds it current and does not load it
        // again.
        if (row >= 0 && row < mListIds.size()) pLoadRecord(mListIds[row]);
        pnlTabClick(2);
    });
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (row < 0 || row >= mListIds.size()) return;
        // A click on a mark opens the matching child tab. Tab 0 holds the other details, hence the
        // + 1: column 11 (学) gives 11 - 9 + 1 = 3, the 学習件名 tab.
        if (column >= 9 && column <= 12) {
            pLoadRecord(mListIds[row]);
            pnlTabClick(2);
            pgDetail->setCurrentIndex(column - 9 + 1);
        }
    });
}

// Adds the box to mFields, from which loading, reading back and the event filter find it by column
// name. textEdited fires for the user's typing and not for setText, so code that changes a value
// must go through pSetColumn for it to count as an edit.
QLineEdit* TfBook::addField(QWidget* parent, const QString& column, bool readOnly) {
    auto* e = cfPlaced<QLineEdit>(parent, QStringLiteral("de_") + column);
    e->setReadOnly(readOnly);
    mFields << Field{column, e};
    e->installEventFilter(this);
    connect(e, &QLineEdit::textEdited, this, [this, column] { pFieldEdited(column); });
    return e;
}

// Unlike a line edit's textEdited, this signal also fires when the text is set by code. Here it is
// the loading flag that keeps filling the box from starting an edit.
QPlainTextEdit* TfBook::addMemo(QWidget* parent, const QString& column) {
    auto* m = cfPlaced<QPlainTextEdit>(parent, QStringLiteral("de_") + column);
    mFields << Field{column, m};
    connect(m, &QPlainTextEdit::textChanged, this, [this, column] { pFieldEdited(column); });
    return m;
}

void TfBook::buildDetail() {
    tsDetail = cfPlaced<QWidget>(pgMain, "tsDetail");
    auto* lay = new QVBoxLayout(tsDetail);
    auto* grid = new QGridLayout;
    // One line of the grid with up to two fields. Without a second column the right half stays
    // empty. The writer fields are read-only because their text is put together from the writer
    // rows; a click on them opens the dialog for those.
    struct Row {
        const char* caption;
        const char* column;
        const char* caption2;
        const char* column2;
        bool readOnly;
    };
    static const Row rows[] = {
        {"ISBN(10桁)", "isbn", "ISBN(13桁)", "isbn13", false},
        {"ISBN Set(10桁)", "isbn_set", "ISBN Set(13桁)", "isbn13_set", false},
        {"書名", "title1", "ヨミ", "title1_yomi", false},
        {"書名漢字形", "title_kanji", "巻次", "vol_mark", false},
        {"ソート", "vol_sort", nullptr, nullptr, false},
        {"シリーズ名", "serise", "ヨミ", "serise_yomi", false},
        {"著者名", "writerlist", "ヨミ", "writerlist_yomi", true},
        {"著者漢字形", "writer_kanji", nullptr, nullptr, false},
        {"出版社", "publica", "ヨミ", "publica_yomi", false},
        {"出版年", "pubyear", "ソート", "pubyear_sort", false},
        {"NDC", "class_mark", "定価", "price", false},
        {"ページ数", "page", "ページ", "real_page", false},
    };
    int r = 0;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(row.caption), tsDetail), r, 0);
        grid->addWidget(addField(tsDetail, QString::fromUtf8(row.column), row.readOnly), r, 1);
        if (row.column2) {
            grid->addWidget(new QLabel(QString::fromUtf8(row.caption2), tsDetail), r, 2);
            grid->addWidget(addField(tsDetail, QString::fromUtf8(row.column2), row.readOnly), r, 3);
        }
        ++r;
    }
    auto* upper = new QHBoxLayout;
    upper->addLayout(grid, 3);
    // Creates pnlLocal, so it has to run before the panel is added to the layout.
    buildHoldings(tsDetail);
    upper->addWidget(pnlLocal, 2);
    lay->addLayout(upper);
    pgDetail = cfPlaced<QTabWidget>(tsDetail, "pgDetail");
    // Has to run before the readings are set up below: several of the base fields, such as
    // sub_title and naiyou, are created on its first tab.
    buildChildTabs(pgDetail);
    lay->addWidget(pgDetail, 1);
    pgMain->addTab(tsDetail, QStringLiteral("詳細表示"));
    // Readings the input method gives: base column to reading column.
    for (const char* c : {"title1", "publica", "hanbaisya", "sub_title", "serise", "serise2", "serise3", "naiyou"})
        for (const Field& f : mFields)
            if (f.column == QLatin1String(c)) TImeReading::install(f.widget);
    connect(pgDetail, &QTabWidget::currentChanged, this, [this](int i) { pnlTab2XClick(i); });
}

void TfBook::buildChildTabs(QTabWidget* tabs) {
    auto* other = new QWidget(tabs);
    auto* form = new QGridLayout(other);
    static const char* const pairs[][4] = {
        {"販売会社名", "hanbaisya", "ヨミ", "hanbaisya_yomi"}, {"副書名", "sub_title", "ヨミ", "sub_title_yomi"},
        {"シリーズ名２", "serise2", "ヨミ", "serise2_yomi"},   {"シリーズ名３", "serise3", "ヨミ", "serise3_yomi"},
        {"内容注記", "naiyou", "ヨミ", "naiyou_yomi"},         {"件名", "keyword", "ヨミ", "keyword_yomi"},
        {"原書名", "titledefault", "注記", "chuki"},           {"大きさ", "size", "版表示", "han"}};
    int r = 0;
    for (const auto& p : pairs) {
        form->addWidget(new QLabel(QString::fromUtf8(p[0]), other), r, 0);
        form->addWidget(addField(other, QString::fromUtf8(p[1])), r, 1);
        form->addWidget(new QLabel(QString::fromUtf8(p[2]), other), r, 2);
        form->addWidget(addField(other, QString::fromUtf8(p[3])), r, 3);
        ++r;
    }
    tabs->addTab(other, QStringLiteral("その他詳細"));
    // The tab number is the key to the child's grid and delete button and part of their object
    // names. It must agree with childTabOf and with the choices in childAdd, childEdit and
    // childDelete. It is not the position in the tab widget.
    struct Child {
        int tab;
        TBookChild kind;
        const char* caption;
        QStringList columns;
        QStringList heads;
    };
    const Child children[] = {
        {22,
         TBookChild::Item,
         "細目",
         {QStringLiteral("title"), QStringLiteral("writer_name"), QStringLiteral("page")},
         {QStringLiteral("書名"), QStringLiteral("著者名"), QStringLiteral("ページ")}},
        {23,
         TBookChild::Keyword,
         "キーワード",
         {QStringLiteral("keyword"), QStringLiteral("keyword_yomi")},
         {QStringLiteral("キーワード"), QStringLiteral("ヨミ")}},
        {24,
         TBookChild::StudyList,
         "学習件名",
         {QStringLiteral("title"), QStringLiteral("page")},
         {QStringLiteral("学習件名"), QStringLiteral("ページ")}},
        {25, TBookChild::Contents, "目次", {QStringLiteral("contents")}, {QStringLiteral("目次")}},
        {27, TBookChild::AboutWriter, "著者紹介", {QStringLiteral("aboutwriter")}, {QStringLiteral("著者紹介")}},
    };
    for (const Child& c : children) {
        // The introduction is a column of the book itself, not a child table. Its page is put in
        // just before the last child, which makes it tab 5 and the writers' notes tab 6.
        if (c.tab == 27) {
            auto* intro = new QWidget(tabs);
            auto* il = new QVBoxLayout(intro);
            il->addWidget(addMemo(intro, QStringLiteral("introduction")));
            tabs->addTab(intro, QStringLiteral("内容紹介"));
        }
        auto* page = new QWidget(tabs);
        auto* pl = new QVBoxLayout(page);
        auto* grid = new QTableWidget(0, int(c.columns.size()), page);
        grid->setObjectName(QStringLiteral("DBGrid%1").arg(c.tab));
        grid->setHorizontalHeaderLabels(c.heads);
        // Keeps the column names with the grid, so pLoadChildren can fill all the grids with one
        // loop.
        grid->setProperty("columns", c.columns);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->horizontalHeader()->setStretchLastSection(true);
        pl->addWidget(grid);
        auto* buttons = new QHBoxLayout;
        auto* add = cfPlaced<QPushButton>(page, QStringLiteral("btAdd%1").arg(c.tab), QStringLiteral("追 加"));
        auto* del = cfPlaced<QPushButton>(page, QStringLiteral("btDel%1").arg(c.tab), QStringLiteral("削 除"));
        auto* nav = new TGridNavigator(grid, page, "DBNavigator");
        for (QPushButton* b : {add, del}) {
            b->setAutoDefault(false);
            buttons->addWidget(b);
        }
        buttons->addWidget(nav);
        buttons->addStretch();
        pl->addLayout(buttons);
        tabs->addTab(page, QString::fromUtf8(c.caption));
        mChildGrids.insert(c.tab, grid);
        mChildDelete.insert(c.tab, del);
        const int tab = c.tab;
        connect(add, &QPushButton::clicked, this, [this, tab] { childAdd(tab); });
        connect(del, &QPushButton::clicked, this, [this, tab] { childDelete(tab); });
        connect(grid, &QTableWidget::cellDoubleClicked, this, [this, tab](int row, int) { childEdit(tab, row); });
    }
}

void TfBook::buildHoldings(QWidget* parent) {
    pnlLocal = cfPlaced<QWidget>(parent, "pnlLocal");
    auto* lay = new QVBoxLayout(pnlLocal);
    lay->addWidget(new QLabel(QStringLiteral("-所蔵-"), pnlLocal));
    // The order must match the cells in pLoadHoldings. Position 0, the accession number, is read
    // back from the grid when a copy is edited or separated.
    const QStringList heads = {QStringLiteral("蔵書番号"), QStringLiteral("受入日"), QStringLiteral("請求記号"),
                               QStringLiteral("場所"),     QStringLiteral("所蔵"),   QStringLiteral("貸出状態"),
                               QStringLiteral("禁帯"),     QStringLiteral("除籍")};
    DBGrid2 = new QTableWidget(0, int(heads.size()), pnlLocal);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setHorizontalHeaderLabels(heads);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    lay->addWidget(DBGrid2);
    auto* buttons = new QHBoxLayout;
    btBookSep = cfPlaced<QPushButton>(pnlLocal, "btBookSep", QStringLiteral("書誌分離"));
    btBookInt = cfPlaced<QPushButton>(pnlLocal, "btBookInt", QStringLiteral("書誌統合"));
    btLocalEdit = cfPlaced<QPushButton>(pnlLocal, "btLocalEdit", QStringLiteral("編集"));
    for (QPushButton* b : {btBookSep, btBookInt, btLocalEdit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    lay->addWidget(new QLabel(QStringLiteral("行をダブルクリックすると、その所蔵を編集できます。"), pnlLocal));
    connect(btBookSep, &QPushButton::clicked, this, [this] { btBookSepClick(); });
    connect(btBookInt, &QPushButton::clicked, this, [this] { btBookIntClick(); });
    connect(btLocalEdit, &QPushButton::clicked, this, [this] { btLocalEditClick(); });
    connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, [this] { DBGrid2DblClick(); });
}

void TfBook::DBGrid2DblClick() {
    if (!imgPost->isVisible()) btLocalEditClick();
}

// Runs its work once. pstrAccn has to be set before the first showing, since its being empty is
// what selects the work copy; setting it later has no effect on the mode.
void TfBook::FormShow() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    mWorkMode = pstrAccn.isEmpty();
    intNowSortIndex = cboSort->currentIndex();
    mLoading = true;
    if (holdingMode()) {
        const QVariant id = cfGetSqlValue(
            QString(), QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn"),
            {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("accn"), pstrAccn}});
        // An accession number that is not found gives -1, which matches no row, so the list opens
        // on its first book.
        pOpenList(id.isNull() ? -1 : id.toInt());
        pgMain->setCurrentWidget(tsDetail);
        intActiveTab = 2;
    } else {
        // The work copy is a single record without a list or copies of its own, so the list tab is
        // taken out and the controls that belong to either are hidden.
        pgMain->removeTab(pgMain->indexOf(tsList));
        for (QWidget* w :
             {static_cast<QWidget*>(cboSort), static_cast<QWidget*>(btSearch), static_cast<QWidget*>(pnlLocal),
              static_cast<QWidget*>(lblEditKind), static_cast<QWidget*>(lblRecordCount)})
            w->setVisible(false);
        // In this mode the argument does not matter, as the record comes from tmp_book. The update
        // flag is cleared after loading, so it reports what the user changes from now on.
        pLoadRecord(0);
        pblnUpdate = false;
    }
    pgDetail->setCurrentIndex(0);
    mLoading = false;
    for (const Field& f : mFields)
        if (f.column == QLatin1String("isbn")) f.widget->setFocus();
}

// Fills the grid and loads the selected record, so an unsaved edit is lost; callers save it or ask
// first.
void TfBook::pOpenList(int positionOn) {
    QueryPtr q = openBookList(intNowSortIndex);
    mListIds.clear();
    DBGrid1->setRowCount(q->recordCount());
    // Starts at the first row and moves if positionOn turns up. A book that has left the list, by
    // a merge for instance, leaves the selection at the top; an empty list gives -1.
    int at = q->recordCount() > 0 ? 0 : -1;
    for (int r = 0; !q->eof(); q->next(), ++r) {
        mListIds << q->i32(QStringLiteral("book_id"));
        if (mListIds.last() == positionOn) at = r;
        auto mark = [&](const char* f) {
            return q->value(QLatin1String(f)).toBool() ? QStringLiteral("○") : QString();
        };
        const int copies = q->i32(QStringLiteral("copies"));
        // The number of copies is shown from two upwards, so that the column marks just the books
        // with duplicates.
        const QString cells[] = {editKindText(q->value(QStringLiteral("edit_kind"))),
                                 cfDateText(q->value(QStringLiteral("input_date"))),
                                 q->str(QStringLiteral("f_accn")),
                                 q->str(QStringLiteral("f_ask")),
                                 q->str(QStringLiteral("title1")),
                                 q->str(QStringLiteral("writerlist")),
                                 q->str(QStringLiteral("publica")),
                                 q->str(QStringLiteral("pubyear")),
                                 q->str(QStringLiteral("price")),
                                 mark("m1"),
                                 mark("m2"),
                                 mark("m3"),
                                 mark("m4"),
                                 copies > 1 ? QString::number(copies) : QString(),
                                 q->str(QStringLiteral("isbn")),
                                 q->str(QStringLiteral("isbn13")),
                                 q->str(QStringLiteral("isbn_set")),
                                 q->str(QStringLiteral("isbn13_set"))};
        for (int c = 0; c < DBGrid1->columnCount(); ++c) DBGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    lblRecordCount->setText(QLocale(QLocale::English).toString(mListIds.size()));
    if (at >= 0) {
        DBGrid1->selectRow(at);
        pLoadRecord(mListIds[at]);
    } else {
        // No book to show: this leaves mBookId at 0 and the fields blank, and editing is refused
        // in that state.
        pLoadRecord(-1);
    }
}

// Drops pending edits without asking and reads the record, its child rows and its copies again.
// The loading flag is put back to its earlier value, not to false, because FormShow calls this
// while it is loading itself.
void TfBook::pLoadRecord(int bookId) {
    const bool was = mLoading;
    mLoading = true;
    mEditing = false;
    mChanged.clear();
    mRow.clear();
    if (mWorkMode) {
        QueryPtr q = cfWorkQuery(QStringLiteral("select * from tmp_book where ") + kWorkBookWhere);
        q->open();
        if (!q->eof()) mRow = rowOf(*q);
        // The values for no record differ: -1 for the work copy and 0 for an empty screen in
        // holding mode. Tests for a real book therefore use > 0.
        mBookId = -1;
    } else {
        mBookId = bookId > 0 ? bookId : 0;
        if (mBookId > 0) {
            QueryPtr q = cfWorkQuery(QStringLiteral("select * from book where book_id = :id"),
                                     {{QStringLiteral("id"), mBookId}});
            q->open();
            if (!q->eof()) mRow = rowOf(*q);
            // Fills the writer slot that cpPostBook writes back, so each held record shown has its
            // own writers there.
            cpLoadBookWriters(mBookId);
        }
    }
    pShowRecord();
    pLoadChildren();
    if (holdingMode()) pLoadHoldings();
    pEndEdit();
    mLoading = was;
}

// Sets every field from mRow, which being empty blanks them all. The loading flag must be on, or
// filling the introduction would start an edit.
void TfBook::pShowRecord() {
    for (const Field& f : mFields) {
        const QString v = f.column.contains(QLatin1String("date")) ? cfDateText(mRow.value(f.column))
                                                                   : mRow.value(f.column).toString();
        if (auto* e = qobject_cast<QLineEdit*>(f.widget))
            e->setText(v);
        else if (auto* m = qobject_cast<QPlainTextEdit*>(f.widget))
            m->setPlainText(v);
    }
    lblJpno->setText(mRow.value(QStringLiteral("jpno")).toString());
    lblMarcKind->setText(mRow.value(QStringLiteral("marc_kind")).toString());
    lblEditKind->setText(editKindText(mRow.value(QStringLiteral("edit_kind"))));
    lblInputDate->setText(cfDateText(mRow.value(QStringLiteral("input_date"))));
}

void TfBook::pLoadChildren() {
    static const TBookChild kinds[] = {TBookChild::Item, TBookChild::Keyword, TBookChild::StudyList,
                                       TBookChild::Contents, TBookChild::AboutWriter};
    for (TBookChild kind : kinds) {
        const int tab = childTabOf(kind);
        QTableWidget* grid = mChildGrids.value(tab);
        // The number after the kind picks the source: 1 for the work copy, 0 for a stored book.
        // With no book there is no query, and the grids are emptied.
        const QList<QVariantMap> rows =
            (mWorkMode || mBookId > 0) ? cfBookChildRows(kind, mWorkMode ? 1 : 0, mBookId) : QList<QVariantMap>();
        // Keeps the rows in the grid's order, so that a row number in the grid finds the seq of
        // the entry to edit or delete. The cells are cut to 255 characters, the kept rows are not.
        mChildRows.insert(tab, rows);
        const QStringList columns = grid->property("columns").toStringList();
        grid->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns.size(); ++c)
                grid->setItem(r, c, new QTableWidgetItem(rows[r].value(columns[c]).toString().left(255)));
        mChildDelete.value(tab)->setEnabled(!rows.isEmpty());
    }
}

int TfBook::childTabOf(TBookChild kind) const {
    switch (kind) {
    case TBookChild::Item:
        return 22;
    case TBookChild::Keyword:
        return 23;
    case TBookChild::StudyList:
        return 24;
    case TBookChild::Contents:
        return 25;
    default:
        return 27;
    }
}

// Reads the current library's copies of the book. An accession number that is not found, or none,
// selects the first. The names come by left joins, so a copy whose place or loss code has no entry
// still appears.
void TfBook::pLoadHoldings(const QString& positionOn) {
    DBGrid2->setRowCount(0);
    if (mBookId <= 0) return;
    QueryPtr q = cfWorkQuery(
        QStringLiteral(
            "select a.accn, a.rece_date, a.askmarc_str, a.valid_flg, a.ren_id, a.loss_id,"
            " c.kind_name as possess_name, d.kind_name as putplace_name, e.kind_name as loss_name"
            " from book_local a"
            " left join m_possess c on c.lib_id = a.lib_id and c.id = a.hon_possess_id"
            " left join m_putplace d on d.lib_id = a.lib_id and d.possess_id = a.hon_possess_id and d.id = a.hon_putplace_id"
            " left join m_loss e on e.lib_id = a.lib_id and e.id = a.loss_id"
            " where a.lib_id = :lib and a.book_id = :id order by a.accn"),
        {{QStringLiteral("id"), mBookId}});
    q->open();
    DBGrid2->setRowCount(q->recordCount());
    int at = 0;
    for (int r = 0; !q->eof(); q->next(), ++r) {
        const QString accn = q->str(QStringLiteral("accn"));
        if (accn == positionOn) at = r;
        QString place;
        if (!q->isNull(QStringLiteral("possess_name")) || !q->isNull(QStringLiteral("putplace_name")))
            place = q->str(QStringLiteral("possess_name")) + QLatin1Char(':') + q->str(QStringLiteral("putplace_name"));
        QString state;
        // The local loan state comes first; the inter-library state is asked for just when a copy
        // is neither on loan nor set aside. A copy thus shows one state at most.
        switch (cfGetAccnStatus(accn)) {
        case 1:
            state = QStringLiteral("貸出中");
            break;
        case 2:
            state = QStringLiteral("取置中");
            break;
        default:
            switch (cfGetIllLendStatus(accn)) {
            case 1:
                state = QStringLiteral("他館貸出中");
                break;
            case 3:
                state = QStringLiteral("保留中");
                break;
            default:
                break;
            }
        }
        // Missing values have meanings of their own here: no valid_flg counts as held, with 無効
        // kept for a stored 0, and no loss_id is 通常. For ren_id it is the other way round:
        // anything but "0" is shown as 禁帯出.
        const QString cells[] = {
            accn,
            cfDateText(q->value(QStringLiteral("rece_date"))),
            q->str(QStringLiteral("askmarc_str")),
            place,
            q->value(QStringLiteral("valid_flg")).toInt() == 0 && !q->isNull(QStringLiteral("valid_flg"))
                ? QStringLiteral("無効")
                : QStringLiteral("所蔵"),
            state,
            q->str(QStringLiteral("ren_id")) == QLatin1String("0") ? QString() : QStringLiteral("禁帯出"),
            q->isNull(QStringLiteral("loss_id")) ? QStringLiteral("通常") : q->str(QStringLiteral("loss_name"))};
        for (int c = 0; c < DBGrid2->columnCount(); ++c) DBGrid2->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    if (DBGrid2->rowCount() > 0) DBGrid2->selectRow(at);
}

// A column without a field on the screen gives an empty string, the same as an empty field.
QString TfBook::fieldText(const QString& column) const {
    for (const Field& f : mFields)
        if (f.column == column) {
            if (auto* e = qobject_cast<QLineEdit*>(f.widget)) return e->text();
            if (auto* m = qobject_cast<QPlainTextEdit*>(f.widget)) return m->toPlainText();
        }
    return QString();
}

// For values set by code. The flag silences the widget's signal while the text is set, then
// pFieldEdited is called by hand, so that an edit begins and dependent fields follow as if the
// user had typed. Afterwards the value itself replaces the text that call stored, which keeps its
// type.
void TfBook::pSetColumn(const QString& column, const QVariant& value) {
    const bool was = mLoading;
    mLoading = true;
    for (const Field& f : mFields)
        if (f.column == column) {
            if (auto* e = qobject_cast<QLineEdit*>(f.widget))
                e->setText(value.toString());
            else if (auto* m = qobject_cast<QPlainTextEdit*>(f.widget))
                m->setPlainText(value.toString());
        }
    mLoading = was;
    pFieldEdited(column);
    mChanged.insert(column, value);
    mRow.insert(column, value);
}

void TfBook::pBeginEdit() {
    // The preparations belong to the first change; later ones find the edit already open.
    if (mEditing) return;
    // With no book loaded no edit opens, and pFieldEdited gives up when it sees that.
    if (holdingMode() && mBookId <= 0) return;
    mEditing = true;
    if (holdingMode()) {
        QVariantMap kind = {{QStringLiteral("edit_kind"), mRow.value(QStringLiteral("edit_kind"))},
                            {QStringLiteral("marc_kind"), mRow.value(QStringLiteral("marc_kind"))},
                            {QStringLiteral("jpno"), mRow.value(QStringLiteral("jpno"))}};
        // Applied at the first change and not at the post, so the labels show at once that a TRC
        // record is becoming an own one. The result goes into mChanged, and cpPostBook then leaves
        // the kind as decided here.
        cpBookEditKind(kind);
        for (auto it = kind.cbegin(); it != kind.cend(); ++it) {
            mRow.insert(it.key(), it.value());
            mChanged.insert(it.key(), it.value());
        }
        lblJpno->setText(mRow.value(QStringLiteral("jpno")).toString());
        lblMarcKind->setText(mRow.value(QStringLiteral("marc_kind")).toString());
        lblEditKind->setText(editKindText(mRow.value(QStringLiteral("edit_kind"))));
        imgPost->setVisible(true);
        // These three actions reload the record, which would throw away the edit in progress.
        for (QPushButton* b : {btLocalEdit, btBookSep, btBookInt}) b->setEnabled(false);
    }
}

// Forgets the collected changes without putting the fields back, so it belongs after a post or a
// fresh load.
void TfBook::pEndEdit() {
    mEditing = false;
    mChanged.clear();
    imgPost->setVisible(false);
    for (QPushButton* b : {btLocalEdit, btBookSep, btBookInt}) b->setEnabled(true);
}

void TfBook::pFieldEdited(const QString& column) {
    if (mLoading) return;
    pBeginEdit();
    if (!mEditing) return;
    // The text goes into both maps: mChanged is what will be posted, mRow the record as it now
    // stands.
    const QString text = fieldText(column);
    mChanged.insert(column, text);
    mRow.insert(column, text);
    if (mWorkMode) pblnUpdate = true;
    // A reading goes with its base text: emptied with it.
    static const QStringList captured = {
        QStringLiteral("title1"), QStringLiteral("publica"), QStringLiteral("hanbaisya"), QStringLiteral("sub_title"),
        QStringLiteral("serise"), QStringLiteral("serise2"), QStringLiteral("serise3"),   QStringLiteral("naiyou")};
    if (captured.contains(column)) {
        const QString yomi = column + QStringLiteral("_yomi");
        if (text.isEmpty()) {
            if (!fieldText(yomi).isEmpty()) pSetColumn(yomi, QString());
        } else {
            for (const Field& f : mFields)
                if (f.column == column) {
                    const QString got = cfGetImeReadStr(f.widget);
                    // What the input method reports is added to the end of the reading already
                    // there. The focus test limits this to typing in the field itself, so text set
                    // by code adds nothing.
                    if (!got.isEmpty() && f.widget->hasFocus()) pSetColumn(yomi, fieldText(yomi) + got);
                }
        }
    }
    // ISBN pairs fill an empty partner (deIsbnChange).
    static const QList<std::pair<QString, QString>> pairs = {
        {QStringLiteral("isbn"), QStringLiteral("isbn13")}, {QStringLiteral("isbn_set"), QStringLiteral("isbn13_set")}};
    // Fills the partner just when it is empty and the conversion gives a result, so a number
    // entered by hand is not overwritten. It also means a partner filled earlier does not follow a
    // later correction. pSetColumn comes back through here for the partner, and it ends there
    // because the first field has text.
    for (const auto& [ten, thirteen] : pairs) {
        if (column == ten && fieldText(thirteen).isEmpty()) {
            const QString v = cfISBN10To13(text.trimmed());
            if (!v.isEmpty()) pSetColumn(thirteen, v);
        } else if (column == thirteen && fieldText(ten).isEmpty()) {
            const QString v = cfISBN13To10(text.trimmed());
            if (!v.isEmpty()) pSetColumn(ten, v);
        }
    }
}

// Returns true when the record may be left: it was saved or there was nothing to save. The work
// copy is posted even without changes, so its title is checked every time. After a refusal the
// edit stays open with its changes kept and the cursor in the title.
bool TfBook::imgPostClick() {
    if (!mEditing && !mWorkMode) return true;
    const TBookPost post = mWorkMode ? cpPostWorkBook(mChanged) : cpPostBook(mBookId, mChanged);
    if (post.refused) {
        cfMsgBox2(this, kTitleMissing, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        for (const Field& f : mFields)
            if (f.column == QLatin1String("title1")) f.widget->setFocus();
        return false;
    }
    if (mWorkMode) {
        mChanged.clear();
        mEditing = false;
        return true;
    }
    pEndEdit();
    // Reads the whole list again, since the change may have moved the book to another place in the
    // sort. It also reloads the record, which refills the writer slot the post has emptied.
    pOpenList(mBookId);
    return true;
}

// Asks about a pending edit, and true means the caller may go on. Yes depends on the post, so a
// missing title also answers false; No reads the stored record back over the edit; Cancel changes
// nothing. The work copy is not asked about, because BackImg1Click posts it.
bool TfBook::pLeaveRecord(bool withNo) {
    if (!mEditing || mWorkMode) return true;
    const int answer = cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtConfirmation,
                                withNo ? mbYesNoCancel : (mbYes | mbCancel), QStringLiteral("Yes"));
    if (answer == mrYes) return imgPostClick();
    if (answer == mrNo) {
        pLoadRecord(mBookId);
        return true;
    }
    return false;
}

void TfBook::BackImg1Click() {
    if (mWorkMode) {
        // The work copy is saved without a question, and a missing title keeps the screen open. In
        // holding mode the user is asked.
        if (mEditing || !mChanged.isEmpty()) {
            if (!imgPostClick()) return;
        }
    } else if (!pLeaveRecord(true)) {
        return;
    }
    cpClearBookWriters();
    // Lets closeEvent through from now on; without it, closing would come back here.
    mClosing = true;
    accept();
}

void TfBook::closeEvent(QCloseEvent* e) {
    if (mClosing) {
        TfBaseForm::closeEvent(e);
        return;
    }
    // The window's own close button takes the same way as the back button, so it cannot bypass the
    // saving. The event is refused first, and if the record may be left, accept ends the dialog.
    e->ignore();
    BackImg1Click();
}

void TfBook::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Setting key to 0 marks it as used up. Enter is used up for line edits alone, so the
    // introduction still takes line breaks.
    if (key == Qt::Key_F12) {
        key = 0;
        BackImg1Click();
        return;
    }
    // No line breaks are typed into the record's one-line fields.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QLineEdit*>(cfKeyReceiver())) {
        key = 0;
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

bool TfBook::eventFilter(QObject* o, QEvent* e) {
    // A click opens the matching dialog once the button is released. The prefix covers both the
    // writer list and its reading. The event is passed on afterwards, so the field still reacts as
    // usual.
    if (e->type() == QEvent::MouseButtonRelease) {
        for (const Field& f : mFields) {
            if (f.widget != o) continue;
            if (f.column.startsWith(QLatin1String("writerlist")))
                deWriterlistEnter();
            else if (f.column == QLatin1String("pubyear"))
                dePubyearClick();
            else if (f.column == QLatin1String("class_mark"))
                deClass_markClick();
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

void TfBook::deWriterlistEnter() {
    if (holdingMode() && mBookId <= 0) return;
    TfBook_writer dialog(this);
    dialog.pKind = mWorkMode ? 1 : 0;
    dialog.pBook_id = mWorkMode ? -1 : mBookId;
    dialog.exec();
    // The slot differs from the number given to the dialog: the work copy's writers are in slot 1,
    // a held book's in slot 2, where loading put them.
    const int slot = mWorkMode ? 1 : 2;
    QString list, yomi;
    cpWriterListOf(slot, list, yomi);
    // Looks at the slot and not at how the dialog was closed. If list and reading are as before,
    // no edit is started and a TRC record keeps its source.
    if (list == fieldText(QStringLiteral("writerlist")) && yomi == fieldText(QStringLiteral("writerlist_yomi"))) return;
    pSetColumn(QStringLiteral("writerlist"), list);
    pSetColumn(QStringLiteral("writerlist_yomi"), yomi);
    // In holding mode the post writes the holdings' marks; the work copy takes its mark now.
    if (mWorkMode && cfRemakeWriterMarc())
        cpSetWorkLocal({{QStringLiteral("auth_mark"), recordHooks().convAuthMarc(yomi)}});
}

void TfBook::dePubyearClick() {
    if (holdingMode() && mBookId <= 0) return;
    TfBook_Pubyear dialog(this);
    dialog.pinYear = fieldText(QStringLiteral("pubyear"));
    dialog.exec();
    // An unchanged year must not open an edit. A new one takes its sort value with it, since the
    // list can be ordered by pubyear_sort.
    if (dialog.poutYear == dialog.pinYear) return;
    pSetColumn(QStringLiteral("pubyear"), dialog.poutYear);
    QueryPtr q = cfMkQuery();
    pSetColumn(QStringLiteral("pubyear_sort"), cfGetPubyearSort(*q, dialog.poutYear));
}

void TfBook::deClass_markClick() {
    if (holdingMode() && mBookId <= 0) return;
    const QString now = fieldText(QStringLiteral("class_mark"));
    const QString ndc = dnBookLinks().localNdcSet(this, now);
    // Only a mark that differs counts as an edit; getting the same one back leaves the record
    // alone.
    if (ndc != now) pSetColumn(QStringLiteral("class_mark"), ndc);
}

// Tab 1 is the list and 2 the details. Going to the list first settles a pending edit; if the user
// cancels, the details stay in front and intActiveTab keeps its value, so the next click is
// handled as a new attempt.
void TfBook::pnlTabClick(int tab) {
    if (tab == intActiveTab || mWorkMode) return;
    if (tab == 1) {
        if (!pLeaveRecord(true)) {
            pgMain->setCurrentWidget(tsDetail);
            return;
        }
        pgMain->setCurrentWidget(tsList);
        DBGrid1->setFocus();
    } else {
        pgMain->setCurrentWidget(tsDetail);
        const int row = DBGrid1->currentRow();
        // Loads just when another row was picked. Coming back to the same book spares the queries.
        if (row >= 0 && row < mListIds.size() && mListIds[row] != mBookId) pLoadRecord(mListIds[row]);
        for (const Field& f : mFields)
            if (f.column == QLatin1String("isbn")) f.widget->setFocus();
    }
    intActiveTab = tab;
}

void TfBook::cboSortChange(int index) {
    if (index == intNowSortIndex) return;
    if (mEditing && !mWorkMode) {
        const int answer = cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtConfirmation,
                                    mbYes | mbCancel, QStringLiteral("Yes"));
        // A cancel or a refused post sets the box back to the order in use. The box reports
        // through activated, which setCurrentIndex does not raise, so this does not call the
        // handler again.
        if (answer != mrYes || !imgPostClick()) {
            cboSort->setCurrentIndex(intNowSortIndex);
            return;
        }
    }
    intNowSortIndex = index;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("ソート中"), false);
    // Closes the waiting message on every way out, even if reading the list throws.
    struct End {
        TfWaitMes& w;
        ~End() { w.pEnd(); }
    } end{wait};
    pOpenList(mBookId);
}

void TfBook::btSearchClick() {
    if (!pLeaveRecord(true)) return;
    const int id = dnBookLinks().selectLocal(this);
    // -1 means nothing was chosen, and the list stays as it is. A chosen book that is not in the
    // list selects the first row instead.
    if (id != -1) pOpenList(id);
}

// A child row needs a book to belong to, so nothing happens on an empty screen. The seq of -1
// stands for a new row. Afterwards the children are read again and no edit is begun, so an added
// row does not wait for the 更新 button.
void TfBook::childAdd(int tab) {
    if (holdingMode() && mBookId <= 0) return;
    const TBookChild kind = tab == 22   ? TBookChild::Item
                            : tab == 23 ? TBookChild::Keyword
                            : tab == 24 ? TBookChild::StudyList
                            : tab == 25 ? TBookChild::Contents
                                        : TBookChild::AboutWriter;
    TfBook_Item_Entry dialog(kind, this);
    dialog.pKind = mWorkMode ? 1 : 0;
    dialog.pBook_Id = mWorkMode ? -1 : mBookId;
    dialog.pSeq = -1;
    dialog.exec();
    if (dialog.pExec) {
        if (mWorkMode) pblnUpdate = true;
        pLoadChildren();
    }
}

void TfBook::childEdit(int tab, int row) {
    // A copy of the rows: pLoadChildren replaces the stored list below, while this one stays as it
    // was.
    const QList<QVariantMap> rows = mChildRows.value(tab);
    if (row < 0 || row >= rows.size()) return;
    const TBookChild kind = tab == 22   ? TBookChild::Item
                            : tab == 23 ? TBookChild::Keyword
                            : tab == 24 ? TBookChild::StudyList
                            : tab == 25 ? TBookChild::Contents
                                        : TBookChild::AboutWriter;
    TfBook_Item_Entry dialog(kind, this);
    dialog.pKind = mWorkMode ? 1 : 0;
    dialog.pBook_Id = mWorkMode ? -1 : mBookId;
    dialog.pSeq = rows[row].value(QStringLiteral("seq")).toInt();
    dialog.exec();
    if (dialog.pExec) {
        if (mWorkMode) pblnUpdate = true;
        pLoadChildren();
        // Refilling the grid may lose the selection, so the edited row is selected again by its
        // number.
        mChildGrids.value(tab)->selectRow(row);
    }
}

void TfBook::childDelete(int tab) {
    QTableWidget* grid = mChildGrids.value(tab);
    const QList<QVariantMap> rows = mChildRows.value(tab);
    const int row = grid->currentRow();
    if (row < 0 || row >= rows.size()) return;
    // No is the default answer, so pressing Enter by mistake deletes nothing.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    const TBookChild kind = tab == 22   ? TBookChild::Item
                            : tab == 23 ? TBookChild::Keyword
                            : tab == 24 ? TBookChild::StudyList
                            : tab == 25 ? TBookChild::Contents
                                        : TBookChild::AboutWriter;
    // The row is found by its seq, not by its place in the grid, so the rows kept by pLoadChildren
    // must still match what is shown.
    cpDeleteBookChild(kind, mWorkMode ? 1 : 0, mWorkMode ? -1 : mBookId,
                      rows[row].value(QStringLiteral("seq")).toInt());
    if (mWorkMode) pblnUpdate = true;
    pLoadChildren();
}

void TfBook::btLocalEditClick() {
    if (mWorkMode || DBGrid2->rowCount() == 0 || imgPost->isVisible()) return;
    // Without a current row the first copy is taken; the test above made sure there is one.
    const int row = qMax(0, DBGrid2->currentRow());
    const QString accn = DBGrid2->item(row, 0)->text();
    TfBook_Local editor(this);
    editor.pstrAccn = accn;
    editor.exec();
    // A changed accession number may also appear in the book list, so that is read again first.
    // The holdings come after it, because reading the list selects the first copy and the edited
    // one should end up selected.
    if (editor.pstrAccn != accn) pOpenList(mBookId);
    pLoadHoldings(editor.pstrAccn);
}

void TfBook::btBookSepClick() {
    // Not during an edit, since the list is read again at the end and that would drop the changes.
    if (mWorkMode || DBGrid2->rowCount() == 0 || mEditing) return;
    const int row = qMax(0, DBGrid2->currentRow());
    const QString accn = DBGrid2->item(row, 0)->text();
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00054"), mtConfirmation, mbYesNo, QStringLiteral("No"),
                 accn) != mrYes)
        return;
    TfBook_OtherMsg reset(this);
    reset.exec();
    // Nothing has been written up to this point; leaving either question without agreeing keeps
    // the copy where it is.
    if (!reset.pblnOk) return;
    cpBookSeparate(mBookId, accn, reset.pblnIsbnChk, reset.pblnMarcChk);
    // The copy now counts elsewhere, so the list with its numbers of copies is read again, staying
    // on the book it came from.
    pOpenList(mBookId);
}

void TfBook::btBookIntClick() {
    if (mWorkMode || mBookId <= 0 || mEditing) return;
    TfBook_Int dialog(this);
    dialog.pBook_id = mBookId;
    dialog.exec();
    // Read again whatever the dialog did. If the book was merged into another and is gone, the
    // selection moves to the first row.
    pOpenList(mBookId);
}

}  // namespace bokla
