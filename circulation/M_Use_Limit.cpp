#include "circulation/M_Use_Limit.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <functional>

#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Help.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "shell/Navigation.h"

namespace bokla {

const char* const kUseLimitFields[12] = {
    "rental_date",  "rental_cnt",  "extend_date",  "extend_cnt",  "reserve_cnt",   "rental_date2",
    "rental_cnt2",  "extend_date2", "extend_cnt2", "reserve_cnt2", "sp_rental_cnt", "sp_rental_cnt2",
};

namespace {

constexpr int kFirstValueColumn = 1;
constexpr int kFirstDateColumn = 13;
constexpr int kColumnCount = 16;

const QColor kOrdinary(0xCC, 0xFF, 0xCC);    // light green
const QColor kRestricted(0xFF, 0xE0, 0xB0);  // light orange

struct ColumnInfo {
    const char16_t* title;
    int width;
};
const ColumnInfo kColumns[kColumnCount] = {
    {u"グループ", 70}, {u"日数", 50}, {u"点数", 50}, {u"日数", 50}, {u"回数", 50}, {u"点数", 50},
    {u"日数", 50},     {u"点数", 50}, {u"日数", 50}, {u"回数", 50}, {u"点数", 50}, {u"点数", 50},
    {u"点数", 50},     {u"期間(始)", 96}, {u"期間(終)", 96}, {u"返却日", 76},
};

// The refusal text of each number column; the special counts may stay empty.
struct LimitCheck {
    const char16_t* text;
    bool emptyPasses;
};
const LimitCheck kChecks[12] = {
    {u"貸出日数は0日以上を指定してください。", false}, {u"貸出点数は0以上を指定してください。", false},
    {u"延長日数は0日以上を指定してください。", false}, {u"延長回数は0以上を指定してください。", false},
    {u"予約点数は0以上を指定してください。", false},   {u"貸出日数は0日以上を指定してください。", false},
    {u"貸出点数は0以上を指定してください。", false},   {u"延長日数は0日以上を指定してください。", false},
    {u"延長回数は0以上を指定してください。", false},   {u"予約点数は0以上を指定してください。", false},
    {u"通常点数は0以上を指定してください。", true},    {u"禁帯点数は0以上を指定してください。", true},
};

const char16_t* const kDateSuffix[3] = {u"から", u"まで", u""};

QDate& dateOf(TUseLimitRow& r, int i) {
    return i == 0 ? r.sp_start_date : i == 1 ? r.sp_end_date : r.sp_term_date;
}
const QDate& dateOf(const TUseLimitRow& r, int i) {
    return i == 0 ? r.sp_start_date : i == 1 ? r.sp_end_date : r.sp_term_date;
}

QVariant smallintParam(const QVariant& v) {
    return v.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(v.toInt());
}
QVariant dateParam(const QDate& d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>()); }

// Number cells take half-width digits only; the first keystroke starts the row's edit.
class TUseLimitDelegate : public QStyledItemDelegate {
public:
    using KeyPreview = std::function<void(QKeyEvent*)>;
    TUseLimitDelegate(TUseLimitTable* table, KeyPreview preview, QObject* parent)
        : QStyledItemDelegate(parent), mTable(table), mPreview(std::move(preview)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* e = new QLineEdit(parent);
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        const int row = index.row();
        connect(e, &QLineEdit::textEdited, mTable, [t = mTable, row] { t->edit(row); });
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* e = static_cast<QLineEdit*>(editor);
        e->setText(index.data(Qt::EditRole).toString());
        e->selectAll();  // the first keystroke replaces the cell
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        const QString text = static_cast<QLineEdit*>(editor)->text();
        if (text != index.data(Qt::EditRole).toString()) model->setData(index, text, Qt::EditRole);
    }

protected:
    // The form's keys reach the form before the cell editor takes them.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_F8 || k->key() == Qt::Key_F12) {
                mPreview(k);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }

private:
    TUseLimitTable* mTable;
    KeyPreview mPreview;
};

}  // namespace

