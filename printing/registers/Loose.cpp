/*
 * Lists overdue loans, lets the user close a loan from the list, and prints the list or reminder
 * letters. A search turns the screen's choices into a TLooseCond, fills tmp_loose_list with the
 * matching loans under this client's key and reads them back into mRows, which feeds the grid and
 * the prints. The condition and sort order of the last search are kept, and a print first refills
 * the work table from them. A click on a status cell updates the loan and removes its work row in
 * one transaction, then the list is read again.
 */
#include "printing/registers/Loose.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "foundation/BaseForm.h"
#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MasterList.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsReport.h"
#include "admin/AuthUserSelect.h"
#include "foundation/GroupFilter.h"
#include "printing/reading/ReportRun.h"
#include "printing/registers/LoosePrint.h"

namespace bokla {

namespace {

// Handed to pSetWorkTables by the constructor. The SQL texts below spell the table name out
// themselves, so a rename has to be made there too.
const QString kTable = QStringLiteral("tmp_loose_list");
const QString kBlank = QStringLiteral("空 白");
// Shown beside the group button when no user group narrows the search.
const QString kNone = QStringLiteral("指定無し");
// The choice id of a list's blank item. It is a marker compared in code and not a value stored in
// a column.
const QString kNullId = QStringLiteral("NULL");

// Gives a NULL column as an empty string.
QString text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

// The returned text goes into the SQL of cfReadLooseList unbound, so it has to stay one of these
// fixed column lists. Special-class mode wins over nenKumiSort. The two class orders end in
// rental_id, so that several loans of one pupil keep the same order from one reading to the next.
QString cfLooseListSort(const TLooseCond& c) {
    if (c.spClassMode) return QStringLiteral("spclass_id, grade_id, class_id, attend_no, rental_id");
    if (c.nenKumiSort) return QStringLiteral("grade_id, class_id, attend_no, spclass_id, rental_id");
    return QStringLiteral("term_date, user_id, accn");
}

int cpFillLooseList(const TLooseCond& cond, const QString& clientKey) {
    return cpFillLooseList(*pconMain, cond, clientKey);
}

// Replaces this client's rows in the work table and returns how many loans were inserted. The
// delete and the insert share one transaction, so a failing insert does not commit an emptied
// list. The client key keeps the lists of several clients apart in the same table.
int cpFillLooseList(db::Connection& conn, const TLooseCond& c, const QString& clientKey) {
    db::Transaction t(conn);
    cpDeleteTmp(conn, QStringLiteral("tmp_loose_list"), clientKey);

    db::Query q(conn);
    QVariantMap binds;
    // A special class must exist for the pupil unless the blank item asks for pupils without one.
    const bool spInner = c.spClassMode && c.spClassId != kNullId;
    // The limit is inclusive: a loan due on the given day itself is listed.
    QStringList where = {QStringLiteral("rental.lib_id = :lib"), QStringLiteral("rental.term_date <= :term")};
    // A loan whose rental_flg is NULL is read as 1 and so counts as an ordinary loan. With 0 the
    // flag 2 is left out, with 2 it is the only one taken, and with 1 no condition is added, so
    // both sorts are listed.
    if (c.ichijiRental == 0)
        where << QStringLiteral("coalesce(rental.rental_flg, 1) <> 2");
    else if (c.ichijiRental == 2)
        where << QStringLiteral("coalesce(rental.rental_flg, 1) = 2");
    // An empty list adds no condition, which means every group. The ids travel as one bound text
    // that the statement splits again: "1" and "3" are bound as "1,3" and match either group, so
    // the SQL stays the same for any number of ids.
    if (!c.kindUserIds.isEmpty()) {
        where << QStringLiteral("m_user.kind_user1_id = any (string_to_array(:kinds, ','))");
        binds.insert(QStringLiteral("kinds"), c.kindUserIds.join(QLatin1Char(',')));
    }
    // The two ways of choosing exclude each other: in special-class mode grade and class are not
    // looked at, and otherwise the special class is not.
    if (c.spClassMode) {
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.spclass_id"), c.spClassId, QStringLiteral("sp"));
    } else {
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.grade_id"), c.gradeId, QStringLiteral("grade"));
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.class_id"), c.classId, QStringLiteral("cls"));
    }
    where << QStringLiteral("rental.valid_flg = 1") << QStringLiteral("rental.return_date is null");
    // The 22 selected values match the column list by position, so a column has to be added at the
    // same place in both. Copies marked unknown, lost or with a loss_id are dropped by the join to
    // book_local. reserve_cnt counts open reservations by book_id, so two copies of one title show
    // the same number. Without the privilege the name is already left blank here and never reaches
    // the work table. Missing grade, class and special-class ids are stored as '0'.
    q.setSql(
        QStringLiteral(
            "insert into tmp_loose_list (client_key, rental_id, accn, title1, user_id, user_name, attend_no,"
            " rental_date, term_date, return_caption, unknown_caption, lost_caption, grade_id, grade_name,"
            " class_id, class_name, spclass_id, spclass_name, naiyo, vol_mark, ren_id, reserve_cnt)"
            " select :ck, rental.id, rental.accn, book.title1, rental.user_id,"
            "        case when :priv = 1 then m_user.user_name else '' end, m_user.attend_no,"
            "        rental.rental_date, rental.term_date, '返却', '不明', '紛失',"
            "        coalesce(m_user.grade_id, '0'), m_grade.grade_name, coalesce(m_user.class_id, '0'),"
            "        m_class.class_name, coalesce(m_user.spclass_id, '0'), m_spclass.spclass_name,"
            "        book.naiyou, book.vol_mark, book_local.ren_id,"
            "        (select count(*) from reserve where reserve.lib_id = :lib and reserve.book_id = book_local.book_id"
            "            and reserve.user_id is not null and reserve.rental_date is null and reserve.valid_flg = 1)"
            "   from rental"
            "        inner join book_local on book_local.lib_id = rental.lib_id and book_local.accn = rental.accn"
            "              and coalesce(book_local.unknown_flg, 0) = 0 and coalesce(book_local.lost_id, 0) = 0"
            "              and book_local.loss_id is null"
            "        inner join book on book.book_id = book_local.book_id"
            "        inner join m_user on m_user.lib_id = rental.lib_id and m_user.id = rental.user_id"
            "        left join m_grade on m_grade.lib_id = m_user.lib_id and m_grade.id = m_user.grade_id"
            "        left join m_class on m_class.lib_id = m_user.lib_id and m_class.id = m_user.class_id"
            "        %1 join m_spclass on m_spclass.lib_id = m_user.lib_id and m_spclass.id = m_user.spclass_id"
            "  where %2")
            .arg(spInner ? QStringLiteral("inner") : QStringLiteral("left"), where.join(QStringLiteral(" and "))));
    // The statement text has to be set before this. The kinds and choice values were collected
    // while the conditions were built, so the names bound here match the placeholders that are
    // really in the text; the fixed ones follow one by one.
    q.bind(binds);
    q.bind(QStringLiteral("ck"), clientKey);
    q.bind(QStringLiteral("priv"), c.privChk ? 1 : 0);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("term"), c.termDate);
    const int n = int(q.exec());
    t.commit();
    return n;
}

// Reads only the rows of the given client. order_no is numbered by the same order that sorts the
// rows and is worked out at each reading, so the numbers stay without gaps: after row 2 of 3 is
// removed, the former row 3 comes back as 2.
TLooseRows cfReadLooseList(const QString& clientKey, const QString& sort) {
    auto q = cfMkQuery();
    // The order is one of cfLooseListSort's fixed texts.
    q->setSql(QStringLiteral("select row_number() over (order by %1) as order_no, * from tmp_loose_list"
                             " where client_key = :ck order by %1")
                  .arg(sort));
    q->bind(QStringLiteral("ck"), clientKey);
    q->open();
    TLooseRows rows;
    rows.reserve(q->recordCount());
    for (; !q->eof(); q->next()) {
        TLooseRow r;
        r.order_no = q->i32(QStringLiteral("order_no"));
        r.rental_id = q->i32(QStringLiteral("rental_id"));
        r.accn = q->str(QStringLiteral("accn"));
        r.title1 = q->str(QStringLiteral("title1"));
        r.user_id = q->str(QStringLiteral("user_id"));
        r.user_name = q->str(QStringLiteral("user_name"));
        r.attend_no = text(q->value(QStringLiteral("attend_no")));
        r.rental_date = q->value(QStringLiteral("rental_date")).toDate();
        r.term_date = q->value(QStringLiteral("term_date")).toDate();
        cpReadPupilGroup(*q, r);
        r.naiyo = q->str(QStringLiteral("naiyo"));
        r.vol_mark = q->str(QStringLiteral("vol_mark"));
        r.ren_id = q->str(QStringLiteral("ren_id"));
        r.reserve_cnt = q->i32(QStringLiteral("reserve_cnt"));
        rows.push_back(r);
    }
    return rows;
}

// Closes one overdue loan as returned, and for Unknown or Lost marks its copy as well. It returns
// true only after the commit; each early return false leaves before it, when the loan is already
// closed or gone, or the copy is not found. accn and userId may be empty for Return, which uses
// neither.
bool cfLooseActionExecute(db::Connection& conn, TLooseAction action, int rentalId, const QString& accn,
                          const QString& userId, const QString& clientKey) {
    db::Transaction t(conn);
    // The loan's row is locked from the check to the commit: a return committed elsewhere in
    // between makes the check (re-read after the lock) find nothing.
    db::Query check(conn);
    // The join means a loan without its book_local row is not found. Only the rental row is locked
    // here; the copy is locked further down, and only when it is going to be changed. The order is
    // therefore rental first, then book_local, and new code should keep it to avoid deadlocks.
    check.setSql(QStringLiteral("select rental.id from rental inner join book_local"
                                "    on book_local.lib_id = rental.lib_id and book_local.accn = rental.accn"
                                " where rental.lib_id = :lib and rental.id = :id and rental.valid_flg = 1"
                                "   and rental.return_date is null for update of rental"));
    check.bind(QStringLiteral("lib"), pstrLibCode);
    check.bind(QStringLiteral("id"), rentalId);
    check.open();
    if (check.eof()) return false;
    db::Query upd(conn);
    // Date and time both from the server, so they never disagree.
    upd.setSql(
        QStringLiteral("update rental set return_date = current_date, return_time = to_char(localtimestamp, 'HH24:MI'),"
                       "       sync_flg = 1, updtime = now()"
                       " where lib_id = :lib and id = :id and valid_flg = 1 and return_date is null"));
    upd.bind(QStringLiteral("lib"), pstrLibCode);
    upd.bind(QStringLiteral("id"), rentalId);
    // Exactly one row has to change. Zero would mean the loan no longer fits the conditions, and
    // then the copy must not be marked either.
    if (upd.exec() != 1) return false;
    if (action != TLooseAction::Return) {
        db::Query copy(conn);
        // Takes the lock on the copy before it is marked, and finds out whether it exists at all.
        copy.setSql(QStringLiteral("select accn from book_local where lib_id = :lib and accn = :accn for update"));
        copy.bind(QStringLiteral("lib"), pstrLibCode);
        copy.bind(QStringLiteral("accn"), accn);
        copy.open();
        if (copy.eof()) return false;
        db::Query mark(conn);
        // Both marks take the copy out of the next cpFillLooseList, whose join wants unknown_flg
        // and lost_id to be 0 or NULL.
        if (action == TLooseAction::Unknown) {
            mark.setSql(QStringLiteral(
                "update book_local set unknown_flg = 1, unknown_date = now(), sync_flg = 1, updtime = now()"
                " where lib_id = :lib and accn = :accn"));
        } else {
            // Unlike the unknown mark, this one also stores the borrower, in unknown_user_id; that
            // is why only Lost needs userId.
            mark.setSql(QStringLiteral("update book_local set lost_id = 1, lost_date = now(), unknown_user_id = :user,"
                                       "       sync_flg = 1, updtime = now() where lib_id = :lib and accn = :accn"));
            mark.bind(QStringLiteral("user"), userId);
        }
        mark.bind(QStringLiteral("lib"), pstrLibCode);
        mark.bind(QStringLiteral("accn"), accn);
        if (mark.exec() != 1) return false;
    }
    // The work row goes in the same transaction as the loan, so the list never shows a closed loan
    // as open, nor loses a row whose loan was not closed. The number of deleted rows is not
    // checked, since a row already gone is no failure.
    db::Query del(conn);
    del.setSql(QStringLiteral("delete from tmp_loose_list where client_key = :ck and rental_id = :id"));
    del.bind(QStringLiteral("ck"), clientKey);
    del.bind(QStringLiteral("id"), rentalId);
    del.exec();
    t.commit();
    return true;
}

// Both texts are set in every case: a library without a row in m_library, or with NULL in a
// column, gives an empty string.
void cpGetLooseComments(QString& up, QString& down) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select loose_comment_up, loose_comment_down from m_library where id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    up = q->eof() ? QString() : text(q->value(QStringLiteral("loose_comment_up")));
    down = q->eof() ? QString() : text(q->value(QStringLiteral("loose_comment_down")));
}

