/*
 * Fills the table of calls through which the allocation opens its choice dialogs and reaches its
 * MARC sources. defaults() builds the real entries: most of them create a dialog, pass values in
 * through its fields, run it and read the answer from the same object. dnBookLinks() keeps the one
 * shared table and hands it out by reference, so a replaced member takes effect for later callers.
 * cfLocalSetteiFlagsOf checks which function the flags entry holds to decide whether a text
 * already read may be used.
 */
#include "catalogue/DnBookLinks.h"

#include <QFile>

#include "catalogue/Book_Select.h"
#include "catalogue/DnBookTooli.h"
#include "catalogue/FuncTOOLi.h"
#include "catalogue/LocalNdcSet.h"
#include "catalogue/LocalSettei.h"
#include "catalogue/SaiHikiateMsg.h"
#include "catalogue/SelectIsbn.h"
#include "catalogue/SelectIsbn2.h"
#include "catalogue/SelectIsbn3.h"
#include "catalogue/SelectLocal.h"
#include "catalogue/SelectMarc.h"
#include "catalogue/SelectMdb.h"
#include "catalogue/SelectTooli.h"
#include "catalogue/SorvikFunc2010.h"
#include "catalogue/WorkRecord.h"
#include "catalogue/DnBookIsbn.h"

namespace bokla {

namespace {

// The title search of the web service or the MARC database: the number of the row chosen.
template <class Dialog>
class TTitleSearch : public TDnBookMarcSearch {
public:
    // The dialog lives as long as this object, so repeated calls of choose() run the same dialog
    // again rather than a new one.
    explicit TTitleSearch(QWidget* owner) : mDialog(owner) {}
    QString choose() override {
        mDialog.exec();
        return mDialog.pSvno;
    }

private:
    Dialog mDialog;
};

// The TOOLi-S title search: the record to download, when a download was asked for.
class TTooliSearch : public TDnBookMarcSearch {
public:
    // The settings are handed over once, here, and serve every later choose().
    TTooliSearch(QWidget* owner, const TTOOLiSettings& settings) : mDialog(owner) { mDialog.In_Settings(settings); }
    QString choose() override {
        mDialog.exec();
        return mDialog.DownLoadExec() ? mDialog.GetMarcNo() : QString();
    }

private:
    TfSelectTooli mDialog;
};

TDnBookLinks defaults() {
    TDnBookLinks l;
    l.selectIsbn = [](QWidget* owner, const QString& isbn10, const QString& isbn13) {
        TfSelectIsbn d(owner);
        d.pIsbn10 = isbn10;
        d.pIsbn13 = isbn13;
        d.exec();
        return d.pBookId;
    };
    l.selectIsbn2 = [](QWidget* owner, const QString& isbn10, const TMarcReply& reply) {
        TfSelectIsbn2 d(owner);
        d.pIsbn10 = isbn10;
        d.pReply = reply;
        d.exec();
        return d.pSvno;
    };
    l.selectIsbn3 = [](QWidget* owner, const QString& isbn10, db::Query& rows) {
        TfSelectIsbn3 d(owner);
        d.pIsbn10 = isbn10;
        // The dialog borrows the caller's open query. The pointer stays valid because exec()
        // returns before this call does.
        d.pQuery = &rows;
        d.exec();
        return d.pSvno;
    };
    l.bookSelect = [](QWidget* owner, const QString& jpno) {
        TfBook_Select d(owner);
        d.In_jpno(jpno);
        d.exec();
        TBookSelectChoice c;
        // A kind of 0 counts as cancelled even when canFlg is not 1, so the caller needs to look
        // at one flag only.
        c.cancelled = d.canFlg == 1 || d.Out_BookKind() == 0;
        c.ownRecord = d.Out_BookKind() == 1;
        // An empty id must become -1 by hand, since toInt() would turn it into 0.
        c.bookId = d.Out_BookId().isEmpty() ? -1 : d.Out_BookId().toInt();
        c.overwrite = d.Out_OverWriteFlg();
        c.isbnReset = d.Out_IsbnCheckFlg();
        c.marcNoReset = d.Out_MarcNoCheckFlg();
        return c;
    };
    l.saiHikiate = [](QWidget* owner) {
        TfSaiHikiateMsg d(owner);
        d.exec();
        return d.pblnAdd;
    };
    l.localNdcSet = [](QWidget* owner, const QString& ndc) {
        TfLocalNdcSet d(owner);
        // The same field carries the preset in and the answer out.
        d.pstrNdc = ndc;
        d.exec();
        return d.pstrNdc;
    };
    l.localSettei = [](QWidget* owner) {
        TfLocalSettei d(owner);
        d.exec();
    };
    // Stored as the bare function, not wrapped in a lambda: cfLocalSetteiFlagsOf recognises it by
    // its pointer, and a wrapped one would no longer match.
    l.localSetteiFlags = &cfGetLocalSettei;
    l.selectLocal = [](QWidget* owner) {
        TfSelectLocal d(owner);
        d.pblnBookId = 0;
        d.exec();
        return d.pBook_id;
    };
    l.makeMarcSearch = [](QWidget* owner, int source,
                          const TTOOLiSettings& settings) -> std::unique_ptr<TDnBookMarcSearch> {
        if (source == kMarcService) return std::make_unique<TTitleSearch<TfSelectMarc>>(owner);
        if (source == kMarcDb) return std::make_unique<TTitleSearch<TfSelectMdb>>(owner);
        return std::make_unique<TTooliSearch>(owner, settings);
    };
    l.tooliSearchByIsbn = pSearchTooliByIsbn;
    l.tooliDownload = [](QWidget* owner, const QString& marcNo, const TTOOLiSettings& settings) {
        const QString path = cfTOOLiMarcDownLoad(marcNo, cfTOOLiWithPkgVersion(settings));
        // Tested before the reset below, so a download that gave no file leaves the work record as
        // it was.
        if (path.isEmpty() || !QFile::exists(path)) return false;
        pClearWorkRecord(false);
        return fSetTmpBookFromTooli(owner, marcNo, path);
    };
    return l;
}

}  // namespace

TDnBookLinks& dnBookLinks() {
    // Built on the first call and kept until the program ends.
    static TDnBookLinks links = defaults();
    return links;
}

QString cfLocalSetteiFlagsOf(const QVariant& stored) {
    using TRead = QString (*)();
    // target() gives null when the hook holds something other than a plain function of this type,
    // such as a test's lambda. The hook itself is then asked and the stored text is ignored.
    const TRead* hook = dnBookLinks().localSetteiFlags.target<TRead>();
    // A missing text is written by the hook's read.
    if (hook && *hook == &cfGetLocalSettei && !stored.isNull()) return stored.toString();
    return dnBookLinks().localSetteiFlags();
}

}  // namespace bokla
