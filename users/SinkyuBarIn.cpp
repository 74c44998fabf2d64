/*
 * Builds a list of pupils with their new grade, class and attendance number, then writes it to the
 * database in one transaction. Rows come from scanned barcodes, from carrying a class or grade up
 * one step, or from entering a newcomer, and all of them collect in mRows. The grid is a picture
 * of mRows: clicks and keys change mRows and the grid is redrawn from it. Nothing reaches m_user
 * until the update button passes the rows to fBarInExecuteAll, and the list is emptied once that
 * succeeds. pInitialize has to run first, because it loads the grade list used for stepping up and
 * down.
 */
#include "users/SinkyuBarIn.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/FuncLoan.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/SearchKey.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "users/SinkyuData.h"
#include "users/SinkyuDialogs.h"
#include "users/UserData.h"
#include "users/UserReplUpData.h"

namespace bokla {

namespace {

// The width and title tables in the constructor and the value list in pDraw follow this same
// column order, so a new column has to be added to all of them at the same position.
constexpr int kBarInColumns = 23;
// The one column that accepts typing; a click on an ordinary cell also moves the cursor here.
constexpr int kBarInAttendCol = 8;

// Blank is judged on the trimmed text, but the value is passed on untrimmed. The null carries a
// string type, so the parameter stays a text one.
QVariant barInTextOrNull(const QString& t) {
    return t.trimmed().isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
}
// Empty text, text that is not a number and numbers beyond int all become a typed null: "12" gives
// 12, "" gives null.
QVariant barInIntOrNull(const QString& t) {
    bool ok = false;
    const int v = t.trimmed().toInt(&ok);
    return ok ? QVariant(v) : QVariant(QMetaType::fromType<int>());
}
// Strips half-width and full-width (U+3000) spaces from the end only; spaces at the front or
// inside the name stay.
QString barInRTrim(QString t) {
    while (!t.isEmpty() && (t.back() == QLatin1Char(' ') || t.back() == QChar(0x3000))) t.chop(1);
    return t;
}
// A code other than 1 or 2, including the empty one, shows as an empty cell.
QString barInSexName(const QString& code) {
    return code == QLatin1String("1")   ? QStringLiteral("男")
           : code == QLatin1String("2") ? QStringLiteral("女")
                                        : QString();
}

// The pupil columns with the names of grade, class and group.
QString barInSelect() {
    // The text ends inside the where clause, so callers extend it with conditions that begin with
    // "and". The left joins keep a pupil whose grade, class or group has no master row; the names
    // are then null.
    return QStringLiteral(
        "select a.id, a.grade_id, a.class_id, a.attend_no, a.user_name, a.sex, a.kind_user1_id, g.grade_name, "
        "c.class_name, k.kind_name from m_user a "
        "left join m_grade g on (g.lib_id = a.lib_id and g.id = a.grade_id) "
        "left join m_class c on (c.lib_id = a.lib_id and c.id = a.class_id) "
        "left join m_kind_user1 k on (k.lib_id = a.lib_id and k.id = a.kind_user1_id) "
        "where a.lib_id = :lib and coalesce(a.valid_flg, 0) = 1 ");
}

// Fills the identity and the old placement. The new grade, class and attendance number are left to
// the caller, which knows how the pupil was picked.
TBarInRow barInRowOf(db::Query& q) {
    TBarInRow r;
    r.userId = q.str(QStringLiteral("id"));
    r.oldGradeId = q.str(QStringLiteral("grade_id"));
    r.oldClassId = q.str(QStringLiteral("class_id"));
    // A null number must become empty text, not "0", so that barInIntOrNull turns it back into
    // null when the history row is written.
    r.oldAttendNo =
        q.isNull(QStringLiteral("attend_no")) ? QString() : QString::number(q.i32(QStringLiteral("attend_no")));
    r.userName = q.str(QStringLiteral("user_name"));
    r.sexCode = q.isNull(QStringLiteral("sex")) ? QString() : QString::number(q.i32(QStringLiteral("sex")));
    r.sexName = barInSexName(r.sexCode);
    r.kindId = q.str(QStringLiteral("kind_user1_id"));
    r.oldGradeName = barInRTrim(q.str(QStringLiteral("grade_name")));
    r.oldClassName = barInRTrim(q.str(QStringLiteral("class_name")));
    r.kindName = barInRTrim(q.str(QStringLiteral("kind_name")));
    return r;
}

}  // namespace

// Grades whose id is not a number, or is 99 or more, are left out, so stepping can't land on them.
// cfBarInGradeStep moves by position in this list, which makes the order by id part of the result.
QVector<QPair<QString, QString>> cfBarInGradeList() {
    auto q = cfWorkQuery(
        QStringLiteral("select id, grade_name from m_grade where lib_id = :lib and valid_flg = 1 order by id"));
    q->open();
    QVector<QPair<QString, QString>> out;
    for (; !q->eof(); q->next()) {
        bool ok = false;
        const int n = q->str(QStringLiteral("id")).toInt(&ok);
        if (ok && n < 99) out << qMakePair(q->str(QStringLiteral("id")), q->str(QStringLiteral("grade_name")));
    }
    return out;
}

// Steps by list position, not by arithmetic on the id, so gaps between ids do no harm. With grades
// 1, 2, 4, grade 2 and n = 1 give 4. Stepping past either end, or starting from an unknown id,
// gives an empty pair, which callers test through its first member.
QPair<QString, QString> cfBarInGradeStep(const QVector<QPair<QString, QString>>& grades, const QString& gradeId,
                                         int n) {
    for (int i = 0; i < grades.size(); ++i)
        if (grades.at(i).first == gradeId) {
            const int j = i + n;
            if (j >= 0 && j < grades.size()) return grades.at(j);
            return {};
        }
    return {};
}

// Returns false and leaves row untouched when the library has no valid user with this id. The id
// must match as stored, so callers resolve upper and lower case beforehand.
bool cfBarInReadUser(const QString& id, TBarInRow& row) {
    auto q = cfWorkQuery(barInSelect() + QStringLiteral("and a.id = :id"));
    q->bind(QStringLiteral("id"), id);
    q->open();
    if (q->eof()) return false;
    row = barInRowOf(*q);
    return true;
}

// An empty classId means the whole grade. Pupils already placed for the new year are filtered out,
// so carrying a class up again after an update does not list them a second time.
QVector<TBarInRow> cfBarInClassRows(const QString& gradeId, const QString& classId, const QDate& today) {
    auto q =
        cfWorkQuery(barInSelect() + QStringLiteral("and a.grade_id = :grade %1 and %2 "
                                                   "order by a.class_id, a.attend_no, a.id")
                                        .arg(classId.isEmpty() ? QString() : QStringLiteral("and a.class_id = :class"),
                                             cfSinkyuNotPlacedSql(QStringLiteral("a"))));
    q->bind(QStringLiteral("grade"), gradeId);
    // The class condition is left out of the SQL when classId is empty, so the parameter is bound
    // under the same test.
    if (!classId.isEmpty()) q->bind(QStringLiteral("class"), classId);
    q->bind(QStringLiteral("new"), cfSinkyuNewYearDate(today));
    q->open();
    QVector<TBarInRow> out;
    for (; !q->eof(); q->next()) out << barInRowOf(*q);
    return out;
}

// Writes all rows or none: commit comes after the loop, and an exception from a row or from the
// progress callback leaves before it. The four statements are built once and rebound for each row.
// It may throw, so the caller has to catch.
void fBarInExecuteAll(const QVector<TBarInRow>& rows, const TBarInRun& run) {
    // newYear goes into up_date and doubles as the mark that a pupil is placed; oldYear dates the
    // history row for the placement being left.
    const QDate newYear = cfSinkyuNewYearDate(run.today), oldYear = cfSinkyuOldYearDate(run.today);
    db::Transaction tx(*pconMain);
    // The row lock keeps a second workstation's promotion of the same pupil waiting.
    auto lock = cfWorkQuery(QStringLiteral("select up_date from m_user where lib_id = :lib and id = :id for update"));
    auto upd = cfWorkQuery(QStringLiteral(
        "update m_user set kind_user1_id = :kind, grade_id = :grade, class_id = :class, attend_no = :attend, "
        "up_date = :new, updtime = now() where lib_id = :lib and id = :id"));
    // One history row per pupil and school year: a second run only renews its time.
    auto hist = cfWorkQuery(QStringLiteral(
        "insert into m_user_history (lib_id, user_id, up_date, grade_id, class_id, attend_no, valid_flg, sync_flg, "
        "instime, updtime) values (:lib, :id, :old, :grade, :class, :attend, 1, null, now(), now()) "
        "on conflict (lib_id, user_id, up_date) do update set updtime = now()"));
    auto ins = cfWorkQuery(QStringLiteral(
        "insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, up_date, user_name, "
        "user_name_yomi, user_name_key, user_name_yomi_key, sex, zaigaku_flg, new_student_flg, valid_flg, instime, "
        "updtime) values (:lib, :id, :kind, :grade, :class, :attend, :new, :name, :yomi, :namekey, :yomikey, :sex, 1, 0, "
        "1, now(), now())"));
    for (int i = 0; i < rows.size(); ++i) {
        const TBarInRow& r = rows.at(i);
        // Called before the row is touched and counted from 1, so a cancellation thrown here falls
        // between two pupils, never between a pupil's update and its history row.
        if (run.progress) run.progress(i + 1, int(rows.size()));
        if (!r.tennyu) {
            lock->bind(QStringLiteral("id"), r.userId);
            lock->open();
            if (lock->eof())
                throw std::runtime_error(("promotion: user " + r.userId + " no longer exists").toStdString());
            // Placed for this year already (by another run or workstation): left as they are.
            if (cfSinkyuPlaced(lock->value(QStringLiteral("up_date")).toDate(), newYear)) continue;
            // Writing newYear to up_date together with the placement is what makes the check above
            // skip this pupil in a later run.
            upd->bind(QStringLiteral("kind"), barInTextOrNull(r.kindId));
            upd->bind(QStringLiteral("grade"), barInTextOrNull(r.newGradeId));
            upd->bind(QStringLiteral("class"), barInTextOrNull(r.newClassId));
            upd->bind(QStringLiteral("attend"), barInIntOrNull(r.attendNo));
            upd->bind(QStringLiteral("new"), newYear);
            upd->bind(QStringLiteral("id"), r.userId);
            upd->exec();
            // Stores the placement being left, taken from the old values read when the pupil was
            // listed, since m_user already holds the new ones by now.
            hist->bind(QStringLiteral("id"), r.userId);
            hist->bind(QStringLiteral("old"), oldYear);
            hist->bind(QStringLiteral("grade"), barInTextOrNull(r.oldGradeId));
            hist->bind(QStringLiteral("class"), barInTextOrNull(r.oldClassId));
            hist->bind(QStringLiteral("attend"), barInIntOrNull(r.oldAttendNo));
            hist->exec();
        } else {
            // A newcomer has no earlier placement here, so there is no history row. The up_date is
            // set to newYear at once, which counts the pupil as placed for this year.
            ins->bind(QStringLiteral("id"), r.userId);
            ins->bind(QStringLiteral("kind"), barInTextOrNull(r.kindId));
            ins->bind(QStringLiteral("grade"), barInTextOrNull(r.newGradeId));
            ins->bind(QStringLiteral("class"), barInTextOrNull(r.newClassId));
            ins->bind(QStringLiteral("attend"), barInIntOrNull(r.attendNo));
            ins->bind(QStringLiteral("new"), newYear);
            ins->bind(QStringLiteral("name"), barInTextOrNull(r.userName));
            ins->bind(QStringLiteral("yomi"), barInTextOrNull(r.userNameYomi));
            // The search keys are derived from the name and its reading at insert time, so they
            // have to be written along with them.
            ins->bind(QStringLiteral("namekey"), barInTextOrNull(cfMkStr(r.userName)));
            ins->bind(QStringLiteral("yomikey"), barInTextOrNull(cfMkStr(r.userNameYomi)));
            ins->bind(QStringLiteral("sex"), barInIntOrNull(r.sexCode));
            ins->exec();
        }
        // Reached for updated and inserted rows alike; pupils skipped as already placed are not
        // logged.
        cpSetOpaLog(run.sender,
                    run.caption + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"),
                                           QLatin1Char('\'') + r.userId + QLatin1Char('\''), QStringLiteral("更新")));
    }
    // Until this point none of the changes is final, so it has to stay after the loop.
    tx.commit();
}