void cpSaveLooseComments(const QString& up, const QString& down) {
    db::Transaction t(*pconMain);
    auto q = cfMkQuery();
    q->setSql(
        QStringLiteral("update m_library set loose_comment_up = :Ploose_comment_up,"
                       " loose_comment_down = :Ploose_comment_down, sync_flg = 1, updtime = now() where id = :Pid"));
    q->bind(QStringLiteral("Pid"), pstrLibCode);
    q->bind(QStringLiteral("Ploose_comment_up"), up);
    q->bind(QStringLiteral("Ploose_comment_down"), down);
    // The update changes no row when the library has no m_library row yet, and then the row is
    // inserted with both comments. Update and insert share the transaction opened above.
    if (q->exec() == 0) {
        auto ins = cfMkQuery();
        ins->setSql(QStringLiteral(
            "insert into m_library (id, kind, loose_comment_up, loose_comment_down, sync_flg, instime, updtime)"
            " values (:Pid, 1, :Ploose_comment_up, :Ploose_comment_down, 1, now(), now())"));
        ins->bind(QStringLiteral("Pid"), pstrLibCode);
        ins->bind(QStringLiteral("Ploose_comment_up"), up);
        ins->bind(QStringLiteral("Ploose_comment_down"), down);
        ins->exec();
    }
    t.commit();
}

