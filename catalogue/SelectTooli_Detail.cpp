/*
 * Shows one TOOLi-S record read-only and reports whether the operator wants it downloaded.
 * cpSetTooliDetail copies the service's reply into the form's fields, and FormShow moves those
 * into the labels and the text box, so the copying has to come before the dialog is run. Both
 * buttons, and the keys that stand for them, close the dialog; the download itself is left to the
 * caller, who reads the flag.
 */
#include "catalogue/SelectTooli_Detail.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/FuncTOOLi.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsCache.h"
#include "foundation/db/Table.h"

namespace bokla {

TfSelectTooli_Detail::TfSelectTooli_Detail(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSelectTooli_Detail"));
    setWindowTitle(QStringLiteral("MARC情報詳細"));
    setProperty("dialogStyle", true);
    resize(640, 520);
    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    lay->addLayout(grid);
    // Ties a caption and an object name to the member that will hold the label, so one loop
    // creates, places and stores them all. A further row needs an entry here and its text set in
    // FormShow.
    const struct {
        const char16_t* caption;
        const char* name;
        QLabel* TfSelectTooli_Detail::*field;
    } rows[] = {
        {u"ヨミ", "lblTitleYomi", &TfSelectTooli_Detail::lblTitleYomi},
        {u"タイトル", "lblTitle", &TfSelectTooli_Detail::lblTitle},
        {u"タイトル関連", "lblTitle2", &TfSelectTooli_Detail::lblTitle2},
        {u"著者", "lblAuthor", &TfSelectTooli_Detail::lblAuthor},
        {u"出版者", "lblPublisher", &TfSelectTooli_Detail::lblPublisher},
        {u"出版年", "lblPubYear", &TfSelectTooli_Detail::lblPubYear},
        {u"ISBN", "lblIsbn", &TfSelectTooli_Detail::lblIsbn},
        {u"ページ/大きさ", "lblPage_Size", &TfSelectTooli_Detail::lblPage_Size},
        {u"価格", "lblPrice", &TfSelectTooli_Detail::lblPrice},
        {u"NDC", "lblNdc", &TfSelectTooli_Detail::lblNdc},
        {u"件名", "lblKenmei", &TfSelectTooli_Detail::lblKenmei},
    };
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(new QLabel(QString::fromUtf16(row.caption), this), r, 0);
        QLabel* l = label(row.name);
        l->setWordWrap(true);
        grid->addWidget(l, r++, 1);
        this->*(row.field) = l;
    }
    // Never shown; it only carries the target text.
    lblTarget = label("lblTarget");
    lblTarget->hide();
    memEtc = cfPlaced<QPlainTextEdit>(this, "memEtc");
    memEtc->setReadOnly(true);
    lay->addWidget(memEtc, 1);
    auto* buttons = new QHBoxLayout;
    lay->addLayout(buttons);
    btDownload = cfPlaced<QPushButton>(this, "btDownload", QStringLiteral("ダウンロード"));
    btClose = cfPlaced<QPushButton>(this, "btClose", QStringLiteral("戻る"));
    for (QPushButton* b : {btDownload, btClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    connect(btDownload, &QPushButton::clicked, this, [this] { btDownloadClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });
}

QLabel* TfSelectTooli_Detail::label(const char* name) {
    auto* l = cfPlaced<QLabel>(this, name);
    l->setTextFormat(Qt::PlainText);  // the service's text, never markup
    return l;
}

void TfSelectTooli_Detail::FormCreate() {
    TfBaseForm::FormCreate();
    pblnInitialize = false;
    pblnDownload = false;
}

void TfSelectTooli_Detail::FormShow() {
    lblTitleYomi->setText(pstrTitleYomi);
    lblTitle->setText(pstrTitle);
    lblTitle2->setText(pstrTitle2);
    lblAuthor->setText(pstrAuthor);
    lblPublisher->setText(pstrPublisher);
    lblNdc->setText(pstrNdc);
    lblKenmei->setText(pstrSubject);
    QString etc = pstrContent;
    // A line break goes in whenever there is text before it, even if the part that follows is
    // empty: content A, no notes and introduction B give A, a blank line and B. With no content
    // the notes start at the top.
    for (const QString& more : {pstrNotes, pstrAuthIntro}) {
        if (!etc.isEmpty()) etc += QStringLiteral("\r\n");
        etc += more;
    }
    etc.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memEtc->setPlainText(etc);
    lblPrice->setText(pstrPrice);
    lblPage_Size->setText(pstrPage + QLatin1Char('/') + pstrSize);
    lblIsbn->setText(pstrIsbn);
    lblPubYear->setText(pstrPubYear);
    lblTarget->setText(pstrTarget);
    pblnInitialize = true;
}

// A window can be activated many times while it is open. The flag set in FormShow lets only the
// first activation afterwards move the focus to the form.
void TfSelectTooli_Detail::FormActivate() {
    TfBaseForm::FormActivate();
    if (pblnInitialize) {
        pblnInitialize = false;
        setFocus();
    }
}

void TfSelectTooli_Detail::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Enter confirms the download just as F12 does, whichever widget was meant to have it. Setting
    // key to 0 marks the key as used, and the return keeps it from the base form.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F12) {
        key = 0;
        btDownloadClick();
        return;
    }
    if (key == Qt::Key_Escape) {
        key = 0;
        btCloseClick();
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

void TfSelectTooli_Detail::btDownloadClick() {
    pblnDownload = true;
    accept();
}

void TfSelectTooli_Detail::btCloseClick() { reject(); }

// Without withSubject the subject and notes are not passed on, so the subject caption stays
// without text in the ISBN search.
void cpSetTooliDetail(TfSelectTooli_Detail& f, const TTOOLiRetSyosai& d, bool withSubject) {
    QString ndc = d.strNdc;
    // The NDC10 number is taken only if the library setting is 1 and the reply has one; otherwise
    // strNdc stands, so a record without NDC10 still shows its class.
    if (cfGetM_Library(true).i32(QStringLiteral("ndc_select")) == 1 && !d.strNdc10.isEmpty()) ndc = d.strNdc10;
    f.SetTitleYomi(d.strTitleYomi);
    f.SetTitle(d.strTitle);
    f.SetTitle2(d.strTitle2);
    f.SetAuthor(d.strAuthor);
    f.SetPublisher(d.strPublisher);
    f.SetNdc(ndc);
    if (withSubject) f.SetSubject(d.strSubject);
    f.SetContent(d.strContent);
    if (withSubject) f.SetNotes(d.strNotes);
    f.SetAuthIntro(d.strAuthIntro);
    f.SetPrice(d.strPrice);
    f.SetPage(d.strPage);
    f.SetSize(d.strSize);
    f.SetIsbn(d.strIsbn);
    f.SetPubYear(d.strPubYear);
    f.SetTarget(d.strTarget);
}

}  // namespace bokla