// ---- the page ----

namespace {}  // namespace

// Builds the widgets and their connections but loads no data; the combos stay empty until
// pInitialize. Dialogs and messages use mForm as their owner.
TSinkyuBarInPage::TSinkyuBarInPage(QWidget* form) : QWidget(form), mForm(form) {
    setObjectName(QStringLiteral("pnlSinkyu2_2"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* guide = new QLabel(
        QStringLiteral("・新学年・組を選択します。\n"
                       "・選択したら[読込み開始]ボタンを押して、利用者のバーコードを出席番号順に読ませます。\n"
                       "・転入生を登録する場合は[新規利用者を追加]ボタンを押してください。\n"
                       "　※クラス替えがないときは「クラス持上り処理」で学年だけを１つ上げることができます。\n"
                       "・利用者番号の左右にある△▽をクリックして並び順を変更できます。\n"
                       "・出席番号順に並べた後、[出席番号を付ける]ボタンを押すと、表示順の通りに出席番号が付きます。\n"
                       "・出席番号が付いたら[更新]ボタンを押してください。表示される確認画面の内容に従ってください。"),
        this);
    top->addWidget(guide, 1);
    auto* carry = new QGroupBox(QStringLiteral("クラス持上り処理"), this);
    auto* cl = new QVBoxLayout(carry);
    cl->addWidget(
        new QLabel(QStringLiteral("・クラス替えがないときは、[クラス持上り処理\n　開始]ボタンを押して、処理画面を表示\n"
                                  "　させてください。\n・学年・組はこの後の画面で選択します。"),
                   carry));
    btBarInMochiagari = cfPlacedButton(carry, "btBarInMochiagari", QStringLiteral("クラス持上り処理開始"));
    cl->addWidget(btBarInMochiagari);
    top->addWidget(carry);
    lay->addLayout(top);

    auto* sel = new QHBoxLayout;
    sel->addWidget(new QLabel(QStringLiteral("新学年"), this));
    cboBarInGrade = cfPlaced<QComboBox>(this, "cboBarInGrade");
    sel->addWidget(cboBarInGrade);
    sel->addWidget(new QLabel(QStringLiteral("クラス"), this));
    cboClass = cfPlaced<QComboBox>(this, "cboClass");
    sel->addWidget(cboClass);
    btBarInRead = cfPlacedButton(this, "btBarInRead", QStringLiteral("読込み開始"));
    sel->addWidget(btBarInRead);
    lblBarInUserId = cfPlacedLabel(this, "lblBarInUserId", QStringLiteral("利用者番号"));
    sel->addWidget(lblBarInUserId);
    edtBarInUserId = cfPlaced<QLineEdit>(this, "edtBarInUserId");
    edtBarInUserId->setMaxLength(20);
    // Keeps an input method from turning scanned or typed characters into composing text.
    edtBarInUserId->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The filter catches Enter in this box, which is how a scan is taken over; see eventFilter.
    edtBarInUserId->installEventFilter(this);
    sel->addWidget(edtBarInUserId);
    btBarInAddTennyu = cfPlacedButton(this, "btBarInAddTennyu", QStringLiteral("新規利用者を追加"));
    sel->addWidget(btBarInAddTennyu);
    sel->addStretch(1);
    lay->addLayout(sel);

    auto* heads = new QHBoxLayout;
    // The sum, 280, is the width of the first six columns. The two headings then sit over columns
    // 6 to 8 and 9 to 11, each group 60 + 50 + 50 = 160 wide. Changing a width in the table below
    // means changing these numbers too.
    heads->addSpacing(50 + 40 + 40 + 30 + 90 + 30);
    auto* hn = new QLabel(QStringLiteral("新学年"), this);
    hn->setFixedWidth(160);
    hn->setAlignment(Qt::AlignCenter);
    auto* ho = new QLabel(QStringLiteral("旧学年"), this);
    ho->setFixedWidth(160);
    ho->setAlignment(Qt::AlignCenter);
    heads->addWidget(hn);
    heads->addWidget(ho);
    heads->addStretch(1);
    lay->addLayout(heads);
    // Row 0 holds the titles, as the built-in headers are hidden. Grid row r therefore shows
    // mRows[r - 1], an offset that recurs in the handlers below.
    stgBarIn = new QTableWidget(2, kBarInColumns, this);
    stgBarIn->setObjectName(QStringLiteral("stgBarIn"));
    stgBarIn->horizontalHeader()->hide();
    stgBarIn->verticalHeader()->hide();
    // The grid's own editing is off; digits are handled in stgBarInKeyPress so that they land in
    // mRows and not just in a cell.
    stgBarIn->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stgBarIn->setSelectionMode(QAbstractItemView::SingleSelection);
    stgBarIn->setSelectionBehavior(QAbstractItemView::SelectItems);
    stgBarIn->installEventFilter(this);
    // A width of -1 marks a hidden column: the eight from 15 to 22 carry ids, codes and the name
    // reading.
    const int widths[kBarInColumns] = {50,  40, 40, 30, 90, 30, 60, 50, 50, 60, 50, 50,
                                       144, 40, 80, -1, -1, -1, -1, -1, -1, -1, -1};
    const char16_t* titles[kBarInColumns] = {u"行番号",
                                             u"削除",
                                             u"転入",
                                             u"△",
                                             u"利用者番号",
                                             u"▽",
                                             u"学年",
                                             u"クラス",
                                             u"番号",
                                             u"学年",
                                             u"クラス",
                                             u"番号",
                                             u"利用者名",
                                             u"性別",
                                             u"利用者区分",
                                             u"転入(非表示)",
                                             u"新学年(非表示)",
                                             u"旧学年(非表示)",
                                             u"新クラス(非表示)",
                                             u"旧クラス(非表示)",
                                             u"性別(非表示)",
                                             u"利用者区分(非表示)",
                                             u"利用者名ヨミ(非表示)"};
    for (int c = 0; c < kBarInColumns; ++c) {
        if (widths[c] < 0)
            stgBarIn->setColumnHidden(c, true);
        else
            stgBarIn->setColumnWidth(c, widths[c]);
        auto* it = new QTableWidgetItem(QString::fromUtf16(titles[c]));
        it->setTextAlignment(Qt::AlignCenter);
        it->setBackground(palette().color(QPalette::Button));
        stgBarIn->setItem(0, c, it);
    }
    lay->addWidget(stgBarIn, 1);

    auto* bt = new QHBoxLayout;
    btBarInClear = cfPlacedButton(this, "btBarInClear", QStringLiteral("リストをクリア"));
    btBarInRenban = cfPlacedButton(this, "btBarInRenban", QStringLiteral("出席番号を付ける"));
    btBarInUpdate = cfPlacedButton(this, "btBarInUpdate", QStringLiteral("更新"));
    bt->addWidget(btBarInClear);
    bt->addStretch(1);
    bt->addWidget(btBarInRenban);
    bt->addWidget(btBarInUpdate);
    lay->addLayout(bt);
    auto* foot = new QLabel(
        QStringLiteral(
            "[次へ]ボタンを押すと、「進級の確認」画面に進みます。[前へ]ボタンを押すと、「進級開始」画面に戻ります。"),
        this);
    lay->addWidget(foot);
    auto* warn = new QLabel(
        QStringLiteral("[次へ]、[前へ]、[戻る]ボタンを押して画面を移動すると進級者リストは消えます。"), this);
    warn->setStyleSheet(QStringLiteral("color: red;"));
    lay->addWidget(warn);
    navRow = new QHBoxLayout;
    lay->addLayout(navRow);

    connect(btBarInRead, &QPushButton::clicked, this, [this] { btBarInReadClick(); });
    connect(btBarInMochiagari, &QPushButton::clicked, this, [this] { btBarInMochiagariClick(); });
    connect(btBarInAddTennyu, &QPushButton::clicked, this, [this] { btBarInAddTennyuClick(); });
    connect(btBarInRenban, &QPushButton::clicked, this, [this] { btBarInRenbanClick(); });
    connect(btBarInClear, &QPushButton::clicked, this, [this] { btBarInClearClick(); });
    connect(btBarInUpdate, &QPushButton::clicked, this, [this] { btBarInUpdateClick(); });
    connect(stgBarIn, &QTableWidget::cellClicked, this, [this](int r, int c) { stgBarInMouseUp(r, c); });
    // Scanning starts switched off, which matches the start caption on btBarInRead.
    lblBarInUserId->setEnabled(false);
    edtBarInUserId->setEnabled(false);
    edtBarInUserId->setStyleSheet(QStringLiteral("background: rgb(215,215,215);"));
}

// Fills the choices afresh and drops any rows left in the list. The combos are the source of the
// new placement and mlstBarInGrade of the steps up and down, so both are loaded together.
void TSinkyuBarInPage::pInitialize() {
    mlstBarInGrade = cfBarInGradeList();
    cpSinkyuFillGrades(cboBarInGrade, true, false, QStringLiteral("指定無し"));
    // The "not specified" entry comes first with an empty id; chosen() relies on it being index 0.
    cpFillUserCombo(cboClass, QStringLiteral("m_class"), QStringLiteral("class_name"),
                    {{QStringLiteral("指定無し"), QString()}});
    cboClass->setCurrentIndex(0);
    edtBarInUserId->clear();
    clearList();
}

// Goes through pLayout so that the update button and the form's next button follow the empty list.
void TSinkyuBarInPage::clearList() {
    mRows.clear();
    pLayout();
}

// Index 0 is "not specified" and -1 an empty combo, so both count as not chosen. Grade and class
// are both required.
bool TSinkyuBarInPage::chosen() const { return cboBarInGrade->currentIndex() > 0 && cboClass->currentIndex() > 0; }

// For changes in the number of rows: it also refreshes the count, the update button and the form's
// next button. Where rows are merely reordered or renumbered, pDraw is enough.
void TSinkyuBarInPage::pLayout() {
    mintBarInDataCount = mRows.size();
    btBarInUpdate->setEnabled(mintBarInDataCount > 0);
    pDraw();
    // Passes true while the list holds rows and false once it is empty. The callback is optional.
    if (onBlockNext) onBlockNext(mintBarInDataCount > 0);
}

// Rewrites the whole grid from mRows. There are at least two grid rows: an empty list shows the
// titles and one blank row, three pupils give four rows.
void TSinkyuBarInPage::pDraw() {
    const int n = mRows.size();
    stgBarIn->setRowCount(qMax(2, n + 1));
    for (int r = 1; r < stgBarIn->rowCount(); ++r) {
        const bool have = r <= n;
        // Starts as empty strings, so the filler row of an empty list is wiped of earlier text.
        QStringList v(kBarInColumns);
        if (have) {
            const TBarInRow& b = mRows.at(r - 1);
            // The first row gets no up mark and the last no down mark, matching what
            // stgBarInMouseUp accepts.
            v = {QString::number(r),
                 QStringLiteral("削除"),
                 b.tennyu ? QStringLiteral("転入") : QString(),
                 r > 1 ? QStringLiteral("△") : QString(),
                 b.userId,
                 r < n ? QStringLiteral("▽") : QString(),
                 b.newGradeName,
                 b.newClassName,
                 b.attendNo,
                 b.oldGradeName,
                 b.oldClassName,
                 b.oldAttendNo,
                 b.userName,
                 b.sexName,
                 b.kindName,
                 b.tennyu ? QStringLiteral("1") : QStringLiteral("0"),
                 b.newGradeId,
                 b.oldGradeId,
                 b.newClassId,
                 b.oldClassId,
                 b.sexCode,
                 b.kindId,
                 b.userNameYomi};
        }
        for (int c = 0; c < kBarInColumns; ++c) {
            // Cells are created on first use and reused afterwards; rows cut off by setRowCount
            // lose theirs, so the check is needed on each redraw.
            QTableWidgetItem* it = stgBarIn->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                stgBarIn->setItem(r, c, it);
            }
            it->setText(v.value(c));
            Qt::Alignment a = Qt::AlignLeft;
            if (c <= 3 || c == 5)
                a = Qt::AlignHCenter;
            else if (c == 7 || c == 8 || c == 10 || c == 11)
                a = Qt::AlignRight;
            it->setTextAlignment(a | Qt::AlignVCenter);
        }
    }
}

// The caption itself is the on/off state, so its wording must stay the same here and in the
// constructor. Stopping disables the input but keeps the list.
void TSinkyuBarInPage::btBarInReadClick() {
    const bool start = btBarInRead->text() == QStringLiteral("読込み開始");
    btBarInRead->setText(start ? QStringLiteral("読込み停止") : QStringLiteral("読込み開始"));
    lblBarInUserId->setEnabled(start);
    edtBarInUserId->setEnabled(start);
    edtBarInUserId->setStyleSheet(start ? QStringLiteral("background: white;")
                                        : QStringLiteral("background: rgb(215,215,215);"));
    if (start) edtBarInUserId->setFocus();
}

// Turns the scanned text into a user id, looks up its stored spelling, reads the pupil and adds a
// row. On success the box is cleared and focused again, ready for the next card.
void TSinkyuBarInPage::edtBarInUserIdKeyPress() {
    if (edtBarInUserId->text().isEmpty()) return;
    cfUserStep(mForm, [this] {
        const QString id = cfBarcodeToUserId(edtBarInUserId->text().trimmed(), false, cfUserIdLength(), true);
        QString stored;
        if (id.isEmpty() || !cfGetUserIdNoCase(id, stored)) {
            cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QString(),
                     QStringLiteral("利用者"));
            edtBarInUserId->clear();
            return;
        }
        edtBarInUserId->setText(stored);
        if (!chosen()) {
            cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
                     QStringLiteral("新学年・クラス"));
            // The id stays in the box here, so after choosing grade and class pressing Enter again
            // is enough. An unknown id, by contrast, is cleared above.
            return;
        }
        TBarInRow r;
        if (!cfBarInReadUser(stored, r)) return;
        pAddToChosenClass(r);
        edtBarInUserId->clear();
        edtBarInUserId->setFocus();
    });
}

