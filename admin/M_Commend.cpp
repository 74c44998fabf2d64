/*
 * Edits the m_commend rows of one library: a code, three message lines, a picture, a loan count
 * and the period it is counted over. The cf functions do the reading, adding and saving, and the
 * screen turns their results into fields and message boxes. pGetCommend fills the grid and
 * maryCommendList in step, and pSetSelectedData loads one record into the fields and keeps its
 * stored code in lblOldId. User edits go through pMarkChanged, which puts the save button in the
 * place of the add button. After an add or a save, pShowStored reads everything back from the
 * database, so the list must be refilled before a row is looked up in it.
 */
#include "admin/M_Commend.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include "admin/SelectImage.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// Both the picker and the path lookup use this number, so a picked name and a stored name lead to
// the same folder.
constexpr int kImageSet = 5;
// Applied twice: as the length limit of the input fields and again as a cut in cfSaveCommend,
// which also covers callers other than the screen.
constexpr int kMsgMax = 10;
// Used for showing and for parsing alike. A text in another form parses to an invalid QDate.
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");

// The month must be 1 to 12, as the index m - 1 is not checked. One-digit months carry a leading
// full-width space so that they line up with 10 to 12.
QString monthItem(int m) {
    static const char16_t* const items[12] = {u"　１月", u"　２月", u"　３月", u"　４月", u"　５月", u"　６月",
                                              u"　７月", u"　８月", u"　９月", u"１０月", u"１１月", u"１２月"};
    return QString::fromUtf16(items[m - 1]);
}

void bindText(db::Query& q, const char* name, const QString& v) { q.bind(QLatin1String(name), v); }
}  // namespace

QString cfCommendCondition(int rentalCnt, const QVariant& commendFlg) {
    QString s = QStringLiteral("　") + QString::number(rentalCnt) + QStringLiteral(" 冊\n");
    if (commendFlg.isNull()) return s;
    switch (commendFlg.toInt()) {
    case 0:
        return s + QStringLiteral("　月間");
    case 1:
        return s + QStringLiteral("　年間");
    case 2:
        return s + QStringLiteral("　期間指定");
    default:
        return s;
    }
}

// Adds a row that holds just its key and returns the new code, or 0 when no code is left. Codes 1,
// 2 and 5 give 6: gaps are not filled, and an empty table starts at 1.
int cfAddCommend(db::Connection& con, const QString& lib) {
    // Must be opened before the lock is taken: pg_advisory_xact_lock holds until the transaction
    // ends, so without one around all three statements the lock would be gone before the insert.
    db::Transaction t(con);
    db::Query q(con);
    // The code is the highest + 1: taken under the library's lock, so a second workstation
    // adding at the same moment waits and sees the first one's row.
    q.setSql(QStringLiteral(
        "select count(*) from (select pg_advisory_xact_lock(hashtext('m_commend'), hashtext(:lib))) locked"));
    q.bind(QStringLiteral("lib"), lib);
    q.open();
    // Kept as a statement of its own after the lock. At PostgreSQL's default isolation level each
    // statement sees what was committed before it began, so a maximum read in the locking
    // statement could miss the row that the wait was for.
    q.setSql(QStringLiteral("select coalesce(max(id), 0) + 1 from m_commend where lib_id = :lib"));
    q.bind(QStringLiteral("lib"), lib);
    q.open();
    const int id = q.value(0).toInt();
    // Once the highest code equals kCommendMaxId the sum is past the limit and the result is 0,
    // even if lower codes are free. The caller must treat 0 as "nothing added".
    if (id <= 0 || id > kCommendMaxId) return 0;
    // The columns not named here take their defaults from the table; the user fills them in
    // afterwards through cfSaveCommend.
    q.setSql(QStringLiteral("insert into m_commend (lib_id, id) values (:lib, :id)"));
    q.bind(QStringLiteral("lib"), lib);
    q.bind(QStringLiteral("id"), id);
    q.exec();
    t.commit();
    return id;
}

