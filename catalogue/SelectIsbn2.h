#pragma once
// Several MARC records share an ISBN: the operator picks one, from a reply of the MARC web
// service (TfSelectIsbn2) or from rows of the MARC database (TfSelectIsbn3).
#include "catalogue/CandidateList.h"
#include "catalogue/SorvikFunc2010.h"
#include "foundation/WidgetFwd.h"
#include "foundation/db/RowSet.h"

namespace bokla {

// What the two dialogs share: the ISBN fields, the list in tmp_search_marc, the count and
// the choice.
class TfSelectIsbnMarc : public TfCandidateForm {
    Q_OBJECT
public:
    // In: the ISBN-10 shown (and its ISBN-13 form).
    QString pIsbn10;
    // Out: the chosen MARC number, empty when none was chosen.
    QString pSvno;

protected:
    TfSelectIsbnMarc(QWidget* owner, const QString& name, const QString& seriesCaption, const QString& seriesField);
    void pFirstActivate() override;
    // The candidates in list order.
    virtual QList<TCandidateRow> candidates() = 0;

private:
    void choose(int row);
    QString mSeriesCaption, mSeriesField;
    db::RowSet mRows;
    QLineEdit* edtIsbn10 = nullptr;
    QLineEdit* edtIsbn13 = nullptr;
    QLabel* lblCnt = nullptr;
};

class TfSelectIsbn2 : public TfSelectIsbnMarc {
    Q_OBJECT
public:
    explicit TfSelectIsbn2(QWidget* owner = nullptr);
    // In: the service's reply (cfReadMarcReply), its records in document order; it stands
    // for the reply document's root element (pRootNode).
    TMarcReply pReply;

protected:
    QList<TCandidateRow> candidates() override;
};

// One record of a service reply as a list row: the first author with a name shows, with
// the name of its role between "【" and "】" (a role code that is no number reads as 0).
TCandidateRow cfCandidateFromReply(const TMarcReplyRecord& record);

}  // namespace bokla
