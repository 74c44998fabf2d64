#pragma once
// The change list of the bulk holdings update (tmp_local_replup, one list per library and workstation) and
// what is done to the listed copies: one item changed in batches of 100 numbers, the whole run one transaction,
// call numbers and labels recomputed, and the deletion of invalid copies.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "holdings/CopyCond.h"

namespace bokla {

// The list page's conditions; withdrawn copies are listed only when asked.
struct TReplUpCond : TCopyCond {
    bool withdrawn = false;  // withdrawn copies included
};
bool fCheckDefault(const TReplUpCond& c);
// The WHERE tail (each piece " and …\r\n") with its values bound by name.
QString fGetAccnSQLWhere(const TReplUpCond& c, QVariantMap& binds);

int fGet_last_rowno();
// "" added, else the message code: "00021" empty, "00055" listed already, "00020" no such copy.
QString cpReplUpAddScan(const QString& accn, bool illMode);
// Adds the copies meeting the conditions (each once) and returns how many were added.
int cpReplUpAddByCond(const TReplUpCond& c, bool illMode);
int cpReplUpRemoveByCond(const TReplUpCond& c);
void fdel_row(const QString& accn = QString());
// Listed numbers, highest row first.
QStringList cfReplUpList();
struct TReplUpRow {
    QString accn, receDate, renId, isbn, isbn13, title1, basho;
    int rowNo = 0, validFlg = 1;
    bool colored = false;
};
QVector<TReplUpRow> cfReplUpRows();
bool cfReplUpHasIll();
bool fCheckAllInvalid(const QStringList& accns);
// The book editor changed a listed number: the row follows, moves to the top and is marked.
void cpReplUpAccnChanged(const QString& oldAccn, const QString& newAccn);
// Whether the copy opens in the book editor: the library's own copy, not one lent or borrowed between libraries.
bool cfReplUpEditable(const QString& accn);
// Told (done, total) after each batch; false stops before the next one and rolls the whole run back.
using TReplUpProgress = std::function<bool(int, int)>;
// a batch ends after every 100th number and after the last
bool fSQLExecuteCheck(int taken, int total);

// One change of the change page. item: the two-digit number of the change item.
struct TReplUpChange {
    int item = -1;
    QString value;             // text, date "yyyy/mm/dd" or list id ("NULL" for the blank entry)
    QString value2;            // the shelf id for the place
    QString date;              // the status date of 不明処理 / 紛失処理
    int insertMode = 0;        // 0 上書き, 1 先頭に追加, 2 末尾に追加
    bool sameAsInput = false;  // 受入日: the copy's own registration date
    bool recomputeAskmarc = false, recomputeLabel = false;
    // The mark options: NDC分類 "Ｋを取り除く", "ＮＤＣ桁数を設定桁数まで削る"; 著者記号 "著者記号を再生成する",
    // "著者記号桁数を設定桁数まで削る". With one of its item's options the marks are rewritten copy by copy.
    bool dropK = false, ndcCut = false, authRemake = false, authCut = false;
};
// True when the change goes through the per-copy mark rewriting (cpExecMarkEdit) instead.
bool fReplUpMarkEdit(const TReplUpChange& ch);
// The class-mark digits kept: len of m_lib_class id 1 of the library, 0 (no cut) without a row.
int fGetNdcLen();
// "" when the change may run, else a message code ("00013", "00014") or the future-date text.
QString fChkReplUpExec(const TReplUpChange& ch);
// Runs the change over the numbers in batches of 100, the whole run one transaction. progress(done, total)
// returning false stops before the next batch and leaves every copy as it was. Returns the batches run, 0 when
// stopped.
int cpReplUpExecute(const TReplUpChange& ch, const QStringList& accns,
                    const std::function<bool(int, int)>& progress = {});
// The marks of each listed copy rewritten by the item's options (the title's class mark follows its copy, so
// the copy latest in the list decides it), call numbers and labels recomputed when asked; batches as above.
int cpExecMarkEdit(const TReplUpChange& ch, const QStringList& accns,
                   const std::function<bool(int, int)>& progress = {});
// The class mark after the options: a leading K dropped, then cut to ndcLen characters when it is above 0.
QString cfReplUpClassMark(const QString& mark, bool dropK, bool cut, int ndcLen);
// Rebuilds call numbers or labels of the listed copies, in batches as above.
int cpReplUpRecompute(const QStringList& accns, bool askmarc, bool label,
                      const std::function<bool(int, int)>& progress = {});
// Deletes the listed invalid copies with their loans, in batches as above; returns the copies deleted.
int cpReplUpDelete(const QStringList& accns, const std::function<bool(int, int)>& progress = {});

}  // namespace bokla