// The row is found by oldId and receives row.id, so one update can change the code together with
// the contents. False means that the new code belongs to another row; other database errors are
// thrown.
bool cfSaveCommend(db::Connection& con, const QString& lib, int oldId, const TCommendRow& row) {
    db::Query q(con);
    q.setSql(QStringLiteral(
        "update m_commend set id = :id, rental_cnt = :cnt, msg1 = :m1, msg2 = :m2, msg3 = :m3, image = :image,"
        " commend_flg = :flg, start_month = :month, start_date = :sd, end_date = :ed, updtime = now()"
        " where lib_id = :lib and id = :old"));
    q.bind(QStringLiteral("id"), row.id);
    q.bind(QStringLiteral("cnt"), row.rentalCnt);
    bindText(q, "m1", row.msg1.left(kMsgMax));
    bindText(q, "m2", row.msg2.left(kMsgMax));
    bindText(q, "m3", row.msg3.left(kMsgMax));
    bindText(q, "image", row.image);
    // From here on a missing kind counts as 0, the monthly one, so a null flag is not written
    // back.
    const int flg = row.commendFlg.isNull() ? 0 : row.commendFlg.toInt();
    q.bind(QStringLiteral("flg"), flg);
    // The screen hands over month and dates whatever the kind is. Only the values that belong to
    // the kind are stored and the rest become null, so changing a record from 2 to 1 clears its
    // old dates.
    if (flg == 1)
        q.bind(QStringLiteral("month"), row.startMonth);
    else
        q.bindNull(QStringLiteral("month"), QMetaType::Int);
    if (flg == 2) {
        q.bind(QStringLiteral("sd"), row.startDate);
        q.bind(QStringLiteral("ed"), row.endDate);
    } else {
        // The names stand in the SQL text for every kind, so they need a binding here too; the
        // type is given because a null value carries none.
        q.bindNull(QStringLiteral("sd"), QMetaType::QDate);
        q.bindNull(QStringLiteral("ed"), QMetaType::QDate);
    }
    q.bind(QStringLiteral("lib"), lib);
    q.bind(QStringLiteral("old"), oldId);
    try {
        q.exec();
    } catch (const db::DbError& e) {
        // The code was taken meanwhile by another workstation.
        if (e.sqlState() == QLatin1String("23505")) return false;
        // 23505 is PostgreSQL's unique violation. Anything else is no matter of codes and goes up
        // to the caller, which shows it in an error box.
        throw;
    }
    return true;
}

// Returns false and leaves row as it was when the code does not exist. When it does, row is reset
// first, so nothing of an earlier record stays in it.
bool cfReadCommend(db::Connection& con, const QString& lib, int id, TCommendRow& row) {
    db::Query q(con);
    q.setSql(
        QStringLiteral("select id, rental_cnt, msg1, msg2, msg3, image, commend_flg, start_month, start_date, end_date"
                       "  from m_commend where lib_id = :lib and id = :id"));
    q.bind(QStringLiteral("lib"), lib);
    q.bind(QStringLiteral("id"), id);
    q.open();
    if (q.eof()) return false;
    row = {};
    row.id = q.value(QStringLiteral("id")).toInt();
    row.rentalCnt = q.value(QStringLiteral("rental_cnt")).toInt();
    row.msg1 = q.str(QStringLiteral("msg1"));
    row.msg2 = q.str(QStringLiteral("msg2"));
    row.msg3 = q.str(QStringLiteral("msg3"));
    row.image = q.str(QStringLiteral("image"));
    row.commendFlg = q.value(QStringLiteral("commend_flg"));
    // Null is kept apart from 0 so that the caller can tell "not set" from "monthly"; other values
    // are brought to a plain int.
    if (!row.commendFlg.isNull()) row.commendFlg = row.commendFlg.toInt();
    // A null month becomes 0 and null dates become invalid QDates, so readers of the row must
    // check the range and isValid before showing them.
    row.startMonth = q.value(QStringLiteral("start_month")).toInt();
    row.startDate = q.value(QStringLiteral("start_date")).toDate();
    row.endDate = q.value(QStringLiteral("end_date")).toDate();
    return true;
}

// Returns the full path for a stored picture name, or an empty string for a blank or refused one.
// The test for two dots looks at the whole name, so "a..b.png" is refused just like "../b.png".
QString cfCommendImagePath(const QString& name) {
    const QString n = name.trimmed();
    // A stored name is a plain file name of the set: no folder, no way out of it.
    if (n.isEmpty() || n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) ||
        n.contains(QLatin1String("..")) || n.contains(QLatin1Char(':')))
        return QString();
    // No separator is put in between, so the folder from cfGetImagePath has to bring its own.
    return cfGetImagePath(kImageSet) + n;
}

