/*
 * Searches for one ISBN as soon as the dialog is shown and lists the TOOLi-S records found for it.
 * FormShow converts the ISBN set by the caller, and the ISBN13 form is the key for the hit count
 * and for every page. The list, the paging and the detail dialog come from the base form, here
 * over the work table tmp_search_marc.
 */
#include "catalogue/SelectTooliIsbn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "foundation/BaseForm.h"
#include "foundation/NumDate.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"

namespace bokla {

TfSelectTooliIsbn::TfSelectTooliIsbn(QWidget* owner) : TTooliListForm(owner, QStringLiteral("tmp_search_marc")) {
    setObjectName(QStringLiteral("fSelectTooliIsbn"));
    setWindowTitle(QStringLiteral("MARC同一ISBN"));
    auto* lay = new QVBoxLayout(this);
    lblMsg = cfPlaced<QLabel>(this, "lblMsg");
    lay->addWidget(lblMsg);
    auto* isbns = new QHBoxLayout;
    lay->addLayout(isbns);
    auto edit = [this, isbns](const char* name, const QString& caption) {
        isbns->addWidget(new QLabel(caption, this));
        auto* e = cfPlaced<QLineEdit>(this, name);
        e->setReadOnly(true);
        isbns->addWidget(e);
        return e;
    };
    edtIsbn10 = edit("edtIsbn10", QStringLiteral("ISBN10"));
    edtIsbn13 = edit("edtIsbn13", QStringLiteral("ISBN13"));
    buildList(lay);
}

void TfSelectTooliIsbn::FormCreate() {
    TfBaseForm::FormCreate();
    pstrMarcNo.clear();
    pblnDownload = false;
    lblMsg->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00135")));
    clearList();
}

// The empty strings stand where the other search passes title, author, publisher and the two
// years.
TTOOLiRetIchiran2 TfSelectTooliIsbn::fetchPage(int start) {
    TBusyCursor busy;
    return cfTOOLiSearchIchiran2(pstrIsbn13, 0, QString(), QString(), QString(), QString(), QString(), start,
                                 settings());
}

// Repeats the whole search each time it runs, because the ISBN may have been set anew. Both ISBN
// fields are filled before the service is asked, so they show the key even when nothing is found.
void TfSelectTooliIsbn::FormShow() {
    btnNext50->hide();
    QString isbn10;
    cfConvISBN(pstrIsbn, isbn10, pstrIsbn13);
    edtIsbn10->setText(isbn10);
    edtIsbn13->setText(pstrIsbn13);
    clearList();

    TTOOLiRetIchiran found;
    {
        TBusyCursor busy;
        found =
            cfTOOLiSearchIchiran(pstrIsbn13, 0, QString(), QString(), QString(), QString(), QString(), 1, settings());
    }
    if (found.strStatusCode == kTOOLiBusy) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00191"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    if (!cfTOOLiCompleted(found.strStatusCode)) {
        lblCnt->setText(cfTOOLiFailureText(found.strStatusCode, true));
        return;
    }
    if (found.intHitsCnt == 0) {
        lblCnt->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00044"), QStringLiteral("0")));
        return;
    }
    // Set after clearList, which zeroes it, and before afterFirstPage, which needs it: 60 found
    // and 50 written offers the remaining 10.
    pintResultMax = found.intHitsCnt;
    const int written = writeItems(fetchPage(1));
    refreshList();
    afterFirstPage(written);
    DBGrid2->setFocus();
    lblCnt->setText(QStringLiteral("同一ISBNの本は") + count(pintResultMax) + QStringLiteral("つあります"));
}

}  // namespace bokla