QString cfCheckUseLimitRow(const TUseLimitRow& row) {
    for (int i = 0; i < 12; ++i) {
        const QVariant& v = row.values[i];
        if (v.isNull() ? !kChecks[i].emptyPasses : v.toInt() < 0) return QString::fromUtf16(kChecks[i].text);
    }
    if (row.sp_start_date.isValid() && row.sp_end_date.isValid() && row.sp_end_date < row.sp_start_date)
        return cfGetMsg(QStringLiteral("I"), QStringLiteral("00154"));
    // Loans made on the last day of the period must not be due before it.
    const QDate& last = row.sp_end_date.isValid() ? row.sp_end_date : row.sp_start_date;
    if (row.sp_term_date.isValid() && last.isValid() && row.sp_term_date < last)
        return QStringLiteral("特別期間の返却日は期間の終了日以降の日付を指定してください。");
    return QString();
}

QString cfUseLimitDateText(const QDate& d, const QString& suffix) {
    return d.isValid() ? cfDateStr(d) + suffix : QString();
}

bool cfUseLimitParseDate(const QString& text, QDate& d) {
    QString t = text;
    t.remove(QStringLiteral("から")).remove(QStringLiteral("まで"));
    t.remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
    if (t.remove(QLatin1Char('/')).isEmpty()) {
        d = QDate();
        return true;
    }
    const QDate parsed = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!parsed.isValid()) return false;
    d = parsed;
    return true;
}

// ---- the data set ----

TUseLimitTable::TUseLimitTable(QObject* parent) : QAbstractTableModel(parent) {}

void TUseLimitTable::open(const QString& libId) {
    beginResetModel();
    mRows.clear();
    mEditRow = -1;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select * from m_use_limit where lib_id = :lib order by kind_user_id"));
    q->bind(QStringLiteral("lib"), libId);
    q->open();
    auto names = cfMkQuery(false);
    names->setSql(QStringLiteral("select m_kind_user1.kind_name as kind_name \r\n  from m_kind_user1 "
                                 "\r\n where m_kind_user1.lib_id = :lib\r\n   and m_kind_user1.id = :id\r\n"));
    for (; !q->eof(); q->next()) {
        TUseLimitRow r;
        r.lib_id = q->str(QStringLiteral("lib_id"));
        r.kind_user_id = q->str(QStringLiteral("kind_user_id"));
        for (int i = 0; i < 12; ++i) {
            const QVariant v = q->value(QLatin1String(kUseLimitFields[i]));
            r.values[i] = v.isNull() ? QVariant() : QVariant(v.toInt());
        }
        r.sp_start_date = q->value(QStringLiteral("sp_start_date")).toDate();
        r.sp_end_date = q->value(QStringLiteral("sp_end_date")).toDate();
        r.sp_term_date = q->value(QStringLiteral("sp_term_date")).toDate();
        // The name whatever the group's valid_flg; a group without a row shows none.
        names->bind(QStringLiteral("lib"), libId);
        names->bind(QStringLiteral("id"), r.kind_user_id);
        names->open();
        if (!names->eof()) r.Disp_userKind = names->str(QStringLiteral("kind_name")).left(250);
        names->close();
        mRows.push_back(r);
    }
    endResetModel();
}

void TUseLimitTable::edit(int r) {
    if (mEditRow == r || r < 0 || r >= mRows.size()) return;
    if (mEditRow >= 0) return;  // one row at a time; the grid posts before it moves on
    mEditRow = r;
    mSaved = mRows[r];
    emit afterEdit();
}

bool TUseLimitTable::post(QWidget* msgParent) {
    if (mEditRow < 0) return true;
    const TUseLimitRow& r = mRows[mEditRow];
    const QString refusal = cfCheckUseLimitRow(r);
    if (!refusal.isEmpty()) {
        cfMsgBox2(msgParent, refusal, QString(), QString(), mtInformation, mbOK, QString());
        return false;
    }
    // Only the edited values; sync_flg, instime and updtime stay as they are.
    QStringList sets;
    for (int i = 0; i < 12; ++i) sets << QLatin1String(kUseLimitFields[i]) + QStringLiteral(" = :v") + QString::number(i);
    sets << QStringLiteral("sp_start_date = :d0") << QStringLiteral("sp_end_date = :d1")
         << QStringLiteral("sp_term_date = :d2");
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("update m_use_limit set ") + sets.join(QStringLiteral(", ")) +
              QStringLiteral(" where lib_id = :lib and kind_user_id = :grp"));
    for (int i = 0; i < 12; ++i) q->bind(QStringLiteral("v") + QString::number(i), smallintParam(r.values[i]));
    for (int i = 0; i < 3; ++i) q->bind(QStringLiteral("d") + QString::number(i), dateParam(dateOf(r, i)));
    q->bind(QStringLiteral("lib"), r.lib_id);
    q->bind(QStringLiteral("grp"), r.kind_user_id);
    q->exec();
    mEditRow = -1;
    emit afterPost();
    return true;
}

