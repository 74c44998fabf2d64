/*
 * Shows one copy's holding data, lets the user edit it and stores the changes, either to
 * book_local or, when pstrAccn is empty, to the work row in tmp_book_local. pLoad reads the row
 * into mRow and fills the widgets, which mWidgets holds by column name. A user's edit goes through
 * pEdited into both mRow, the current state, and mChanged, the columns to store. imgPostClick runs
 * the date checks and hands mChanged to the matching post function. mLoading must be set while
 * code fills the widgets, or the filling could count as editing.
 */
#include "catalogue/Book_Local.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/BookAccn_Cng.h"
#include "catalogue/DnBookLinks.h"
#include "catalogue/WorkRecord.h"
#include "foundation/CallNumber.h"
#include "foundation/Func.h"
#include "foundation/Queries.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncLoan.h"
#include "foundation/MasterList.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/TextConv.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

namespace {

const QString kFuture = QStringLiteral("未来の日付が入力されています。");
const QString kLossDateMissing = QStringLiteral("除籍日を入力してください。");
const QString kLossDateCleared = QStringLiteral("除籍日をクリアします。");

// The empty mask counts as blank whether it comes as "//" or as "____/__/__", since slashes and
// underscores are dropped before the test. A half-typed "2024/4/" still has digits left and so is
// not blank; dateOf then gives an invalid date for it.
bool blankDate(const QString& t) {
    QString s = t;
    s.remove(QLatin1Char('/'));
    s.remove(QLatin1Char('_'));
    return s.trimmed().isEmpty();
}
QDate dateOf(const QString& t) { return QDate::fromString(t.trimmed(), QStringLiteral("yyyy/MM/dd")); }

QString text(const QVariantMap& row, const char* c) { return row.value(QLatin1String(c)).toString(); }

QVariantMap cleaned(const QVariantMap& changed) {
    QVariantMap out;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        QVariant v = it.value();
        if (v.typeId() == QMetaType::QString)
            v = cfDelCtrlChar(v.toString(), it.key() == QLatin1String("note") ? 1 : 0);
        out.insert(it.key(), v);
    }
    return out;
}

}  // namespace

// Looks at the unknown date, then the lost date, then the withdrawal date, and returns the first
// refusal, so the user gets one message at a time. An unknown or lost date that may not be entered
// is skipped, whatever it holds. With today 2024/04/10 and no future dates allowed, 2024/02/30
// gives code 00013, 2024/04/11 gives the future text, and 2024/04/10 passes.
TBookLocalCheck fChkBookLocal(const QVariantMap& row, bool unknownEditable, bool lostEditable, const QDate& today,
                              bool futureAllowed) {
    auto dateRule = [&](const char* column, bool editable) -> TBookLocalCheck {
        const QString t = text(row, column);
        if (!editable || blankDate(t)) return {};
        const QDate d = dateOf(t);
        if (!d.isValid()) return {QStringLiteral("00013"), QString(), QLatin1String(column)};
        if (!futureAllowed && d > today) return {QString(), kFuture, QLatin1String(column)};
        return {};
    };
    for (const TBookLocalCheck& c : {dateRule("unknown_date", unknownEditable), dateRule("lost_date", lostEditable)})
        if (c.refused()) return c;
    const QString loss = text(row, "loss_date");
    // The text NULL stands for no withdrawal state, like an empty one. A state that is set makes
    // its date compulsory, so a blank is refused before dateRule, which would let it pass.
    if (!text(row, "loss_id").trimmed().isEmpty() && text(row, "loss_id") != QLatin1String("NULL")) {
        if (blankDate(loss)) return {QString(), kLossDateMissing, QStringLiteral("loss_date")};
        const TBookLocalCheck c = dateRule("loss_date", true);
        if (c.refused()) return c;
    } else if (!blankDate(loss)) {
        // A date left over without a withdrawal state is no refusal: clearLossDate makes refused()
        // false, and imgPostClick then shows the text, empties the date and goes on to store.
        return {QString(), kLossDateCleared, QStringLiteral("loss_date"), true};
    }
    return {};
}

