/*
 * Provides the widgets and dialogs with which a screen chooses, reads and shows a roster.
 * cfChooseRosterFile yields a path and cfReadRosterReported reads it and reports a failure.
 * cpAddRosterList builds a row of item boxes above a grid, with a scroll bar below; the boxes show
 * a window on the 25 field positions, so a box index plus the first visible field gives the
 * position. Boxes must be filled by cpFillRosterItemBox before an item is shown in them, because
 * the item number serves as the row.
 */
#include "users/RosterView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "users/UserData.h"

namespace bokla {

// The entries stand in TRosterKind order. A kind outside the range is drawn to the nearest end: 0
// gives the standard file and 9 the last entry.
const TRosterKindFile& cfRosterKindFile(int kind) {
    static const TRosterKindFile kinds[6] = {
        {u"標準ファイル", u"標準ファイルを開く", u"テキスト"},
        {u"「EDUCOM(C4th)」", u"EDUCOM「C4th」ファイルを開く", u"EDUCOM「C4th」"},
        {u"「デジタル校務」", u"デジタル校務ファイルを開く", u"デジタル校務"},
        {u"「スズキ教育ソフト校務システム」", u"スズキ教育ソフト校務システムファイルを開く",
         u"スズキ教育ソフト校務システム"},
        {u"「schooloffice」", u"schoolofficeファイルを開く", u"schooloffice"},
        {u"「システムディ」", u"システムディファイルを開く", u"システムディ"},
    };
    return kinds[qBound(int(rkStandard), kind, int(rkSystemD)) - 1];
}

void cpMakeRosterCharsets(QWidget* parent, QRadioButton** sjis, const char* sjisName, QRadioButton** utf8,
                          const char* utf8Name, const QString& verb, const QString& list) {
    *sjis = new QRadioButton(QStringLiteral("SJIS") + verb + QStringLiteral("（通常はこちらを選択）"), parent);
    (*sjis)->setObjectName(QLatin1String(sjisName));
    *utf8 = new QRadioButton(QStringLiteral("UTF-8") + verb + QStringLiteral("（") + list +
                                 QStringLiteral("が文字化けするときはこちらを選択）"),
                             parent);
    (*utf8)->setObjectName(QLatin1String(utf8Name));
    // A group of their own keeps the two exclusive to each other; without it they would also
    // switch off other ungrouped radio buttons under the same parent.
    auto* group = new QButtonGroup(parent);
    group->addButton(*sjis);
    group->addButton(*utf8);
    (*sjis)->setChecked(true);
}

QString cfRosterFileFilter(int kind, int excelVersion) {
    const QString name = QString::fromUtf16(cfRosterKindFile(kind).filterName);
    // The dialog takes its patterns from the last pair of brackets; the pair before it is only
    // caption text.
    if (cfRosterKindIsText(kind)) return name + QStringLiteral(" ファイル(*.txt *.csv) (*.txt *.TXT *.csv *.CSV)");
    if (excelVersion < 12) return name + QStringLiteral(" ファイル(*.xls) (*.xls *.XLS)");
    return name + QStringLiteral(" ファイル(*.xls *.xlsx) (*.xls *.XLS *.xlsx *.XLSX)");
}

QString cfChooseRosterFile(QWidget* owner, const char* name, const QString& title, int kind, int excelVersion,
                           const QString& remembered) {
    QFileDialog dlg(owner, title, QString(), cfRosterFileFilter(kind, excelVersion));
    dlg.setObjectName(QLatin1String(name));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setFileMode(QFileDialog::ExistingFile);
    const QFileInfo file(remembered);
    const QString ext = file.suffix().toUpper();
    // The remembered file is offered only when its suffix suits the kind, so a workbook used last
    // is not preselected when a text roster is wanted.
    const bool fits = cfRosterKindIsText(kind) ? (ext == QLatin1String("TXT") || ext == QLatin1String("CSV"))
                                               : (ext == QLatin1String("XLS") || ext == QLatin1String("XLSX"));
    if (!remembered.isEmpty() && fits) {
        dlg.setDirectory(file.absolutePath());
        dlg.selectFile(file.fileName());
    }
    // An empty string means that nothing was chosen.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

bool cfReadRosterReported(QWidget* owner, const QString& path, int kind, int charset, const TSheetChooser& chooser,
                          TRoster& out, const std::function<void()>& beforeReport) {
    QString why;
    TRosterFileError error;
    // cfReadRoster empties out before anything else, so the former roster is gone even after a
    // cancel or a failure. A caller that wants to keep it must read into another one.
    const TReadResult res = cfReadRoster(path, kind, charset, chooser, out, why, &error);
    if (res == TReadResult::Failed) {
        // Runs before the message box blocks, and only for a failure. A cancelled sheet choice
        // returns false with no message.
        if (beforeReport) beforeReport();
        cpShowRosterFileError(owner, why, error);
    }
    return res == TReadResult::Read;
}

namespace {

bool rosterIsKana(QChar c) { return c.script() == QChar::Script_Katakana || c.script() == QChar::Script_Hiragana; }

int rosterLineWidth(const QFontMetrics& fm, const QString& line) {
    // Measured in a rectangle far larger than any name, so that nothing wraps; the 2 is a small
    // reserve.
    return fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, line).width() + 2;
}

// The item box: its closed face shows what its list shows, a long name on two lines.
class TRosterItemBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    QString shown(const QString& name) const { return cfRosterItemLines(name, fontMetrics(), room()); }
    QSize sizeHint() const override { return high(QComboBox::sizeHint()); }
    QSize minimumSizeHint() const override { return high(QComboBox::minimumSizeHint()); }
    // Qt widens the list to the names on one line; it shows them as the box does.
    void showPopup() override {
        // The base call comes first because it opens and sizes the list window that is then
        // narrowed.
        QComboBox::showPopup();
        QWidget* popup = view()->window();
        const int scroll = count() > maxVisibleItems() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        // The list is never made narrower than the box. With a box of 90, a column hint of 110, a
        // scroll bar of 16 and a frame of 1, want is 110 + 16 + 2 + 4 = 132.
        const int want = std::max(width(), view()->sizeHintForColumn(0) + scroll + 2 * view()->frameWidth() + 4);
        if (popup->width() > want) popup->setGeometry(mapToGlobal(QPoint(0, 0)).x(), popup->y(), want, popup->height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // Only the drawn text is replaced; itemText and currentText keep the whole name without a
        // line break.
        opt.currentText = shown(opt.currentText);
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }

private:
    int room() const {
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // The style is asked for the text area, so the arrow and the frame are already taken off.
        return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width();
    }
    // One line more while any name takes two.
    QSize high(QSize s) const {
        // One extra line is enough, since cfRosterItemLines breaks a name once at most. The answer
        // depends on the present width and items, so both must be set before the hint means
        // anything.
        for (int i = 0; i < count(); ++i)
            if (shown(itemText(i)).contains(QChar(QChar::LineSeparator)))
                return QSize(s.width(), s.height() + fontMetrics().lineSpacing());
        return s;
    }
};

// The delegate is a child of its box and is deleted with it, so mBox stays valid as long as the
// delegate lives.
class TRosterItemShown : public QStyledItemDelegate {
public:
    explicit TRosterItemShown(TRosterItemBox* box) : QStyledItemDelegate(box), mBox(box) {}
    QString displayText(const QVariant& value, const QLocale&) const override { return mBox->shown(value.toString()); }
    // Room above and below each item and a line under it: a name on two lines reads as one.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 2 * kPad);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // The painter is shared by all items of the list; save and restore keep the line's pen
        // from reaching the next one.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    static constexpr int kPad = 3;
    TRosterItemBox* mBox;
};

}  // namespace

QString cfRosterItemLines(const QString& name, const QFontMetrics& fm, int room) {
    if (rosterLineWidth(fm, name) <= room) return name;
    QList<int> breaks;
    // Brackets are collected first and so are preferred: 利用者名(姓・名) breaks before the bracket, at
    // index 4. Starting at 1 keeps the first line from being empty.
    for (int i = 1; i < name.size(); ++i)
        if (name[i] == QLatin1Char('(') || name[i] == QChar(0xFF08)) breaks << i;
    // The second choice is the border from kanji to kana: 利用者グループ can break at index 3, after 利用者.
    for (int i = 1; i < name.size(); ++i)
        if (name[i - 1].script() == QChar::Script_Han && rosterIsKana(name[i])) breaks << i;
    QString best = name;
    int bestWidth = rosterLineWidth(fm, name);
    for (int at : breaks) {
        // A break is as wide as its wider half. The first one that fits is taken; if none fits,
        // the narrowest is kept, and the whole name stays when no break makes it narrower.
        const int wide = std::max(rosterLineWidth(fm, name.left(at)), rosterLineWidth(fm, name.mid(at)));
        if (wide <= room) return name.left(at) + QChar(QChar::LineSeparator) + name.mid(at);
        if (wide < bestWidth) {
            best = name.left(at) + QChar(QChar::LineSeparator) + name.mid(at);
            bestWidth = wide;
        }
    }
    return best;
}

QComboBox* cfRosterItemBox(QWidget* parent, const QString& name, int width) {
    auto* box = cfPlaced<TRosterItemBox>(parent, name);
    // The width is fixed early because the line breaks, and through them the height, are worked
    // out from it.
    box->setFixedWidth(width);
    box->setItemDelegate(new TRosterItemShown(box));
    return box;
}

void cpFillRosterItemBox(QComboBox* box, int lastItem) {
    box->clear();
    // The list runs from 0 without gaps, so each row equals its item number. A lastItem of 12
    // gives 13 rows and leaves out riGradeClass.
    for (const TComboItemClass& it : pCreateComboItemArrayList())
        if (it.ItemNo <= lastItem) box->addItem(it.ItemName, it.ItemNo);
    box->setCurrentIndex(0);
    box->setMaxVisibleItems(10);
    // The new names may need a second line, so the layout has to ask for the height again.
    box->updateGeometry();
}

void cpShowRosterItemBox(QComboBox* box, int item, bool conflict) {
    // Setting the index from code does not emit activated, so the handler connected in
    // cpAddRosterList runs for the user's choices only.
    box->setCurrentIndex(qBound(0, item, box->count() - 1));
    box->setStyleSheet(conflict ? QStringLiteral("QComboBox { background: #FFC0C0; }") : QString());
}

void cpShowRosterItemBoxes(QComboBox* const* boxes, int count, int firstField, const TRosterAssign& assign) {
    // Worked out over all 25 positions, not just the visible ones: a box can be coloured because
    // of a field that is scrolled out of view.
    const auto conflict = pCheckComboBoxValue(assign);
    for (int i = 0; i < count; ++i) {
        const int f = firstField + i;
        const bool inside = f >= 0 && f < kRosterFields;
        cpShowRosterItemBox(boxes[i], inside ? assign[f] : 0, inside && conflict[f]);
    }
}

QString cfRosterCellPrompt(int item) {
    const auto& items = pCreateComboItemArrayList();
    // Item 0 and numbers outside the list get the general word 値 instead of an item name.
    return (item > 0 && item < items.size() ? items.at(item).ItemName : QStringLiteral("値")) +
           QStringLiteral("を入力してください。");
}

QTableWidget* cfRosterGrid(QWidget* parent, const char* name, int columns) {
    auto* g = cfPlaced<QTableWidget>(parent, name);
    g->setRowCount(1);
    g->setColumnCount(columns);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    // The fixed columns stay: the data columns scroll by hiding those left of the view.
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return g;
}

void cpAddRosterList(QWidget* page, QVBoxLayout* lay, const TRosterList& l, const std::function<void(int box)>& onBox) {
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(0);  // each box over its column, edge to edge as the columns are
    // The indent has to equal the width of the fixed columns, or the boxes would not stand over
    // their data columns.
    boxes->addSpacing(l.indent);
    for (int i = 0; i < l.count; ++i) {
        QComboBox* c = cfRosterItemBox(page, QString::fromLatin1(l.boxName).arg(i + 1), l.boxWidth);
        // Both captures are copies, since onBox and i are gone when the signal comes. The handler
        // gets the box index from 0, while the object names count from 1.
        QObject::connect(c, &QComboBox::activated, page, [onBox, i] { onBox(i); });
        boxes->addWidget(c);
        l.boxes[i] = c;
    }
    boxes->addStretch(1);
    lay->addLayout(boxes);
    *l.grid = cfRosterGrid(page, l.gridName, l.columns);
    (*l.grid)->viewport()->installEventFilter(page);
    lay->addWidget(*l.grid, 1);
    *l.scroll = new QScrollBar(Qt::Horizontal, page);
    (*l.scroll)->setObjectName(QLatin1String(l.scrollName));
    (*l.scroll)->setRange(0, kRosterFields - l.count);
    // The range ends where the last field reaches the last box: with 10 boxes it is 0 to 15, and
    // 15 shows field indexes 15 to 24.
    lay->addWidget(*l.scroll);
}

bool cfRosterGridWheel(QTableWidget* grid, QObject* watched, QEvent* event) {
    // Wheel events arrive at the viewport, not at the table itself, which is why cpAddRosterList
    // puts the filter there.
    return grid && watched == grid->viewport() && event->type() == QEvent::Wheel;
}

QTableWidgetItem* cfRosterGridItem(QTableWidget* grid, int row, int col) {
    QTableWidgetItem* it = grid->item(row, col);
    if (!it) {
        // A table cell has no item until one is set. The grid takes ownership of the new one; row
        // and column must lie inside it.
        it = new QTableWidgetItem;
        grid->setItem(row, col, it);
    }
    return it;
}

QColor cfRosterCellColour(QChar state, bool deleted, const QColor& window) {
    // Deletion is tested first, so a struck-out record is grey even where its cells hold errors.
    if (deleted) return QColor(Qt::lightGray);
    if (state == QLatin1Char('1')) return kRosterCellError;
    if (state == QLatin1Char('2')) return QColor(Qt::red);
    return window;
}

void cpSetRosterCell(QTableWidgetItem* item, const QString& text, const QColor& background, Qt::Alignment align,
                     const QVariant& status) {
    item->setText(text);
    item->setBackground(background);
    item->setForeground(cfTextColourOn(background));  // white on the dark states
    item->setTextAlignment(align);
    // The status is kept beside the text without being shown, so it can be read back from the
    // cell.
    item->setData(Qt::UserRole, status);
}

// The caption names what the next press does, not the present state: a deleted record offers 復帰.
QString cfRosterDeleteCaption(bool deleted) { return deleted ? QStringLiteral("復帰") : QStringLiteral("削除"); }

int cfAskOverwriteNumber(QWidget* owner) {
    // The upper bound is exclusive, so the number runs from 1000 to 9998 and has four digits.
    const int n = int(QRandomGenerator::global()->bounded(1000, 9999));
    cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00046"), mtInformation, mbOK, QString(), QString::number(n));
    return n;
}

void cpAddRosterCounters(QHBoxLayout* row, QWidget* parent, std::initializer_list<TRosterCounter> counters) {
    for (const TRosterCounter& c : counters) {
        // The parent owns both labels. Only the number label is handed back through target, so
        // that the caller can update it.
        row->addWidget(new QLabel(QString::fromUtf16(c.caption), parent));
        *c.target = new QLabel(QStringLiteral("0"), parent);
        (*c.target)->setObjectName(QLatin1String(c.name));
        row->addWidget(*c.target);
    }
}

}  // namespace bokla
