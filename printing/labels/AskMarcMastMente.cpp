/*
 * Maintains a library's call number patterns: five elements with four separators between them, one
 * pattern being the default. The cfAskMarc functions read and change the table m_askmarc. Changes
 * go through changeLocked, which runs them in a transaction under a lock for the library and
 * commits when the result says done. The form keeps the loaded list in maryAskMarc, shows it in
 * the grid and edits one pattern in the fields beside it. After a change it reloads the list from
 * the database, so grid rows and list positions stay in step.
 */
#include "printing/labels/AskMarcMastMente.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "printing/labels/BkLabelCommon.h"

namespace bokla {

namespace {

// Null, blank and non-numeric values become 0, so a column without a value reads like one holding
// 0; " 3 " reads as 3.
int intOf(const QVariant& v) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

// A change turned down with a message for the user. A result made without this helper and without
// a message code ends quietly instead, as for a pattern that no longer exists.
TAskMarcResult refused(const char* kind, const char* code) {
    TAskMarcResult r;
    r.msgKind = QString::fromLatin1(kind);
    r.msgCode = QString::fromLatin1(code);
    return r;
}

// The id is that of the pattern after the change, which matters when a save has renumbered it.
TAskMarcResult accepted(int id) {
    TAskMarcResult r;
    r.done = true;
    r.id = id;
    return r;
}

// A statement on one pattern of the current library.
void onPattern(db::Query& q, const QString& sql, int id) {
    q.setSql(sql);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("id"), id);
}

// The library's patterns are changed one workstation at a time.
void lockLibrary(db::Query& q) {
    // PostgreSQL holds this lock until the transaction ends, by commit or rollback, so there is no
    // unlock to forget. The key is hashed from the table name and library code, so workstations of
    // the same library wait for one another. Plain readers such as cfGetAskMarc take no lock and
    // are not held up.
    q.setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('m_askmarc:' || :lib))"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.open();
}

// One change of the patterns in its own transaction, kept only when it was done.
template <typename Change>
TAskMarcResult changeLocked(Change change) {
    QueryPtr q = cfMkQuery();
    // The transaction has to be open before the lock is taken, since the lock lasts as long as the
    // transaction; outside one it would be gone as soon as its own statement ended.
    db::Transaction t(q->connection());
    lockLibrary(*q);
    // The change does its reading after the lock is held. A highest number or a default flag it
    // looks up can then not be altered by another workstation going through this function before
    // the commit.
    const TAskMarcResult r = change(*q);
    if (r.done) t.commit();
    return r;
}

}  // namespace

// Sets inForce to the list position, not the id, of the pattern in force, or to -1 when the
// library has none. Should several rows carry the flag, the lowest id wins: flags 0, 1, 1 give
// position 1, and the third record's flag is set to 0 in memory while the table stays as it is.
QList<TAskMarcPatternRec> cfGetAskMarc(int& inForce) {
    QList<TAskMarcPatternRec> out;
    inForce = -1;
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select * from m_askmarc where lib_id = :lib order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        TAskMarcPatternRec r;
        r.intId = intOf(q->value(QStringLiteral("id")));
        r.intDefautFlag = intOf(q->value(QStringLiteral("defautflag")));
        for (int i = 0; i < 5; ++i) r.intFactor[i] = intOf(q->value(QStringLiteral("factor%1").arg(i + 1)));
        for (int i = 0; i < 4; ++i) r.intStop[i] = intOf(q->value(QStringLiteral("stop%1").arg(i + 1)));
        if (r.intDefautFlag == 1) {
            if (inForce < 0)
                inForce = int(out.size());
            else
                r.intDefautFlag = 0;
        }
        out << r;
    }
    // Without a flagged row the first pattern counts as in force. Its flag remains 0, so the grid
    // shows its number without the brackets of a default.
    if (inForce < 0 && !out.isEmpty()) inForce = 0;
    return out;
}

// Builds the text for the grid: element names with the separator signs between them, five and four
// in turn. cfAskMarcIndex turns the stored element number into its place in the list, as the two
// need not be equal.
QString cfAskMarcContent(const TAskMarcPatternRec& r) {
    QString s;
    for (int i = 0; i < 5; ++i) {
        s += caryAskMarc()[cfAskMarcIndex(r.intFactor[i])].strAskMarc2;
        if (i < 4) s += cfAskMarcStopSign(r.intStop[i]);
    }
    return s;
}

