#pragma once
// Registering the allocated copy: the checks before anything is written, the decision under
// which record the copy is filed, and the write of record, MARC text and holding in one
// transaction; then the work record's reset with the inherited defaults.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class QWidget;

namespace bokla {

namespace db {
class Query;
}

// Fields of the allocation screen a refusal points at.
enum class TAccnField { None, Isbn, Accn, InputDate, ReceDate, Title };

// The checks of one press of 引当 on the posted work record.
struct TAccnCheck {
    bool ok = false;
    // Refused: a message code of kind I, or a text of its own; the field to focus and
    // whether the accession edit is emptied.
    QString msgCode;
    QString msgText;
    TAccnField focus = TAccnField::None;
    bool clearAccn = false;
    // The accession number as the edit shows it afterwards (empty: unchanged).
    QString accn;
    // The number is registered in the library already (a copy not borrowed).
    bool reallocate = false;
    int oldBookId = 0;
    bool oldShared = false;
    QVariant setteiFlags;  // the input-inheritance flags as read with the checks (null: none stored)
};

// The copy of the current library with the number: not found; found with book_id -9999 for
// a copy borrowed from another library; otherwise its book_id, shared when the record has
// other copies, in any library.
bool fGetAccnBook(const QString& accn, int& bookId, bool& shared);

// Steps before the write: the accession number (half width, trimmed, start and stop
// characters removed, keta digits), dates later than the server's today (unless the
// library accepts them), the title, and the number's current copy.
TAccnCheck cfCheckAccnAdd(const QString& accnText, int keta);

// What registration of one copy came to.
struct TAccnAdd {
    enum Mode { New, Reuse, Overwrite };
    bool stored = false;     // committed
    bool cancelled = false;  // the record choice was closed: nothing stored
    Mode mode = New;
    int bookId = 0;
    int editKind = 0;
    QVariant setteiFlags;  // TAccnCheck::setteiFlags, for the reset after the registration
};

// Writes the copy (one transaction on the main connection; the work record's edit kind,
// normalised class marks and call-number and label texts are set in the same transaction,
// so a failure or a cancelled choice leaves the work record as it was). A stored record
// with the work record's MARC number decides the record, or TfBook_Select when none is
// equal; the MARC text is stored for the record when it is not empty. A database error
// is thrown after the rollback.
TAccnAdd cpAccnAdd(QWidget* owner, const TAccnCheck& check, bool changedByHand, const QString& marcText);

// cfCheckAccnAdd and cpAccnAdd in one transaction, the checks read with the work rows. When
// check (the checks' answer) is refused or the number is registered already, nothing is
// written and the caller goes on as after cfCheckAccnAdd (a message, or the question before
// cpAccnAdd).
TAccnAdd cpCheckThenAccnAdd(QWidget* owner, const QString& accnText, int keta, bool changedByHand,
                            const QString& marcText, TAccnCheck& check);

// The record with its child rows (book_review of the current library only), in the
// caller's transaction.
void pDeleteBookRecord(int bookId);

// After a registration: the work record reset keeping the holding defaults, then those
// whose input-inheritance flag is off emptied (read afresh, or the registration's
// setteiFlags: cfLocalSetteiFlagsOf). input_date always stays.
// With select, the reset and select run as one statement (as cfClearWorkRecordThen) and the
// opened select is returned; without, nullptr.
std::unique_ptr<db::Query> cpResetAfterAccnAdd(const QString& select = QString(), const QVariantMap& params = {},
                                               const QVariant& setteiFlags = QVariant());

}  // namespace bokla
