/*
 * Replaces the bibliographic record behind a library copy with one looked up by ISBN. Leaving the
 * accession number field shows the copy and its record; leaving the ISBN field loads the new
 * record into tmp_book, marks the differences in red and carries out the replacement. Enter, Tab
 * and clicks all meet in leaveField, which lets one step run at a time. The steps share
 * pintBookId, the record of the copy on show, and mblnDsp, without which the ISBN step does
 * nothing. Errors come in a box that can be confirmed with a scanner as well as by key or button.
 */
#include "marcimport/update/BookUpdate.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <exception>

#include "catalogue/WorkRecord.h"
#include "foundation/Barcode.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "marcimport/update/BookUpdateRules.h"

namespace bokla {

namespace {

// Entered in either field instead of a number, this code clears the whole screen. Both exit steps
// test for it before anything else.
const QString kReset = QStringLiteral("0100");

// The holding panel: caption and column of qryLocal.
const std::pair<const char*, const char*> kLocalFields[] = {
    {"登録日", "input_date"},   {"受入日", "rece_date"},   {"NDC分類", "class_mark"},  {"著者記号", "auth_mark"},
    {"巻記号", "vol_mark"},     {"購入価格", "price"},     {"場所", "possess_name"},   {"排架場所", "putplace_name"},
    {"禁帯出区分", "ren_name"}, {"財源", "estimate_name"}, {"寄贈者", "present_name"}, {"受入先", "recept_name"}};

// The record panel: caption and column of book / tmp_book.
const std::pair<const char*, const char*> kBookFields[] = {
    {"ISBN(10桁)", "isbn"}, {"ISBN(13桁)", "isbn13"}, {"ISBN Set(10桁)", "isbn_set"}, {"ISBN Set(13桁)", "isbn13_set"},
    {"書名", "title1"},     {"ヨミ", "title1_yomi"},  {"著者名", "writerlist"},       {"ヨミ", "writerlist_yomi"},
    {"出版社", "publica"},  {"ヨミ", "publica_yomi"}, {"MARCNDC", "marc_ndc"},        {"図書館NDC", "class_mark"},
    {"定価", "price"},      {"出版年", "pubyear"},    {"ページ数", "real_page"}};

// The masters are left joined, so a copy whose place or fund has no master row is still found and
// just shows a blank there. A shelf is looked up by its place and its own id together. Copies with
// ill_flg 2 count as not found, while a null flag passes as 0.
const QString kLocalSql = QStringLiteral(
    "select l.accn, l.book_id, to_char(l.input_date, 'yyyy/mm/dd') as input_date,"
    " to_char(l.rece_date, 'yyyy/mm/dd') as rece_date, l.class_mark, l.auth_mark, l.vol_mark, l.price,"
    " p.kind_name as possess_name, pp.kind_name as putplace_name, r.kind_name as ren_name,"
    " e.kind_name as estimate_name, pr.kind_name as present_name, rc.kind_name as recept_name"
    " from book_local l"
    " left join m_possess p on p.lib_id = l.lib_id and p.id = l.hon_possess_id"
    " left join m_putplace pp on pp.lib_id = l.lib_id and pp.possess_id = l.hon_possess_id and pp.id = l.hon_putplace_id"
    " left join m_kind_ren r on r.lib_id = l.lib_id and r.id = l.ren_id"
    " left join m_estimate e on e.lib_id = l.lib_id and e.id = l.estimate_id"
    " left join m_present pr on pr.lib_id = l.lib_id and pr.id = l.present_id"
    " left join m_recept rc on rc.lib_id = l.lib_id and rc.id = l.recept_id"
    " where l.lib_id = :lib and l.accn = :accn and coalesce(l.ill_flg, 0) <> 2");

// The library's 300 copies updated last (the list of every library would show others' books).
const QString kListSql = QStringLiteral(
    "select to_char(l.updtime, 'mm/dd') as updtime_str, to_char(l.input_date, 'mm/dd') as input_date_str,"
    " to_char(l.rece_date, 'mm/dd') as rece_date_str, case when l.ren_id = '0' then '' else '禁帯' end as ren_id_str,"
    " l.accn, b.isbn, b.isbn13, left(b.title1, 255) as title1_str"
    " from book_local l join book b on b.book_id = l.book_id"
    " where l.lib_id = :lib and coalesce(l.ill_flg, 0) <> 2 order by l.updtime desc nulls last, l.accn offset 0 limit 300");

// The caption takes captionWidth from the left of place and the field gets the rest: 314 wide with
// a caption of 90 leaves 224. Without focus the field stays out of the Tab order, which keeps Tab
// moving between the two input fields.
QLineEdit* readOnlyField(QWidget* parent, const QString& caption, const char* column, QRect place, int captionWidth) {
    cfPlacedLabel(parent, nullptr, caption, QRect(place.x(), place.y(), captionWidth, place.height()));
    auto* e =
        cfPlaced<QLineEdit>(parent, QStringLiteral("dbe_") + QLatin1String(column),
                            QRect(place.x() + captionWidth, place.y(), place.width() - captionWidth, place.height()));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

void paintText(QLineEdit* e, bool red) {
    QPalette p = e->palette();
    // The normal colour comes from the application's palette, because the field's own palette may
    // still hold the red of an earlier comparison.
    p.setColor(QPalette::Text, red ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
    e->setPalette(p);
}

}  // namespace

// ---- the error box ----

TfBookMsgBoxError::TfBookMsgBoxError(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fBookMsgBoxError"));
    setWindowTitle(QStringLiteral("エラー"));
    resize(460, 180);
    lblMsg = cfPlacedLabel(this, "lblMsg", QString(), QRect(20, 20, 420, 90));
    lblMsg->setWordWrap(true);
    QFont f = lblMsg->font();
    f.setPointSize(12);
    lblMsg->setFont(f);
    auto* yes = cfPlacedButton(this, "btnYes", QStringLiteral("はい(Y)"), QRect(180, 124, 100, 36));
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
}

// pstrMsg is read here, so it must be set before the box is shown. Emptying mstrInput keeps the
// rest of an earlier scan from being joined to the next one.
void TfBookMsgBoxError::showEvent(QShowEvent* e) {
    mstrInput.clear();
    lblMsg->setText(pstrMsg);
    QDialog::showEvent(e);
}

// A scanner types its characters and then Enter, so letters and digits are gathered in mstrInput
// and judged at Enter. Enter with nothing gathered is a person confirming and closes the box, as Y
// does at any time. A scan of 1234 is dropped and the box stays, so that a book scanned too early
// can't confirm the error unseen.
void TfBookMsgBoxError::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Y) return accept();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (mstrInput.isEmpty()) return accept();
        const QString code = cfDelStartStop(mstrInput);
        mstrInput.clear();
        // A scanned code closes the box only when it is one of the confirming codes.
        if (code == QLatin1String("0100") || code == QLatin1String("1100") || code == QLatin1String("1010")) accept();
        return;
    }
    // Qt gives a letter key the code of its capital, with or without Shift, so the gathered text
    // is in capitals. Other keys are not gathered.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) mstrInput += QChar(key);
    if (key == Qt::Key_Escape) return;  // the box is confirmed, never dismissed
    QDialog::keyPressEvent(e);
}