// Same layout as cfAskMarcContent, but with sample values in place of the element names, so the
// user sees what a finished call number looks like.
QString cfAskMarcSampleText(const TAskMarcPatternRec& r) {
    QString s;
    for (int i = 0; i < 5; ++i) {
        s += cfAskMarcSample(r.intFactor[i]);
        if (i < 4) s += cfAskMarcStopSign(r.intStop[i]);
    }
    return s;
}

// Appends a pattern with elements and separators at 0, not set as default, for the user to fill in
// afterwards. The number is one above the highest in use and gaps are not filled: 1, 2, 5 gives 6,
// and an empty table gives 1.
TAskMarcResult cfAskMarcAdd() {
    return changeLocked([](db::Query& q) {
        q.setSql(QStringLiteral("select coalesce(max(id), 0) + 1 as n from m_askmarc where lib_id = :lib"));
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.open();
        const int id = q.i32(QStringLiteral("n"));
        // Numbers end at 100. With 100 in use the next would be 101 and is refused, even if lower
        // numbers are free.
        if (id < 1 || id > 100) return refused("E", "00016");
        onPattern(q,
                  QStringLiteral("insert into m_askmarc (lib_id, id, defautflag, factor1, factor2, factor3, factor4,"
                                 " factor5, stop1, stop2, stop3, stop4, instime, updtime)"
                                 " values (:lib, :id, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, now(), now())"),
                  id);
        q.exec();
        return accepted(id);
    });
}

// Stores the pattern and, when newId differs, renumbers it in the same update, so content and
// number change together. The default flag is not among the columns written and stays with the
// pattern under its new number.
TAskMarcResult cfAskMarcSave(int oldId, int newId, const TAskMarcPatternRec& p) {
    if (oldId <= 0 || newId <= 0) return {};
    return changeLocked([&](db::Query& q) {
        // The test for a number already taken runs for a real change of number only; with the same
        // number it would find the pattern itself and refuse the save.
        if (newId != oldId) {
            onPattern(q, QStringLiteral("select 1 from m_askmarc where lib_id = :lib and id = :id"), newId);
            q.open();
            if (!q.eof()) return refused("I", "00179");
        }
        q.setSql(QStringLiteral(
            "update m_askmarc set factor1 = :f1, factor2 = :f2, factor3 = :f3, factor4 = :f4, factor5 = :f5,"
            " stop1 = :s1, stop2 = :s2, stop3 = :s3, stop4 = :s4, updtime = now(), id = :newid"
            " where lib_id = :lib and id = :oldid"));
        for (int i = 0; i < 5; ++i) q.bind(QStringLiteral("f%1").arg(i + 1), p.intFactor[i]);
        for (int i = 0; i < 4; ++i) q.bind(QStringLiteral("s%1").arg(i + 1), p.intStop[i]);
        q.bind(QStringLiteral("newid"), newId);
        q.bind(QStringLiteral("lib"), pstrLibCode);
        q.bind(QStringLiteral("oldid"), oldId);
        q.exec();
        return accepted(newId);
    });
}

// The flag is read again under the lock, because another workstation may have made this pattern
// the default since the form loaded its list. A pattern that is already gone ends quietly, with
// nothing deleted and no message.
TAskMarcResult cfAskMarcDelete(int id) {
    if (id <= 0) return {};
    return changeLocked([id](db::Query& q) {
        onPattern(q,
                  QStringLiteral("select coalesce(defautflag, 0) as f from m_askmarc where lib_id = :lib and id = :id"),
                  id);
        q.open();
        if (q.eof()) return TAskMarcResult{};
        if (q.i32(QStringLiteral("f")) == 1) return refused("I", "00140");
        onPattern(q, QStringLiteral("delete from m_askmarc where lib_id = :lib and id = :id"), id);
        q.exec();
        return accepted(id);
    });
}

// Clears the flag on the other patterns and then sets it on this one, in one transaction, so
// readers do not see a library between two defaults. Going from 2 to 5, pattern 2 is cleared first
// and 5 is set after it. The condition on the flag keeps untouched patterns from getting a new
// update time.
TAskMarcResult cfAskMarcSetDefault(int id) {
    if (id <= 0) return {};
    return changeLocked([id](db::Query& q) {
        onPattern(q,
                  QStringLiteral("update m_askmarc set defautflag = 0, updtime = now()"
                                 " where lib_id = :lib and id <> :id and coalesce(defautflag, 0) <> 0"),
                  id);
        q.exec();
        onPattern(
            q, QStringLiteral("update m_askmarc set defautflag = 1, updtime = now() where lib_id = :lib and id = :id"),
            id);
        // a pattern deleted meanwhile: nothing is put in force and the old flags stay
        if (q.exec() == 0) return TAskMarcResult{};
        return accepted(id);
    });
}

