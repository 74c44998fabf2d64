/*
 * Lets the user pick a background and a text colour from two grids of swatches, with a sample
 * panel showing the pair. Creation loads both colour lists and builds one framed swatch per entry;
 * showing the form then applies the codes already held in the form. A click stores the entry's
 * code at once, highlights its frame and repaints the sample. Codes therefore change even if the
 * form is left by the back button, and only pblnModFlg tells that the update button was used.
 */
#include "printing/labels/SelectBarColor.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "foundation/Logs.h"
#include "foundation/ScreenKit.h"
#include "printing/labels/PrBarLocal.h"

namespace bokla {

namespace {

// A swatch that reports its click.
class TSwatch : public QLabel {
public:
    TSwatch(QWidget* parent, std::function<void()> onClick) : QLabel(parent), mClick(std::move(onClick)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QLabel::mouseReleaseEvent(e);
        // A press that is dragged off the swatch before release does not count as a click. The
        // position is local to the label, so it compares directly with rect().
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) mClick();
    }

private:
    std::function<void()> mClick;
};

// An invalid text colour leaves the colour rule out, so the label keeps its inherited text colour.
QString panelStyle(const QColor& back, const QColor& text = QColor()) {
    QString s = QStringLiteral("background-color: %1;").arg(back.name());
    if (text.isValid()) s += QStringLiteral(" color: %1;").arg(text.name());
    return s;
}

// Pads to at least two digits: 5 gives "05", while 100 stays "100". Creation and pMark must build
// names the same way, or the frames are not found.
QString indexText(int i) { return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')); }

}  // namespace

TfSelectBarColor::TfSelectBarColor(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fSelectBarColor"));
    setWindowTitle(QStringLiteral("色の変更"));
    resize(840, 640);
    grpBack = cfPlaced<QGroupBox>(this, "grpBackColor", QStringLiteral("背景色"), QRect(24, 130, 784, 208));
    grpFore = cfPlaced<QGroupBox>(this, "grpForeColor", QStringLiteral("文字色"), QRect(24, 350, 784, 208));

    auto* sample = cfPlaced<QFrame>(this, "pnlSampleArea", QRect(300, 16, 240, 100));
    sample->setStyleSheet(QStringLiteral("background-color: white;"));
    pnlSample = cfPlaced<QLabel>(sample, "pnlLibName", QRect(10, 10, 220, 30));
    pnlSample->setAlignment(Qt::AlignCenter);
    pnlSample->setStyleSheet(panelStyle(Qt::black, Qt::white));
    auto* bars = cfPlacedLabel(sample, nullptr, QStringLiteral("バ　ー　コ　ー　ド"), QRect(10, 48, 220, 40));
    bars->setAlignment(Qt::AlignCenter);
    bars->setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));

    auto* update = cfPlacedButton(this, "btnUpdate", QStringLiteral("更　新"), QRect(560, 580, 110, 40));
    connect(update, &QPushButton::clicked, this, [this] {
        pblnModFlg = true;
        close();
    });
    auto* back = cfPlacedButton(this, "btnClose", QStringLiteral("戻る"), QRect(690, 580, 110, 40));
    connect(back, &QPushButton::clicked, this, [this] { close(); });
}

void TfSelectBarColor::FormCreate() {
    TfBaseForm::FormCreate();
    // Must be set before the swatches are built, since their unselected frames are painted with
    // it.
    pclrBackRGB = cfWinColor(0xCBD9DF);
    pblnModFlg = false;
    pGetColor();
    pSetSwatches(grpBack, maryBackColor, QStringLiteral("lblSelectBackColor"), true);
    pSetSwatches(grpFore, maryForeColor, QStringLiteral("lblSelectForeColor"), false);
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
}

void TfSelectBarColor::pGetColor() {
    QList<bokla::TColorRec> back, fore;
    cfGetBandColors(back, fore);
    // One strong channel is enough to count as bright: (0,0,160) does, (159,159,159) does not. The
    // result picks a caption colour that contrasts with the swatch.
    auto bright = [](const QColor& c) { return c.red() >= 160 || c.green() >= 160 || c.blue() >= 160; };
    for (const auto& c : back)
        maryBackColor << TColorRec{c.intColorCode, c.strColorName, c.clrColorRGB,
                                   bright(c.clrColorRGB) ? QColor(Qt::black) : QColor(Qt::white)};
    for (const auto& c : fore)
        maryForeColor << TColorRec{c.intColorCode, c.strColorName, c.clrColorRGB,
                                   bright(c.clrColorRGB) ? cfWinColor(0x808080) : cfWinColor(0xC0C0C0)};
}

