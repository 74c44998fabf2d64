#include "foundation/BaseForm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>

#include "foundation/Func.h"

namespace bokla {

QColor cfWinColor(unsigned v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

TfBaseForm::TfBaseForm(QWidget* parent) : QDialog(parent) {
    resize(1024, 768);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
}

TfBaseForm::~TfBaseForm() {
    if (mCreated && !mClosed) {
        mClosed = true;
        FormClose();
    }
}

void TfBaseForm::FormCreate() {
    cpSetFormFont(this, pstrSystemCFontName, pstrSystemTxFontName);
    cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
}

void TfBaseForm::FormClose() { cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。")); }

void TfBaseForm::FormActivate() {
    if (!blnActivated) {
        blnActivated = true;
        cpInitializeFormStyle(this);
    }
}

// A screen is created when it is opened, so "created" is its first showing: by then the
// derived constructor has set the caption and built the controls.
void TfBaseForm::showEvent(QShowEvent* e) {
    if (!mCreated) {
        mCreated = true;
        FormCreate();
    }
    QDialog::showEvent(e);
    FormShow();
}

bool TfBaseForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(e);
}

void TfBaseForm::done(int r) {
    if (mCreated && !mClosed) {
        mClosed = true;
        FormClose();
    }
    QDialog::done(r);
}

void cpInitializeFormStyle(QWidget* form) {
    form->setUpdatesEnabled(false);
    QPalette pal = form->palette();
    pal.setColor(QPalette::Window, cfWinColor(precWindowVar.WindowC));
    form->setPalette(pal);
    form->setAutoFillBackground(true);
    QFont f = form->font();
    f.setFamily(precWindowVar.WindowFn);
    f.setPointSize(precWindowVar.WindowFs);
    form->setFont(f);
    // A dialog-style form keeps its size and place.
    if (precWindowVar.WinBdStyle != 3 && form->property("dialogStyle").toBool() == false) {
        form->setGeometry(precWindowVar.WindowL, precWindowVar.WindowT, precWindowVar.WindowW, precWindowVar.WindowH);
        // Changing window flags hides a shown window; show it again.
        if (precWindowVar.WinBdStyle == 0 && !form->windowFlags().testFlag(Qt::FramelessWindowHint)) {
            const bool shown = form->isVisible();
            form->setWindowFlag(Qt::FramelessWindowHint, true);
            if (shown) form->show();
        }
    }
    form->setUpdatesEnabled(true);
}

void cpSetFormFont(QWidget* form, const QString& captionFont, const QString& textFont) {
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const bool text = qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                          qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QListWidget*>(w) ||
                          qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
        const bool caption = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QGroupBox*>(w) || qobject_cast<QTabWidget*>(w) ||
                             qobject_cast<QFrame*>(w) || qobject_cast<QHeaderView*>(w);
        if (!text && !caption) continue;
        QFont f = w->font();
        f.setFamily(text && !qobject_cast<QHeaderView*>(w) ? textFont : captionFont);
        w->setFont(f);
    }
}

namespace {
void clickIf(QWidget* form, const char* name, int& key, bool imageClick = false) {
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) return;
    key = 0;
    if (!w->isEnabled()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
    else if (imageClick) QMetaObject::invokeMethod(w, "clicked");
}
}  // namespace

int cfFMKey(QWidget* form, TNavigator* nav, int key, Qt::KeyboardModifiers shift, bool enterMoves) {
    shift &= ~Qt::KeypadModifier;
    if (shift == Qt::ControlModifier) return key;
    if (nav && (nav->visibleButtonCount() == 10 || nav->firstFourOnly())) {
        switch (key) {
        case Qt::Key_F2: nav->first(); return 0;
        case Qt::Key_F3: nav->prior(); return 0;
        case Qt::Key_F4: nav->next(); return 0;
        case Qt::Key_F5: nav->last(); return 0;
        default: break;
        }
    }
    if (key == Qt::Key_F6) clickIf(form, "btAppend", key);
    else if (key == Qt::Key_F7) clickIf(form, "btDelete", key);
    else if (key == Qt::Key_F8) clickIf(form, "btPost", key);
    else if (key == Qt::Key_F12) clickIf(form, "imgBack", key, true);
    else if (key == Qt::Key_Escape) clickIf(form, "btCancel", key);
    else if (key == Qt::Key_R && shift == Qt::AltModifier) clickIf(form, "btRefresh", key);
    else if (key == Qt::Key_P && shift == Qt::AltModifier) clickIf(form, "btPrint", key);
    if (key == 0) return 0;
    if (enterMoves && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        QWidget* active = form->focusWidget();
        if (qobject_cast<QTableView*>(active)) return Qt::Key_Tab;
        if (active && (shift == Qt::NoModifier || shift == Qt::ShiftModifier)) {
            const bool forward = shift == Qt::NoModifier;
            QWidget* w = active;
            do {
                w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            } while (w && w != active &&
                     !(w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == active->window()));
            if (w && w != active) w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return 0;
    }
    return key;
}

void cpSetEditButtons(QWidget* form, bool editing) {
    for (const char* n : {"btAppend", "btEdit", "btDelete", "btRefresh"})
        if (auto* w = form->findChild<QWidget*>(QString::fromLatin1(n))) w->setEnabled(!editing);
    for (const char* n : {"btPost", "btCancel"})
        if (auto* w = form->findChild<QWidget*>(QString::fromLatin1(n))) w->setEnabled(editing);
}

// Qt grids have no fixed rows; the header stands for the one fixed row.
void cpSetGridRowCount(QTableWidget* grid, int count) {
    const int fixed = 1;
    if (count <= fixed) {
        grid->setRowCount(1);
        grid->setRowHeight(0, 0);
        grid->setProperty("emptyRow", true);
    } else {
        if (grid->property("emptyRow").toBool() && grid->rowCount() > 0)
            grid->setRowHeight(0, grid->verticalHeader()->defaultSectionSize());
        grid->setProperty("emptyRow", false);
        grid->setRowCount(count - fixed);
    }
}

void cpRefreshGrid(QAbstractItemView* grid) {
    grid->viewport()->update();
    grid->update();
}

void cpSetTabPanel(QWidget* form, int selected, int firstNumber) {
    for (int n = firstNumber;; ++n) {
        auto* tab = form->findChild<QWidget*>(QStringLiteral("pnlTab") + QString::number(n));
        if (!tab && n > firstNumber) break;
        auto* base = form->findChild<QWidget*>(QStringLiteral("pnlTab") + QString::number(n) + QStringLiteral("Base"));
        const bool on = n == selected;
        if (tab) {
            QPalette p = tab->palette();
            p.setColor(QPalette::Window, on ? cfWinColor(9664532) : cfWinColor(16054748));
            p.setColor(QPalette::WindowText, on ? QColor(Qt::white) : cfWinColor(8554862));
            tab->setAutoFillBackground(true);
            tab->setPalette(p);
        }
        if (base) base->setVisible(on);
        if (!tab) break;
    }
}

void cpPopupParent(QWidget* form, QWidget* parent) {
    const Qt::WindowFlags f = form->windowFlags() | Qt::Window;
    form->setParent(parent, f);
}

void cpFitFontSize(QFont& font, const QRect& rect, const QString& text) {
    int size = font.pointSize() > 0 ? font.pointSize() : 9;
    font.setPointSize(size);
    while (QFontMetrics(font).horizontalAdvance(text) + 2 > rect.width() && size >= 8) {
        --size;
        font.setPointSize(size);
    }
}

QString cfGetIchijiCountText(int option) {
    switch (option) {
    case 0: return QStringLiteral("[一時貸出をカウントしない]");
    case 1: return QStringLiteral("[一時貸出もカウントする]");
    case 2: return QStringLiteral("[一時貸出のみカウントする]");
    default: return QString();
    }
}

void TGridStripeDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    QStyleOptionViewItem o(opt);
    initStyleOption(&o, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(o.widget);
    const bool focusedGrid = view && view->hasFocus();
    QColor brush, pen;
    if ((o.state & QStyle::State_Selected) && focusedGrid) {
        brush = cfWinColor(8388608);
        pen = Qt::white;
    } else if ((index.row() + 1) % 2 == 1) {
        brush = o.palette.color(QPalette::Button);
        pen = o.palette.color(QPalette::Text);
    } else {
        brush = QColor(201, 201, 201);
        pen = Qt::black;
    }
    p->save();
    p->fillRect(o.rect, brush);
    p->setPen(pen);
    p->setClipRect(o.rect);
    const QRect r = o.rect.adjusted(2, 2, -2, 0);
    p->drawText(r, int(o.displayAlignment) | Qt::AlignTop, o.text);
    p->restore();
}

}  // namespace bokla