// Adds the pupils of a class, or of a whole grade when no class was picked, one grade up with
// class and attendance number unchanged. The dialog chooses the old grade, so the combos on this
// page play no part.
void TSinkyuBarInPage::btBarInMochiagariClick() {
    TfSinkyu_Mochiagari dlg(mForm);
    dlg.exec();
    const QString grade = dlg.pfGetGrade();
    if (grade.isEmpty()) return;
    cfUserStep(mForm, [&] {
        const QVector<TBarInRow> pupils = cfBarInClassRows(grade, dlg.pfGetClass(), QDate::currentDate());
        if (pupils.isEmpty()) {
            cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00101"), mtInformation, mbOK, QString());
            return;
        }
        bool isInt = false;
        grade.toInt(&isInt);
        // With grades 1 to 6, grade 2 leads to 3, while grade 6 has no next one, the pair is empty
        // and nothing is added.
        const auto next = cfBarInGradeStep(mlstBarInGrade, grade, 1);
        if (!isInt || next.first.isEmpty()) return;
        for (TBarInRow r : pupils) {
            r.newGradeId = next.first;
            r.newGradeName = barInRTrim(next.second);
            r.newClassId = r.oldClassId;
            r.newClassName = r.oldClassName;
            r.attendNo = r.oldAttendNo;
            mRows << r;
        }
        // One call after the loop covers all added rows and spares a redraw per pupil.
        pLayout();
    });
}

