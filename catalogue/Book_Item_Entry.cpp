/*
 * Reads, numbers, posts and deletes the child rows of a record for five kinds of child table with
 * one set of functions, steered by the table kKinds. pKind picks the stored table or this
 * workstation's work table, and with it the key in the SQL; changes to stored rows are followed by
 * the sync flag and, where the kind asks for it, new search keys in the same transaction. The
 * dialog builds one memo per column of its kind, loads the row pSeq when shown and posts through
 * cpPostBookChild. The pickers for authors and keywords only fill memos; nothing is stored until
 * the row is posted.
 */
#include "catalogue/Book_Item_Entry.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/Book_writer.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/Func2.h"
#include "foundation/FuncBook.h"
#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/SearchKey.h"
#include "foundation/TextConv.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }

// Indexed by the number of the TBookChild value, so the order here must follow the enum, as must
// the object names in the dialog's constructor. Columns and captions pair up by position. The two
// flags at the end are keepBreaks and searchKeys: contents keep their line breaks and do not touch
// the search keys.
const TBookChildKind kKinds[] = {
    {s("book_item"),
     s("書誌細目"),
     {s("title"), s("title_yomi"), s("sub_title"), s("sub_title_yomi"), s("writer_name"), s("writer_namey"), s("page")},
     {s("細目書名"), s("ヨミ"), s("副書名"), s("ヨミ"), s("著者"), s("ヨミ"), s("ページ")},
     false,
     true},
    {s("book_keyword"),
     s("書誌キーワード"),
     {s("keyword"), s("keyword_yomi")},
     {s("キーワード"), s("ヨミ")},
     false,
     true},
    {s("book_studylist"),
     s("書誌学習件名"),
     {s("title"), s("title_yomi"), s("page")},
     {s("学習件名"), s("ヨミ"), s("ページ")},
     false,
     true},
    {s("book_contents"), s("書誌目次"), {s("contents")}, {s("目次")}, true, false},
    {s("book_aboutwriter"), s("著者紹介"), {s("aboutwriter")}, {s("著者紹介")}, true, true},
};

// Readings captured from the input method: base column, reading column.
QList<QPair<QString, QString>> capturedReadings(TBookChild kind) {
    // The names must be among the kind's columns in kKinds: the dialog takes their positions there
    // as indexes into its memos.
    switch (kind) {
    case TBookChild::Item:
        return {{s("title"), s("title_yomi")},
                {s("sub_title"), s("sub_title_yomi")},
                {s("writer_name"), s("writer_namey")}};
    case TBookChild::Keyword:
        return {{s("keyword"), s("keyword_yomi")}};
    case TBookChild::StudyList:
        return {{s("title"), s("title_yomi")}};
    default:
        return {};
    }
}

QString tableOf(const TBookChildKind& k, int pKind) { return pKind == 1 ? QStringLiteral("tmp_") + k.table : k.table; }
// The row's key: this workstation's work record, or the stored record.
QString keyWhere(int pKind) {
    return pKind == 1 ? QStringLiteral("client_key = :ck and book_id = 1") : QStringLiteral("book_id = :id");
}

// Call it after the write and before the commit: the search keys are then built from the changed
// rows and stand or fall with them. Work rows are skipped, as they are not yet part of the stored
// record.
void followUp(const TBookChildKind& k, int pKind, int bookId) {
    if (pKind == 1) return;
    cpSetSyncFlgBookLocal(bookId);
    if (k.searchKeys) cpUpdSearchKeyWord(bookId);
}

}  // namespace

const TBookChildKind& cfBookChildKind(TBookChild kind) { return kKinds[int(kind)]; }

// Rows 1, 2 and 5 give 6; with no rows max is null and coalesce makes it 1. Nothing is reserved by
// asking, so the number holds only while others are kept from adding, as cpPostBookChild does.
int cfNextChildSeq(TBookChild kind, int pKind, int bookId) {
    const TBookChildKind& k = cfBookChildKind(kind);
    QueryPtr q = cfWorkQuery(
        QStringLiteral("select coalesce(max(seq), 0) + 1 from ") + tableOf(k, pKind) +
            (pKind == 1 ? QStringLiteral(" where client_key = :ck") : QStringLiteral(" where book_id = :id")),
        {{QStringLiteral("id"), bookId}});
    q->open();
    return q->value(0).toInt();
}