void TUseLimitTable::cancel() {
    if (mEditRow < 0) return;
    const int r = mEditRow;
    mRows[r] = mSaved;
    mEditRow = -1;
    emit dataChanged(index(r, 0), index(r, kColumnCount - 1));
    emit afterCancel();
}

int TUseLimitTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(mRows.size()); }
int TUseLimitTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TUseLimitTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TUseLimitRow& r = mRows[index.row()];
    const int c = index.column();
    if (role == Qt::BackgroundRole) {
        if (c == 0) return QColor(Qt::lightGray);
        if (c <= 5) return kOrdinary;
        if (c <= 10) return kRestricted;
        return QColor(Qt::white);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    if (c == 0) return r.Disp_userKind;
    if (c < kFirstDateColumn) {
        const QVariant& v = r.values[c - kFirstValueColumn];
        return v.isNull() ? QString() : QString::number(v.toInt());
    }
    const int d = c - kFirstDateColumn;
    return cfUseLimitDateText(dateOf(r, d), QString::fromUtf16(kDateSuffix[d]));
}

bool TUseLimitTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.column() == 0) return false;
    const int c = index.column();
    const QString text = value.toString().trimmed();
    TUseLimitRow candidate = mRows[index.row()];
    if (c < kFirstDateColumn) {
        QVariant v;
        if (!text.isEmpty()) {
            bool ok = false;
            const int n = text.toInt(&ok);
            if (!ok || n < -32768 || n > 32767) {
                cfMsgBox(QStringLiteral("I"), QStringLiteral("00014"), mtInformation, mbOK, QString());
                return false;
            }
            v = n;
        }
        candidate.values[c - kFirstValueColumn] = v;
    } else {
        QDate d;
        if (!cfUseLimitParseDate(text, d)) {
            cfMsgBox(QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            return false;
        }
        dateOf(candidate, c - kFirstDateColumn) = d;
    }
    edit(index.row());
    if (mEditRow != index.row()) return false;
    mRows[index.row()] = candidate;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TUseLimitTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() > 0) f |= Qt::ItemIsEditable;
    return f;
}

QVariant TUseLimitTable::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return QString::fromUtf16(kColumns[section].title);
    return QAbstractTableModel::headerData(section, o, role);
}

// ---- the screen ----

