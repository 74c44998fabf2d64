/*
 * Shows the main facts of one stored record in read-only fields. The constructor builds the fields
 * from a table and keeps them in mFields by name; each show event then empties them and reads the
 * record pBook_id again. The caller therefore sets pBook_id before showing the window, and can use
 * the same window for another record.
 */
#include "catalogue/Book_Detail.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/FuncBook.h"
#include "foundation/Queries.h"
#include "foundation/db/Query.h"

namespace bokla {

TfBook_Detail::TfBook_Detail(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fBook_Detail"));
    setWindowTitle(QStringLiteral("書誌詳細"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lay->addLayout(form);
    const struct {
        const char16_t* caption;
        const char* name;
    } fields[] = {
        {u"書名", "title1_disp"},
        {u"著者名", "writerlist_disp"},
        {u"副書名", "sub_title_disp"},
        {u"シリーズ名", "serise_disp"},
        {u"内容注記", "naiyou_disp"},
        {u"出版社", "publica_disp"},
        {u"出版年", "pubyear"},
        {u"注記", "chuki_disp"},
        {u"ページ等・大きさ", "page_disp"},
        {u"ISBN", "isbn_disp"},
        {u"SVNO", "jpno"},
    };
    // The name serves as object name and as key in mFields, so showEvent and fieldText must use
    // exactly the names of this table.
    for (const auto& f : fields) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(f.name));
        e->setReadOnly(true);
        e->setMinimumWidth(420);
        form->addRow(QString::fromUtf16(f.caption), e);
        mFields.insert(QString::fromLatin1(f.name), e);
    }
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btClose"));
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    lay->addWidget(back, 0, Qt::AlignRight);
}

QString TfBook_Detail::fieldText(const QString& name) const {
    // value gives a null pointer for an unknown name without adding an entry, and the result is
    // then an empty text.
    QLineEdit* e = mFields.value(name);
    return e ? e->text() : QString();
}

void TfBook_Detail::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centres the window on its owner: an owner centre of (500, 400) less an own centre of (250,
    // 150) puts the corner at (250, 250).
    if (QWidget* o = parentWidget()) move(o->window()->geometry().center() - rect().center());
    // Emptied before the query, so a record that is not found leaves blank fields and not those of
    // the record shown before.
    for (QLineEdit* f : std::as_const(mFields)) f->clear();
    QueryPtr q = cfMkQuery(false);
    q->setSql(
        QStringLiteral("select title1, writerlist, sub_title, serise, naiyou, publica, pubyear, chuki, page, size,"
                       " isbn, isbn13, jpno from book where book_id = :id and valid_flg = 1"));
    q->bind(QStringLiteral("id"), pBook_id);
    q->open();
    if (q->eof()) return;
    const struct {
        const char* field;
        const char* column;
    } plain[] = {{"title1_disp", "title1"}, {"writerlist_disp", "writerlist"}, {"sub_title_disp", "sub_title"},
                 {"serise_disp", "serise"}, {"naiyou_disp", "naiyou"},         {"publica_disp", "publica"},
                 {"pubyear", "pubyear"},    {"chuki_disp", "chuki"},           {"jpno", "jpno"}};
    // Nine fields take their column unchanged. A name missing from the constructor's table would
    // make operator[] insert a null pointer, and setText would crash on it.
    for (const auto& p : plain) mFields[QString::fromLatin1(p.field)]->setText(q->str(QString::fromLatin1(p.column)));
    // Page and size share one field, as do the two ISBN columns below, so they are joined by
    // functions and not by the table.
    mFields[QStringLiteral("page_disp")]->setText(
        cfDetailPageText(q->value(QStringLiteral("page")), q->value(QStringLiteral("size"))));
    mFields[QStringLiteral("isbn_disp")]->setText(
        cfDetailIsbnText(q->value(QStringLiteral("isbn")), q->value(QStringLiteral("isbn13"))));
    // setText leaves the cursor at the end; moving it to 0 makes a long text show its beginning.
    for (QLineEdit* f : std::as_const(mFields)) f->setCursorPosition(0);
}

}  // namespace bokla