// ---- the full-size view ----

TfCommendSampleView::TfCommendSampleView(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fCommendSampleView"));
    setWindowTitle(QStringLiteral("貸出表彰メッセージテスト表示"));
    setFixedSize(592, 440);
    // Twice the size of the 296 x 199 preview on the screen. The message labels are doubled in the
    // same way, 20, 60 + 30i becoming 40, 120 + 60i, so a change to one layout needs the same
    // change in the other.
    imgSample = cfPlaced<QLabel>(this, "imgSample", QRect(0, 0, 592, 398));
    // The picture is stretched to fill the label, whatever its own proportions are.
    imgSample->setScaledContents(true);
    imgSample->hide();
    for (int i = 0; i < 3; ++i) {
        lblMsg[i] = cfPlaced<QLabel>(this, QStringLiteral("lblMsg%1").arg(i + 1), QRect(40, 120 + i * 60, 512, 50));
        lblMsg[i]->setAlignment(Qt::AlignCenter);
        QFont f = lblMsg[i]->font();
        f.setPixelSize(28);
        lblMsg[i]->setFont(f);
    }
    auto* back = cfPlacedButton(this, "btnClose", QStringLiteral("戻る"), QRect(472, 404, 110, 30));
    connect(back, &QPushButton::clicked, this, &QDialog::accept);
}

// The caller sets the pstr fields after construction, so they are read here and not in the
// constructor. If the picture is missing or cannot be loaded, its label stays hidden and the
// messages appear on the bare dialog.
void TfCommendSampleView::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    lblMsg[0]->setText(pstrMsg1);
    lblMsg[1]->setText(pstrMsg2);
    lblMsg[2]->setText(pstrMsg3);
    QPixmap pm;
    if (!pstrFileName.trimmed().isEmpty() && QFileInfo::exists(pstrFileName) && pm.load(pstrFileName)) {
        imgSample->setPixmap(pm);
        imgSample->show();
        // Picture and messages are sibling widgets; at the bottom of the stack the picture cannot
        // cover the texts.
        imgSample->lower();
    }
}

// ---- the screen ----