void TfSelectBarColor::pSetSwatches(QGroupBox* box, const QList<TColorRec>& list, const QString& prefix, bool back) {
    // Six columns and four rows fill the designed box: at 784 x 208 a swatch is 110 x 26, with a
    // pitch of 124 x 42. Entry 7 lands in column 1, row 1, at (164, 82).
    const int w = (box->width() - 40) / 6 - 14, h = (box->height() - 40) / 4 - 16;
    for (int i = 0; i < list.size(); ++i) {
        const int col = i % 6, row = i / 6;
        auto* frame = cfPlaced<QLabel>(box, prefix + indexText(i) + QStringLiteral("W"),
                                       QRect(40 + col * (w + 14), 40 + row * (h + 16), w + 8, h + 8));
        frame->setStyleSheet(panelStyle(pclrBackRGB));
        // The click handler keeps the index, not the record, so the colour lists must keep their
        // order and length once the swatches exist.
        auto* swatch = new TSwatch(frame, [this, i, back] {
            // the swatch's own entry, whatever its name says past 99
            if (back) {
                pintBackColorCode = maryBackColor.at(i).intColorCode;
                pSelectBackColor(pintBackColorCode);
            } else {
                pintForeColorCode = maryForeColor.at(i).intColorCode;
                pSelectForeColor(pintForeColorCode);
            }
        });
        swatch->setObjectName(prefix + indexText(i));
        // The frame is 8 larger each way, so a 4 pixel border stays visible around the swatch for
        // pMark to colour.
        swatch->setGeometry(4, 4, w, h);
        swatch->setAlignment(Qt::AlignCenter);
        swatch->setText(list.at(i).strColorName);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setStyleSheet(panelStyle(list.at(i).clrColorRGBv, list.at(i).clrColorRGBm));
    }
    // more than four rows: the group grows so that every swatch shows
    const int rows = int((list.size() + 5) / 6);
    // With 25 entries there are 5 rows, and the height becomes 40 + 5 * 42 + 8 = 258.
    if (rows > 4) box->resize(box->width(), 40 + rows * (h + 16) + 8);
}

void TfSelectBarColor::FormShow() {
    pnlSample->setText(pstrLibName);
    // A code of -1 means nothing is chosen yet; the sample then keeps its white on black default
    // for that half.
    if (pintBackColorCode != -1) pSelectBackColor(pintBackColorCode);
    if (pintForeColorCode != -1) pSelectForeColor(pintForeColorCode);
}

// Repaints every frame in the group, which also clears the previous selection. A code not in the
// list leaves no frame highlighted.
void TfSelectBarColor::pMark(QGroupBox* box, const QString& prefix, const QList<TColorRec>& list, int code) {
    for (int i = 0; i < list.size(); ++i) {
        if (auto* frame = box->findChild<QLabel*>(prefix + indexText(i) + QStringLiteral("W")))
            frame->setStyleSheet(panelStyle(list.at(i).intColorCode == code ? QColor(0xC0, 0xC0, 0xC0) : pclrBackRGB));
    }
}

void TfSelectBarColor::pSelectBackColor(int intBackColorCode) {
    pMark(grpBack, QStringLiteral("lblSelectBackColor"), maryBackColor, intBackColorCode);
    for (const auto& c : maryBackColor) {
        if (c.intColorCode != intBackColorCode) continue;
        // The style sheet is replaced as a whole, so each half of the choice is kept as a property
        // on the sample and read back when the other half changes. Until a text colour is chosen
        // the property is invalid and white is used.
        pnlSample->setProperty("back", c.clrColorRGBv);
        const QColor fore = pnlSample->property("fore").value<QColor>();
        pnlSample->setStyleSheet(panelStyle(c.clrColorRGBv, fore.isValid() ? fore : QColor(Qt::white)));
        return;
    }
}

void TfSelectBarColor::pSelectForeColor(int intForeColorCode) {
    pMark(grpFore, QStringLiteral("lblSelectForeColor"), maryForeColor, intForeColorCode);
    for (const auto& c : maryForeColor) {
        if (c.intColorCode != intForeColorCode) continue;
        pnlSample->setProperty("fore", c.clrColorRGBv);
        // Black stands in until a background has been chosen.
        const QColor back = pnlSample->property("back").value<QColor>();
        pnlSample->setStyleSheet(panelStyle(back.isValid() ? back : QColor(Qt::black), c.clrColorRGBv));
        return;
    }
}

void TfSelectBarColor::FormClose() {
    TfBaseForm::FormClose();
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。"));
}

}  // namespace bokla