void TSinkyuBarInPage::btBarInAddTennyuClick() {
    if (!chosen()) {
        cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00023"), mtInformation, mbOK, QString(),
                 QStringLiteral("新学年・クラス"));
        return;
    }
    QStringList ids;
    // Newcomers in the list are not in m_user until the update, so the dialog can learn of their
    // ids only from here.
    for (const TBarInRow& r : mRows) ids << r.userId;
    TfSinkyu_AddTennyu dlg(mForm);
    // The dialog is given the grade below the chosen new one: 3 becomes 2. For the lowest grade
    // the step finds nothing and the id is empty.
    dlg.ppSetGrade(cfBarInGradeStep(mlstBarInGrade, cboBarInGrade->currentData().toString(), -1).first);
    dlg.ppSetUserId(ids);
    dlg.exec();
    const TTennyuInfo t = dlg.pfGetTennyuInfo();
    // An empty id means the dialog yielded no newcomer.
    if (t.UserId.isEmpty()) return;
    // The old grade, class and number stay empty, and the tennyu flag sends this row to the insert
    // branch of fBarInExecuteAll.
    TBarInRow r;
    r.tennyu = true;
    r.userId = t.UserId;
    r.userName = t.UserNm;
    r.userNameYomi = t.UserNmYomi;
    r.sexCode = QString::number(t.Sex);
    r.sexName = barInSexName(r.sexCode);
    r.kindId = t.KindUser1;
    r.kindName = t.KindUser1Nm;
    pAddToChosenClass(r);
}

