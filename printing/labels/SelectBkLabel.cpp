/*
 * Edits the one spine-label pattern in force for the current library and writes it back.
 * FormCreate loads that pattern into the choices and draws it twice, as the current and as the
 * changed sample. From then on a choice by the user goes through cmbBkLabelChange, which reads all
 * the controls by fChosen and redraws only the changed sample. Saving passes the same fChosen
 * record to cfSaveBkLabel, then reloads the stored row so that both samples agree again. While
 * pblnInitialize is set, filling the controls does not count as a change and the save button stays
 * hidden.
 */
#include "printing/labels/SelectBkLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "printing/labels/NdcBigMastMente.h"

namespace bokla {

// Tries an update first and inserts only when no row was hit, then clears the flag on the other
// patterns and rebuilds the label texts. An exception on the way leaves before the commit, so the
// pattern and the label texts change together.
qint64 cfSaveBkLabel(const TBkLabelRec& p) {
    QueryPtr q = cfMkQuery();
    // The transaction must be open before the lock is taken: pg_advisory_xact_lock holds until the
    // transaction ends, so a second save for the same library waits here until this one is
    // through.
    db::Transaction t(q->connection());
    q->setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('m_bk_label:' || :lib))"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // Only the update uses this list. The insert below names its columns itself, so a new column
    // has to go into both texts and into bindAll.
    const QString cols = QStringLiteral(
        "factorleft1 = :fl1, stop1 = :s1, factorright1 = :fr1, factorleft2 = :fl2, stop2 = :s2, factorright2 = :fr2,"
        " factorleft3 = :fl3, stop3 = :s3, factorright3 = :fr3, step = :step, ndc_marc = :nm, ndc_marc1 = :nm1,"
        " oldtype = :old, frameout = :frame, print_ndc = :pn");
    // Update and insert use the same parameter names, so one binder serves both and is run again
    // after the second setSql.
    auto bindAll = [&] {
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("id"), p.intId);
        // For n = 2 this binds fl2, s2 and fr2 from the second row of the pattern.
        for (int n = 1; n <= 3; ++n) {
            q->bind(QStringLiteral("fl%1").arg(n), p.factorLeft(n));
            q->bind(QStringLiteral("s%1").arg(n), p.stop(n));
            q->bind(QStringLiteral("fr%1").arg(n), p.factorRight(n));
        }
        q->bind(QStringLiteral("step"), p.intStep);
        q->bind(QStringLiteral("nm"), p.intNdcMarc);
        q->bind(QStringLiteral("nm1"), p.intNdcMarc1);
        q->bind(QStringLiteral("old"), p.intOldType);
        q->bind(QStringLiteral("frame"), p.intFrameOut);
        q->bind(QStringLiteral("pn"), p.intPrintNDC);
    };
    q->setSql(QStringLiteral("update m_bk_label set defautflag = 1, ") + cols +
              QStringLiteral(", updtime = now() where lib_id = :lib and id = :id"));
    bindAll();
    // Zero changed rows means the library has no pattern with this id yet.
    if (q->exec() == 0) {
        q->setSql(QStringLiteral(
            "insert into m_bk_label (lib_id, id, defautflag, factorleft1, stop1, factorright1, factorleft2, stop2,"
            " factorright2, factorleft3, stop3, factorright3, step, ndc_marc, ndc_marc1, oldtype, frameout, print_ndc,"
            " instime, updtime) values (:lib, :id, 1, :fl1, :s1, :fr1, :fl2, :s2, :fr2, :fl3, :s3, :fr3, :step, :nm,"
            " :nm1, :old, :frame, :pn, now(), now())"));
        bindAll();
        q->exec();
    }
    // one pattern in force: the label builders must not pick among several
    q->setSql(QStringLiteral("update m_bk_label set defautflag = 0, updtime = now()"
                             " where lib_id = :lib and id <> :id and coalesce(defautflag, 0) <> 0"));
    // Only rows whose flag is still set are touched, so the updtime of patterns that were already
    // off stays as it was.
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), p.intId);
    q->exec();
    // Runs on the same connection, inside the open transaction, and so works from the pattern just
    // written although it is not committed yet.
    const qint64 n = cfRebuildLabelStr(q->connection(), pstrLibCode);
    t.commit();
    return n;
}

// Items 0 to 3 have a frame and 4 to 6 have none. The old picture style counts only with three
// rows, where it wins over frameOut: (3, 0, 1) gives item 0, (3, 0, 0) gives item 4. A step other
// than 2 or 3 is taken as one row.
int cfBkLabelStepItem(int step, int frameOut, int oldType) {
    if (step == 2) return frameOut == 1 ? 2 : 5;
    if (step == 3) return oldType == 1 ? 0 : frameOut == 1 ? 1 : 4;
    return frameOut == 1 ? 3 : 6;
}