// sync_flg is added to the values, so the copy's row is written even if changed is empty. The book
// list is updated after the copy because it takes valid_flg from the stored row; it is left alone,
// with its updtime, when the two already agree or the copy's valid_flg is null.
void cpPostBookLocal(const QString& accn, const QVariantMap& changed) {
    TWorkUnit unit(*pconMain);
    QVariantMap values = cleaned(changed);
    if (values.contains(QStringLiteral("class_mark")))
        values.insert(QStringLiteral("class_mark"), cfNormStr(values.value(QStringLiteral("class_mark")).toString()));
    values.insert(QStringLiteral("sync_flg"), 1);
    const QVariantMap key = {{QStringLiteral("accn"), accn}};
    cpUpdateColumns(QStringLiteral("book_local"), QStringLiteral("lib_id = :lib and accn = :accn"), values, key);
    cfWorkQuery(QStringLiteral("update book_local set updtime = now() where lib_id = :lib and accn = :accn"), key)
        ->exec();
    // The book list follows the copy's state.
    cfWorkQuery(QStringLiteral("update book_list l set valid_flg = c.valid_flg, updtime = now() from book_local c"
                               " where c.lib_id = :lib and c.accn = :accn and l.lib_id = c.lib_id and l.accn = c.accn"
                               " and l.valid_flg is distinct from c.valid_flg and c.valid_flg is not null"),
                key)
        ->exec();
    unit.commit();
}

// Stores to the work row alone: book_list is not touched, and the class mark is not put through
// cfNormStr as it is in cpPostBookLocal.
void cpPostWorkLocal(const QVariantMap& changed) {
    QVariantMap values = cleaned(changed);
    values.insert(QStringLiteral("sync_flg"), 1);
    cpUpdateColumns(QStringLiteral("tmp_book_local"), kWorkLocalWhere, values);
    cfWorkQuery(QStringLiteral("update tmp_book_local set updtime = now() where ") + kWorkLocalWhere)->exec();
}

// ---- the screen ----