// Takes the row by value because it completes it with the new placement from the combos. Callers
// check chosen() first; otherwise the "not specified" entry would be stored as the grade or class.
void TSinkyuBarInPage::pAddToChosenClass(TBarInRow r) {
    r.newGradeId = cboBarInGrade->currentData().toString();
    r.newGradeName = barInRTrim(cboBarInGrade->currentText());
    r.newClassId = cboClass->currentData().toString();
    r.newClassName = barInRTrim(cboClass->currentText());
    mRows << r;
    pLayout();
}

// Numbers the pupils in display order, from the cursor row to the end. With five rows, the cursor
// on row 3 and start number 5, rows 3 to 5 get 5, 6 and 7, and rows 1 and 2 keep theirs.
void TSinkyuBarInPage::btBarInRenbanClick() {
    if (mRows.isEmpty()) return;
    TfSinkyu_Renban dlg(mForm);
    dlg.exec();
    const int start = dlg.pfGetStartNo();
    if (start < 0) return;
    // No current cell (-1) and the title row (0) both mean starting at the first pupil.
    const int from = qMax(1, stgBarIn->currentRow());
    for (int r = from, n = start; r <= mRows.size(); ++r, ++n) mRows[r - 1].attendNo = QString::number(n);
    pDraw();
}

// The clicked column picks the action: 1 deletes, 3 moves up, 5 moves down. Clicks on the title
// row or the blank filler row are ignored.
void TSinkyuBarInPage::stgBarInMouseUp(int row, int col) {
    if (mRows.isEmpty() || row < 1 || row > mRows.size()) return;
    if (col == 1) {
        // Grid row 1 is mRows[0], hence the minus one. The row count changes, so pLayout is used
        // and not pDraw.
        mRows.remove(row - 1);
        pLayout();
    } else if (col == 3 && row > 1) {
        // Whole rows are swapped, so an attendance number already given moves with its pupil;
        // renumbering after sorting restores the sequence.
        std::swap(mRows[row - 1], mRows[row - 2]);
        pDraw();
    } else if (col == 5 && row < mRows.size()) {
        std::swap(mRows[row - 1], mRows[row]);
        pDraw();
    } else {
        // Any other cell, as well as the blank arrow cells of the first and last row, puts the
        // cursor where a number can be typed.
        stgBarIn->setCurrentCell(row, kBarInAttendCol);
    }
}