int cpPostBookChild(TBookChild kind, int pKind, int bookId, int seq, const QVariantMap& values) {
    const TBookChildKind& k = cfBookChildKind(kind);
    TWorkUnit unit(*pconMain);
    QVariantMap row;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The keys of the map become column names in the SQL text below, so this filter also
        // decides what may stand there; the values are bound. The two writerdiv columns are let
        // through by name because they have no memo and so are missing from k.columns.
        if (!k.columns.contains(it.key()) && it.key() != QLatin1String("writerdiv_id") &&
            it.key() != QLatin1String("writerdiv_name"))
            continue;  // only the member's own columns are written
        // Texts alone are cleaned; other types, such as a numeric id, pass as they are.
        const QVariant& v = it.value();
        row.insert(it.key(),
                   v.typeId() == QMetaType::QString ? QVariant(cfDelCtrlChar(v.toString(), k.keepBreaks ? 1 : 0)) : v);
    }
    if (kind == TBookChild::Keyword) {
        // Built from the cleaned texts, and both at every post: a caller changing one of the two
        // columns must pass the other as well, or its key is made from an empty text.
        row.insert(QStringLiteral("keyword_key"), cfMkStr(row.value(QStringLiteral("keyword")).toString()));
        row.insert(QStringLiteral("keyword_yomi_key"), cfMkStr(row.value(QStringLiteral("keyword_yomi")).toString()));
    }
    if (seq < 0) {
        // Taken inside the unit with the record's rows locked, so a second workstation waits.
        if (pKind == 0)
            cfWorkQuery(QStringLiteral("select 1 from book where book_id = :id for update"),
                        {{QStringLiteral("id"), bookId}})
                ->open();
        // Must come after the lock: two workstations adding to a record whose highest seq is 4
        // would otherwise both get 5. The lock is on the book row because a record without
        // children has no child row to lock. Work rows need none, being kept apart by client_key.
        seq = cfNextChildSeq(kind, pKind, bookId);
        QStringList cols = {QStringLiteral("book_id"), QStringLiteral("seq")};
        QStringList marks = {pKind == 1 ? QStringLiteral("1") : QStringLiteral(":id"), QStringLiteral(":seq")};
        if (pKind == 1) {
            cols << QStringLiteral("client_key");
            marks << QStringLiteral(":ck");
        }
        QVariantMap params = {{QStringLiteral("id"), bookId}, {QStringLiteral("seq"), seq}};
        int i = 0;
        // Names and marks must grow in step. The map runs in key order, so a keyword row gives
        // keyword, keyword_key, keyword_yomi and keyword_yomi_key the marks :v0 to :v3.
        for (auto it = row.cbegin(); it != row.cend(); ++it, ++i) {
            cols << it.key();
            marks << QStringLiteral(":v%1").arg(i);
            params.insert(QStringLiteral("v%1").arg(i), it.value());
        }
        cfWorkQuery(QStringLiteral("insert into ") + tableOf(k, pKind) + QStringLiteral(" (") +
                        cols.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                        marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                    params)
            ->exec();
    } else if (!row.isEmpty()) {
        // Reached only with something to set, since an update with an empty set list is not valid
        // SQL. Columns missing from values keep what they hold.
        QStringList sets;
        QVariantMap params = {{QStringLiteral("id"), bookId}, {QStringLiteral("seq"), seq}};
        int i = 0;
        for (auto it = row.cbegin(); it != row.cend(); ++it, ++i) {
            sets << it.key() + QStringLiteral(" = :v%1").arg(i);
            params.insert(QStringLiteral("v%1").arg(i), it.value());
        }
        cfWorkQuery(QStringLiteral("update ") + tableOf(k, pKind) + QStringLiteral(" set ") +
                        sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") + keyWhere(pKind) +
                        QStringLiteral(" and seq = :seq"),
                    params)
            ->exec();
    }
    followUp(k, pKind, bookId);
    unit.commit();
    return seq;
}