TfM_Commend::TfM_Commend(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fM_Commend"));
    setWindowTitle(QStringLiteral("貸出表彰メッセージ設定"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    cfAddScreenHeading(this, windowTitle());
    buildControls();
}

// Creates and connects the controls without touching the database; records arrive later through
// FormCreate and FormActivate.
void TfM_Commend::buildControls() {
    cfPlacedLabel(this, nullptr, QStringLiteral("貸出時に多読者へ表示する表彰メッセージを設定します。"),
                  QRect(16, 60, 990, 24));
    sgData = cfStripedGrid(this, "sgData",
                           {QStringLiteral("コード"), QStringLiteral("貸出表彰メッセージ"), QStringLiteral("条件")},
                           QRect(16, 96, 420, 600));
    sgData->setColumnWidth(0, 71);
    sgData->setColumnWidth(1, 259);
    sgData->setColumnWidth(2, 71);
    sgData->horizontalHeader()->setFixedHeight(20);
    // The message cell holds three lines of text, hence the tall rows.
    sgData->verticalHeader()->setDefaultSectionSize(45);
    sgData->setWordWrap(true);

    const int x = 460;
    cfPlacedLabel(this, nullptr, QStringLiteral("コード"), QRect(x, 100, 110, 24));
    edtId = cfPlaced<QLineEdit>(this, "edtId", QRect(x + 120, 98, 100, 28));
    edtId->setMaxLength(20);
    cfPlacedLabel(this, nullptr, QStringLiteral("条件"), QRect(x, 140, 110, 24));
    auto* group = new QButtonGroup(this);
    // The position in this array is the value stored in commend_flg: 0 monthly, 1 yearly, 2 a
    // given period. Reordering the buttons would change the meaning of stored rows.
    const char16_t* flags[3] = {u"月間", u"年間", u"期間指定"};
    for (int i = 0; i < 3; ++i) {
        rdbCommendFlg[i] = cfPlacedRadio(this, QStringLiteral("rdbCommendFlg%1").arg(i), QString::fromUtf16(flags[i]),
                                         QRect(x + 120 + i * 110, 138, 106, 28));
        group->addButton(rdbCommendFlg[i]);
        // clicked is sent for the user's action but not for setChecked, so loading a record does
        // not mark it as changed. For the same reason pSetSelectedData calls rdbCommendFlgClick
        // itself.
        connect(rdbCommendFlg[i], &QRadioButton::clicked, this, [this] {
            rdbCommendFlgClick();
            pMarkChanged();
        });
    }
    lblStart = cfPlacedLabel(this, nullptr, QStringLiteral("カウント開始"), QRect(x, 178, 110, 24));
    cmbStartMonth = cfPlaced<QComboBox>(this, "cmbStartMonth");
    for (int m = 1; m <= 12; ++m) cmbStartMonth->addItem(monthItem(m));
    cmbStartMonth->setGeometry(x + 120, 176, 100, 28);
    // Lies over the start month box; rdbCommendFlgClick shows at most one of the two.
    pnlKikan = cfPlaced<QWidget>(this, "pnlKikan", QRect(x + 120, 172, 420, 36));
    edtStartDate = cfDateField(pnlKikan, "edtStartDate", QRect(0, 4, 110, 28));
    btnCalendar1 = cfCalendarButton(pnlKikan, "btnCalendar1", edtStartDate);
    btnCalendar1->setGeometry(112, 4, 28, 28);
    cfPlacedLabel(pnlKikan, nullptr, QStringLiteral("～"), QRect(150, 6, 20, 24));
    edtEndDate = cfDateField(pnlKikan, "edtEndDate", QRect(176, 4, 110, 28));
    btnCalendar2 = cfCalendarButton(pnlKikan, "btnCalendar2", edtEndDate);
    btnCalendar2->setGeometry(288, 4, 28, 28);
    for (QLineEdit* e : {edtStartDate, edtEndDate})
        e->setStyleSheet(QStringLiteral("QLineEdit:focus { background: rgb(255, 182, 193); }"));
    cfPlacedLabel(this, nullptr, QStringLiteral("貸出冊数"), QRect(x, 218, 110, 24));
    edtRentalCnt = cfPlaced<QLineEdit>(this, "edtRentalCnt", QRect(x + 120, 216, 100, 28));
    // Seven digits reach 9999999 at most, which fits an int, so toInt cannot overflow on saving.
    // The pattern also lets the field be empty, and that is saved as 0.
    edtRentalCnt->setMaxLength(7);
    edtRentalCnt->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtRentalCnt));
    for (int i = 0; i < 3; ++i) {
        cfPlacedLabel(this, nullptr, QStringLiteral("メッセージ%1").arg(i + 1), QRect(x, 256 + i * 36, 110, 24));
        edtMsg[i] =
            cfPlaced<QLineEdit>(this, QStringLiteral("edtMsg%1").arg(i + 1), QRect(x + 120, 254 + i * 36, 260, 28));
        edtMsg[i]->setMaxLength(kMsgMax);
    }
    btnSelectImage = cfPlaced<QPushButton>(this, "btnSelectImage", QStringLiteral("画像選択"), QRect(x, 366, 110, 30));
    lblImage = cfPlacedLabel(this, nullptr, QString(), QRect(x + 120, 369, 420, 24));
    lblImage->setObjectName(QStringLiteral("lblImage"));
    // Carries the bare file name that goes into the database, while lblImage shows the full path.
    // The two must be set and cleared together.
    edtImage = cfPlaced<QLineEdit>(this, "edtImage");
    edtImage->hide();

    pnlSample = cfPlaced<QWidget>(this, "pnlSample", QRect(x, 406, 296, 199));
    imgSample = cfPlaced<QLabel>(pnlSample, "imgSample", QRect(0, 0, 296, 199));
    imgSample->setScaledContents(true);
    for (int i = 0; i < 3; ++i) {
        lblMsg[i] = cfPlaced<QLabel>(pnlSample, QStringLiteral("lblMsg%1").arg(i + 1), QRect(20, 60 + i * 30, 256, 28));
        lblMsg[i]->setAlignment(Qt::AlignCenter);
    }
    btnSampleImageShow =
        cfPlaced<QPushButton>(this, "btnSampleImageShow", QStringLiteral("拡大表示"), QRect(x + 306, 575, 110, 30));

    btnCommendAdd = cfPlaced<QPushButton>(this, "btnCommendAdd", QStringLiteral("追加"));
    btnCommendUpd = cfPlaced<QPushButton>(this, "btnCommendUpd", QStringLiteral("保存"));
    btnCommendDel = cfPlaced<QPushButton>(this, "btnCommendDel", QStringLiteral("削除"));
    // Add and save share one place on the screen, so every switch has to show one and hide the
    // other.
    btnCommendAdd->setGeometry(x, 640, 130, 44);
    btnCommendUpd->setGeometry(x, 640, 130, 44);
    btnCommendDel->setGeometry(x + 150, 640, 130, 44);
    for (QPushButton* b : {btnSelectImage, btnSampleImageShow, btnCommendAdd, btnCommendUpd, btnCommendDel})
        b->setAutoDefault(false);

    // cellClicked comes from the mouse and not from setCurrentCell, so code that moves the
    // selection does not load a record a second time.
    connect(sgData, &QTableWidget::cellClicked, this, [this](int row, int) { sgDataMouseUp(row); });
    connect(btnCommendAdd, &QPushButton::clicked, this, [this] { btnCommendAddClick(); });
    connect(btnCommendUpd, &QPushButton::clicked, this, [this] { btnCommendUpdClick(); });
    connect(btnCommendDel, &QPushButton::clicked, this, [this] { btnCommendDelClick(); });
    connect(btnSelectImage, &QPushButton::clicked, this, [this] { btnSelectImageClick(); });
    connect(btnSampleImageShow, &QPushButton::clicked, this, [this] { btnSampleImageShowClick(); });
    // textEdited is sent for typing but not for setText, so the corrected text set below does not
    // call this handler again.
    connect(edtRentalCnt, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Leading zeros go: "007" is 7, "0" stays.
        QString s = t;
        while (s.size() > 1 && s.startsWith(QLatin1Char('0'))) s.remove(0, 1);
        if (s != t) edtRentalCnt->setText(s);
        EditFromChange();
    });
    for (QLineEdit* e : {edtId, edtStartDate, edtEndDate})
        connect(e, &QLineEdit::textEdited, this, [this] { EditFromChange(); });
    for (int i = 0; i < 3; ++i)
        connect(edtMsg[i], &QLineEdit::textEdited, this, [this, i](const QString& t) {
            lblMsg[i]->setText(t);
            EditFromChange();
        });
    // activated reports a choice by the user, not setCurrentIndex, so filling the box while
    // loading leaves the buttons alone.
    connect(cmbStartMonth, &QComboBox::activated, this, [this] { EditFromChange(); });
}