// Enter moves one row down in the same column and stops at the last row. Digits and Backspace edit
// the number at its end: typing 1 then 2 gives "12", Backspace leaves "1".
void TSinkyuBarInPage::stgBarInKeyPress(QKeyEvent* k) {
    const int row = stgBarIn->currentRow(), col = stgBarIn->currentColumn();
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        if (row < stgBarIn->rowCount() - 1) stgBarIn->setCurrentCell(row + 1, col);
        return;
    }
    if (col != kBarInAttendCol || row < 1 || row > mRows.size()) return;
    // A reference into mRows, so the edit changes the data itself and pDraw then shows it.
    QString& v = mRows[row - 1].attendNo;
    if (k->key() == Qt::Key_Backspace)
        v.chop(1);
    else if (k->text().size() == 1 && k->text().at(0) >= QLatin1Char('0') && k->text().at(0) <= QLatin1Char('9'))
        v += k->text();
    else
        return;
    pDraw();
}

// Returning true consumes the key, so neither the widget nor its default handling sees it. In the
// grid this keeps the table's own key search and navigation out, arrows excepted.
bool TSinkyuBarInPage::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (o == edtBarInUserId && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            edtBarInUserIdKeyPress();
            return true;
        }
        if (o == stgBarIn) {
            const int key = k->key();
            // Arrow keys still move the cursor; every other key is the grid's own rule.
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) return false;
            stgBarInKeyPress(k);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Asks first because the rows exist nowhere but in memory until the update; any answer but yes
