#pragma once
// The choice dialogs and MARC-source calls the allocation opens, in one table of calls: the
// screen and its routines reach them only through it, and tests answer them.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "catalogue/FuncTOOLi.h"

class QDialog;
class QWidget;

namespace bokla {

namespace db {
class Query;
}
struct TMarcReply;

// What TfBook_Select answered.
struct TBookSelectChoice {
    bool cancelled = true;   // canFlg 1
    bool ownRecord = false;  // "独自書誌として登録。"
    int bookId = -1;         // the stored record chosen ("複本" or "上書")
    bool overwrite = false;  // "上書"
    bool isbnReset = false;
    bool marcNoReset = false;
};

// The title search of a MARC source, made when the screen opens and shown for every F9.
class TDnBookMarcSearch {
public:
    virtual ~TDnBookMarcSearch() = default;
    // The chosen record's number (the SVNO, the MARC database's tg001, or the TOOLi-S
    // number to download); empty when nothing was chosen.
    virtual QString choose() = 0;
};

struct TDnBookLinks {
    // Several own records share the ISBN: the chosen book_id, -1 when none.
    std::function<int(QWidget* owner, const QString& isbn10, const QString& isbn13)> selectIsbn;
    // Several records in a service reply: the chosen SVNO, empty when none.
    std::function<QString(QWidget* owner, const QString& isbn10, const TMarcReply& reply)> selectIsbn2;
    // Several MARC-database rows (the open query over them): the chosen tg001, empty when none.
    std::function<QString(QWidget* owner, const QString& isbn10, db::Query& rows)> selectIsbn3;
    // Registration: the work record's JP number belongs to stored records, none of them equal.
    std::function<TBookSelectChoice(QWidget* owner, const QString& jpno)> bookSelect;
    // The accession number is registered already: true to re-allocate.
    std::function<bool(QWidget* owner)> saiHikiate;
    // Class-number picker preset with a number: the number it hands back.
    std::function<QString(QWidget* owner, const QString& ndc)> localNdcSet;
    // Input-inheritance settings dialog.
    std::function<void(QWidget* owner)> localSettei;
    // The seven input-inheritance flags ("1"/"0"), read afresh.
    std::function<QString()> localSetteiFlags;
    // Own-collection search: the chosen book_id, -1 when none.
    std::function<int(QWidget* owner)> selectLocal;
    // The three MARC calls below get the settings the screen read when it opened (cfTOOLiSettings).
    // The title search of the source (1 web service, 2 MARC database, other TOOLi-S).
    std::function<std::unique_ptr<TDnBookMarcSearch>(QWidget* owner, int source, const TTOOLiSettings& settings)>
        makeMarcSearch;
    // TOOLi-S by ISBN: the MARC number to download, empty for none; handled when a dialog or
    // message was shown.
    std::function<QString(QWidget* owner, const QString& isbn, const TTOOLiSettings& settings, bool& handled)>
        tooliSearchByIsbn;
    // Downloads a TOOLi-S record and maps it into the (reset) work record; false when nothing
    // was mapped.
    std::function<bool(QWidget* owner, const QString& marcNo, const TTOOLiSettings& settings)> tooliDownload;
};

// The calls in force; a test replaces members and restores them with TDnBookLinksScope.
TDnBookLinks& dnBookLinks();

// The input-inheritance flags in force after a registration: stored, the text the
// registration read in its own transaction, when the flags hook is the stored settings' own
// and the text was there; otherwise what the hook answers.
QString cfLocalSetteiFlagsOf(const QVariant& stored);

class TDnBookLinksScope {
public:
    TDnBookLinksScope() : mSaved(dnBookLinks()) {}
    ~TDnBookLinksScope() { dnBookLinks() = mSaved; }

private:
    TDnBookLinks mSaved;
};

}  // namespace bokla