TfBook_Local::TfBook_Local(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBook_Local"));
    setWindowTitle(QStringLiteral("所蔵"));
    resize(900, 640);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("本の所蔵情報を表示編集します。"), this));
    top->addStretch();
    imgPost = cfPlacedButton(this, "imgPost", QStringLiteral("更新"));
    imgPost->setVisible(false);
    top->addWidget(imgPost);
    top->addWidget(cfHelpButton(this, this));
    BackImg1 = cfBackButton(this, this, "BackImg1", [this] { BackImg1Click(); });
    top->addWidget(BackImg1);
    lay->addLayout(top);
    pnlRecord = cfPlaced<QWidget>(this, "pnlRecord");
    auto* rl = new QHBoxLayout(pnlRecord);
    lblRecord = cfPlaced<QLabel>(pnlRecord, "lblRecord");
    rl->addWidget(lblRecord);
    lay->addWidget(pnlRecord);

    auto* grid = new QGridLayout;
    int r = 0, c = 0;
    auto place = [&](const QString& caption, QWidget* w) {
        grid->addWidget(new QLabel(caption, this), r, c);
        grid->addWidget(w, r, c + 1);
        c += 2;
        if (c >= 4) {
            c = 0;
            ++r;
        }
    };
    auto addEdit = [&](const char* caption, const char* column, bool date = false, bool readOnly = false) {
        auto* e = cfPlaced<QLineEdit>(this, QStringLiteral("de_") + QLatin1String(column));
        if (date) e->setInputMask(QStringLiteral("9999/99/99;_"));
        e->setReadOnly(readOnly);
        mWidgets.insert(QLatin1String(column), e);
        const QString col = QLatin1String(column);
        // textEdited comes from typing, not from setText, so fields filled by pShow or
        // pRebuildMarks do not arrive in pEdited; code that sets a text on the user's behalf has
        // to record it itself.
        connect(e, &QLineEdit::textEdited, this, [this, col, e] { pEdited(col, e->text()); });
        place(QString::fromUtf8(caption), e);
        return e;
    };
    auto addCombo = [&](const char* caption, const char* column) {
        auto* b = cfPlaced<QComboBox>(this, QStringLiteral("dcb_") + QLatin1String(column));
        mWidgets.insert(QLatin1String(column), b);
        const QString col = QLatin1String(column);
        b->installEventFilter(this);
        // pEdited has to run first: pFillPutplace reads the place, and pStatusRules the withdrawal
        // state, from mRow. The empty entry's NULL text is turned into a null value so that the
        // word itself is not recorded.
        connect(b, &QComboBox::activated, this, [this, col, b](int) {
            QVariant v = b->currentData();
            if (v.toString() == QLatin1String("NULL")) v = QVariant(QMetaType::fromType<QString>());
            pEdited(col, v);
            if (col == QLatin1String("hon_possess_id")) pFillPutplace();
            pStatusRules();
        });
        place(QString::fromUtf8(caption), b);
        return b;
    };
    addEdit("蔵書番号", "accn", false, true);
    addEdit("NDC分類", "class_mark")->installEventFilter(this);
    addEdit("著者記号", "auth_mark");
    addEdit("巻記号", "vol_mark");
    addEdit("請求記号", "askmarc_str");
    addEdit("背ラベル記号", "label_str");
    addCombo("場所", "hon_possess_id");
    addCombo("排架場所", "hon_putplace_id");
    addEdit("登録日", "input_date", true);
    addCombo("所蔵状態", "valid_flg");
    addEdit("受入日", "rece_date", true);
    addCombo("禁帯出区分", "ren_id");
    addEdit("購入価格", "price");
    addCombo("蔵書検索区分", "open_flg");
    addCombo("財源", "estimate_id");
    addCombo("受入先", "recept_id");
    addCombo("寄贈者", "present_id");
    addCombo("不明状態", "unknown_flg");
    addEdit("不明処理日", "unknown_date", true);
    addCombo("紛失状態", "lost_id");
    addEdit("紛失処理日", "lost_date", true);
    addEdit("紛失者", "unknown_user_id");
    addEdit("備品番号", "old_accn");
    addCombo("除籍状態", "loss_id");
    addEdit("除籍日", "loss_date", true);
    addEdit("最終点検日", "cond_date", true);
    lay->addLayout(grid);
    auto* note = cfPlaced<QPlainTextEdit>(this, "de_note");
    mWidgets.insert(QStringLiteral("note"), note);
    // Unlike textEdited, textChanged is also sent when pShow sets the text, so the note relies on
    // the mLoading test in pEdited to stay out of mChanged during a load.
    connect(note, &QPlainTextEdit::textChanged, this,
            [this, note] { pEdited(QStringLiteral("note"), note->toPlainText()); });
    lay->addWidget(new QLabel(QStringLiteral("備考"), this));
    lay->addWidget(note);
    auto* marks = new QHBoxLayout;
    cbAskmarc = cfPlaced<QCheckBox>(this, "cbAskmarc", QStringLiteral("請求記号を自動生成する"));
    cbLabel = cfPlaced<QCheckBox>(this, "cbLabel", QStringLiteral("背ラベル記号を自動生成する"));
    lblRentalCondition = cfPlaced<QLabel>(this, "lblRentalCondition");
    btToAccn = cfPlacedButton(this, "btToAccn", QStringLiteral("蔵書番号の引継処理"));
    for (QWidget* w : {static_cast<QWidget*>(cbAskmarc), static_cast<QWidget*>(cbLabel),
                       static_cast<QWidget*>(lblRentalCondition), static_cast<QWidget*>(btToAccn)})
        marks->addWidget(w);
    lay->addLayout(marks);
    lblToAccnNote = cfPlacedLabel(
        this, "lblToAccnNote",
        QStringLiteral(
            "[蔵書番号引継ぎ処理]を押すと、蔵書番号の変更ができます。貸出履歴も新しい番号に引き継がれます。"));
    lblToAccnNote->setAlignment(Qt::AlignRight);
    lay->addWidget(lblToAccnNote);
    pBuildIllBlock(lay);
    // clicked is not sent by setChecked, so pLoad can restore the tick without writing the setting
    // again. Ticking locks the field and generates its text at once; unticking leaves the last
    // text there to be edited.
    connect(cbAskmarc, &QCheckBox::clicked, this, [this](bool on) {
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"),
                 on ? QStringLiteral("1") : QStringLiteral("0"), 2);
        edit(QStringLiteral("askmarc_str"))->setReadOnly(on);
        pRebuildMarks();
    });
    connect(cbLabel, &QCheckBox::clicked, this, [this](bool on) {
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), on ? QStringLiteral("1") : QStringLiteral("0"),
                 2);
        edit(QStringLiteral("label_str"))->setReadOnly(on);
        pRebuildMarks();
    });
    connect(imgPost, &QPushButton::clicked, this, [this] {
        if (imgPostClick()) {
            mClosing = true;
            accept();
        }
    });
    connect(btToAccn, &QPushButton::clicked, this, [this] { btToAccnClick(); });
}

