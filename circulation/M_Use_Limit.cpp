/*
 * Edits the loan limits of user groups in a grid, where a row of m_use_limit carries twelve
 * numbers and three special-period dates. The constructor turns the column tables below into a
 * policy and column list for the shared master form, has the form build itself, and then
 * rearranges its widgets and adds captions and a legend. For display, MastTableCalcFields looks up
 * the group name of a row. Before a row is stored, MastTableBeforePost converts it to a
 * TUseLimitRow and hands it to cfCheckUseLimitRow, whose non-empty answer is shown and refuses the
 * row. Field names, check texts, titles and colours are tied together by position alone, so a
 * reordering has to be made in all of them.
 */
#include "circulation/M_Use_Limit.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include "foundation/Queries.h"
#include "foundation/Help.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"
#include "shell/Navigation.h"

namespace bokla {

// Entry i is shown in grid column i + 1 and checked by kChecks[i]: "sp_rental_cnt" is entry 10, so
// it stands in column 11 and may stay empty.
const char* const kUseLimitFields[12] = {
    "rental_date", "rental_cnt",   "extend_date", "extend_cnt",   "reserve_cnt",   "rental_date2",
    "rental_cnt2", "extend_date2", "extend_cnt2", "reserve_cnt2", "sp_rental_cnt", "sp_rental_cnt2",
};

namespace {

// Column 0 holds the group name, columns 1 to 12 the twelve numbers and 13 to 15 the three dates,
// which gives 1 + 12 = 13 for the first date and 16 columns in all.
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
    {u"グループ", 70}, {u"日数", 50},     {u"点数", 50},     {u"日数", 50},   {u"回数", 50}, {u"点数", 50},
    {u"日数", 50},     {u"点数", 50},     {u"日数", 50},     {u"回数", 50},   {u"点数", 50}, {u"点数", 50},
    {u"点数", 50},     {u"期間(始)", 96}, {u"期間(終)", 96}, {u"返却日", 76},
};

// The refusal text of each number column; the special counts may stay empty.
struct LimitCheck {
    const char16_t* text;
    bool emptyPasses;
};
// Shares its index with kUseLimitFields. Just the last two entries accept an empty cell, while
// zero passes in all twelve because the check refuses negative numbers, not zero.
const LimitCheck kChecks[12] = {
    {u"貸出日数は0日以上を指定してください。", false}, {u"貸出点数は0以上を指定してください。", false},
    {u"延長日数は0日以上を指定してください。", false}, {u"延長回数は0以上を指定してください。", false},
    {u"予約点数は0以上を指定してください。", false},   {u"貸出日数は0日以上を指定してください。", false},
    {u"貸出点数は0以上を指定してください。", false},   {u"延長日数は0日以上を指定してください。", false},
    {u"延長回数は0以上を指定してください。", false},   {u"予約点数は0以上を指定してください。", false},
    {u"通常点数は0以上を指定してください。", true},    {u"禁帯点数は0以上を指定してください。", true},
};

// Start, end and return date, in the order of kDateFields; the return date is shown without a
// suffix.
const char16_t* const kDateSuffix[3] = {u"から", u"まで", u""};

// Columns 1 to 5 and 6 to 10 take the colours of the first two bands that buildGrid draws above
// them, and 11 to 15 stay white like the third, so a moved column needs both places changed.
QColor columnColour(int c) {
    if (c == 0) return QColor(Qt::lightGray);
    if (c <= 5) return kOrdinary;
    if (c <= 10) return kRestricted;
    return QColor(Qt::white);
}

const char* const kDateFields[3] = {"sp_start_date", "sp_end_date", "sp_term_date"};

// The row as the checks read it.
TUseLimitRow useLimitRow(const TMasterRow& row) {
    // Disp_userKind is left empty because the checks do not read it.
    TUseLimitRow r;
    r.lib_id = row.value(QStringLiteral("lib_id")).toString();
    r.kind_user_id = row.value(QStringLiteral("kind_user_id")).toString();
    for (int i = 0; i < 12; ++i) {
        const QVariant v = row.value(QLatin1String(kUseLimitFields[i]));
        // An empty cell has to stay null here: toInt would make it 0, and a missing limit would
        // then pass the check as a valid zero.
        r.values[i] = v.isNull() ? QVariant() : QVariant(v.toInt());
    }
    r.sp_start_date = row.value(QLatin1String(kDateFields[0])).toDate();
    r.sp_end_date = row.value(QLatin1String(kDateFields[1])).toDate();
    r.sp_term_date = row.value(QLatin1String(kDateFields[2])).toDate();
    return r;
}

}  // namespace