// The fields are emptied before the list is read. Code 0 stands for no record and causes no query.
void TfM_Commend::FormCreate() {
    TfBaseForm::FormCreate();
    pSetSelectedData(0);
    pGetCommend();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("貸出表彰メッセージ設定"));
}

void TfM_Commend::FormActivate() {
    TfBaseForm::FormActivate();
    // The first record is loaded once. Without this check a later activation would load it again
    // over whatever the user has typed.
    if (!mFirstActivation) return;
    mFirstActivation = false;
    if (!maryCommendList.isEmpty()) {
        pSetSelectedData(maryCommendList.first().intId);
        sgData->setCurrentCell(0, 0);
    }
    btnCommendAdd->show();
    btnCommendUpd->hide();
}

void TfM_Commend::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("マスタ登録メニュー"));
}

// Rebuilds the list and the grid from the same ordered query, so grid row n is maryCommendList[n].
// The click handler and pSelectRowOf rely on that match.
void TfM_Commend::pGetCommend() {
    maryCommendList.clear();
    auto q = cfMkQuery();
    q->setSql(QStringLiteral(
        "select id, msg1, msg2, msg3, rental_cnt, commend_flg from m_commend where lib_id = :lib order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        TCommendListRec r;
        r.intId = q->value(QStringLiteral("id")).toInt();
        // An empty message still adds its line break, so the lines keep their places: "A", "" and
        // "C" become A, a blank line and C.
        for (const char* m : {"msg1", "msg2", "msg3"}) r.strMes += q->str(QLatin1String(m)) + QLatin1Char('\n');
        r.strCondition =
            cfCommendCondition(q->value(QStringLiteral("rental_cnt")).toInt(), q->value(QStringLiteral("commend_flg")));
        maryCommendList << r;
    }
    // An empty list still shows one blank row. It has no entry in maryCommendList, so code that
    // turns a row into a record must check against the list and not against rowCount.
    sgData->setRowCount(qMax(1, int(maryCommendList.size())));
    for (int row = 0; row < sgData->rowCount(); ++row) {
        const bool has = row < maryCommendList.size();
        const TCommendListRec r = has ? maryCommendList[row] : TCommendListRec{};
        auto* code = new QTableWidgetItem(has ? QString::number(r.intId) : QString());
        code->setTextAlignment(Qt::AlignCenter);
        sgData->setItem(row, 0, code);
        // The texts end in a line break of their own: the cell shows the lines without it.
        const auto lines = [](const QString& t) { return t.endsWith(QLatin1Char('\n')) ? t.chopped(1) : t; };
        // The table owns its items and deletes the one that setItem replaces, so filling it again
        // leaks nothing.
        sgData->setItem(row, 1, new QTableWidgetItem(lines(r.strMes)));
        sgData->setItem(row, 2, new QTableWidgetItem(lines(r.strCondition)));
    }
}

// Expects a full path. The whole panel, messages included, is hidden when the path is empty or the
// picture does not load; otherwise the labels take the current texts of the input fields, saved or
// not.
void TfM_Commend::pShowPreview(const QString& path) {
    QPixmap pm;
    if (!path.isEmpty() && QFileInfo::exists(path) && pm.load(path)) {
        imgSample->setPixmap(pm);
        for (int i = 0; i < 3; ++i) lblMsg[i]->setText(edtMsg[i]->text());
        pnlSample->show();
    } else {
        imgSample->clear();
        pnlSample->hide();
    }
}

// Loads the record with this code into the fields; 0 or a code no longer in the table gives an
// empty form. While mLoading is set, pMarkChanged ignores what happens to the fields. Only the
// empty form sets the add and save buttons, so callers that load a record do that themselves.
void TfM_Commend::pSetSelectedData(int intId) {
    mLoading = true;
    TCommendRow row;
    const bool found = intId != 0 && cfReadCommend(cfMainConnection(), pstrLibCode, intId, row);
    if (!found) {
        // No stored row has been loaded, which "0" expresses; codes given out by cfAddCommend
        // start at 1.
        lblOldId = QStringLiteral("0");
        edtId->clear();
        edtRentalCnt->setText(QStringLiteral("0"));
        rdbCommendFlg[0]->setChecked(true);
        // Index 3 is April, as the list starts with January at 0.
        cmbStartMonth->setCurrentIndex(3);
        edtStartDate->clear();
        edtEndDate->clear();
        for (int i = 0; i < 3; ++i) {
            edtMsg[i]->clear();
            lblMsg[i]->clear();
        }
        edtImage->clear();
        lblImage->clear();
        pShowPreview(QString());
        btnCommendAdd->show();
        btnCommendUpd->hide();
        rdbCommendFlgClick();
        mLoading = false;
        return;
    }
    edtId->setText(QString::number(row.id));
    lblOldId = QString::number(row.id);
    edtRentalCnt->setText(QString::number(row.rentalCnt));
    // A null kind becomes -1 and ends in the last branch, so it is shown as monthly, just like 0.
    const int flg = row.commendFlg.isNull() ? -1 : row.commendFlg.toInt();
    // Cleared for every kind, so that dates and month of the record shown before do not remain in
    // fields this kind leaves hidden.
    edtStartDate->clear();
    edtEndDate->clear();
    cmbStartMonth->setCurrentIndex(3);
    if (flg == 1) {
        rdbCommendFlg[1]->setChecked(true);
        // Months count from 1 and the list from 0: 4 selects index 3. A month outside 1 to 12,
        // such as the 0 read from a null, selects January.
        cmbStartMonth->setCurrentIndex(row.startMonth >= 1 && row.startMonth <= 12 ? row.startMonth - 1 : 0);
    } else if (flg == 2) {
        rdbCommendFlg[2]->setChecked(true);
        if (row.startDate.isValid()) edtStartDate->setText(row.startDate.toString(kDateFormat));
        if (row.endDate.isValid()) edtEndDate->setText(row.endDate.toString(kDateFormat));
    } else {
        rdbCommendFlg[0]->setChecked(true);
    }
    const QString msgs[3] = {row.msg1, row.msg2, row.msg3};
    for (int i = 0; i < 3; ++i) {
        edtMsg[i]->setText(msgs[i]);
        lblMsg[i]->setText(msgs[i]);
    }
    const QString path = cfCommendImagePath(row.image);
    // Name and path are shown only if the file is really there; otherwise both fields are emptied
    // and the preview is hidden.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        edtImage->setText(row.image.trimmed());
        lblImage->setText(path);
        pShowPreview(path);
    } else {
        edtImage->clear();
        lblImage->clear();
        pShowPreview(QString());
    }
    rdbCommendFlgClick();
    mLoading = false;
}