// The inter-library loan data of the copy, shown only.
void TfBook_Local::pBuildIllBlock(QVBoxLayout* lay) {
    grpIll = cfPlaced<QGroupBox>(this, "grpIll", QStringLiteral("相互貸借"));
    auto* g = new QGridLayout(grpIll);
    int c = 0;
    auto field = [&](const char* caption, const char* column) {
        auto* label = new QLabel(QString::fromUtf8(caption), grpIll);
        auto* e = cfPlaced<QLineEdit>(grpIll, QStringLiteral("de_") + QLatin1String(column));
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        mWidgets.insert(QLatin1String(column), e);
        g->addWidget(label, 0, c++);
        g->addWidget(e, 0, c++);
        return label;
    };
    lblIllLibName = field("他館借入", "ill_lib_name");
    lblIllLibName->setVisible(false);
    mWidgets.value(QStringLiteral("ill_lib_name"))->setVisible(false);
    field("バーコード番号", "ill_barcode");
    field("返却予定日", "ill_term_date");
    field("返却日", "ill_return_date");
    lay->addWidget(grpIll);
}

// Gives null for a column that has no widget or one of another kind, as for note. The callers use
// the result untested, so the names they pass must match the columns registered while the form is
// built.
QLineEdit* TfBook_Local::edit(const QString& column) { return qobject_cast<QLineEdit*>(mWidgets.value(column)); }
QComboBox* TfBook_Local::combo(const QString& column) { return qobject_cast<QComboBox*>(mWidgets.value(column)); }

void TfBook_Local::FormCreate() {
    TfBaseForm::FormCreate();
    const int protection = cfGetM_Library_Yobi(true).str(QStringLiteral("smallint_3")).toInt();
    if (protection != 0) edit(QStringLiteral("unknown_user_id"))->setVisible(false);
}

void TfBook_Local::FormShow() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    mLoading = true;
    // An entry's position is the number that gets stored, 0 for the first: choosing 紛失 in lost_id
    // records 1. Reordering or inserting entries would change the meaning of rows already stored.
    auto lists = [this](const char* column, const QStringList& items) {
        QComboBox* b = combo(QLatin1String(column));
        b->clear();
        for (int i = 0; i < items.size(); ++i) b->addItem(items[i], i);
    };
    lists("valid_flg", {QStringLiteral("無効"), QStringLiteral("所蔵")});
    lists("open_flg", {QStringLiteral("検索対象"), QStringLiteral("検索対象外")});
    lists("unknown_flg", {QStringLiteral("通常"), QStringLiteral("不明"), QStringLiteral("点検で不明")});
    lists("lost_id", {QStringLiteral("通常"), QStringLiteral("紛失")});
    cpSetComboKind(combo(QStringLiteral("loss_id")), QStringLiteral("m_loss"), true, QString(), QString(),
                   QStringLiteral("通常"));
    for (const char* m : {"hon_possess_id:m_possess", "estimate_id:m_estimate", "recept_id:m_recept",
                          "present_id:m_present", "ren_id:m_kind_ren"}) {
        const QStringList p = QString::fromLatin1(m).split(QLatin1Char(':'));
        cpSetComboKind(combo(p[0]), p[1], true, QString(), QString(), QString());
    }
    for (QWidget* w : {static_cast<QWidget*>(lblRentalCondition), static_cast<QWidget*>(pnlRecord),
                       static_cast<QWidget*>(btToAccn), static_cast<QWidget*>(lblToAccnNote)})
        w->setVisible(!workMode());
    mLoading = false;
    pLoad();
}