// ---- the screen ----

TfLoose::TfLoose(QWidget* owner)
    : TfReportFrame(owner, QStringLiteral("延滞督促処理"), QStringLiteral("延滞者への督促、不明紛失処理を行います。")) {
    // The widgets are made first, because pSetFirstFocus takes edtTermdate, which pBuildConditions
    // creates. Values and visibility are left to FormCreate.
    setObjectName(QStringLiteral("fLoose"));
    pBuildConditions();
    pBuildList();
    pBuildPrints();
    pSetFirstFocus(edtTermdate);
    pSetWorkTables({kTable});
}

TfLoose::~TfLoose() = default;

// Builds the search box. The grade and class choice exists twice, as pnlNormal and as pnlEx with
// the special classes, at overlapping places in the box. mGroup gathers the widgets of both for
// the shared group-filter functions, so a control added to one panel usually needs its partner in
// the other.
void TfLoose::pBuildConditions() {
    auto* box = new QGroupBox(QStringLiteral("条件設定"), this);
    box->setObjectName(QStringLiteral("grpCondition"));
    box->setGeometry(8, 60, 1008, 108);
    auto* l1 = new QLabel(QStringLiteral("返却予定日"), box);
    l1->setGeometry(10, 22, 70, 22);
    edtTermdate = cfDateField(box, "edtTermdate");
    edtTermdate->setGeometry(82, 22, 96, 22);
    cpBindFocusColours(edtTermdate);
    addCalendar(0, edtTermdate, "btnCalendar")->setGeometry(180, 22, 24, 22);
    auto* l2 = new QLabel(QStringLiteral("以前"), box);
    l2->setGeometry(208, 22, 30, 22);
    btnSelectGroup = new QPushButton(QStringLiteral("利用者グループ選択"), box);
    btnSelectGroup->setObjectName(QStringLiteral("btnSelectGroup"));
    btnSelectGroup->setAutoDefault(false);
    btnSelectGroup->setGeometry(250, 20, 130, 26);
    connect(btnSelectGroup, &QPushButton::clicked, this, [this] { btnSelectGroupClick(); });
    lblSearchUserList = new QLabel(kNone, box);
    lblSearchUserList->setObjectName(QStringLiteral("lblSearchUserList"));
    lblSearchUserList->setGeometry(386, 22, 250, 22);
    cboIchijiRental = new QComboBox(box);
    cboIchijiRental->setObjectName(QStringLiteral("cboIchijiRental"));
    // The position of an item is its meaning: fCurrentCond takes the index 0, 1 or 2 as
    // ichijiRental, so the items must not be reordered.
    cboIchijiRental->addItems({QStringLiteral("一時貸出をカウントしない"), QStringLiteral("一時貸出もカウントする"),
                               QStringLiteral("一時貸出のみカウントする")});
    cboIchijiRental->setGeometry(640, 22, 200, 22);

    mGroup.pnlNormal = new QWidget(box);
    mGroup.pnlNormal->setObjectName(QStringLiteral("pnlGradeClassNormal"));
    mGroup.pnlNormal->setGeometry(10, 50, 620, 30);
    (new QLabel(QStringLiteral("学年・クラス"), mGroup.pnlNormal))->setGeometry(0, 4, 80, 22);
    mGroup.grade = new QComboBox(mGroup.pnlNormal);
    mGroup.grade->setObjectName(QStringLiteral("cmbGradeName"));
    mGroup.grade->setGeometry(82, 4, 110, 22);
    (new QLabel(QStringLiteral("年"), mGroup.pnlNormal))->setGeometry(196, 4, 16, 22);
    mGroup.cls = new QComboBox(mGroup.pnlNormal);
    mGroup.cls->setObjectName(QStringLiteral("cmbClassName"));
    mGroup.cls->setGeometry(214, 4, 90, 22);
    (new QLabel(QStringLiteral("組"), mGroup.pnlNormal))->setGeometry(308, 4, 16, 22);
    mGroup.sort = new QCheckBox(QStringLiteral("年組番の順に表示"), mGroup.pnlNormal);
    mGroup.sort->setObjectName(QStringLiteral("chkNenKumiSort"));
    mGroup.sort->setGeometry(340, 4, 160, 22);

    mGroup.pnlEx = new QGroupBox(box);
    mGroup.pnlEx->setObjectName(QStringLiteral("pnlGradeClassEx"));
    mGroup.pnlEx->setGeometry(10, 44, 760, 60);
    mGroup.rbtNormal = new QRadioButton(QStringLiteral("通常印刷"), mGroup.pnlEx);
    mGroup.rbtNormal->setObjectName(QStringLiteral("rbtGradeClassSelect"));
    mGroup.rbtNormal->setGeometry(6, 6, 90, 22);
    mGroup.rbtSp = new QRadioButton(QStringLiteral("学級名による印刷"), mGroup.pnlEx);
    mGroup.rbtSp->setObjectName(QStringLiteral("rbtSpClassSelect"));
    mGroup.rbtSp->setGeometry(6, 32, 130, 22);
    lblGradeNameEx = new QLabel(QStringLiteral("学年・クラス"), mGroup.pnlEx);
    lblGradeNameEx->setObjectName(QStringLiteral("lblGradeNameEx"));
    lblGradeNameEx->setGeometry(140, 6, 80, 22);
    mGroup.gradeEx = new QComboBox(mGroup.pnlEx);
    mGroup.gradeEx->setObjectName(QStringLiteral("cmbGradeNameEx"));
    mGroup.gradeEx->setGeometry(222, 6, 110, 22);
    lblGradeNameExNen = new QLabel(QStringLiteral("年"), mGroup.pnlEx);
    lblGradeNameExNen->setObjectName(QStringLiteral("lblGradeNameExNen"));
    lblGradeNameExNen->setGeometry(336, 6, 16, 22);
    mGroup.clsEx = new QComboBox(mGroup.pnlEx);
    mGroup.clsEx->setObjectName(QStringLiteral("cmbClassNameEx"));
    mGroup.clsEx->setGeometry(354, 6, 90, 22);
    lblClassNameExKumi = new QLabel(QStringLiteral("組"), mGroup.pnlEx);
    lblClassNameExKumi->setObjectName(QStringLiteral("lblClassNameExKumi"));
    lblClassNameExKumi->setGeometry(448, 6, 16, 22);
    mGroup.sortEx = new QCheckBox(QStringLiteral("年組番の順に表示"), mGroup.pnlEx);
    mGroup.sortEx->setObjectName(QStringLiteral("chkNenKumiSortEx"));
    mGroup.sortEx->setGeometry(480, 6, 160, 22);
    lblSpClassNameEx = new QLabel(QStringLiteral("学級名"), mGroup.pnlEx);
    lblSpClassNameEx->setObjectName(QStringLiteral("lblSpClassNameEx"));
    lblSpClassNameEx->setGeometry(140, 32, 80, 22);
    mGroup.spEx = new QComboBox(mGroup.pnlEx);
    mGroup.spEx->setObjectName(QStringLiteral("cmbSpClassNameEx"));
    mGroup.spEx->setGeometry(222, 32, 222, 22);
    cpWireGroupFilter(this, mGroup, [this] { rbtGradeClassOrSpClassSelectClick(); });
    // clicked reports only the user's own clicks, not setChecked from code; code that changes
    // these boxes has to bring the page-break box up to date itself, as
    // rbtGradeClassOrSpClassSelectClick does.
    connect(mGroup.sort, &QCheckBox::clicked, this, [this] { pUpdateClassNewPage(mGroup.sort); });
    connect(mGroup.sortEx, &QCheckBox::clicked, this, [this] { pUpdateClassNewPage(mGroup.sortEx); });

    btnLooseSearch = new QPushButton(QStringLiteral("抽出"), box);
    btnLooseSearch->setObjectName(QStringLiteral("btnLooseSearch"));
    btnLooseSearch->setAutoDefault(false);
    btnLooseSearch->setGeometry(790, 56, 90, 40);
    connect(btnLooseSearch, &QPushButton::clicked, this, [this] { btnLooseSearchClick(); });
    auto* countBox = new QGroupBox(QStringLiteral("延滞件数"), box);
    countBox->setGeometry(890, 46, 108, 52);
    lblLooseCount = new QLabel(QStringLiteral("0件"), countBox);
    lblLooseCount->setObjectName(QStringLiteral("lblLooseCount"));
    lblLooseCount->setGeometry(8, 20, 92, 24);
    lblLooseCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TfLoose::pBuildList() {
    auto* g1 = new QLabel(QStringLiteral("条件を入れて[抽出]を押すと、延滞者のリストが表示されます。"), this);
    g1->setGeometry(12, 172, 500, 18);
    auto* g2 =
        new QLabel(QStringLiteral("[返却][不明][紛失]を押すと強制的に本の状態を変更し、延滞を解除します。"), this);
    g2->setGeometry(12, 190, 600, 18);
    // The column positions are used as plain numbers elsewhere: pOpenList fills 13 cells in this
    // order, and columns 10 to 12 are the three actions that dbgLooseListCellClick tells apart.
    // Inserting a column means changing all of these places.
    dbgLooseList =
        cfStripedGrid(this, "dbgLooseList",
                      {QStringLiteral("番号"), QStringLiteral("蔵書番号"), QStringLiteral("書名"),
                       QStringLiteral("利用者番号"), QStringLiteral("利用者名"), QStringLiteral("貸出日"),
                       QStringLiteral("返却予定日"), QStringLiteral("学年"), QStringLiteral("組"),
                       QStringLiteral("番号"), QStringLiteral("返却"), QStringLiteral("不明"), QStringLiteral("紛失")});
    // The status columns carry their own colours over the stripes.
    dbgLooseList->setItemDelegate(new TGridStripeDelegate(dbgLooseList, QColor(), QColor(201, 201, 201), true));
    dbgLooseList->setGeometry(8, 210, 1008, 380);
    // the title leaves room for the vertical scroll bar: the last column stays in view
    const int widths[] = {44, 90, 226, 90, 130, 80, 80, 50, 40, 40, 40, 40, 40};
    // The widths add up to 990 of the grid's 1008 pixels, so a wider column has to be paid for by
    // a narrower one.
    for (int c = 0; c < 13; ++c) dbgLooseList->setColumnWidth(c, widths[c]);
    // Stays disabled until the first search has been run.
    dbgLooseList->setEnabled(false);
    connect(dbgLooseList, &QTableWidget::cellClicked, this, [this](int r, int c) { dbgLooseListCellClick(r, c); });
    auto* g3 = new QLabel(QStringLiteral("リストが表示された状態で[延滞一覧印刷]を押すと延滞者の一覧がでます。"), this);
    g3->setGeometry(12, 592, 560, 18);
    auto* g4 = new QLabel(QStringLiteral("[督促状印刷]を押すと督促状の印刷プレビューが表示されます。"), this);
    g4->setGeometry(12, 610, 560, 18);
}

void TfLoose::pBuildPrints() {
    auto* list = new QGroupBox(QStringLiteral("一覧印刷"), this);
    list->setGeometry(8, 632, 220, 126);
    chkDelayClassNewPage = new QCheckBox(QStringLiteral("組毎に改ページする"), list);
    chkDelayClassNewPage->setObjectName(QStringLiteral("chkDelayClassNewPage"));
    chkDelayClassNewPage->setGeometry(10, 24, 200, 22);
    btnDelayPrn = new QPushButton(QStringLiteral("延滞一覧印刷"), list);
    btnDelayPrn->setObjectName(QStringLiteral("btnDelayPrn"));
    btnDelayPrn->setAutoDefault(false);
    btnDelayPrn->setGeometry(10, 60, 200, 50);
    connect(btnDelayPrn, &QPushButton::clicked, this, [this] { btnDelayPrnClick(); });

    auto* letters = new QGroupBox(QStringLiteral("督促状印刷"), this);
    letters->setGeometry(236, 632, 780, 126);
    (new QLabel(QStringLiteral("延滞コメント上段"), letters))->setGeometry(10, 22, 100, 22);
    edtLooseCommentUp = new QLineEdit(letters);
    edtLooseCommentUp->setObjectName(QStringLiteral("edtLooseCommentUp"));
    // Stops typing at the length that btnLooseCommentSaveClick also checks before saving.
    edtLooseCommentUp->setMaxLength(100);
    edtLooseCommentUp->setGeometry(112, 22, 470, 22);
    (new QLabel(QStringLiteral("下段"), letters))->setGeometry(10, 50, 100, 22);
    edtLooseCommentDown = new QLineEdit(letters);
    edtLooseCommentDown->setObjectName(QStringLiteral("edtLooseCommentDown"));
    edtLooseCommentDown->setGeometry(112, 50, 470, 22);
    rbt2SheetPrint = new QRadioButton(QStringLiteral("２面で印刷"), letters);
    rbt2SheetPrint->setObjectName(QStringLiteral("rbt2SheetPrint"));
    rbt2SheetPrint->setGeometry(10, 80, 100, 22);
    rbt4SheetPrint = new QRadioButton(QStringLiteral("４面で印刷"), letters);
    rbt4SheetPrint->setObjectName(QStringLiteral("rbt4SheetPrint"));
    rbt4SheetPrint->setGeometry(112, 80, 100, 22);
    auto* layouts = new QButtonGroup(this);
    layouts->addButton(rbt2SheetPrint);
    layouts->addButton(rbt4SheetPrint);
    // Neither may be selected (a stored value other than 2 or 4).
    layouts->setExclusive(false);
    // Takes over what the group no longer does once it is not exclusive: it clears the other
    // button. It also sets the clicked one again, because a second click on a selected button
    // would otherwise switch it off. The choice is stored at once, as "2" or "4".
    auto choose = [this](QRadioButton* on, QRadioButton* off, const char* number) {
        on->setChecked(true);
        off->setChecked(false);
        cfIni_WR(QStringLiteral("Loose"), QStringLiteral("SheetPrint"), QLatin1String(number), 2);
    };
    connect(rbt2SheetPrint, &QRadioButton::clicked, this, [=, this] { choose(rbt2SheetPrint, rbt4SheetPrint, "2"); });
    connect(rbt4SheetPrint, &QRadioButton::clicked, this, [=, this] { choose(rbt4SheetPrint, rbt2SheetPrint, "4"); });
    chkDuplicate = new QCheckBox(QStringLiteral("督促状は上下同じものを2枚出す"), letters);
    chkDuplicate->setObjectName(QStringLiteral("chkDuplicate"));
    chkDuplicate->setGeometry(220, 80, 260, 22);
    btnLooseCommentSave = new QPushButton(QStringLiteral("延滞コメント保存"), letters);
    btnLooseCommentSave->setObjectName(QStringLiteral("btnLooseCommentSave"));
    btnLooseCommentSave->setAutoDefault(false);
    btnLooseCommentSave->setGeometry(592, 22, 170, 30);
    connect(btnLooseCommentSave, &QPushButton::clicked, this, [this] { btnLooseCommentSaveClick(); });
    btnLoosePrn = new QPushButton(QStringLiteral("督促状印刷"), letters);
    btnLoosePrn->setObjectName(QStringLiteral("btnLoosePrn"));
    btnLoosePrn->setAutoDefault(false);
    btnLoosePrn->setGeometry(592, 62, 170, 50);
    connect(btnLoosePrn, &QPushButton::clicked, this, [this] { btnLoosePrnClick(); });
}

// Sets the starting state: today as the due date, no extracted rows, both prints disabled and no
// user group chosen. The comments and the letter layout come from storage. The base class goes
// first.
void TfLoose::FormCreate() {
    TfReportFrame::FormCreate();
    mblnPrivChk = cfPrivChk();
    const bool ichiji = cfIchijiOptionShown();
    // Without the privilege the names are blank in the work table, so the reminder letters are not
    // offered at all; the list print stays available.
    btnLoosePrn->setVisible(mblnPrivChk);
    lblLooseCount->setText(QStringLiteral("0件"));
    edtTermdate->setText(cfDateStr(QDate::currentDate()));
    bool ok = false;
    const int sheets =
        cfIni_WR(QStringLiteral("Loose"), QStringLiteral("SheetPrint"), QStringLiteral("2"), 1).toInt(&ok);
    // A stored text that is no number falls back to 2. A number other than 2 or 4 is kept as it
    // is, and then neither button is checked: "abc" selects two faces, "3" selects none.
    const int layout = ok ? sheets : 2;
    rbt2SheetPrint->setChecked(layout == 2);
    rbt4SheetPrint->setChecked(layout == 4);
    chkDelayClassNewPage->setVisible(false);
    btnDelayPrn->setEnabled(false);
    btnLoosePrn->setEnabled(false);
    cpGetLooseComments(mstrLooseCommentUp, mstrLooseCommentDown);
    edtLooseCommentUp->setText(mstrLooseCommentUp);
    edtLooseCommentDown->setText(mstrLooseCommentDown);
    pGetSpClass();
    pFillGroupCombos();
    cboIchijiRental->setCurrentIndex(0);
    cboIchijiRental->setVisible(ichiji);
    mstrKindUserId.clear();
    lblSearchUserList->setText(kNone);
}

void TfLoose::pFillGroupCombos() {
    cpSetupGroupFilter(mGroup, marySpClassRec);
    // With special classes the handler is called by hand once, so that the captions and the
    // page-break box fit the starting choice; without them there is nothing to switch between.
    if (mGroup.withSpClasses) rbtGradeClassOrSpClassSelectClick();
}

void TfLoose::rbtGradeClassOrSpClassSelectClick() {
    cpGroupFilterClick(mGroup);
    // The captions beside the lists follow them.
    const bool normal = mGroup.rbtNormal->isChecked();
    for (QWidget* w : {lblGradeNameEx, lblGradeNameExNen, lblClassNameExKumi}) w->setEnabled(normal);
    lblSpClassNameEx->setEnabled(!normal);
    // Breaking pages by class makes sense only when the list is sorted by class, so the box is
    // offered just for the normal choice with the class sort ticked.
    chkDelayClassNewPage->setVisible(normal && mGroup.sortEx->isChecked());
}

// box is the sort check box that was clicked, either the one of the normal panel or the one of the
// extended panel.
void TfLoose::pUpdateClassNewPage(QCheckBox* box) { chkDelayClassNewPage->setVisible(box->isChecked()); }

// Takes a snapshot of the screen's choices without touching the database. Since pGetLooseData
// keeps the result, later changes on the screen do not alter the condition of the list already
// shown.
TLooseCond TfLoose::fCurrentCond() const {
    TLooseCond c;
    c.termDate = QDate::fromString(edtTermdate->text(), QStringLiteral("yyyy/MM/dd"));
    // A hidden option stays at leaving temporary loans out.
    c.ichijiRental = cboIchijiRental->isHidden() ? 0 : cboIchijiRental->currentIndex();
    c.kindUserIds = mstrKindUserId.split(QLatin1Char(','), Qt::SkipEmptyParts);
    c.privChk = mblnPrivChk;
    const TGroupChoice g = cfGroupChoice(mGroup);
    c.spClassMode = g.spClassMode;
    c.gradeId = g.gradeId;
    c.classId = g.classId;
    c.spClassId = g.spClassId;
    // In special-class mode nenKumiSort keeps its default, as cfLooseListSort does not look at it
    // there. Otherwise the check box of the panel in use is read, and in the extended panel a
    // disabled box counts as not ticked.
    if (!c.spClassMode)
        c.nenKumiSort =
            mGroup.withSpClasses ? mGroup.sortEx->isEnabled() && mGroup.sortEx->isChecked() : mGroup.sort->isChecked();
    return c;
}

void TfLoose::btnLooseSearchClick() {
    // An empty date gets its own message here, before fInputCheckDate looks at what was typed.
    if (cfDateFieldText(edtTermdate).isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
        return;
    }
    if (!fInputCheckDate(edtTermdate)) return;
    fExtracting([this] { pGetLooseData(); });
    dbgLooseList->setEnabled(true);
}

void TfLoose::pGetLooseData() {
    const TLooseCond c = fCurrentCond();
    // The old rows are removed before the fill, so a failing extraction leaves an empty grid and
    // not the result of an earlier search.
    mRows.clear();
    dbgLooseList->setRowCount(0);
    cpFillLooseList(c, cfGetClientKey());
    // Kept only after the fill has returned, so that the remembered condition and order belong to
    // rows that were really extracted. fRebuild and the prints work from these members and not
    // from the screen's filters.
    mLooseCond = c;
    mstrLooseListSort = cfLooseListSort(c);
    mintIchijiRental = c.ichijiRental;
    const bool ok = pOpenList();
    btnDelayPrn->setEnabled(ok && !mRows.isEmpty());
    btnLoosePrn->setEnabled(ok && !mRows.isEmpty());
}

// Reads the work table into mRows and rebuilds the grid from it, without extracting again. Grid
// row i belongs to mRows[i], which the cell click relies on. A failed reading is reported here,
// empties both together with the count and gives false, so callers need not catch it.
bool TfLoose::pOpenList() {
    try {
        mRows = cfReadLooseList(cfGetClientKey(), mstrLooseListSort);
    } catch (const std::exception& e) {
        mRows.clear();
        dbgLooseList->setRowCount(0);
        lblLooseCount->setText(QStringLiteral("0件"));
        pShowError(e);
        return false;
    }
    dbgLooseList->setRowCount(int(mRows.size()));
    const QColor colours[] = {QColor(192, 255, 192), QColor(255, 255, 128), QColor(255, 192, 192)};
    for (int i = 0; i < mRows.size(); ++i) {
        const TLooseRow& r = mRows[i];
        const QString cells[] = {QString::number(r.order_no),
                                 r.accn,
                                 r.title1.left(255),
                                 r.user_id,
                                 r.user_name,
                                 cfDateStr(r.rental_date),
                                 cfDateStr(r.term_date),
                                 r.grade_name,
                                 r.class_name,
                                 r.attend_no,
                                 QStringLiteral("返却"),
                                 QStringLiteral("不明"),
                                 QStringLiteral("紛失")};
        for (int c = 0; c < 13; ++c) {
            auto* it = new QTableWidgetItem(cells[c]);
            // Columns 10, 11 and 12 take the colours 0, 1 and 2: green for returned, yellow for
            // unknown, red for lost.
            if (c >= 10) {
                it->setTextAlignment(Qt::AlignCenter);
                it->setBackground(colours[c - 10]);
            }
            dbgLooseList->setItem(i, c, it);
        }
    }
    lblLooseCount->setText(QString::number(mRows.size()) + QStringLiteral("件"));
    return true;
}

void TfLoose::btnSelectGroupClick() {
    TfAuthUserSelect dlg(this);
    dlg.ppSetKindUserId(mstrKindUserId);
    cpPopupParent(&dlg, this);
    dlg.exec();
    // The names and not the ids tell a cancelled dialog, because the ids are also empty when every
    // group was ticked. In that case the name is "全て": the stored ids become empty, meaning no
    // condition, and the label shows "指定無し".
    if (dlg.pfGetKindUserName().isEmpty()) return;
    mstrKindUserId = dlg.pfGetKindUserId();
    lblSearchUserList->setText(dlg.pfGetKindUserName() == QStringLiteral("全て") ? kNone : dlg.pfGetKindUserName());
}

void TfLoose::dbgLooseListCellClick(int row, int column) {
    // Clicks outside the three action columns do nothing. The row is checked against mRows, which
    // it is going to index.
    if (row < 0 || row >= mRows.size() || column < 10 || column > 12) return;
    static const char* const codes[] = {"00085", "00086", "00087"};
    // Each action has its own question, 00085 to 00087 for columns 10 to 12. Anything but Yes
    // leaves the loan as it is.
    if (cfMsgBox(this, QStringLiteral("I"), QLatin1String(codes[column - 10]), mtInformation, mbYes | mbNo,
                 QStringLiteral("No")) != mrYes)
        return;
    const TLooseRow r = mRows[row];
    const QString id = QString::number(r.rental_id);
    const bool done = column == 10   ? fGridRowReturnExecute(id)
                      : column == 11 ? fGridRowUnKnownExecute(id, r.accn)
                                     : fGridRowLostExecute(id, r.accn, r.user_id);
    // The action has already deleted its work row, so reading the table again is enough to drop
    // the line, renumber the others and correct the count. The condition is not run again here.
    if (done) pOpenList();
}

// The shared way of the three row actions. An id that is no number is refused before the database
// is touched, and an exception is shown and turned into false, so the click handler sees just done
// or not done.
bool TfLoose::fAction(TLooseAction action, const QString& id, const QString& accn, const QString& userId) {
    bool ok = false;
    const int rentalId = id.toInt(&ok);
    if (!ok) return false;
    try {
        return cfLooseActionExecute(*pconMain, action, rentalId, accn, userId, cfGetClientKey());
    } catch (const std::exception& e) {
        pShowError(e);
        return false;
    }
}

// Copy and user stay empty, since a plain return changes the loan alone.
bool TfLoose::fGridRowReturnExecute(const QString& strReturnId) {
    return fAction(TLooseAction::Return, strReturnId, QString(), QString());
}

bool TfLoose::fGridRowUnKnownExecute(const QString& strReturnId, const QString& strAccn) {
    return fAction(TLooseAction::Unknown, strReturnId, strAccn, QString());
}

bool TfLoose::fGridRowLostExecute(const QString& strReturnId, const QString& strAccn, const QString& strUserId) {
    return fAction(TLooseAction::Lost, strReturnId, strAccn, strUserId);
}

void TfLoose::btnLooseCommentSaveClick() {
    // Checked in code for both fields; the lower one has no length limit of its own while typing.
    // The focus goes to the field that is too long, and nothing is saved, not even the other
    // comment.
    if (edtLooseCommentUp->text().size() > 100) {
        cfMsgBox2(this, QStringLiteral("延滞コメント上段の入力は100文字までです。"), QStringLiteral("E"), QString(),
                  mtError, mbOK, QStringLiteral("OK"));
        edtLooseCommentUp->setFocus();
        return;
    }
    if (edtLooseCommentDown->text().size() > 100) {
        cfMsgBox2(this, QStringLiteral("延滞コメント下段の入力は100文字までです。"), QStringLiteral("E"), QString(),
                  mtError, mbOK, QStringLiteral("OK"));
        edtLooseCommentDown->setFocus();
        return;
    }
    try {
        cpSaveLooseComments(edtLooseCommentUp->text(), edtLooseCommentDown->text());
        // The members follow only after the save went through, so they hold the comments as stored
        // and not merely as typed.
        mstrLooseCommentUp = edtLooseCommentUp->text();
        mstrLooseCommentDown = edtLooseCommentDown->text();
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

// Extracts again with the condition of the last search, so that a print leaves out loans closed
// elsewhere since then and takes in those that have come to match. True does not promise any rows:
// the list may be empty or its reading may have failed, and the callers check that for themselves.
bool TfLoose::fRebuild() {
    bool ok = false;
    if (!fExtracting([&] {
            cpFillLooseList(mLooseCond, cfGetClientKey());
            ok = pOpenList();
        }))
        return false;
    btnDelayPrn->setEnabled(ok && !mRows.isEmpty());
    btnLoosePrn->setEnabled(ok && !mRows.isEmpty());
    return true;
}

namespace {

// Runs a print: its rows under "印刷準備中" with the cancel button, then the preview.
void runPrint(QWidget* screen, int& mpID, const QString& templatePath, const QString& sheet, bool footer,
              const TLooseRows& rows, const QString& caption, const std::function<bool(int, const TLooseStep&)>& fill) {
    // The opening step has to store the id in mpID itself, as cpRunReport reads it from there for
    // the fill, the preview and the release.
    cpRunReport(
        screen, mpID, [&] { mpID = cfOpenLooseReport(screen, templatePath, sheet, footer); },
        QStringLiteral("出力件数"),
        [&](int id, const TStatStep& step) {
            // Empty rows end as Cancelled and not as Empty, so the report is discarded without a
            // message; both callers have already told the user about an empty list.
            if (!fill(id, step) || rows.isEmpty()) return TReportEnd::Cancelled;
            XlsReportOptionPutViewCaption(id, caption);
            return TReportEnd::Done;
        });
}

}  // namespace

void TfLoose::btnDelayPrnClick() {
    const int perSheet = cfSheetMaxPage();
    const QString path = cfGetXlsPath() + QString::fromUtf8(kDelayTemplate);
    // The template is checked before the rebuild, so a missing file costs no extraction.
    if (!fCheckTemplate(QString::fromUtf8(kDelayTemplate))) return;
    if (!fRebuild()) return;
    try {
        // fRebuild has just set this button, enabled only when the list was read and has rows, so
        // its state stands for that test here.
        if (!btnDelayPrn->isEnabled()) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
            return;
        }
        TDelayPrintOpt opt;
        opt.today = QDate::currentDate();
        // The tick counts only while the box is offered; a tick left in a hidden box is ignored.
        opt.classNewPage = !chkDelayClassNewPage->isHidden() && chkDelayClassNewPage->isChecked();
        opt.spClassGroup = mGroup.withSpClasses && mGroup.rbtSp->isChecked();
        opt.showIchiji = !cboIchijiRental->isHidden();
        // Taken from the last search, so the print names the choice its rows were extracted with
        // even if the list box was changed afterwards.
        opt.ichijiRental = mintIchijiRental;
        opt.perSheet = perSheet;
        // The step of cpRunReport processes events while the report is filled, so other handlers
        // of this screen could run and change mRows. The copy keeps the printed rows fixed.
        const TLooseRows rows = mRows;
        runPrint(this, mpID, path, QStringLiteral("延滞督促一覧"), true, rows, QStringLiteral("延滞督促一覧"),
                 [&](int id, const TLooseStep& step) { return cpFillDelayList(id, rows, opt, step); });
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

void TfLoose::btnLoosePrnClick() {
    if (!QDir(cfGetXlsPath()).exists()) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00012"), mtError, mbOK, QStringLiteral("OK"));
        return;
    }
    if (!fRebuild()) return;
    if (mRows.isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00089"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    // Four faces are printed whenever the two-face button is not checked, which includes the case
    // that neither is.
    if (rbt2SheetPrint->isChecked())
        pLoose2SheetPrint();
    else
        pLoose4SheetPrint();
}

void TfLoose::pLoose2SheetPrint() { pLetters(true); }
void TfLoose::pLoose4SheetPrint() { pLetters(false); }

// Prints the letters from mRows as it stands, so the rebuild and the test for an empty list in
// btnLoosePrnClick have to come first. The two layouts share one template file and differ in the
// sheet and in the function that fills it.
void TfLoose::pLetters(bool twoFaces) {
    const QString path = cfGetXlsPath() + QString::fromUtf8(kLetterTemplate);
    if (!fCheckTemplate(QString::fromUtf8(kLetterTemplate))) return;
    TLetterOpt opt;
    opt.today = QDate::currentDate();
    opt.duplicate = chkDuplicate->isChecked();
    // Printed as they stand, saved or not.
    opt.commentUp = edtLooseCommentUp->text();
    opt.commentDown = edtLooseCommentDown->text();
    const TLooseRows rows = mRows;
    // cpRunReport releases the report and sets mpID back to 0 before it passes an error on, so
    // showing it is all that is left to do here.
    try {
        runPrint(this, mpID, path, twoFaces ? QStringLiteral("督促状2面") : QStringLiteral("督促状4面"), false, rows,
                 QStringLiteral("延滞督促状"), [&](int id, const TLooseStep& step) {
                     return twoFaces ? cpFillLetters2(id, rows, opt, step) : cpFillLetters4(id, rows, opt, step);
                 });
    } catch (const std::exception& e) {
        pShowError(e);
    }
}

}  // namespace bokla