// Monthly shows no start field, yearly the label and the month box, a given period the label and
// the two dates. Must run after each change of the buttons, by click or by code.
void TfM_Commend::rdbCommendFlgClick() {
    lblStart->setVisible(!rdbCommendFlg[0]->isChecked());
    cmbStartMonth->setVisible(rdbCommendFlg[1]->isChecked());
    pnlKikan->setVisible(rdbCommendFlg[2]->isChecked());
}

// Swaps add for save after an edit. With an empty list there is no row to update, so the add
// button stays.
void TfM_Commend::pMarkChanged() {
    if (mLoading || maryCommendList.isEmpty()) return;
    btnCommendAdd->hide();
    btnCommendUpd->show();
}

void TfM_Commend::EditFromChange() { pMarkChanged(); }

int TfM_Commend::currentRow() const { return sgData->currentRow(); }

// Moves just the selection and loads nothing. A code that is not in the list leaves the selection
// where it was.
void TfM_Commend::pSelectRowOf(int id) {
    for (int r = 0; r < maryCommendList.size(); ++r)
        if (maryCommendList[r].intId == id) {
            sgData->setCurrentCell(r, 0);
            return;
        }
}

// Run after a write. The list is read first because the row is looked up in it, and a changed code
// can move the record: 3 saved as 9 goes behind 5.
void TfM_Commend::pShowStored(int id) {
    pGetCommend();
    pSetSelectedData(id);
    pSelectRowOf(id);
    btnCommendAdd->show();
    btnCommendUpd->hide();
}