void cpDeleteBookChild(TBookChild kind, int pKind, int bookId, int seq) {
    const TBookChildKind& k = cfBookChildKind(kind);
    TWorkUnit unit(*pconMain);
    cfWorkQuery(QStringLiteral("delete from ") + tableOf(k, pKind) + QStringLiteral(" where ") + keyWhere(pKind) +
                    QStringLiteral(" and seq = :seq"),
                {{QStringLiteral("id"), bookId}, {QStringLiteral("seq"), seq}})
        ->exec();
    // The deleted row is already gone for this transaction, so its words do not get back into the
    // search keys.
    followUp(k, pKind, bookId);
    unit.commit();
}

QList<QVariantMap> cfBookChildRows(TBookChild kind, int pKind, int bookId) {
    const TBookChildKind& k = cfBookChildKind(kind);
    // The coalesce sorts keywords without a reading together with those whose reading is empty;
    // seq settles equal readings.
    const QString order =
        kind == TBookChild::Keyword ? QStringLiteral("coalesce(keyword_yomi, ''), seq") : QStringLiteral("seq");
    QueryPtr q = cfWorkQuery(QStringLiteral("select * from ") + tableOf(k, pKind) + QStringLiteral(" where ") +
                                 keyWhere(pKind) + QStringLiteral(" order by ") + order,
                             {{QStringLiteral("id"), bookId}});
    q->open();
    QList<QVariantMap> out;
    for (; !q->eof(); q->next()) {
        QVariantMap r;
        for (const QString& f : q->fieldNames()) r.insert(f, q->value(f));
        out << r;
    }
    return out;
}

QList<QPair<QString, QString>> cfFindKeywords(const QString& key) {
    const QString k = key.trimmed();
    const QString n = cfMkStr(k);
    // Looks twice: the trimmed text in the columns as entered, and its cfMkStr form in the key
    // columns, so a keyword spelled differently is found when both spellings normalise alike. The
    // backslash in the escape clauses has to match the one cfLikePattern puts before wildcard
    // characters.
    QueryPtr q =
        cfWorkQuery(QStringLiteral("select distinct keyword, keyword_yomi from book_keyword"
                                   " where keyword like :k escape '\\' or keyword_yomi like :k escape '\\'"
                                   " or keyword_key like :n escape '\\' or keyword_yomi_key like :n escape '\\'"
                                   " order by keyword_yomi, keyword"),
                    {{QStringLiteral("k"), cfLikePattern(k, 2)}, {QStringLiteral("n"), cfLikePattern(n, 2)}});
    q->open();
    QList<QPair<QString, QString>> out;
    for (; !q->eof(); q->next())
        out << qMakePair(q->str(QStringLiteral("keyword")), q->str(QStringLiteral("keyword_yomi")));
    return out;
}

// ---- the entry dialog ----