TfAskMarcMastMente::TfAskMarcMastMente(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fAskMarcMastMente"));
    setWindowTitle(QStringLiteral("請求記号パターン設定"));
    resize(800, 600);
    cfPlacedLabel(this, nullptr, QStringLiteral("請求記号のルールを変更します。"), QRect(16, 8, 500, 30));
    sgData = cfStripedGrid(this, "sgData", {QStringLiteral("コード"), QStringLiteral("資料請求記号パターン設定内容")},
                           QRect(16, 48, 390, 440));
    sgData->setColumnWidth(0, 71);
    sgData->setColumnWidth(1, 300);
    // Grid rows are filled in list order, so the clicked row is also the position in maryAskMarc.
    // The click loads the pattern from that list without asking the database.
    connect(sgData, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < maryAskMarc.size()) pSetAskMarc(maryAskMarc[row].intId);
    });
    auto* box = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("請求記号設定"), QRect(420, 48, 364, 380));
    cfPlacedLabel(box, nullptr, QStringLiteral("コード"), QRect(12, 24, 80, 26));
    edtId = cfPlaced<QLineEdit>(box, "edtId", QRect(100, 24, 80, 26));
    edtId->setAlignment(Qt::AlignRight);
    edtId->setMaxLength(20);
    // textEdited comes from typing and not from setText, so showing a pattern does not mark it as
    // changed.
    connect(edtId, &QLineEdit::textEdited, this, [this] { changed(); });
    // A hidden label that remembers the number under which the shown pattern is stored. Saving
    // needs it to find the row after the user has typed another number into edtId.
    lblOldId = cfPlaced<QLabel>(box, "lblOldId");
    lblOldId->hide();
    static const char* names[] = {"１", "２", "３", "４", "５"};
    // a captioned combo of the pattern; any choice marks the pattern changed
    auto choice = [this, box](const QString& caption, const QString& name, int y, const QStringList& items) {
        cfPlacedLabel(box, nullptr, caption, QRect(12, y, 80, 26));
        auto* combo = cfPlaced<QComboBox>(box, name, QRect(100, y, 150, 26));
        combo->addItems(items);
        // activated is sent for a choice by the user and not for setCurrentIndex. Picking the
        // entry that is already set sends it too, so that also counts as a change.
        connect(combo, &QComboBox::activated, this, [this] { changed(); });
        return combo;
    };
    QStringList factors, stops;
    // The combos are filled in the order of the lists, which chosen() and pSetAskMarc rely on when
    // they turn a combo position into an element and back.
    for (const TAskMarcRec& r : caryAskMarc()) factors << r.strAskMarc;
    for (const TAskMarcStopRec& r : caryAskMarcStop()) stops << r.strAskMarcStop;
    for (int i = 0; i < 5; ++i) {
        const QString n = QString::fromUtf8(names[i]);
        // Elements and separators alternate 28 pixels apart: elements at 60, 116 and so on to 284,
        // separators at 88, 144, 200 and 256.
        cmbFactor[i] =
            choice(QStringLiteral("要素") + n, QStringLiteral("cmbFactor%1").arg(i + 1), 60 + i * 56, factors);
        if (i < 4)
            cmbStop[i] =
                choice(QStringLiteral("区切り") + n, QStringLiteral("cmbStop%1").arg(i + 1), 88 + i * 56, stops);
    }
    cfPlacedLabel(this, nullptr, QStringLiteral("資料請求記号見本"), QRect(420, 436, 160, 24));
    lblSample = cfPlaced<QLabel>(this, "lblSample", QRect(580, 436, 200, 24));
    auto button = [this](const char* name, const QString& text, int x, auto handler) {
        auto* b = cfPlacedButton(this, name, text, QRect(x, 470, 88, 32));
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    btnAskMarcAdd = button("btnAskMarcAdd", QStringLiteral("追加"), 420, [this] { btnAskMarcAddClick(); });
    btnAskMarcSave = button("btnAskMarcSave", QStringLiteral("保存"), 512, [this] { btnAskMarcSaveClick(); });
    btnAskMarcDel = button("btnAskMarcDel", QStringLiteral("削除"), 604, [this] { btnAskMarcDelClick(); });
    btnAskMarcDefSet =
        button("btnAskMarcDefSet", QStringLiteral("標準に設定"), 696, [this] { btnAskMarcDefSetClick(); });
    auto* defGuide =
        cfPlaced<QLabel>(this, "lblDefGuide", QStringLiteral("標準に設定すると\n「引当」で標準に\nセットされます。"),
                         QRect(680, 506, 110, 54));
    cfPlacedLabel(this, nullptr,
                  QStringLiteral("左のコードを選択して、表示要素を変更します。設定できたら[保存]を押します。"),
                  QRect(16, 566, 760, 24));
    // at the top right, clear of the heading
    cfHelpButton(this, this)->setGeometry(620, 2, 80, 44);
    cfBackButton(this, this, "imgClose")->setGeometry(704, 2, 80, 44);
}