void TfM_Commend::sgDataMouseUp(int row) {
    // Set while the picture picker is open and for half a second after it, so that a stray click
    // cannot change the record being edited.
    if (mblnSelectedImage) return;
    if (row < 0 || row >= maryCommendList.size()) return;
    try {
        pSetSelectedData(maryCommendList[row].intId);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    btnCommendAdd->show();
    btnCommendUpd->hide();
}

// Stores an empty row at once and then loads it for editing; what stands in the fields is not used
// for it.
void TfM_Commend::btnCommendAddClick() {
    try {
        const int id = cfAddCommend(cfMainConnection(), pstrLibCode);
        if (id == 0) {
            cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00015"), mtError, mbOK, QString());
            return;
        }
        pShowStored(id);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

// An early check that lets the user be told before the other inputs are examined. Another
// workstation can still take the code after it, which the false result of cfSaveCommend reports.
bool TfM_Commend::fCheckNewIdExist(const QString& strNewId) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select 1 from m_commend where lib_id = :lib and id = :id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), strNewId.toInt());
    q->open();
    return !q->eof();
}

// Tells an empty field from a date that does not exist, such as 2023/02/30, with a message for
// each, and puts the focus on the field at fault.
bool TfM_Commend::fInputCheckDate(QLineEdit* edit) {
    if (cfDateFieldText(edit).isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00057"), mtInformation, mbOK, QString(),
                 QStringLiteral("期間"));
        edit->setFocus();
        return false;
    }
    if (!QDate::fromString(edit->text(), kDateFormat).isValid()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
        edit->setFocus();
        return false;
    }
    return true;
}

// Dates matter for the given period alone, so the other kinds pass at once. The start is checked
// before the end and the first failure stops the check, so one message appears at a time. Equal
// dates pass as a period of one day.
bool TfM_Commend::fInputCheck() {
    if (!rdbCommendFlg[2]->isChecked()) return true;
    if (!fInputCheckDate(edtStartDate) || !fInputCheckDate(edtEndDate)) return false;
    if (QDate::fromString(edtStartDate->text(), kDateFormat) > QDate::fromString(edtEndDate->text(), kDateFormat)) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00154"), mtInformation, mbOK, QString());
        edtStartDate->setFocus();
        return false;
    }
    return true;
}

