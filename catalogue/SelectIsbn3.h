#pragma once
// Several rows of the MARC database share an ISBN: the operator picks one.
#include "catalogue/CandidateList.h"
#include "catalogue/SelectIsbn2.h"

namespace bokla {

namespace db {
class Query;
}

class TfSelectIsbn3 : public TfSelectIsbnMarc {
    Q_OBJECT
public:
    explicit TfSelectIsbn3(QWidget* owner = nullptr);
    // In: an open query over the marc rows that carry the ISBN, owned by the caller.
    db::Query* pQuery = nullptr;
    // Out (inherited): pSvno, the chosen tg001; empty when none was chosen.

protected:
    QList<TCandidateRow> candidates() override;
};

}  // namespace bokla