TfM_Use_Limit::TfM_Use_Limit(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fM_Use_Limit"));
    setWindowTitle(QStringLiteral("貸出点数・期間設定"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    MastTable = new TUseLimitTable(this);
    buildTitle();
    buildInfo();
    buildGrid();
    buildLegend();
    connect(MastTable, &TUseLimitTable::afterEdit, this, [this] { setButtons(true); });
    connect(MastTable, &TUseLimitTable::afterPost, this, [this] { setButtons(false); });
    connect(MastTable, &TUseLimitTable::afterCancel, this, [this] { setButtons(false); });
}

TfM_Use_Limit::~TfM_Use_Limit() = default;

void TfM_Use_Limit::buildTitle() {
    THeadingStyle style;
    style.title = QRect(16, 8, 400, 40);
    style.onBack = [this] { imgBackClick(); };
    const THeading heading = cfAddScreenHeading(this, windowTitle(), style);
    HelpImg = heading.help;
    imgBack = heading.back;
    auto* about = new QLabel(QStringLiteral("利用者グループに対して貸出点数・期間を設定する機能です。"), this);
    about->setObjectName(QStringLiteral("lblAbout"));
    about->setFrameShape(QFrame::Box);
    about->setGeometry(420, 12, 420, 32);
}

void TfM_Use_Limit::buildInfo() {
    auto* info1 = new QTextEdit(this);
    info1->setObjectName(QStringLiteral("redInfo1"));
    info1->setReadOnly(true);
    info1->setGeometry(16, 60, 992, 44);
    info1->setPlainText(QStringLiteral(
        "貸出点数・期間を変更したいグループと、変更したい項目が交わるマスを押してください。文字を入力できるようになりますので、"
        "変更したい数値を入力してください。"));
    redInfo2 = new QTextEdit(this);
    redInfo2->setObjectName(QStringLiteral("redInfo2"));
    redInfo2->setReadOnly(true);
    redInfo2->setGeometry(16, 106, 992, 26);
    redInfo2->setPlainText(QStringLiteral("入力が終わりましたら、[保存]ボタンを押して設定を保存してください。"));
}

void TfM_Use_Limit::buildGrid() {
    auto* box = new QGroupBox(QStringLiteral("　設定リスト　"), this);
    box->setObjectName(QStringLiteral("grpList"));
    box->setGeometry(16, 140, 992, 400);

    struct Band {
        const char16_t* text;
        QColor color;
        int x, w;
    };
    const Band bands[] = {{u"通　常", kOrdinary, 90, 252}, {u"禁　帯", kRestricted, 342, 252},
                          {u"特別期間", Qt::white, 594, 370}};
    for (const Band& b : bands) {
        auto* l = new QLabel(QString::fromUtf16(b.text), box);
        l->setAlignment(Qt::AlignCenter);
        l->setAutoFillBackground(true);
        l->setStyleSheet(QStringLiteral("background: %1; border: 1px solid gray;").arg(b.color.name()));
        l->setGeometry(b.x, 20, b.w, 22);
    }

    // The heading band: one row of captions over the column groups, no data.
    DBGrid2 = new QTableWidget(0, 10, box);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setGeometry(10, 44, 972, 24);
    DBGrid2->setFocusPolicy(Qt::NoFocus);
    DBGrid2->verticalHeader()->hide();
    const struct {
        const char16_t* text;
        int w;
    } heads[] = {{u"", 70}, {u"貸出", 101}, {u"延長", 101}, {u"予約", 50}, {u"貸出", 101},
                 {u"延長", 101}, {u"予約", 50}, {u"通常", 50}, {u"禁帯", 50}, {u"", 270}};
    QStringList labels;
    for (const auto& h : heads) labels << QString::fromUtf16(h.text);
    DBGrid2->setHorizontalHeaderLabels(labels);
    for (int i = 0; i < 10; ++i) DBGrid2->setColumnWidth(i, heads[i].w + (i == 0 ? 20 : 0));

    DBGrid1 = new QTableView(box);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(10, 68, 972, 280);
    DBGrid1->setModel(MastTable);
    DBGrid1->setItemDelegate(new TUseLimitDelegate(MastTable, [this](QKeyEvent* k) { FormKeyDown(k); }, DBGrid1));
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->setAttribute(Qt::WA_InputMethodEnabled, false);
    for (int c = 0; c < kColumnCount; ++c) DBGrid1->setColumnWidth(c, kColumns[c].width);
    // Leaving the edited row saves it, as a data grid does; a refused row keeps the cursor.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (mMovingBack || !MastTable->editing() || previous.row() != MastTable->editRow() ||
                    current.row() == previous.row())
                    return;
                if (!MastTable->post(this)) {
                    mMovingBack = true;
                    DBGrid1->setCurrentIndex(previous);
                    mMovingBack = false;
                }
            });

    btPost = new QPushButton(QStringLiteral("保 存[F8]"), box);
    btPost->setObjectName(QStringLiteral("btPost"));
    btPost->setGeometry(700, 356, 130, 34);
    btPost->setAutoDefault(false);
    btCancel = new QPushButton(QStringLiteral("キャンセル"), box);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(840, 356, 130, 34);
    btCancel->setAutoDefault(false);
    connect(btPost, &QPushButton::clicked, this, [this] { btPostClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    setButtons(false);
}

void TfM_Use_Limit::buildLegend() {
    auto* legend = new QFrame(this);
    legend->setObjectName(QStringLiteral("pnlLegend"));
    legend->setGeometry(16, 548, 992, 210);
    const struct {
        QColor color;
        const char16_t* caption;
        const char16_t* text;
    } rows[] = {
        {kOrdinary, u"", u"通常本の貸出日数・点数を入力する欄です。半角の数字で入力してください。貸出しない場合は０を入力します。"},
        {kRestricted, u"", u"禁帯本の貸出日数・点数を入力する欄です。半角の数字で入力してください。貸出しない場合は０を入力します。"},
        {Qt::white, u"",
         u"特別期間の設定を入力する欄です。通常本・禁帯本の貸出点数をそれぞれ入力し、期間を設定してください。特別期間は、日数を設定するのではなく返却日を設定します。期間中"
         u"に貸出した本の返却期間は全て「返却日」に設定した日にちまでとなります。"},
        {Qt::lightGray, u"貸出", u"貸出時の日数と点数を設定します。"},
        {Qt::lightGray, u"延長", u"貸出の延長を１冊につき何回まで、１回あたり何日間延長できるのかを設定します。"},
        {Qt::lightGray, u"予約",
         u"予約できる点数を設定します。貸出点数が２点・貸出中の点数が２冊の場合、設定点数分の予約はできますが、現在借りている本を返却しないと借りることはできません。"},
    };
    int y = 0;
    for (const auto& r : rows) {
        auto* swatch = new QLabel(QString::fromUtf16(r.caption), legend);
        swatch->setAlignment(Qt::AlignCenter);
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid gray;").arg(r.color.name()));
        swatch->setGeometry(0, y, 48, 30);
        auto* text = new QLabel(QString::fromUtf16(r.text), legend);
        text->setWordWrap(true);
        text->setGeometry(56, y, 936, 34);
        y += 35;
    }
}

void TfM_Use_Limit::FormCreate() {
    TfBaseForm::FormCreate();
    MastTable->open(pstrLibCode);
    cpRichEditHighlight(redInfo2, QStringLiteral("保存"), Qt::blue);
    cpVoiceCancel();
    cpVoiceGo(QStringLiteral("00010"), 0, false, QStringLiteral("貸出点数・期間設定"));
}

void TfM_Use_Limit::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel();
    cpVoiceGo(QStringLiteral("00010"), 0, false, QStringLiteral("利用者管理メニュー"));
}