void TfM_Commend::btnCommendUpdClick() {
    bool ok = false;
    const int id = edtId->text().trimmed().toInt(&ok);
    if (!ok || id == 0) return;
    try {
        // The number is compared, not the typed text: "007" becomes "7" and still counts as the
        // record's own code, which must not be reported as taken.
        if (QString::number(id) != lblOldId && fCheckNewIdExist(QString::number(id))) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00179"), mtInformation, mbOK, QString());
            return;
        }
        if (!fInputCheck()) return;
        TCommendRow row;
        row.id = id;
        row.rentalCnt = edtRentalCnt->text().toInt();
        row.msg1 = edtMsg[0]->text();
        row.msg2 = edtMsg[1]->text();
        row.msg3 = edtMsg[2]->text();
        row.image = edtImage->text();
        row.commendFlg = rdbCommendFlg[1]->isChecked() ? 1 : rdbCommendFlg[2]->isChecked() ? 2 : 0;
        row.startMonth = cmbStartMonth->currentIndex() + 1;
        // For the other kinds these may be invalid dates; cfSaveCommend stores null for them then.
        row.startDate = QDate::fromString(edtStartDate->text(), kDateFormat);
        row.endDate = QDate::fromString(edtEndDate->text(), kDateFormat);
        // The code as it was loaded finds the row, and row.id may differ from it. A code taken
        // since the check above gets the same message.
        if (!cfSaveCommend(cfMainConnection(), pstrLibCode, lblOldId.toInt(), row)) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00179"), mtInformation, mbOK, QString());
            return;
        }
        pShowStored(id);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

void TfM_Commend::btnCommendDelClick() {
    bool ok = false;
    const int id = edtId->text().trimmed().toInt(&ok);
    if (!ok || id == 0) return;
    // "No" is passed as the default answer, and any result but mrYes leaves the row in place.
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtConfirmation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    try {
        auto q = cfMkQuery();
        q->setSql(QStringLiteral("delete from m_commend where lib_id = :lib and id = :id"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("id"), id);
        q->exec();
        pGetCommend();
        // Stays at the same position in the refilled list, or moves to its last entry. With two
        // records left the row is 1 at most; with none the limit is -1 and the form is emptied.
        const int row = qMin(qMax(currentRow(), 0), int(maryCommendList.size()) - 1);
        if (row >= 0) {
            sgData->setCurrentCell(row, 0);
            pSetSelectedData(maryCommendList[row].intId);
        } else {
            pSetSelectedData(0);
        }
        btnCommendAdd->show();
        btnCommendUpd->hide();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
}

// Puts the chosen picture into the fields and the preview; the database changes when the user
// saves. Without a record in the list there is nothing to give a picture to.
void TfM_Commend::btnSelectImageClick() {
    if (maryCommendList.isEmpty()) return;
    mblnSelectedImage = true;
    const QString name = cfSelectImage(this, QStringLiteral("貸出表彰枠選択"), kImageSet);
    if (!name.isEmpty()) {
        pShowPreview(QString());
        const QString path = cfGetImagePath(kImageSet) + name;
        // Compared before lblImage is overwritten, so choosing the picture that is already set
        // does not count as a change.
        if (path != lblImage->text()) pMarkChanged();
        lblImage->setText(path);
        edtImage->setText(name);
        pShowPreview(path);
    }
    // The click that closed the picker must not land on a grid row.
    QElapsedTimer t;
    // Waiting clicks are delivered in this loop while mblnSelectedImage is still true, and
    // sgDataMouseUp drops them. The flag may therefore be cleared only after the loop. It runs
    // after a cancelled choice as well.
    t.start();
    while (t.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
    mblnSelectedImage = false;
}

// Shows the texts as they stand in the fields, saved or not. They must be set before exec, as the
// dialog reads them when it is shown.
void TfM_Commend::btnSampleImageShowClick() {
    TfCommendSampleView view(this);
    view.pstrFileName = lblImage->text();
    view.pstrMsg1 = edtMsg[0]->text();
    view.pstrMsg2 = edtMsg[1]->text();
    view.pstrMsg3 = edtMsg[2]->text();
    cpPopupParent(&view, this);
    view.exec();
}

}  // namespace bokla