// Starts with Save and Delete hidden; pSetAskMarc shows Delete once a pattern is loaded, so it
// stays hidden for a library without patterns. The last call draws the sample for that empty case
// too, where pSetAskMarc is not reached.
void TfAskMarcMastMente::FormCreate() {
    TfBaseForm::FormCreate();
    pblnModFlg = false;
    mLoading = true;
    edtId->clear();
    btnAskMarcSave->hide();
    btnAskMarcDel->hide();
    pShowInForce();
    mLoading = false;
    pSetSampleImage();
}

void TfAskMarcMastMente::pGetAskMarc() { maryAskMarc = cfGetAskMarc(mintDefAskMarcIdx); }

// Reloads and shows the pattern in force. False means the library has no pattern, in which case
// the fields keep what they held and clearing them is left to the caller.
bool TfAskMarcMastMente::pShowInForce() {
    pGetAskMarc();
    const int def = mintDefAskMarcIdx >= 0 ? maryAskMarc[mintDefAskMarcIdx].intId : 0;
    pStringGridDataDisplay(def);
    if (def > 0) pSetAskMarc(def);
    return def > 0;
}

// The list must be reloaded first, since both the grid and the fields are filled from it, and a
// pattern just added or renumbered is not in the old one.
void TfAskMarcMastMente::pShowPattern(int id) {
    pGetAskMarc();
    pStringGridDataDisplay(id);
    pSetAskMarc(id);
}

void TfAskMarcMastMente::pStringGridDataDisplay(int selectId) {
    sgData->setRowCount(int(maryAskMarc.size()));
    for (int i = 0; i < maryAskMarc.size(); ++i) {
        const TAskMarcPatternRec& r = maryAskMarc[i];
        // The default pattern is marked by brackets around its number: 3 appears as 【3】.
        const QString code = r.intDefautFlag == 1 ? QStringLiteral("【%1】").arg(r.intId) : QString::number(r.intId);
        auto* a = new QTableWidgetItem(code);
        a->setTextAlignment(Qt::AlignCenter);
        sgData->setItem(i, 0, a);
        sgData->setItem(i, 1, new QTableWidgetItem(cfAskMarcContent(r)));
        if (r.intId == selectId) sgData->selectRow(i);
    }
}

// Loads a pattern from the list into the fields and returns the buttons to the unchanged state,
// with Add, Delete and Default shown and Save hidden. An id that is not in the list changes
// nothing.
void TfAskMarcMastMente::pSetAskMarc(int id) {
    for (const TAskMarcPatternRec& r : maryAskMarc) {
        if (r.intId != id) continue;
        // While this is set, changed() ignores what the fields report, so filling them does not
        // bring up the Save button.
        mLoading = true;
        edtId->setText(QString::number(id));
        lblOldId->setText(QString::number(id));
        for (int i = 0; i < 5; ++i) cmbFactor[i]->setCurrentIndex(cfAskMarcIndex(r.intFactor[i]));
        // Separators are stored as the combo position itself. Values outside 0 to 3 are drawn in
        // to the nearest end, so a stored 7 shows the last entry.
        for (int i = 0; i < 4; ++i) cmbStop[i]->setCurrentIndex(std::clamp(r.intStop[i], 0, 3));
        mLoading = false;
        btnAskMarcAdd->show();
        btnAskMarcDel->show();
        btnAskMarcDefSet->show();
        btnAskMarcSave->hide();
        pSetSampleImage();
        return;
    }
}

