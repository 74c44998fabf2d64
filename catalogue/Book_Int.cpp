/*
 * Splits a copy off onto a duplicate of its record, and moves a copy of another record onto the
 * one on screen. Both run in one unit on pconMain: the copy's book_local row is locked, then
 * checked, then the writes follow and commit comes last, so a throw or an early return leaves
 * before it. The dialog normalises the typed or scanned number, passes it to cpBookInt, shows the
 * message for a refusing code and closes on an empty one.
 */
#include "catalogue/Book_Int.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "catalogue/WorkRecord.h"
#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncBook.h"
#include "foundation/FuncReserve.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

int accnKetaOfLibrary() { return cfGetM_Library(true).str(QStringLiteral("accnsize")).toInt(); }

// Loans name the copy only; a reservation names the record as well: the one that set the copy
// aside goes with it, or it would hold a copy of another record.
void moveCirculation(const QString& accn, int bookId) {
    // Only valid reservations (valid_flg 1) that hold this very copy are moved; the others on the
    // old record stay in its queue.
    const QVariantMap p = {{QStringLiteral("accn"), accn}, {QStringLiteral("id"), bookId}};
    cfWorkQuery(
        QStringLiteral("update reserve set book_id = :id where lib_id = :lib and put_accn = :accn and valid_flg = 1"),
        p)
        ->exec();
}

}  // namespace

int cpBookSeparate(int bookId, const QString& accn, bool resetIsbn, bool resetMarc) {
    TWorkUnit unit(*pconMain);
    QueryPtr lock =
        cfWorkQuery(QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn for update"),
                    {{QStringLiteral("accn"), accn}});
    lock->open();
    if (lock->eof() || lock->i32(QStringLiteral("book_id")) != bookId)
        throw std::invalid_argument("the copy is not one of the record's");
    // The record is locked too, so a change of its row waits until the copy is made;
    // cpPostBookChild takes the same lock before it numbers a new child row.
    QueryPtr old = cfWorkQuery(QStringLiteral("select jpno from book where book_id = :id for update"),
                               {{QStringLiteral("id"), bookId}});
    old->open();
    if (old->eof()) throw std::invalid_argument("no such record");
    // A number of blanks counts as missing: it trims to nothing, so a new one is taken even with
    // resetMarc false. It is settled once here, so a second try with another id uses the same
    // number.
    const QString jpno = resetMarc || old->str(QStringLiteral("jpno")).trimmed().isEmpty()
                             ? cfGetNewJpno(cfGetM_Library(false).str(QStringLiteral("license_key")))
                             : old->str(QStringLiteral("jpno"));
    const QStringList stamps = {QStringLiteral("instime"), QStringLiteral("updtime")};
    // The columns come from the database, so one added to a table is copied without a change here;
    // where the copy must differ, expr has to name it.
    auto columnsOf = [&](const QString& table) { return db::tableColumns(*pconMain, table); };
    // A column's value in the copy.
    auto expr = [&](const QString& table, const QString& c) -> QString {
        if (c == QLatin1String("book_id")) return QStringLiteral(":new");
        if (c == QLatin1String("edit_kind")) return QStringLiteral("2");
        if (table == QLatin1String("book")) {
            if (resetIsbn && c.startsWith(QLatin1String("isbn"))) return QStringLiteral("null");
            if (c == QLatin1String("jpno")) return QStringLiteral(":jpno");
        }
        return c;
    };
    auto copy = [&](const QString& table, int newId) {
        QStringList cols, exprs;
        for (const QString& c : columnsOf(table)) {
            if (stamps.contains(c)) continue;  // the new rows get their own times
            cols << db::quoteIdent(c);
            // expr gives the column's own name back when it is copied as it is; that is quoted.
            // Replacements such as :new, 2 or null go in bare, as quotes would make column names
            // of them.
            exprs << (expr(table, c) == c ? db::quoteIdent(c) : expr(table, c));
        }
        const QString where = table == QLatin1String("book_review")
                                  ? QStringLiteral(" where book_id = :id and lib_id = :lib")
                                  : QStringLiteral(" where book_id = :id");
        cfWorkQuery(QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                        QStringLiteral(") select ") + exprs.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                        table + where,
                    {{QStringLiteral("id"), bookId}, {QStringLiteral("new"), newId}, {QStringLiteral("jpno"), jpno}})
            ->exec();
    };
    // The new id is taken inside the unit; a clash with another workstation takes the next.
    const int newId = cfInsertNewBook(*pconMain, [&](int id) { copy(QStringLiteral("book"), id); });
    // The book row is in place before its child rows. book_local is left out on purpose: the
    // copy's row moves to the new record below and is not doubled.
    for (const char* table : {"book_aboutwriter", "book_contents", "book_item", "book_keyword", "book_marc",
                              "book_review", "book_studylist", "book_writer"})
        copy(QLatin1String(table), newId);
    cfWorkQuery(
        QStringLiteral(
            "update book_local set book_id = :id, sync_flg = 1, updtime = now() where lib_id = :lib and accn = :accn"),
        {{QStringLiteral("id"), newId}, {QStringLiteral("accn"), accn}})
        ->exec();
    moveCirculation(accn, newId);
    unit.commit();
    return newId;
}