// keeps them.
void TSinkyuBarInPage::btBarInClearClick() {
    if (mRows.isEmpty()) return;
    if (cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00180"), mtConfirmation, mbYesNo,
                 QStringLiteral("mbNo")) != mrYes)
        return;
    clearList();
}

// Runs the update under a progress window. Cancellation and errors both return before clearList,
// so the rows stay and the update can be started again.
void TSinkyuBarInPage::btBarInUpdateClick() {
    if (mRows.isEmpty()) return;
    if (cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00097"), mtConfirmation, mbYesNo,
                 QStringLiteral("mbNo")) != mrYes)
        return;
    {
        // Declared before run, whose progress callback refers to it, so it outlives the callback.
        // The block ends before the success message, which closes the scope of the progress window
        // first.
        TSinkyuProgress wait(mForm, QStringLiteral("実行中"), true);
        TBarInRun run;
        run.caption = mForm->windowTitle();
        run.sender = mForm;
        run.progress = [&wait](int n, int total) { wait.count(n, total, QStringLiteral("実行中")); };
        try {
            fBarInExecuteAll(mRows, run);
        } catch (const TSinkyuCancelled&) {
            // The progress object is still alive inside the handler, so it is ended by hand before
            // a message opens.
            wait.end();
            cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00077"), mtInformation, mbOK, QString());
            return;
        } catch (const std::exception& e) {
            wait.end();
            cpSetSysErrLog(mForm, e);
            cfMsgBox(mForm, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                     QString::fromUtf8(e.what()));
            return;
        }
    }
    cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00098"), mtInformation, mbOK, QString());
    // Done on success only; emptying the list also lifts the block on the form's next button.
    clearList();
}

}  // namespace bokla