// Undoes cfBkLabelStepItem and must follow the same item order as cmbStep. Item 5 gives step 2,
// frameOut 0, oldType 0, and these lead back to item 5. An index of -1, no selection, comes out as
// one row with a frame.
void cfBkLabelStepOf(int item, int& step, int& frameOut, int& oldType) {
    step = (item == 0 || item == 1 || item == 4) ? 3 : (item == 2 || item == 5) ? 2 : 1;
    frameOut = item < 4 ? 1 : 0;
    oldType = item == 0 ? 1 : 0;
}

TfSelectBkLabel::TfSelectBkLabel(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSelectBkLabel"));
    setWindowTitle(QStringLiteral("背ラベル様式変更"));
    resize(880, 520);
    auto combo = [this](const char* name, int x, int y, int w, const QStringList& items) {
        auto* c = cfPlaced<QComboBox>(this, name, QRect(x, y, w, 26));
        c->addItems(items);
        // The activated signal comes only from a choice by the user, not from setCurrentIndex.
        // Code that fills the boxes therefore has to call cmbBkLabelChange itself.
        connect(c, &QComboBox::activated, this, [this] { cmbBkLabelChange(); });
        return c;
    };
    // The hidden field carries the id of the loaded pattern. While it is empty, no pattern is
    // loaded and the save button is not shown.
    edtId = cfPlaced<QLineEdit>(this, "edtId");
    edtId->hide();
    cfPlacedLabel(this, nullptr, QStringLiteral("段数"), QRect(16, 16, 120, 26));
    cmbStep = combo("cmbStep", 140, 16, 140,
                    {QStringLiteral("３段太枠"), QStringLiteral("３段"), QStringLiteral("２段"), QStringLiteral("１段"),
                     QStringLiteral("枠無３段"), QStringLiteral("枠無２段"), QStringLiteral("枠無１段")});
    cfPlacedLabel(this, nullptr, QStringLiteral("記号ラベル設定"), QRect(16, 50, 120, 26));
    cmbNdcMarc =
        combo("cmbNdcMarc", 140, 50, 200,
              {QStringLiteral("記号なし"), QStringLiteral("記号含むNDC表示"), QStringLiteral("記号と分けてNDC表示")});
    cfPlacedLabel(this, nullptr, QStringLiteral("印刷NDC桁数"), QRect(16, 84, 120, 26));
    cmbPrintNdc =
        combo("cmbPrintNdc", 140, 84, 100,
              {QStringLiteral("１桁"), QStringLiteral("２桁"), QStringLiteral("３桁"), QStringLiteral("全桁")});
    // The entries keep the order of caryAskMarc, because fChosen uses the box index to look up the
    // code in that same list.
    QStringList factors, stops;
    for (const TAskMarcRec& r : caryAskMarc()) factors << r.strAskMarc;
    for (const TAskMarcStopRec& r : caryAskMarcStop()) stops << r.strAskMarcStop;
    cfPlacedLabel(this, nullptr, QStringLiteral("要素１"), QRect(140, 118, 140, 26));
    cfPlacedLabel(this, nullptr, QStringLiteral("区切り"), QRect(290, 118, 120, 26));
    cfPlacedLabel(this, nullptr, QStringLiteral("要素２"), QRect(420, 118, 140, 26));
    for (int n = 0; n < 3; ++n) {
        const int y = 146 + n * 34;
        cfPlacedLabel(this, nullptr, QStringLiteral("%1段目").arg(n + 1), QRect(16, y, 100, 26));
        // The byte array made by toLatin1 lives until the end of the whole call expression, so the
        // name pointer is valid during the call to combo and no longer.
        cmbFactorLeft[n] =
            combo(QStringLiteral("cmbFactorLeft%1").arg(n + 1).toLatin1().constData(), 140, y, 140, factors);
        cmbStop[n] = combo(QStringLiteral("cmbStop%1").arg(n + 1).toLatin1().constData(), 290, y, 120, stops);
        cmbFactorRight[n] =
            combo(QStringLiteral("cmbFactorRight%1").arg(n + 1).toLatin1().constData(), 420, y, 140, factors);
    }
    cfPlacedLabel(this, nullptr, QStringLiteral("サンプル文字"), QRect(16, 256, 120, 26));
    cmbNdc = combo("cmbNdc", 140, 256, 80,
                   {QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                    QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("K")});
    cfPlacedLabel(this, nullptr, QStringLiteral("NDC、サイ、1、2011、22"), QRect(230, 256, 300, 26));
    cfPlacedLabel(this, nullptr, QStringLiteral("現在の設定"), QRect(580, 16, 120, 26));
    imgNow = cfPlaced<QLabel>(this, "imgNow");
    imgNow->setScaledContents(true);
    cfPlacedLabel(this, nullptr, QStringLiteral("変更後"), QRect(580, 200, 120, 26));
    imgNew = cfPlaced<QLabel>(this, "imgNew");
    imgNew->setScaledContents(true);
    auto button = [this](const char* name, const QString& text, int x, auto handler) {
        auto* b = cfPlacedButton(this, name, text, QRect(x, 460, 150, 40));
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    button("btnNdcBigMastMente", QStringLiteral("NDC分類色設定"), 16, [this] { btnNdcBigMastMenteClick(); });
    btnBkLabelSave = button("btnBkLabelSave", QStringLiteral("設定"), 440, [this] { btnBkLabelSaveClick(); });
    button("btnCancel", QStringLiteral("キャンセル"), 600, [this] { close(); });
    // right of the samples, clear of the choices
    cfHelpButton(this, this)->setGeometry(710, 0, 80, 44);
    cfBackButton(this, this, "imgClose")->setGeometry(794, 0, 80, 44);
}

// The colours have to be loaded before the first sample is drawn. The default choices are set
// before the stored pattern, so they remain when the library has none.
void TfSelectBkLabel::FormCreate() {
    TfBaseForm::FormCreate();
    pblnInitialize = true;
    pintSelectMode = 0;
    mColors = cpLoadNdcBigColor();
    edtId->clear();
    cmbStep->setCurrentIndex(0);
    cmbPrintNdc->setCurrentIndex(3);
    cmbNdcMarc->setCurrentIndex(0);
    pGetBkLabel();
    if (mintDefBkLabelIdx == 0) pSetBkLabel();
    // Taken from the controls, which at this point hold the stored pattern or the defaults; the
    // changed sample drawn next starts out the same.
    mImgNow = pSetSampleImage();
    imgNow->setPixmap(QPixmap::fromImage(mImgNow));
    cmbBkLabelChange();
    btnBkLabelSave->hide();
    pblnInitialize = false;
}

// Starts from a fresh record with id 1, so nothing of an earlier load stays behind. The index
// remains -1 when no row is found, and that blocks saving.
void TfSelectBkLabel::pGetBkLabel() {
    mintDefBkLabelIdx = -1;
    pGet = TBkLabelRec{};
    pGet.intId = 1;
    pGet.intDefautFlag = 1;
    // the row in force, or the first row of the library
    if (bokla::pGetBkLabelDef(pGet)) mintDefBkLabelIdx = 0;
}

void TfSelectBkLabel::pSetBkLabel() {
    edtId->setText(QString::number(pGet.intId));
    cmbStep->setCurrentIndex(cfBkLabelStepItem(pGet.intStep, pGet.intFrameOut, pGet.intOldType));
    // The two stored flags make three items: marc 0 gives 0 whatever marc1 holds, marc 1 with
    // marc1 0 gives 1, and both set give 2.
    cmbNdcMarc->setCurrentIndex(pGet.intNdcMarc == 0 ? 0 : pGet.intNdcMarc1 != 0 ? 2 : 1);
    for (int n = 1; n <= 3; ++n) {
        cmbFactorLeft[n - 1]->setCurrentIndex(cfAskMarcIndex(pGet.factorLeft(n)));
        // Stored values outside 0 to 3 are moved to the nearest end, so the box does not lose its
        // selection.
        cmbStop[n - 1]->setCurrentIndex(std::clamp(pGet.stop(n), 0, 3));
        cmbFactorRight[n - 1]->setCurrentIndex(cfAskMarcIndex(pGet.factorRight(n)));
    }
    cmbPrintNdc->setCurrentIndex(std::clamp(pGet.intPrintNDC, 0, 3));
    cmbBkLabelChange();
}

// The reverse of pSetBkLabel, used for the sample and for saving alike, so what is previewed is
// what gets stored. An empty id field gives id 0, which btnBkLabelSaveClick refuses.
TBkLabelRec TfSelectBkLabel::fChosen() const {
    TBkLabelRec r;
    r.intId = edtId->text().toInt();
    r.intDefautFlag = 1;
    cfBkLabelStepOf(cmbStep->currentIndex(), r.intStep, r.intFrameOut, r.intOldType);
    r.intNdcMarc = cmbNdcMarc->currentIndex() != 0 ? 1 : 0;
    r.intNdcMarc1 = cmbNdcMarc->currentIndex() == 2 ? 1 : 0;
    r.intPrintNDC = cmbPrintNdc->currentIndex();
    // The pointer tables let the loop fill the nine separately named fields. Factors are stored as
    // the intId of the list entry, stops as the plain index; a box without a selection counts as
    // its first entry.
    int* left[3] = {&r.intFactorLeft1, &r.intFactorLeft2, &r.intFactorLeft3};
    int* stop[3] = {&r.intStop1, &r.intStop2, &r.intStop3};
    int* right[3] = {&r.intFactorRight1, &r.intFactorRight2, &r.intFactorRight3};
    for (int n = 0; n < 3; ++n) {
        *left[n] = caryAskMarc()[std::max(0, cmbFactorLeft[n]->currentIndex())].intId;
        *stop[n] = std::max(0, cmbStop[n]->currentIndex());
        *right[n] = caryAskMarc()[std::max(0, cmbFactorRight[n]->currentIndex())].intId;
    }
    return r;
}

QImage TfSelectBkLabel::pSetSampleImage() const {
    const TBkLabelRec r = fChosen();
    // Index 0 to 2 means one to three digits, anything else the whole text. Index 1 gives 2, so a
    // text of 913 is shown as 91.
    const int digits = r.intPrintNDC >= 0 && r.intPrintNDC <= 2 ? r.intPrintNDC + 1 : 99;
    // Only factor code 2 is shortened. As the left factor of the first row with intNdcMarc1 set it
    // loses its first character instead and is not cut to the digits.
    auto sample = [&](int code, bool firstLeft) {
        const QString s = cfAskMarcSample(code);
        if (code != 2) return s;
        return firstLeft && r.intNdcMarc1 == 1 ? s.mid(1) : s.left(digits);
    };
    QString lines[3];
    for (int n = 1; n <= 3; ++n)
        lines[n - 1] = sample(r.factorLeft(n), n == 1) + cfAskMarcStopSign(r.stop(n)) + sample(r.factorRight(n), false);
    return cpMakeBkLabelImage(mColors, r.intStep, cmbNdc->currentText(), lines[0], lines[1], lines[2], r.intNdcMarc,
                              r.intNdcMarc1, r.intOldType, r.intFrameOut);
}

void TfSelectBkLabel::cmbBkLabelChange() {
    // During loading the flag keeps the button hidden; without a loaded id there is no row to
    // save.
    if (!edtId->text().isEmpty() && !pblnInitialize) btnBkLabelSave->show();
    mImgNew = pSetSampleImage();
    imgNew->setPixmap(QPixmap::fromImage(mImgNew));
    // Top offset and height of the sample for each cmbStep item. The middle stays nearly in place:
    // 40 + 144 / 2 is 112, while 54 + 115 / 2 and 83 + 57 / 2 are both 111.5.
    static const int tops[7][2] = {{40, 144}, {40, 144}, {54, 115}, {83, 57}, {40, 144}, {54, 115}, {83, 57}};
    const int item = std::clamp(cmbStep->currentIndex(), 0, 6);
    imgNew->setGeometry(580, 200 + tops[item][0], 120, tops[item][1]);
    if (imgNow->height() == 0) imgNow->setGeometry(580, 16 + tops[item][0], 120, tops[item][1]);
}

void TfSelectBkLabel::btnBkLabelSaveClick() {
    bool ok = false;
    const int id = edtId->text().toInt(&ok);
    // Saves only the pattern that was loaded: the id in the hidden field must be a number, not 0,
    // and equal to that of pGet.
    if (mintDefBkLabelIdx == -1 || !ok || id == 0 || id != pGet.intId) return;
    TfWaitMes wait(this);
    wait.pStart(this, QStringLiteral("変更実行中"), false);
    qint64 n = 0;
    try {
        n = cfSaveBkLabel(fChosen());
    } catch (const std::exception& e) {
        // The wait window is ended before the message box opens. The choices and the save button
        // stay as they are, so the user can try again.
        wait.pEnd();
        cpSetSysErrLog(this, e);
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 QStringLiteral("背ラベル様式を保存できませんでした。"));
        return;
    }
    wait.pEnd();
    cpSetOpaLog(this, QString::number(n) + QStringLiteral("件更新しました。"));
    // Set only after a successful save; opening the form puts it back to 0.
    pintSelectMode = 1;
    pGetBkLabel();
    // pSetBkLabel redraws through cmbBkLabelChange, and the flag stops that from being taken for a
    // change by the user.
    pblnInitialize = true;
    pSetBkLabel();
    pblnInitialize = false;
    mImgNow = pSetSampleImage();
    imgNow->setPixmap(QPixmap::fromImage(mImgNow));
    btnBkLabelSave->hide();
}

void TfSelectBkLabel::btnNdcBigMastMenteClick() {
    TfNdcBigMastMente dlg(this);
    cpPopupParent(&dlg, this);
    dlg.exec();
    // Without a change in the dialog the loaded colours still hold. The redraw does not go through
    // cmbBkLabelChange, so a change of colours alone does not bring up the save button.
    if (!dlg.pblnModFlg) return;
    mColors = cpLoadNdcBigColor();
    mImgNew = pSetSampleImage();
    imgNew->setPixmap(QPixmap::fromImage(mImgNew));
}

}  // namespace bokla
