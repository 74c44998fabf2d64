#include "users/RosterView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "users/UserData.h"

namespace bokla {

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
    auto* group = new QButtonGroup(parent);
    group->addButton(*sjis);
    group->addButton(*utf8);
    (*sjis)->setChecked(true);
}

QString cfRosterFileFilter(int kind, int excelVersion) {
    const QString name = QString::fromUtf16(cfRosterKindFile(kind).filterName);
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
    const bool fits = cfRosterKindIsText(kind) ? (ext == QLatin1String("TXT") || ext == QLatin1String("CSV"))
                                               : (ext == QLatin1String("XLS") || ext == QLatin1String("XLSX"));
    if (!remembered.isEmpty() && fits) {
        dlg.setDirectory(file.absolutePath());
        dlg.selectFile(file.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

bool cfReadRosterReported(QWidget* owner, const QString& path, int kind, int charset, const TSheetChooser& chooser,
                          TRoster& out, const std::function<void()>& beforeReport) {
    QString why;
    TRosterFileError error;
    const TReadResult res = cfReadRoster(path, kind, charset, chooser, out, why, &error);
    if (res == TReadResult::Failed) {
        if (beforeReport) beforeReport();
        cpShowRosterFileError(owner, why, error);
    }
    return res == TReadResult::Read;
}

void cpFillRosterItemBox(QComboBox* box, int lastItem) {
    box->clear();
    for (const TComboItemClass& it : pCreateComboItemArrayList())
        if (it.ItemNo <= lastItem) box->addItem(it.ItemName, it.ItemNo);
    box->setCurrentIndex(0);
    box->setMaxVisibleItems(10);
}

void cpShowRosterItemBox(QComboBox* box, int item, bool conflict) {
    box->setCurrentIndex(qBound(0, item, box->count() - 1));
    box->setStyleSheet(conflict ? QStringLiteral("QComboBox { background: #FFC0C0; }") : QString());
}

void cpShowRosterItemBoxes(QComboBox* const* boxes, int count, int firstField, const TRosterAssign& assign) {
    const auto conflict = pCheckComboBoxValue(assign);
    for (int i = 0; i < count; ++i) {
        const int f = firstField + i;
        const bool inside = f >= 0 && f < kRosterFields;
        cpShowRosterItemBox(boxes[i], inside ? assign[f] : 0, inside && conflict[f]);
    }
}

QString cfRosterCellPrompt(int item) {
    const auto& items = pCreateComboItemArrayList();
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
    boxes->addSpacing(l.indent);
    for (int i = 0; i < l.count; ++i) {
        auto* c = cfPlaced<QComboBox>(page, QString::fromLatin1(l.boxName).arg(i + 1));
        c->setFixedWidth(l.boxWidth);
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
    lay->addWidget(*l.scroll);
}

bool cfRosterGridWheel(QTableWidget* grid, QObject* watched, QEvent* event) {
    return grid && watched == grid->viewport() && event->type() == QEvent::Wheel;
}

QTableWidgetItem* cfRosterGridItem(QTableWidget* grid, int row, int col) {
    QTableWidgetItem* it = grid->item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        grid->setItem(row, col, it);
    }
    return it;
}

QColor cfRosterCellColour(QChar state, bool deleted, const QColor& window) {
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
    item->setData(Qt::UserRole, status);
}

QString cfRosterDeleteCaption(bool deleted) { return deleted ? QStringLiteral("復帰") : QStringLiteral("削除"); }

int cfAskOverwriteNumber(QWidget* owner) {
    const int n = int(QRandomGenerator::global()->bounded(1000, 9999));
    cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00046"), mtInformation, mbOK, QString(), QString::number(n));
    return n;
}

void cpAddRosterCounters(QHBoxLayout* row, QWidget* parent, std::initializer_list<TRosterCounter> counters) {
    for (const TRosterCounter& c : counters) {
        row->addWidget(new QLabel(QString::fromUtf16(c.caption), parent));
        *c.target = new QLabel(QStringLiteral("0"), parent);
        (*c.target)->setObjectName(QLatin1String(c.name));
        row->addWidget(*c.target);
    }
}

}  // namespace bokla