// Stops at the first problem, so the user sees one text at a time. Dates that are not set are
// invalid QDate values, and the comparisons that need them are skipped.
QString cfCheckUseLimitRow(const TUseLimitRow& row) {
    for (int i = 0; i < 12; ++i) {
        const QVariant& v = row.values[i];
        // A null value is judged by emptyPasses alone, any other by its sign: in rental_cnt null
        // and -1 are refused and 0 passes, while in sp_rental_cnt null passes too.
        if (v.isNull() ? !kChecks[i].emptyPasses : v.toInt() < 0) return QString::fromUtf16(kChecks[i].text);
    }
    // Equal dates pass, which allows a period of a single day.
    if (row.sp_start_date.isValid() && row.sp_end_date.isValid() && row.sp_end_date < row.sp_start_date)
        return cfGetMsg(QStringLiteral("I"), QStringLiteral("00154"));
    // Loans made on the last day of the period must not be due before it.
    const QDate& last = row.sp_end_date.isValid() ? row.sp_end_date : row.sp_start_date;
    // Without an end date the start date counts as the last day. For a period from day 1 to day
    // 10, a return date on day 10 passes and one on day 9 is refused.
    if (row.sp_term_date.isValid() && last.isValid() && row.sp_term_date < last)
        return QStringLiteral("特別期間の返却日は期間の終了日以降の日付を指定してください。");
    return QString();
}

QString cfUseLimitDateText(const QDate& d, const QString& suffix) { return cfMasterDateText(d, suffix); }

// Both suffix words are removed wherever they stand, so one function reads all three date columns,
// whether or not the user left the suffix in the cell. The master parser is therefore told to
// expect no suffix.
bool cfUseLimitParseDate(const QString& text, QDate& d) {
    QString t = text;
    t.remove(QStringLiteral("から")).remove(QStringLiteral("まで"));
    return cfMasterParseDate(t, QString(), d);
}

// ---- the screen ----

TfM_Use_Limit::TfM_Use_Limit(QWidget* owner)
    : TfMasterForm(owner, QStringLiteral("m_use_limit"), QStringLiteral("disp_userkind")) {
    setObjectName(QStringLiteral("fM_Use_Limit"));
    setWindowTitle(QStringLiteral("貸出点数・期間設定"));
    TMasterPolicy policy;
    policy.keys = {QStringLiteral("kind_user_id")};
    policy.newRows = false;
    // Only the values of the grid: sync_flg, instime and updtime stay as they are.
    policy.stampUpdtime = false;
    // Goes together with MastTableBeforePost returning false: the refused row stays in edit, so
    // the typed values can be corrected.
    policy.keepRefused = true;
    policy.enterMovesOn = false;
    policy.editOnKeystroke = true;
    // This field comes from MastTableCalcFields and not from the user, so it is declared as
    // calculated.
    policy.calculated = {QStringLiteral("disp_userkind")};
    setPolicy(policy);
    QVector<TMasterColumn> columns;
    for (int c = 0; c < kColumnCount; ++c) {
        TMasterColumn col{TMasterColKind::Number, QString::fromUtf16(kColumns[c].title), kColumns[c].width, QString()};
        if (c == 0) {
            col.kind = TMasterColKind::Fixed;
            col.field = QStringLiteral("disp_userkind");
        } else if (c < kFirstDateColumn) {
            // Column 1 takes entry 0 and column 12 entry 11; the date branch below subtracts its
            // own first column in the same way, so column 13 takes kDateFields[0].
            col.field = QLatin1String(kUseLimitFields[c - kFirstValueColumn]);
        } else {
            col.kind = TMasterColKind::Date;
            col.field = QLatin1String(kDateFields[c - kFirstDateColumn]);
            col.onText = QString::fromUtf16(kDateSuffix[c - kFirstDateColumn]);
        }
        col.background = columnColour(c);
        columns << col;
    }
    setColumns(columns);
    setInfo(windowTitle(), {});
    setMenuOnClose(windowTitle(), QStringLiteral("利用者管理メニュー"));
    THeadingStyle style;
    style.title = QRect(16, 8, 400, 40);
    setHeadingStyle(style);
    // Policy, columns and heading style are handed over before this call. The lines after it hide
    // or move widgets of the template, so they have to follow it.
    buildScreen();
    // The template's own info, count and add button give way to this screen's.
    if (auto* info = findChild<QWidget*>(QStringLiteral("redInfo"))) info->hide();
    lblRecordCount->hide();
    btAppend->hide();
    // btPost and btCancel are still needed; buildGrid gives them a new parent and shows them
    // there.
    buttonPanel()->hide();
    buildAbout();
    buildGrid();
    buildLegend();
}

TfM_Use_Limit::~TfM_Use_Limit() = default;

// Runs one query per call, keyed by the row's library and group, and stores the result in the row
// under disp_userkind. The name is cut to 250 characters.
void TfM_Use_Limit::MastTableCalcFields(TMasterRow& row) {
    // The name whatever the group's valid_flg; a group without a row shows none.
    auto names = cfMkQuery(false);
    names->setSql(QStringLiteral("select m_kind_user1.kind_name as kind_name \r\n  from m_kind_user1 "
                                 "\r\n where m_kind_user1.lib_id = :lib\r\n   and m_kind_user1.id = :id\r\n"));
    names->bind(QStringLiteral("lib"), row.value(QStringLiteral("lib_id")).toString());
    names->bind(QStringLiteral("id"), row.value(QStringLiteral("kind_user_id")).toString());
    names->open();
    row.insert(QStringLiteral("disp_userkind"),
               names->eof() ? QString() : names->str(QStringLiteral("kind_name")).left(250));
}

