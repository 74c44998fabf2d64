#pragma once
// Splitting a copy off onto a record of its own, and merging a copy of another record onto
// the record on screen (the dialog "書誌統合").
#include <QString>

#include "foundation/BaseForm.h"

class QLabel;
class QLineEdit;

namespace bokla {

// Copies record bookId with every child row to a new record (edit kind 2, ISBNs emptied when
// resetIsbn, a new local MARC number when resetMarc or the old one is blank; the current
// library's reviews only) and moves the copy accn of the current library onto it, flagged
// for the sync, with the reservation that set it aside (loans name the copy only). One transaction;
// returns the new record's id. Throws when the copy is not one of the record's.
int cpBookSeparate(int bookId, const QString& accn, bool resetIsbn, bool resetMarc);

// The merge's checks on the accession number as typed (already converted from a barcode):
// the message code that refuses it (I/00021, I/00100, I/00053, I/00055), empty when it may go.
QString fChkBookInt(const QString& accn, int accnKeta, int bookId);
// Moves the copy onto record bookId (flagged for the sync) with its set-aside reservation; checked again inside the transaction. Returns the refusing code or
// an empty text.
QString cpBookInt(int bookId, const QString& accn, int accnKeta);

class TfBook_Int : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_Int(QWidget* owner = nullptr);
    int pBook_id = 0;
    int intAccnKeta = 0;
    void btUpdClick();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void pConvert();
    // Enter in the number field: the scan is normalised.
    void edtAccnKeyDown() { pConvert(); }
    QLabel* lblMsg = nullptr;
    QLineEdit* edtAccn = nullptr;
    bool mModified = false;
};

}  // namespace bokla