// Used for the first load and again after a number change, so it also resets mChanged, mEditing
// and the update button; unsaved changes are lost. If no row is found, mRow stays empty and the
// fields show blanks and defaults.
void TfBook_Local::pLoad() {
    mLoading = true;
    mblnChangeEvent = false;
    QueryPtr q = workMode()
                     ? cfWorkQuery(QStringLiteral("select * from tmp_book_local where ") + kWorkLocalWhere)
                     : cfWorkQuery(QStringLiteral("select * from book_local where lib_id = :lib and accn = :accn"),
                                   {{QStringLiteral("accn"), pstrAccn}});
    q->open();
    mRow.clear();
    if (!q->eof())
        for (const QString& f : q->fieldNames()) mRow.insert(f, q->value(f));
    mChanged.clear();
    mEditing = false;
    imgPost->setVisible(false);
    pShow();
    if (!workMode()) {
        QString state;
        switch (cfGetAccnStatus(pstrAccn)) {
        case 1:
            state = QStringLiteral("貸出中");
            break;
        case 2:
            state = QStringLiteral("取置中");
            break;
        default:
            break;
        }
        // Enabled again first, as an earlier load may have switched it off. The inter-library
        // status is asked only when cfGetAccnStatus gave neither 1 nor 2; a result of 1 or 3 then
        // blocks the number change, while a local loan or hold does not.
        btToAccn->setEnabled(true);
        if (state.isEmpty()) {
            const int ill = cfGetIllLendStatus(pstrAccn);
            if (ill == 1 || ill == 3) {
                state = ill == 1 ? QStringLiteral("他館貸出中") : QStringLiteral("保留中");
                btToAccn->setEnabled(false);
            }
        }
        // A copy borrowed from another school names its lender; the other copies show no lender.
        const bool borrowed = mRow.value(QStringLiteral("ill_flg")).toInt() == 2 && cfChkIllBorrow(pstrAccn);
        if (borrowed) btToAccn->setEnabled(false);
        lblIllLibName->setVisible(borrowed);
        edit(QStringLiteral("ill_lib_name"))->setVisible(borrowed);
        lblRentalCondition->setText(state);
        QueryPtr b = cfWorkQuery(QStringLiteral("select title1, jpno, isbn, writerlist from book where book_id = :id"),
                                 {{QStringLiteral("id"), mRow.value(QStringLiteral("book_id"))}});
        b->open();
        lblRecord->setText(b->eof() ? QString()
                                    : QStringLiteral("書名 %1  %2  著者名 %3  ISBN %4")
                                          .arg(b->str(QStringLiteral("title1")), b->str(QStringLiteral("jpno")),
                                               b->str(QStringLiteral("writerlist")), b->str(QStringLiteral("isbn"))));
    }
    cbAskmarc->setChecked(cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_askmarc"), QStringLiteral("1"), 1) ==
                          QLatin1String("1"));
    cbLabel->setChecked(cfIni_WR(QStringLiteral("Login"), QStringLiteral("edit_label"), QStringLiteral("1"), 1) ==
                        QLatin1String("1"));
    edit(QStringLiteral("askmarc_str"))->setReadOnly(cbAskmarc->isChecked());
    edit(QStringLiteral("label_str"))->setReadOnly(cbLabel->isChecked());
    // Both flags are released before pRebuildMarks, which returns at once while mblnChangeEvent is
    // false. That call can replace a mark and so start editing before the user has typed anything.
    mLoading = false;
    mblnChangeEvent = true;
    // A stored text that differs from the generated one is replaced at once.
    pRebuildMarks();
    pStatusRules();
}