// The first failing check gives the code, the format before the database. With accnKeta 8, 1234567
// is refused for its length (00100); 12345678 goes on to the lookup and gets 00053 when not found,
// 00055 when already on bookId.
QString fChkBookInt(const QString& accn, int accnKeta, int bookId) {
    if (accn.isEmpty()) return QStringLiteral("00021");
    if (accn.size() != accnKeta || !cfChkNumKeta(accn, accnKeta) || accn.contains(QLatin1Char(' ')))
        return QStringLiteral("00100");
    // A null ill_flg needs the coalesce: null <> 2 is not true in SQL and would drop the copy,
    // while -1 <> 2 keeps it.
    QueryPtr q = cfWorkQuery(
        QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn and valid_flg = 1"
                       " and coalesce(ill_flg, -1) <> 2"),
        {{QStringLiteral("accn"), accn}});
    q->open();
    if (q->eof()) return QStringLiteral("00053");
    if (q->i32(QStringLiteral("book_id")) == bookId) return QStringLiteral("00055");
    return QString();
}

QString cpBookInt(int bookId, const QString& accn, int accnKeta) {
    TWorkUnit unit(*pconMain);
    QueryPtr lock =
        cfWorkQuery(QStringLiteral("select book_id from book_local where lib_id = :lib and accn = :accn for update"),
                    {{QStringLiteral("accn"), accn}});
    lock->open();
    // Noted before the update overwrites it, as the reservations are looked up under the old
    // record afterwards. 0 stands for a number without a row.
    const int oldBookId = lock->eof() ? 0 : lock->i32(QStringLiteral("book_id"));
    // Asked after the lock, so the answer still holds when the update runs; a refusal returns
    // before anything is written.
    const QString refused = fChkBookInt(accn, accnKeta, bookId);
    if (!refused.isEmpty()) return refused;
    cfWorkQuery(
        QStringLiteral(
            "update book_local set book_id = :id, sync_flg = 1, updtime = now() where lib_id = :lib and accn = :accn"),
        {{QStringLiteral("id"), bookId}, {QStringLiteral("accn"), accn}})
        ->exec();
    // The reservations holding the copy join the receiving record's queue, which is numbered afresh; the queue
    // lock keeps a workstation reserving meanwhile from taking a number twice.
    cpLockReserveIds(*pconMain);
    cfReserveTougou(bookId, {{bookId, {}}, {oldBookId, accn}});
    unit.commit();
    return QString();
}

TfBook_Int::TfBook_Int(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook_Int"));
    setWindowTitle(QStringLiteral("書誌統合"));
    setProperty("dialogStyle", true);
    resize(420, 160);
    auto* lay = new QVBoxLayout(this);
    lblMsg = new QLabel(QStringLiteral("この統合する蔵書番号を入力してください。"), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lay->addWidget(lblMsg);
    edtAccn = new QLineEdit(this);
    edtAccn->setObjectName(QStringLiteral("edtAccn"));
    edtAccn->setMaxLength(13);
    edtAccn->setAttribute(Qt::WA_InputMethodEnabled, false);
    lay->addWidget(edtAccn);
    auto* buttons = new QHBoxLayout;
    auto* run = new QPushButton(QStringLiteral("実行"), this);
    run->setObjectName(QStringLiteral("btUpd"));
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    for (QPushButton* b : {run, back}) {
        // Otherwise Enter in the number field could press a button, where it is meant to normalise
        // the scan.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(run, &QPushButton::clicked, this, [this] { btUpdClick(); });
    connect(back, &QPushButton::clicked, this, [this] { reject(); });
    // textEdited reports the user's typing but not setText, so the text pConvert writes back does
    // not count as a new edit.
    connect(edtAccn, &QLineEdit::textEdited, this, [this] { mModified = true; });
}

void TfBook_Int::FormCreate() {
    TfBaseForm::FormCreate();
    intAccnKeta = accnKetaOfLibrary();
}

void TfBook_Int::FormShow() { lblMsg->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00069"))); }

void TfBook_Int::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cfKeyReceiver() == edtAccn) {
        key = 0;
        edtAccnKeyDown();
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// Converts once per edit: after Enter the flag is down, so a following click on the run button
// does not put the finished number through the conversion again.
void TfBook_Int::pConvert() {
    if (!mModified) return;
    edtAccn->setText(cfBarcodeToAccn(edtAccn->text(), intAccnKeta, true));
    mModified = false;
}

// Converts first, since the button can be clicked without Enter. After a refusal the dialog stays
// open with the focus in the field for another number.
void TfBook_Int::btUpdClick() {
    pConvert();
    const QString refused = cpBookInt(pBook_id, edtAccn->text(), intAccnKeta);
    if (!refused.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), refused, mtInformation, mbOK, QStringLiteral("OK"));
        edtAccn->setFocus();
        return;
    }
    accept();
}

}  // namespace bokla