void TfM_Use_Limit::setButtons(bool editing) {
    btPost->setEnabled(editing);
    btCancel->setEnabled(editing);
}

// An open cell editor holds the typed value until it is committed.
void TfM_Use_Limit::commitEditor() {
    const QModelIndex cur = DBGrid1->currentIndex();
    if (QWidget* editor = DBGrid1->indexWidget(cur)) {
        DBGrid1->itemDelegate()->setModelData(editor, MastTable, cur);
        DBGrid1->closePersistentEditor(cur);
        DBGrid1->setFocus();
    }
}

void TfM_Use_Limit::btPostClick() {
    commitEditor();
    MastTable->post(this);
}

void TfM_Use_Limit::btCancelClick() {
    commitEditor();
    if (!MastTable->editing()) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00003"), mtInformation, mbYesNo, QStringLiteral("mbNo")) ==
        mrYes)
        MastTable->cancel();
}

void TfM_Use_Limit::imgBackClick() {
    imgBack->setEnabled(false);
    close();
    // A close that was refused leaves the screen working.
    if (isVisible()) imgBack->setEnabled(true);
}

bool TfM_Use_Limit::FormCloseQuery() {
    commitEditor();
    if (!MastTable->editing()) return true;
    raise();
    activateWindow();
    QApplication::beep();
    switch (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtInformation, mbYesNoCancel, QString())) {
    case mrYes: return MastTable->post(this);
    case mrNo: MastTable->cancel(); return true;
    default: return false;
    }
}

void TfM_Use_Limit::done(int r) {
    if (!FormCloseQuery()) return;
    TfBaseForm::done(r);
}

void TfM_Use_Limit::FormKeyDown(QKeyEvent* e) {
    if (cfFMKey(this, nullptr, e->key(), e->modifiers(), false) == 0) e->accept();
    else TfBaseForm::keyPressEvent(e);
}

void TfM_Use_Limit::keyPressEvent(QKeyEvent* e) { FormKeyDown(e); }

void registerUseLimitScreen() {
    cpRegisterScreen(510, [](QWidget* owner, const QString&) -> QDialog* { return new TfM_Use_Limit(owner); });
}

}  // namespace bokla