TfBook_Item_Entry::TfBook_Item_Entry(TBookChild kind, QWidget* owner) : TfBaseForm(owner), mKind(kind) {
    const TBookChildKind& k = cfBookChildKind(kind);
    static const char* const names[] = {"fBook_Item_Entry", "fBook_Keyword_Entry", "fBook_StudyList_Entry",
                                        "fBook_Contents_Entry", "fBook_AboutWriter_Entry"};
    setObjectName(QLatin1String(names[int(kind)]));
    setWindowTitle(k.caption);
    setProperty("dialogStyle", true);
    // One-line kinds grow with their columns: 7 for sub-items make 120 + 40 * 7 = 400, 2 for
    // keywords make 200.
    resize(560, k.keepBreaks ? 360 : 120 + 40 * int(k.columns.size()));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (int i = 0; i < k.columns.size(); ++i) {
        auto* memo = new QPlainTextEdit(this);
        memo->setObjectName(QStringLiteral("de_") + k.columns[i]);
        if (!k.keepBreaks) memo->setFixedHeight(30);
        // Kept in the order of k.columns; loading, posting and the pickers all find a memo by that
        // position.
        mMemos << memo;
        connect(memo, &QPlainTextEdit::textChanged, this, [this] { pChanged(); });
        if (!k.keepBreaks) memo->installEventFilter(this);
        if (kind == TBookChild::Item && k.columns[i] == QLatin1String("writer_name")) {
            auto* row = new QHBoxLayout;
            row->addWidget(memo);
            dcbWriterdiv_name = new QComboBox(this);
            dcbWriterdiv_name->setObjectName(QStringLiteral("dcbWriterdiv_name"));
            row->addWidget(dcbWriterdiv_name);
            auto* ref = new QPushButton(QStringLiteral("参照"), this);
            ref->setObjectName(QStringLiteral("pnlRef"));
            ref->setAutoDefault(false);
            connect(ref, &QPushButton::clicked, this, [this] { pnlRefClick(); });
            row->addWidget(ref);
            form->addRow(k.captions[i], row);
            // activated comes from the user's choice and not from setCurrentIndex, so pLoad can
            // set the box without overwriting the name and id it has just read.
            connect(dcbWriterdiv_name, &QComboBox::activated, this, [this](int index) {
                const QString name = dcbWriterdiv_name->itemText(index);
                const QVariant id = cfGetSqlValue(
                    QString(), QStringLiteral("select id from m_writerdiv where lib_id = :lib and kind_name = :n"),
                    {{QStringLiteral("lib"), pstrLibCode}, {QStringLiteral("n"), name}});
                mWriterdivName = name;
                if (!id.isNull()) mWriterdivId = id;  // a name without a row keeps the old id
                pChanged();
            });
        } else if (kind == TBookChild::Keyword && k.columns[i] == QLatin1String("keyword")) {
            auto* row = new QHBoxLayout;
            row->addWidget(memo);
            auto* search = new QPushButton(QStringLiteral("検索"), this);
            search->setObjectName(QStringLiteral("btSearch"));
            search->setAutoDefault(false);
            connect(search, &QPushButton::clicked, this, [this] { btSearchClick(); });
            row->addWidget(search);
            form->addRow(k.captions[i], row);
        } else {
            form->addRow(k.captions[i], memo);
        }
    }
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btUpd = new QPushButton(QStringLiteral("設定"), this);
    btUpd->setObjectName(QStringLiteral("btUpd"));
    btCancel = new QPushButton(QStringLiteral("中止"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addStretch();
    for (QPushButton* b : {btUpd, btCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    btUpd->setEnabled(false);
    connect(btUpd, &QPushButton::clicked, this, [this] { btUpdClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    for (const auto& [base, reading] : capturedReadings(kind)) {
        const int b = int(k.columns.indexOf(base)), r = int(k.columns.indexOf(reading));
        QPlainTextEdit* baseMemo = mMemos[b];
        QPlainTextEdit* readingMemo = mMemos[r];
        TImeReading::install(baseMemo);
        connect(baseMemo, &QPlainTextEdit::textChanged, this, [this, baseMemo, readingMemo] {
            // While loading, the reading comes from the row and must not be built from the base
            // text.
            if (mLoading) return;
            // An emptied base text takes its reading with it. Otherwise a newly captured piece is
            // added at the end of the reading, and when nothing was captured the reading stays, so
            // one corrected by hand survives later edits of the base text.
            if (baseMemo->toPlainText().isEmpty()) {
                readingMemo->clear();
                return;
            }
            const QString got = cfGetImeReadStr(baseMemo);
            if (!got.isEmpty()) readingMemo->setPlainText(readingMemo->toPlainText() + got);
        });
    }
}

// This stops typed breaks; those that come in by pasting are taken out by cpPostBookChild when the
// row is posted.
void TfBook_Item_Entry::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Enter and line feed stay out of the one-line memos.
    if (!cfBookChildKind(mKind).keepBreaks && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        key = 0;
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// The caller's pKind, pBook_Id and pSeq are read here, so they must be set before the dialog is
// shown.
void TfBook_Item_Entry::FormShow() {
    pExec = false;
    pLoad();
}

void TfBook_Item_Entry::pLoad() {
    const TBookChildKind& k = cfBookChildKind(mKind);
    mLoading = true;
    if (dcbWriterdiv_name) {
        dcbWriterdiv_name->clear();
        QueryPtr q = cfWorkQuery(QStringLiteral("select kind_name from m_writerdiv where lib_id = :lib order by id"));
        q->open();
        dcbWriterdiv_name->addItem(QString());
        for (; !q->eof(); q->next()) dcbWriterdiv_name->addItem(q->str(QStringLiteral("kind_name")));
    }
    // Stays empty for a new row, and also when no row has the seq; the memos then start blank.
    QVariantMap row;
    if (pSeq >= 0)
        for (const QVariantMap& r : cfBookChildRows(mKind, pKind, pBook_Id))
            if (r.value(QStringLiteral("seq")).toInt() == pSeq) row = r;
    for (int i = 0; i < k.columns.size(); ++i) mMemos[i]->setPlainText(row.value(k.columns[i]).toString());
    if (dcbWriterdiv_name) {
        mWriterdivName = row.value(QStringLiteral("writerdiv_name")).toString();
        mWriterdivId = row.value(QStringLiteral("writerdiv_id"));
        // A stored name that is no longer in the list gives -1 and shows the blank entry at 0.
        // mWriterdivName still holds it, so posting without touching the box writes the same name
        // back.
        dcbWriterdiv_name->setCurrentIndex(qMax(0, dcbWriterdiv_name->findText(mWriterdivName)));
    }
    mLoading = false;
    // A new row counts as changed from the start, but the button is still off, and btCancelClick
    // asks only when both are set: an untouched new row closes without a question.
    mDirty = pSeq < 0;  // a new row is being inserted
    btUpd->setEnabled(false);
    if (!mMemos.isEmpty()) mMemos.first()->setFocus();
}

void TfBook_Item_Entry::pChanged() {
    if (mLoading) return;
    mDirty = true;
    btUpd->setEnabled(true);
}

void TfBook_Item_Entry::btUpdClick() {
    const TBookChildKind& k = cfBookChildKind(mKind);
    QVariantMap values;
    for (int i = 0; i < k.columns.size(); ++i) values.insert(k.columns[i], mMemos[i]->toPlainText());
    if (dcbWriterdiv_name) {
        values.insert(QStringLiteral("writerdiv_name"), mWriterdivName);
        // A null id is left out rather than written, so an update does not touch the stored
        // column.
        if (!mWriterdivId.isNull()) values.insert(QStringLiteral("writerdiv_id"), mWriterdivId);
    }
    const int seq = cpPostBookChild(mKind, pKind, pBook_Id, pSeq, values);
    // Logged after the post has committed; a post that throws gets no entry and leaves the dialog
    // open. Record 12, row 3 reads 12:3.
    cpSetOpaLog(this, windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"),
                                               QString::number(pBook_Id) + QLatin1Char(':') + QString::number(seq),
                                               QStringLiteral("追加・修正")));
    // The row now exists under this number, so a further post would change it and not add another.
    pSeq = seq;
    mDirty = false;
    pExec = true;
    accept();
}

void TfBook_Item_Entry::btCancelClick() {
    // Any answer but Yes keeps the dialog open with its texts.
    if (mDirty && btUpd->isEnabled() &&
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00003"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
            mrYes)
        return;
    mDirty = false;
    reject();
}

void TfBook_Item_Entry::pnlRefClick() {
    TfBook_Writer_Search search(this);
    search.exec();
    // Judged by the fields and not by the result of exec: with both empty nothing was picked, and
    // the memos keep their texts.
    if ((search.pWriter_name + search.pWriter_namey).isEmpty()) return;
    const TBookChildKind& k = cfBookChildKind(mKind);
    // The name goes first: setting it runs the reading capture, which may add to the reading or
    // clear it, and the picked reading then replaces the result. The other way round an empty name
    // would wipe the picked reading.
    mMemos[int(k.columns.indexOf(QStringLiteral("writer_name")))]->setPlainText(search.pWriter_name);
    mMemos[int(k.columns.indexOf(QStringLiteral("writer_namey")))]->setPlainText(search.pWriter_namey);
}

void TfBook_Item_Entry::btSearchClick() {
    TfBook_Keyword_Search picker(this);
    picker.exec();
    if ((picker.pKeyword + picker.pKeyword_yomi).trimmed().isEmpty()) return;
    // Positions 0 and 1 are keyword and reading in kKinds; the button exists for keywords alone.
    // The order matters as in pnlRefClick.
    mMemos[0]->setPlainText(picker.pKeyword);
    mMemos[1]->setPlainText(picker.pKeyword_yomi);
}

// ---- the keyword picker ----

TfBook_Keyword_Search::TfBook_Keyword_Search(QWidget* owner)
    : TPairPicker(owner, "fBook_Keyword_Search", QStringLiteral("キーワード選択入力"),
                  {QStringLiteral("キーワード"), QStringLiteral("キーワードヨミ")}) {
    // Lets the picker list the keywords before a search text is entered.
    mSearchEmpty = true;
}

}  // namespace bokla