// Takes the values from mRow under the widgets' column names. hon_putplace_id is passed over in
// the loop and left to pFillPutplace at the end, because its list has to be built for the row's
// place before an entry can be selected.
void TfBook_Local::pShow() {
    for (auto it = mWidgets.cbegin(); it != mWidgets.cend(); ++it) {
        const QVariant v = mRow.value(it.key());
        if (auto* e = qobject_cast<QLineEdit*>(it.value())) {
            e->setText(it.key().endsWith(QLatin1String("_date")) ? cfDateText(v) : v.toString());
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(it.value())) {
            m->setPlainText(v.toString());
        } else if (auto* b = qobject_cast<QComboBox*>(it.value())) {
            // A null valid_flg is shown as 所蔵, a null open_flg or lost_id as the first entry, and
            // an unknown_flg outside 0 to 2 as the nearest end, so 5 shows as 2. mRow keeps what
            // was read; the shown default is not recorded unless the user picks an entry.
            if (it.key() == QLatin1String("valid_flg"))
                b->setCurrentIndex(v.isNull() || v.toInt() != 0 ? 1 : 0);
            else if (it.key() == QLatin1String("open_flg"))
                b->setCurrentIndex(v.toInt() != 0 ? 1 : 0);
            else if (it.key() == QLatin1String("unknown_flg"))
                b->setCurrentIndex(qBound(0, v.toInt(), 2));
            else if (it.key() == QLatin1String("lost_id"))
                b->setCurrentIndex(v.toInt() != 0 ? 1 : 0);
            else if (it.key() != QLatin1String("hon_putplace_id"))
                cpSetMasterComboId(b, v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
    }
    pFillPutplace();
}

// Runs both inside a load and after the user picks another place, so it puts mLoading back to what
// it was instead of clearing it. Without a place the list holds just the blank entry. The shelf in
// mRow is looked up again in the new list, and mRow itself is not changed.
void TfBook_Local::pFillPutplace() {
    const bool was = mLoading;
    mLoading = true;
    QComboBox* shelves = combo(QStringLiteral("hon_putplace_id"));
    const QString possess = mRow.value(QStringLiteral("hon_possess_id")).toString();
    if (possess.isEmpty()) {
        shelves->clear();
        shelves->addItem(QString(), QStringLiteral("NULL"));
    } else {
        cpSetComboKind(shelves, QStringLiteral("m_putplace"), true, possess, QStringLiteral("possess_id"), QString());
    }
    const QVariant v = mRow.value(QStringLiteral("hon_putplace_id"));
    cpSetMasterComboId(shelves, v.isNull() ? QStringLiteral("NULL") : v.toString());
    mLoading = was;
}

void TfBook_Local::pSetEditing() {
    if (mEditing) return;
    mEditing = true;
    if (!workMode()) imgPost->setVisible(true);
}

void TfBook_Local::pEdited(const QString& column, const QVariant& value) {
    if (mLoading) return;
    QVariant v = value;
    // The lists stand for numbers.
    if (column == QLatin1String("valid_flg") || column == QLatin1String("open_flg") ||
        column == QLatin1String("unknown_flg") || column == QLatin1String("lost_id"))
        v = combo(column)->currentIndex();
    // An emptied date field gives "//"; it is recorded as an empty text so that the slashes do not
    // reach the store.
    if (column.endsWith(QLatin1String("_date")) && blankDate(v.toString())) v = QString();
    mRow.insert(column, v);
    mChanged.insert(column, v);
    pSetEditing();
    if (mblnChangeEvent && (column == QLatin1String("class_mark") || column == QLatin1String("auth_mark") ||
                            column == QLatin1String("vol_mark") || column == QLatin1String("rece_date")))
        pRebuildMarks();
}

void TfBook_Local::pRebuildMarks() {
    if (!mblnChangeEvent) return;
    QString rece = edit(QStringLiteral("rece_date"))->text();
    // A date not (yet) whole counts as empty.
    if (!dateOf(rece).isValid()) rece.clear();
    const QString cls = edit(QStringLiteral("class_mark"))->text(), auth = edit(QStringLiteral("auth_mark"))->text(),
                  vol = edit(QStringLiteral("vol_mark"))->text();
    // Leaves the field alone when its box is unticked or the text already matches, so opening a
    // copy whose marks agree does not count as editing. setText sends no textEdited, which is why
    // mRow, mChanged and pSetEditing are handled here. Bold type shows a replaced text in holding
    // mode.
    auto follow = [&](QCheckBox* box, const QString& column, const QString& made) {
        if (!box->isChecked()) return;
        QLineEdit* e = edit(column);
        if (made == e->text()) return;
        e->setText(made);
        if (!workMode()) {
            QFont f = e->font();
            f.setBold(true);
            e->setFont(f);
        }
        mRow.insert(column, made);
        mChanged.insert(column, made);
        pSetEditing();
    };
    follow(cbAskmarc, QStringLiteral("askmarc_str"), cfMakeAskMarc(cls, auth, vol, rece));
    follow(cbLabel, QStringLiteral("label_str"), cfMakeLabelMarc(cls, auth, vol, rece));
}

// Opens a date for entry while its state is set: unknown_flg 1 or 2, lost_id 1, or a withdrawal id
// that is neither empty nor NULL. imgPostClick passes the enabled state of the unknown and lost
// dates to the checks, so a closed one is not checked.
void TfBook_Local::pStatusRules() {
    auto enable = [this](const char* column, bool on) {
        QLineEdit* e = edit(QLatin1String(column));
        e->setEnabled(on);
    };
    enable("unknown_date", combo(QStringLiteral("unknown_flg"))->currentIndex() != 0);
    const bool lost = combo(QStringLiteral("lost_id"))->currentIndex() == 1;
    enable("lost_date", lost);
    enable("unknown_user_id", lost);
    const QVariant loss = mRow.value(QStringLiteral("loss_id"));
    enable("loss_date", !loss.toString().isEmpty() && loss.toString() != QLatin1String("NULL"));
}

bool TfBook_Local::imgPostClick() {
    QVariantMap row = mRow;
    // The checks need the dates as yyyy/MM/dd texts, which the fields hold; mRow may still have
    // them in the form the database gave.
    for (const char* d : {"unknown_date", "lost_date", "loss_date"})
        row.insert(QLatin1String(d), edit(QLatin1String(d))->text());
    const bool futureAllowed = cfGetM_Library_Yobi(true).str(QStringLiteral("smallint_7")).toInt() != 0;
    // The workstation's date is only the fallback; the server's date decides what counts as the
    // future when the query gives a value.
    QDate today = QDate::currentDate();
    const QVariant server = cfGetSqlValue(QString(), QStringLiteral("select current_date"));
    if (server.isValid()) today = server.toDate();
    const TBookLocalCheck check = fChkBookLocal(row, edit(QStringLiteral("unknown_date"))->isEnabled(),
                                                edit(QStringLiteral("lost_date"))->isEnabled(), today, futureAllowed);
    // The notice does not stop the store: the empty date is put into mChanged by hand, since
    // clear() sends no textEdited, and the code runs on to the posting below.
    if (check.clearLossDate) {
        cfMsgBox2(this, check.text, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        edit(QStringLiteral("loss_date"))->clear();
        mRow.insert(QStringLiteral("loss_date"), QString());
        mChanged.insert(QStringLiteral("loss_date"), QString());
    } else if (check.refused()) {
        if (!check.code.isEmpty())
            cfMsgBox(this, QStringLiteral("I"), check.code, mtInformation, mbOK, QStringLiteral("OK"));
        else
            cfMsgBox2(this, check.text, QStringLiteral("I"), QString(), mtInformation, mbOK, QStringLiteral("OK"));
        if (QWidget* w = mWidgets.value(check.column)) w->setFocus();
        return false;
    }
    if (workMode())
        cpPostWorkLocal(mChanged);
    else
        cpPostBookLocal(pstrAccn, mChanged);
    // Reached only after the store has returned, so the changes are still there for another try if
    // it throws.
    mChanged.clear();
    mEditing = false;
    imgPost->setVisible(false);
    return true;
}

// The common way out, also for F12 and the window's close button. Work mode stores without asking
// and stays open if a check refuses. Holding mode asks only when something was edited: Yes stores
// and closes unless refused, No closes and drops the changes, Cancel stays.
void TfBook_Local::BackImg1Click() {
    if (workMode()) {
        if (!imgPostClick()) return;
    } else if (mEditing) {
        raise();
        QApplication::beep();
        const int answer = cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtConfirmation, mbYesNoCancel,
                                    QStringLiteral("Yes"));
        if (answer == mrCancel) return;
        if (answer == mrYes && !imgPostClick()) return;
    }
    mClosing = true;
    accept();
}

// A close that BackImg1Click has not approved is ignored and turned into a call of it; if that
// ends in accept, mClosing is already true and a close event goes through.
void TfBook_Local::closeEvent(QCloseEvent* e) {
    if (mClosing) {
        TfBaseForm::closeEvent(e);
        return;
    }
    e->ignore();
    BackImg1Click();
}

void TfBook_Local::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_F12) {
        key = 0;
        BackImg1Click();
        return;
    }
    if (key == Qt::Key_Delete) {
        QWidget* w = cfKeyReceiver();
        // Records null in both maps by hand, since selecting an entry from code sends no activated
        // signal, and sets key to 0 to show that the key was used.
        auto clear = [&](std::initializer_list<const char*> columns) {
            for (const char* c : columns) {
                mRow.insert(QLatin1String(c), QVariant(QMetaType::fromType<QString>()));
                mChanged.insert(QLatin1String(c), QVariant(QMetaType::fromType<QString>()));
                cpSetMasterComboId(combo(QLatin1String(c)), QStringLiteral("NULL"));
            }
            pSetEditing();
            key = 0;
        };
        // Clearing the place takes the shelf with it, because the shelf list is built per place.
        // pFillPutplace comes after, when mRow has no place, and so leaves just the blank entry in
        // that list.
        if (w == combo(QStringLiteral("hon_possess_id"))) {
            clear({"hon_possess_id", "hon_putplace_id"});
            pFillPutplace();
        } else if (w == combo(QStringLiteral("hon_putplace_id")))
            clear({"hon_putplace_id"});
        else if (w == combo(QStringLiteral("estimate_id")))
            clear({"estimate_id"});
        else if (w == combo(QStringLiteral("recept_id")))
            clear({"recept_id"});
        else if (w == combo(QStringLiteral("present_id")))
            clear({"present_id"});
        if (key == 0) return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

// A click on the class mark passes its text to localNdcSet and takes over the result if it
// differs. setText does not reach pEdited, so it is called directly, which also rebuilds the
// marks. The event itself is still handed on to the base class.
bool TfBook_Local::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease && o == edit(QStringLiteral("class_mark"))) {
        const QString now = edit(QStringLiteral("class_mark"))->text();
        const QString ndc = dnBookLinks().localNdcSet(this, now);
        if (ndc != now) {
            edit(QStringLiteral("class_mark"))->setText(ndc);
            pEdited(QStringLiteral("class_mark"), ndc);
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

// Refuses while the update button shows unsaved changes, because pLoad at the end would discard
// them. An empty pNewAccn leaves the editor as it is; otherwise pstrAccn has to be switched first,
// since pLoad selects the row by it.
void TfBook_Local::btToAccnClick() {
    if (workMode()) return;
    if (imgPost->isVisible()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00158"), mtInformation, mbOK, QStringLiteral("OK"));
        return;
    }
    TfBookAccn_Cng dialog(this);
    dialog.pOldAccn = mRow.value(QStringLiteral("accn")).toString();
    dialog.exec();
    if (dialog.pNewAccn.isEmpty()) return;
    pstrAccn = dialog.pNewAccn;
    pLoad();
}

}  // namespace bokla