// ---- the screen ----

std::function<void(QWidget*, const QString&)>& TfBookUpdate::errorBox() {
    // The function is returned by reference, so a caller can put another one in its place, and
    // pShowError will use it. The default runs the box modally: the step that raised the error
    // waits until it is closed.
    static std::function<void(QWidget*, const QString&)> f = [](QWidget* owner, const QString& text) {
        TfBookMsgBoxError box(owner);
        box.pstrMsg = text;
        box.exec();
    };
    return f;
}

std::function<void(const QString&)>& TfBookUpdate::openReport() {
    // Replaceable in the same way as errorBox; the default hands the file to the desktop's own
    // viewer.
    static std::function<void(const QString&)> f = [](const QString& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return f;
}

TfBookUpdate::TfBookUpdate(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookUpdate"));
    setWindowTitle(QStringLiteral("蔵書書誌更新"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    cfAddScreenHeading(this, windowTitle());
    const QStringList notes{QStringLiteral("本の情報が間違っている本をISBNから引当しなおします。"),
                            QStringLiteral("ISBN、蔵書のバーコードを順に読ませるとISBNから引当しなおします。"),
                            QStringLiteral("蔵書引当と異なり、受入先や場所などの情報、本の貸出履歴は保持します。")};
    for (int i = 0; i < notes.size(); ++i) cfPlacedLabel(this, nullptr, notes[i], QRect(16, 94 + i * 16, 990, 16));
    buildInputRow();
    buildLocalPanel();
    buildBookPanel();
    buildList();
    // Connected last, because onFocus uses both input fields and they must exist by then.
    connect(qApp, &QApplication::focusChanged, this, &TfBookUpdate::onFocus);
}

void TfBookUpdate::buildInputRow() {
    cfPlacedLabel(this, nullptr, QStringLiteral("蔵書番号"), QRect(16, 60, 70, 30));
    edtAccn = cfPlaced<QLineEdit>(this, "edtAccn", QRect(88, 60, 180, 30));
    lblAccnKeta = cfPlacedLabel(this, "lblAccnKeta", QString(), QRect(272, 60, 60, 30));
    cfPlacedLabel(this, nullptr, QStringLiteral("ISBN"), QRect(340, 60, 40, 30));
    edtIsbn = cfPlaced<QLineEdit>(this, "edtIsbn", QRect(384, 60, 180, 30));
    edtIsbn->setMaxLength(17);
    // With the input method off, keys from a scanner arrive as typed and don't start a
    // composition.
    for (QLineEdit* e : {edtAccn, edtIsbn}) e->setAttribute(Qt::WA_InputMethodEnabled, false);
    lblMsg = cfPlacedLabel(this, "lblMsg", QString(), QRect(576, 56, 440, 38));
    lblMsg->setWordWrap(true);
    lblMsg->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    // textEdited reports only what the user types, unlike textChanged. The steps can therefore set
    // or clear the field without wiping the message they have just shown.
    connect(edtAccn, &QLineEdit::textEdited, this, [this] {
        lblMsg->clear();
        // The first keystroke after a copy was shown clears the panels and the ISBN but not the
        // number being typed. mblnDsp is false afterwards, so further keystrokes skip this.
        if (mblnDsp) pClearDisp(false, true);
    });
}

void TfBookUpdate::buildLocalPanel() {
    auto* box = cfPlaced<QGroupBox>(this, "grpLocal", QStringLiteral("所蔵情報　【修正／更新は出来ません】"),
                                    QRect(8, 144, 330, 358));
    int y = 22;
    // The column name is the key of the map and must match a result column of kLocalSql, since
    // showLocal reads by it. Twelve rows at a step of 27 end at 22 + 11 * 27 + 24 = 343, inside
    // the box height of 358.
    for (const auto& [caption, column] : kLocalFields) {
        localFields.insert(QLatin1String(column),
                           readOnlyField(box, QString::fromUtf8(caption), column, QRect(8, y, 314, 24), 90));
        y += 27;
    }
}

void TfBookUpdate::buildBookPanel() {
    auto* box = cfPlaced<QGroupBox>(this, "grpBook", QStringLiteral("書誌情報　【修正／更新は出来ません】"),
                                    QRect(346, 144, 670, 358));
    int y = 22;
    // Keyed by column because the caption ヨミ occurs three times. The fifteenth row ends at 22 + 14
    // * 22 + 20 = 350 of the 358 available, so another row would need a taller box.
    for (const auto& [caption, column] : kBookFields) {
        bookFields.insert(QLatin1String(column),
                          readOnlyField(box, QString::fromUtf8(caption), column, QRect(8, y, 654, 20), 120));
        y += 22;
    }
}

void TfBookUpdate::buildList() {
    cfPlacedLabel(this, nullptr, QStringLiteral("最近更新した蔵書一覧"), QRect(8, 506, 300, 24));
    grdList = cfStripedGrid(this, "grdList",
                            {QStringLiteral("更新日"), QStringLiteral("登録日"), QStringLiteral("受入日"),
                             QStringLiteral("禁帯"), QStringLiteral("蔵書番号"), QStringLiteral("ISBN10桁"),
                             QStringLiteral("ISBN13桁"), QStringLiteral("書名")},
                            QRect(8, 532, 1008, 228));
    // Like the read-only fields, the grid takes no focus, so a click on it doesn't pull the cursor
    // out of an input field.
    grdList->setFocusPolicy(Qt::NoFocus);
    const int widths[] = {60, 60, 60, 50, 120, 110, 130, 390};
    for (int i = 0; i < 8; ++i) grdList->setColumnWidth(i, widths[i]);
    auto* nav = new TGridNavigator(grdList, this);
    nav->setGeometry(700, 504, 300, 26);
}

void TfBookUpdate::FormActivate() {
    TfBaseForm::FormActivate();
    // The rest runs on the first activation only; coming back to the screen leaves the copy on
    // show as it is.
    if (!pblnInitialize) return;
    pblnInitialize = false;
    try {
        pTooli = cfTOOLiSettings();
        pintMarcSelect = cfGetM_Library(true).fieldByName(QStringLiteral("marc_select")).toInt();
        lblAccnKeta->setText(QStringLiteral("(") +
                             QString::number(cfGetM_Library().fieldByName(QStringLiteral("accnsize")).toInt()) +
                             QStringLiteral("桁)"));
        openList();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    // Runs after a failed load too, so the screen opens empty and ready for input once the error
    // has been told. pClearDisp doesn't touch lblMsg, which is set separately.
    pClearDisp(true, true);
    lblMsg->setText(QStringLiteral("処理結果を表示するエリア"));
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書書誌更新"));
}

void TfBookUpdate::FormClose() {
    TfBaseForm::FormClose();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

void TfBookUpdate::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // The receiver is compared with the two fields first, which is what makes the static_cast
    // below valid. Enter elsewhere goes to the base form.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (cfKeyReceiver() == edtAccn || cfKeyReceiver() == edtIsbn)) {
        auto* from = static_cast<QLineEdit*>(cfKeyReceiver());
        key = 0;
        leaveField(from);
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// Enter, Tab or a click moves on from a field: its step runs once, then the other field
// has the focus.
void TfBookUpdate::leaveField(QLineEdit* from) {
    // Moving the focus below makes onFocus call this method again, and a step may move it once
    // more or open a box. The flag turns those calls away, so each step runs once.
    if (mInStep) return;
    mInStep = true;
    // The destructor lowers the flag on every way out, an exception included; a flag left set
    // would stop both fields from reacting.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{mInStep};
    QLineEdit* to = from == edtAccn ? edtIsbn : edtAccn;
    // The focus moves before the step runs, so a step that fails can take it back to its own
    // field. Moved afterwards, it would override that choice.
    to->setFocus();
    if (from == edtAccn)
        edtAccnExit();
    else
        edtIsbnExit();
}

void TfBookUpdate::onFocus(QWidget* old, QWidget* now) {
    for (QLineEdit* e : {edtAccn, edtIsbn}) {
        if (e == now)
            e->setStyleSheet(QStringLiteral("background-color: rgb(255, 182, 193)"));
        else if (e == old)
            e->setStyleSheet(QStringLiteral("background-color: white"));
    }
    // Only a direct change between the two input fields counts as leaving one. Focus lost to a
    // message box or another window starts no step.
    if ((old == edtAccn && now == edtIsbn) || (old == edtIsbn && now == edtAccn))
        leaveField(static_cast<QLineEdit*>(old));
}

// Returns to the state with no copy on show: pintBookId 0 and mblnDsp false, which blocks the ISBN
// step until a number is read again. The message stays, so the result of the last step remains
// readable.
void TfBookUpdate::pClearDisp(bool clearAccn, bool clearIsbn) {
    for (QLineEdit* e : localFields) e->clear();
    for (QLineEdit* e : bookFields) e->clear();
    pResetDiffColor();
    pintBookId = 0;
    if (clearAccn) {
        edtAccn->clear();
        edtAccn->setFocus();
    }
    if (clearIsbn) edtIsbn->clear();
    mblnDsp = false;
}

void TfBookUpdate::pResetDiffColor() {
    for (QLineEdit* e : bookFields) paintText(e, false);
}

void TfBookUpdate::pShowDiffColor() {
    // pintBookId must still be the copy's present record here, so this runs before the
    // replacement. Every field is painted, red or normal, which also removes marks from an earlier
    // comparison.
    const QStringList diff = cfUpdateDifferences(pintBookId);
    for (auto it = bookFields.begin(); it != bookFields.end(); ++it) paintText(it.value(), diff.contains(it.key()));
}

void TfBookUpdate::pShowError(const QString& text) { errorBox()(this, text); }

void TfBookUpdate::showLocal(const QString& accn) {
    QueryPtr q = cfMkQuery();
    q->setSql(kLocalSql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("accn"), accn);
    q->open();
    // Set before the early return, so that a number that isn't found can't leave the previous
    // copy's record id behind; 0 tells edtAccnExit that there is no such copy.
    pintBookId = q->eof() ? 0 : q->i32(QStringLiteral("book_id"));
    if (q->eof()) return;
    for (auto it = localFields.begin(); it != localFields.end(); ++it) it.value()->setText(q->str(it.key()));
}

// The record panel from book (the holding's record) or tmp_book (the work record).
void TfBookUpdate::showBook(const QString& table, int bookId) {
    QueryPtr q = cfMkQuery();
    // The work record is always row 1 of this station's client key, so bookId is ignored for
    // tmp_book.
    const bool work = table == QLatin1String("tmp_book");
    q->setSql(
        QStringLiteral("select * from ") + table +
        (work ? QStringLiteral(" where client_key = :ck and book_id = 1") : QStringLiteral(" where book_id = :id")));
    if (work)
        q->bind(QStringLiteral("ck"), cfWorkClientKey());
    else
        q->bind(QStringLiteral("id"), bookId);
    q->open();
    // Fields are read by column name from a select *, so each column in kBookFields has to exist
    // in both tables. Without a row the fields are emptied.
    for (auto it = bookFields.begin(); it != bookFields.end(); ++it)
        it.value()->setText(q->eof() ? QString() : q->str(it.key()));
    // Only the copy's own record decides whether something is on show; a preview from tmp_book
    // leaves the flag alone.
    if (!work) mblnDsp = !q->eof();
}

void TfBookUpdate::openList() {
    QueryPtr q = cfMkQuery();
    q->setSql(kListSql);
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // The order must match the headings in buildList, as cells are filled by position. setItem
    // hands each item to the grid, which deletes the one it replaces.
    static const char* const cols[] = {"updtime_str", "input_date_str", "rece_date_str", "ren_id_str",
                                       "accn",        "isbn",           "isbn13",        "title1_str"};
    grdList->setRowCount(q->recordCount());
    for (int row = 0; !q->eof(); q->next(), ++row)
        for (int c = 0; c < 8; ++c) grdList->setItem(row, c, new QTableWidgetItem(q->str(QLatin1String(cols[c]))));
}

void TfBookUpdate::edtAccnExit() {
    const QString typed = edtAccn->text();
    if (cfDelStartStop(typed) == kReset) return pClearDisp(true, true);
    // An empty field is no error: the focus has already moved on, and the ISBN step refuses to
    // work without a number.
    if (typed.isEmpty()) return;
    pResetDiffColor();
    try {
        const int len = cfGetM_Library().fieldByName(QStringLiteral("accnsize")).toInt();
        // The field then holds the number as cfMkAccn forms it for the library's accnsize; the
        // lookup and later the replacement read it from there. The message below quotes the text
        // as typed.
        edtAccn->setText(cfMkAccn(typed.trimmed(), len, true));
        showLocal(edtAccn->text());
        if (pintBookId == 0) {
            lblMsg->setText(typed + QStringLiteral("は蔵書番号ではありません。"));
            pShowError(QStringLiteral("蔵書番号ではありません。"));
        } else {
            showBook(QStringLiteral("book"), pintBookId);
            // The copy exists but its book row doesn't; showBook has set mblnDsp to false, so the
            // step ends like a number that wasn't found.
            if (!mblnDsp) {
                lblMsg->setText(QStringLiteral("書誌データが存在しません。"));
                pShowError(QStringLiteral("書誌データが存在しません。"));
            }
        }
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        mblnDsp = false;
    }
    // On success the ISBN field, which already has the focus, is emptied for the next scan.
    // Otherwise the number is removed and the focus goes back for another try.
    if (mblnDsp) {
        edtIsbn->clear();
    } else {
        edtAccn->clear();
        edtAccn->setFocus();
    }
}

void TfBookUpdate::edtIsbnExit() {
    if (cfDelStartStop(edtIsbn->text()) == kReset) return pClearDisp(true, true);
    // Nothing happens unless a copy is on show and both fields are filled, so the replacement
    // below can't start without a copy.
    if (edtAccn->text().isEmpty() || edtIsbn->text().isEmpty() || !mblnDsp) return;
    const QString typed = edtIsbn->text();
    edtIsbn->setText(cfZenToHank(typed).trimmed());
    pResetDiffColor();
    TUpdateLookup found = TUpdateLookup::NotFound;
    bool committed = false;
    QString report;
    // A source's own error is told after the not-found messages, once the field is emptied.
    std::exception_ptr searchError;
    try {
        found = cfLoadUpdateRecord(this, edtIsbn->text(), pTooli, txtMarcInfo);
    } catch (const std::exception&) {
        searchError = std::current_exception();
        found = TUpdateLookup::NotFound;
    }
    if (found == TUpdateLookup::Found) {
        try {
            // The new record is shown and compared while the copy still has its old one; after the
            // replacement there would be no old record behind pintBookId to compare with.
            showBook(QStringLiteral("tmp_book"), 0);
            pShowDiffColor();
            const TUpdateResult r = cfReplaceHoldingRecord(edtAccn->text(), txtMarcInfo);
            // From here on the change is made. An error in what follows, such as writing the
            // report, is only logged and must not be told as a failed update.
            committed = true;
            txtMarcInfo.clear();
            lblMsg->setText(r.message);
            // Nothing was replaced, so the panel goes back from the work record to the copy's own
            // and loses its red marks. This needs the old pintBookId and so comes before the
            // assignment below. After a real change the new values stay, differences still in red.
            if (!r.changed) {
                showBook(QStringLiteral("book"), pintBookId);
                pResetDiffColor();
            }
            pintBookId = r.bookId;
            mblnDsp = true;
            report = cfWriteReserveReport(r.report);
        } catch (const std::exception& e) {
            cpSetSysErrLog(this, e);
            if (!committed) {
                lblMsg->setText(QStringLiteral("書誌の更新に失敗しました。"));
                pShowError(QStringLiteral("書誌の更新に失敗しました。"));
            }
        }
    } else if (found == TUpdateLookup::Cancelled) {
        lblMsg->setText(QStringLiteral("書誌の選択が中止されました。"));
        pShowError(QStringLiteral("書誌の選択が中止されました。"));
    } else {
        lblMsg->setText(QStringLiteral("ＩＳＢＮ：") + typed + QStringLiteral("が検索で見つかりませんでした。"));
        pShowError(
            QStringLiteral("ＩＳＢＮ検索で書誌が見つかりません。\r\nＩＳＢＮが見つからないまたは間違えています。"));
    }
    // Also reached when a later part failed after the change. Both input texts are left in place,
    // as the log entry reads them, and the next edit of the number clears the screen. A failing
    // list is reported on its own and doesn't stop the log entry.
    if (committed) {
        if (!report.isEmpty()) openReport()(report);
        try {
            openList();
        } catch (const std::exception& e) {
            cpErrorBox(this, e);
        }
        cpSetOpaLog(this, QStringLiteral("更新実行：蔵書番号 = ") + edtAccn->text() + QStringLiteral(", ISBN = ") +
                              edtIsbn->text());
        edtAccn->setFocus();
        return;
    }
    // Without a change only the ISBN is emptied; the copy's number and mblnDsp are left alone, so
    // another ISBN can be tried at once.
    edtIsbn->clear();
    edtIsbn->setFocus();
    // Thrown again only to get at the stored exception as a std::exception, which cpErrorBox
    // takes; it is caught right here and goes no further.
    if (searchError) {
        try {
            std::rethrow_exception(searchError);
        } catch (const std::exception& e) {
            cpErrorBox(this, e);
        }
    }
}

}  // namespace bokla
