#pragma once
// Title search in the MARC database ("marcdb", table marc): every word contained
// ("部分一致") or the title beginning with the text ("前方一致"); up to 300 records listed in
// tmp_search_marc2, the chosen record's number (tg001) back to the caller.
#include <QVariantMap>

#include "catalogue/SelectMarc.h"

namespace bokla {

struct TMdbSearch {
    int hits = 0;    // rows that match
    int listed = 0;  // rows written into the list, at most 300
};

// The words of a contains search: full width, small katakana as large ones, split at
// blanks (two blanks count as one; empty words are kept and match every title).
QStringList cfMdbWords(const QString& title);
// The where clause of a search over marc and its parameters. pieceKeys adds, for words of one
// or two characters, the conditions the short-piece indexes serve; they follow from the
// LIKEs, so the rows are the same without them (the plain condition of the search).
struct TMdbCondition {
    QString where;
    QVariantMap params;
};
// Each column's condition group is what the dialog's fGetWhere gives.
TMdbCondition cfMdbCondition(const QString& title, int kind, bool pieceKeys = true);
// The query of a search's first page over a condition: hit_count (every match) and the
// listed columns of the first 300 matches in record-number order.
QString cfMdbFirstPageSql(const QString& where);
// The share of titles above which a short word's pieces are not looked up in the index
// (the plain condition reads the table once instead).
constexpr double kMdbPieceShare = 0.05;
// The condition cfSearchMdb runs: with the short-piece conditions only where they pay (the
// rarest short word within kMdbPieceShare of the titles), the plain condition otherwise;
// kind 2 always the plain one.
TMdbCondition cfMdbSearchCondition(const QString& title, int kind);
// Searches title and readings (tg251a, tg551a, tg251b, tg561a); kind 1 every word in one
// of them, 2 one of them beginning with the text. Typed characters are literal, "%" and
// "_" too. Replaces this workstation's rows of tmp_search_marc2, in record-number order.
TMdbSearch cfSearchMdb(const QString& title, int kind);

class TfSelectMdb : public TfMarcTitleSearch {
    Q_OBJECT
public:
    explicit TfSelectMdb(QWidget* owner = nullptr);
    // The search of the dialog (kind 1 or 2): the list and the count label; true.
    bool fSearchMdb(const QString& intitle, int kind);

protected:
    void FormCreate() override;

private:
    void btSearchClick(int kind);
    QPushButton* btSearch = nullptr;
    QPushButton* btSearchF = nullptr;
};

}  // namespace bokla