// Called with the edited row before it is written. Returning false stops the save after the user
// has seen the reason; the inserting flag is not needed, since the policy allows no new rows.
bool TfM_Use_Limit::MastTableBeforePost(TMasterRow& row, bool) {
    const QString refusal = cfCheckUseLimitRow(useLimitRow(row));
    if (refusal.isEmpty()) return true;
    cfMsgBox2(this, refusal, QString(), QString(), mtInformation, mbOK, QString());
    return false;
}

void TfM_Use_Limit::buildAbout() {
    auto* about = new QLabel(QStringLiteral("利用者グループに対して貸出点数・期間を設定する機能です。"), this);
    about->setObjectName(QStringLiteral("lblAbout"));
    about->setFrameShape(QFrame::Box);
    about->setGeometry(420, 12, 420, 32);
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

// The widths of the bands and headings are matched by hand to kColumns: a heading over two 50-wide
// columns is 101 wide, and a band is 101 + 101 + 50 = 252. A changed column width has to be
// carried through here as well.
void TfM_Use_Limit::buildGrid() {
    auto* box = new QGroupBox(QStringLiteral("　設定リスト　"), this);
    box->setObjectName(QStringLiteral("grpList"));
    box->setGeometry(16, 140, 992, 400);

    struct Band {
        const char16_t* text;
        QColor color;
        int x, w;
    };
    const Band bands[] = {
        {u"通　常", kOrdinary, 90, 252}, {u"禁　帯", kRestricted, 342, 252}, {u"特別期間", Qt::white, 594, 370}};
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
    } heads[] = {{u"", 70},      {u"貸出", 101}, {u"延長", 101}, {u"予約", 50}, {u"貸出", 101},
                 {u"延長", 101}, {u"予約", 50},  {u"通常", 50},  {u"禁帯", 50}, {u"", 270}};
    QStringList labels;
    for (const auto& h : heads) labels << QString::fromUtf16(h.text);
    DBGrid2->setHorizontalHeaderLabels(labels);
    // The first heading gets 20 more than its column's 70, making 90, the x position at which the
    // first band starts.
    for (int i = 0; i < 10; ++i) DBGrid2->setColumnWidth(i, heads[i].w + (i == 0 ? 20 : 0));

    // The template's grid and buttons, placed in the list box.
    DBGrid1->setParent(box);
    DBGrid1->setGeometry(10, 68, 972, 280);
    DBGrid1->setAttribute(Qt::WA_InputMethodEnabled, false);
    DBGrid1->show();
    btPost->setParent(box);
    btPost->setGeometry(700, 356, 130, 34);
    btPost->show();
    btCancel->setParent(box);
    btCancel->setGeometry(840, 356, 130, 34);
    btCancel->show();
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
        {kOrdinary, u"",
         u"通常本の貸出日数・点数を入力する欄です。半角の数字で入力してください。貸出しない場合は０を入力します。"},
        {kRestricted, u"",
         u"禁帯本の貸出日数・点数を入力する欄です。半角の数字で入力してください。貸出しない場合は０を入力します。"},
        {Qt::white, u"",
         u"特別期間の設定を入力する欄です。通常本・禁帯本の貸出点数をそれぞれ入力し、期間を設定してください。特別期間は、日数を設定するのではなく返却日を設定します。期間中"
         u"に貸出した本の返却期間は全て「返却日」に設定した日にちまでとなります。"},
        {Qt::lightGray, u"貸出", u"貸出時の日数と点数を設定します。"},
        {Qt::lightGray, u"延長", u"貸出の延長を１冊につき何回まで、１回あたり何日間延長できるのかを設定します。"},
        {Qt::lightGray, u"予約",
         u"予約できる点数を設定します。貸出点数が２点・貸出中の点数が２冊の場合、設定点数分の予約はできますが、現在借りている本を返却しないと借りることはできません。"},
    };
    // Six rows at a pitch of 35 fill the frame's height of 210 exactly; another row needs a taller
    // frame.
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
    // The base form does its own setup first. redInfo2 exists by now because buildAbout made it in
    // the constructor.
    TfMasterForm::FormCreate();
    cpRichEditHighlight(redInfo2, QStringLiteral("保存"), Qt::blue);
}

void registerUseLimitScreen() {
    // The second argument, the opener's hand-over value, is ignored: this screen starts the same
    // way wherever it is opened from.
    cpRegisterScreen(510, [](QWidget* owner, const QString&) -> QDialog* { return new TfM_Use_Limit(owner); });
}

}  // namespace bokla