// Reads the fields back into a record. Elements go from combo position to the number kept in the
// table, separators are the position itself, and a combo without a selection (-1) counts as its
// first entry. The id and default flag are not filled in, so the save gets its numbers separately.
TAskMarcPatternRec TfAskMarcMastMente::chosen() const {
    TAskMarcPatternRec r;
    for (int i = 0; i < 5; ++i) r.intFactor[i] = caryAskMarc()[std::max(0, cmbFactor[i]->currentIndex())].intId;
    for (int i = 0; i < 4; ++i) r.intStop[i] = std::max(0, cmbStop[i]->currentIndex());
    return r;
}

void TfAskMarcMastMente::pSetSampleImage() { lblSample->setText(cfAskMarcSampleText(chosen())); }

// Add and Default are hidden until the edit is saved, because both work on stored patterns and
// reload the list, not on what stands in the fields. Delete remains available.
void TfAskMarcMastMente::changed() {
    if (mLoading) return;
    btnAskMarcAdd->hide();
    btnAskMarcDefSet->hide();
    btnAskMarcSave->show();
    pSetSampleImage();
}

// Returns true when the caller may go on to refresh the form. A result with a message gives false
// after the message is shown; one without a message gives its done flag, so a quiet refusal stops
// the caller without a word.
bool TfAskMarcMastMente::report(const TAskMarcResult& r) {
    if (r.msgCode.isEmpty()) return r.done;
    cfMsgBox(this, r.msgKind, r.msgCode, r.msgKind == QLatin1String("E") ? mtError : mtInformation, mbOK, QString());
    return false;
}

void TfAskMarcMastMente::btnAskMarcAddClick() {
    const TAskMarcResult r = cfAskMarcAdd();
    if (!report(r)) return;
    pShowPattern(r.id);
}

void TfAskMarcMastMente::btnAskMarcSaveClick() {
    bool ok = false;
    const int newId = edtId->text().trimmed().toInt(&ok);
    // An empty number, text that is not a number, 0, and a number too long for an int all end here
    // without a message; the field takes up to 20 characters.
    if (maryAskMarc.isEmpty() || !ok || newId == 0) return;
    const int oldId = lblOldId->text().toInt();
    if (edtId->text() == lblOldId->text() && newId != oldId) return;
    const TAskMarcResult r = cfAskMarcSave(oldId, newId, chosen());
    if (!report(r)) return;
    // This has to be tested before pShowPattern, which reloads the list and may move the pattern
    // in force. The old number is compared because the loaded list still has the pattern under it.
    if (mintDefAskMarcIdx >= 0 && maryAskMarc[mintDefAskMarcIdx].intId == oldId) pblnModFlg = true;
    pShowPattern(newId);
}

void TfAskMarcMastMente::btnAskMarcDelClick() {
    bool ok = false;
    const int id = edtId->text().trimmed().toInt(&ok);
    if (maryAskMarc.isEmpty() || !ok || id == 0) return;
    // Spares the user the question when the pattern in force is chosen. It also covers a first
    // pattern in force without a flag, which cfAskMarcDelete itself would let go, as that function
    // tests the stored flag.
    if (mintDefAskMarcIdx >= 0 && maryAskMarc[mintDefAskMarcIdx].intId == id) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00140"), mtError, mbOK, QString());
        return;
    }
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtInformation, mbYesNo, QStringLiteral("No")) !=
        mrYes)
        return;
    // A pattern deleted meanwhile elsewhere comes back without a message, and the form goes on to
    // reload, so the stale row leaves the grid.
    const TAskMarcResult r = cfAskMarcDelete(id);
    if (!r.msgCode.isEmpty()) {
        cfMsgBox(this, r.msgKind, r.msgCode, mtError, mbOK, QString());
        return;
    }
    // After the last pattern is gone nothing is loaded into the fields, so the old number is
    // removed here; the handlers then find no id to work on.
    if (!pShowInForce()) edtId->clear();
}

void TfAskMarcMastMente::btnAskMarcDefSetClick() {
    const int id = edtId->text().trimmed().toInt();
    if (id <= 0 || maryAskMarc.isEmpty()) return;
    if (!report(cfAskMarcSetDefault(id))) return;
    pblnModFlg = true;
    // The fields already show this pattern, as the button is hidden during an edit. It is enough
    // to reload the flags and redraw the grid, which moves the brackets and gives
    // mintDefAskMarcIdx its new position.
    pGetAskMarc();
    pStringGridDataDisplay(id);
}

}  // namespace bokla
