/*
 * Edits the master settings of one library, spread over m_library and m_library_yobi. loadRows
 * reads both rows and fills the controls while mLoading holds back their change signals;
 * afterwards every change goes through markEdit into one of two maps of pending columns.
 * imgPostClick, or done() on closing, lets postEdits write just those columns in one transaction.
 * The design letters are kept in the settings file and stored after the database. The privacy
 * level stands apart: a choice is written at once after a confirmation, cannot be lowered, and
 * leads to a log-off when the screen closes.
 */
#include "admin/M_Library.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "admin/PrivLevel_Check.h"
#include "admin/SelectBack.h"
#include "admin/SelectLogin.h"
#include "foundation/Logs.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "foundation/FuncPCTK.h"
#include "foundation/ImeReading.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/Main.h"

namespace bokla {

namespace {

// Ordered from weak to strong; cfPrivLevelChoices drops texts from the front as the level rises.
const char16_t* const kPrivTexts[3] = {u"保護しない", u"内部では貸出履歴を残す、表示のみできない",
                                       u"貸出中以外の履歴を残さない"};
const QString kPrivNote = QStringLiteral("保護のレベルを上げると元に戻すことはできません。ご注意ください。");

struct TField {
    const char* name;
    const char* column;
    const char16_t* caption;
    int maxLength;
    bool digits;  // only 0-9 may be typed
    bool number;  // an integer column: empty is null
};
// Top to bottom as on the screen. license_key takes digits only but is not a number column, so it
// is kept as text and leading zeros survive.
const TField kFields[] = {
    {"DBEdit1", "license_key", u"図書館コード", 12, true, false},
    {"DBEdit2", "passwd", u"パスワード", 20, false, false},
    {"DBEdit3", "libname", u"図書館名", 40, false, false},
    {"DBEdit4", "libnamey", u"図書館ヨミ", 40, false, false},
    {"DBEdit5", "barname", u"バーコード名", 13, false, false},
    {"DBEdit6", "area_cd", u"地域コード", 9, true, true},
    {"DBEdit7", "area_seg_cd", u"地域分類", 9, true, true},
    {"DBEdit8", "keepmonth", u"データ保持月数", 4, true, true},
};

struct TList {
    const char* name;
    const char* column;
    // True when the column belongs to m_library_yobi, so that it is read from mYobiRow and its
    // changes go to mYobiEdits.
    bool yobi;
    int kind;  // 0 a size (the number chosen), 1 an index
};
const TList kLists[] = {
    {"cboBarSize", "accnsize", false, 0},           {"cboBarKind", "book_barcode", false, 1},
    {"cboCdKind", "l_digit_kind", false, 1},        {"cboCdKeisiki", "l_digit_hifun", false, 1},
    {"cboUserSize", "useridsize", false, 0},        {"cboUserKind", "user_barcode", false, 1},
    {"cboUserCdKind", "user_digit_kind", false, 1}, {"cboUserCdKeisiki", "user_digit_hifun", false, 1},
    {"cboMiraiDateRange", "smallint_7", true, 1},
};

// Reads a column value as an integer and falls back to def for null, empty or non-numeric values:
// " 7 " gives 7, "abc" gives def.
int libraryInt(const QVariant& v, int def) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok && !v.isNull() ? n : def;
}

// Returns an empty map when the library has no row, and looking up a column in it then gives a
// null value. Table and column names go into the statement text itself, so they must be constants
// of the program; only the library code is bound.
QMap<QString, QVariant> readRow(const QString& table, const QString& lib, const QStringList& columns) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select %1 from %2 where id = :lib").arg(columns.join(QStringLiteral(", ")), table));
    q->bind(QStringLiteral("lib"), lib);
    q->open();
    QMap<QString, QVariant> row;
    if (!q->eof())
        for (const QString& c : columns) row.insert(c, q->value(c));
    return row;
}

// A column shown on the screen has to be listed here as well: one that is not read looks like a
// null in mRow, and its control would show the default instead of the stored value.
const QStringList kLibraryColumns{
    QStringLiteral("license_key"),      QStringLiteral("passwd"),       QStringLiteral("libname"),
    QStringLiteral("libnamey"),         QStringLiteral("barname"),      QStringLiteral("area_cd"),
    QStringLiteral("area_seg_cd"),      QStringLiteral("keepmonth"),    QStringLiteral("accnsize"),
    QStringLiteral("book_barcode"),     QStringLiteral("l_digit_kind"), QStringLiteral("l_digit_hifun"),
    QStringLiteral("useridsize"),       QStringLiteral("user_barcode"), QStringLiteral("user_digit_kind"),
    QStringLiteral("user_digit_hifun"), QStringLiteral("free_reserve"), QStringLiteral("auto_keep"),
    QStringLiteral("accn_plus"),        QStringLiteral("backcolor_id"), QStringLiteral("mojicolor_id")};
const QStringList kYobiColumns{QStringLiteral("smallint_2"), QStringLiteral("smallint_3"),
                               QStringLiteral("smallint_7")};

}  // namespace

// The first entry stands for the present level and the rest are stronger. Level 0 gives all three
// texts, levels 1 to 4 the last two, level 5 only the last, and anything above gives an empty
// list.
QStringList cfPrivLevelChoices(int level) {
    QStringList l;
    if (level <= 0) l << QString::fromUtf16(kPrivTexts[0]);
    if (level <= 4) l << QString::fromUtf16(kPrivTexts[1]);
    if (level <= 5) l << QString::fromUtf16(kPrivTexts[2]);
    return l;
}

// Turns a position in that list into the level to store. From level 0, entry 1 means 4 and entry 2
// means 5; from level 4 the list is shorter, so entry 1 already means 5. The first entry, or no
// selection, gives -1 for no change.
int cfPrivLevelTarget(int level, int chosenIndex) {
    if (chosenIndex <= 0) return -1;
    return level <= 0 && chosenIndex == 1 ? 4 : 5;
}

// Raises the level and deletes the history it no longer allows, all in one transaction. Returns
// the level found before the change. The deletions cannot be undone once committed, so the caller
// has to ask the operator first.
int cpRaisePrivLevel(const QString& libId, int newLevel) {
    db::Transaction tx(*pconMain);
    db::Query q(*pconMain);
    // The row stays locked until the commit, so two workstations raising the level take turns and
    // the second one sees the level of the first.
    q.setSql(QStringLiteral("select coalesce(smallint_3, 0) as lvl from m_library_yobi where id = :lib for update"));
    q.bind(QStringLiteral("lib"), libId);
    q.open();
    const int old = q.eof() ? 0 : q.i32(QStringLiteral("lvl"));
    // Never lowered, also when another workstation raised it meanwhile.
    const int level = std::max(old, newLevel);
    q.setSql(QStringLiteral("update m_library_yobi set smallint_3 = :lvl, updtime = now() where id = :lib"));
    q.bind(QStringLiteral("lvl"), level);
    q.bind(QStringLiteral("lib"), libId);
    q.exec();
    // Only returned loans are deleted; a loan still out has no return_date and stays. The test
    // uses the resulting level, so it also runs when the stored level was 5 and less was asked
    // for.
    if (level == 5) {
        q.setSql(QStringLiteral("delete from rental where lib_id = :lib and return_date is not null"));
        q.bind(QStringLiteral("lib"), libId);
        q.exec();
    }
    // Holds for both levels that cfPrivLevelTarget hands out, 4 and 5.
    if (level > 2) {
        q.setSql(QStringLiteral("delete from book_local_statuschange_log where lib_id = :lib"));
        q.bind(QStringLiteral("lib"), libId);
        q.exec();
    }
    tx.commit();
    return old;
}

TfM_Library::TfM_Library(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fM_Library"));
    setWindowTitle(QStringLiteral("図書館マスタ設定"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    cfAddScreenHeading(this, windowTitle());
    imgPost = cfPlacedButton(this, "imgPost", QStringLiteral("更新"), QRect(740, 6, 90, 44));
    // Without focus the button leaves the cursor in the field being edited when it is clicked.
    imgPost->setFocusPolicy(Qt::NoFocus);
    // always in its place, as the hint line names it; it can be pressed while there is something to save
    imgPost->setEnabled(false);
    connect(imgPost, &QPushButton::clicked, this, [this] { imgPostClick(); });
    cfPlacedLabel(this, nullptr, QStringLiteral("変更を加えた場合、上部の［更新］をクリックしてください。"),
                  QRect(16, 56, 700, 22));
    // Only the controls are made here; their values come with loadRows in FormCreate.
    buildFields();
    buildLists();
}

// Controls are found by the object names in kFields and kLists. An unknown name gives null, and
// most callers use the result without testing it, so a name changed in a table must be changed
// wherever it is written out.
QLineEdit* TfM_Library::edit(const char* name) const { return findChild<QLineEdit*>(QLatin1String(name)); }
QComboBox* TfM_Library::combo(const char* name) const { return findChild<QComboBox*>(QLatin1String(name)); }

void TfM_Library::buildFields() {
    int y = 90;
    for (const TField& f : kFields) {
        cfPlacedLabel(this, nullptr, QString::fromUtf16(f.caption), QRect(16, y, 130, 26));
        auto* e = cfPlaced<QLineEdit>(this, f.name, QRect(150, y, 300, 26));
        e->setMaxLength(f.maxLength);
        const QString column = QLatin1String(f.column);
        const bool number = f.number;
        // textChanged also fires when the program sets the text, hence the test of mLoading.
        connect(e, &QLineEdit::textChanged, this, [this, e, column, number](const QString& t) {
            if (mLoading) return;
            // An emptied number field is marked with an invalid QVariant, which postEdits writes
            // as null. The number fields take at most nine digits, so toInt cannot overflow.
            markEdit(column, number ? (t.isEmpty() ? QVariant() : QVariant(t.toInt())) : QVariant(t));
            // Clearing the name clears its reading too; that fires the reading's own textChanged,
            // so libnamey is marked as changed as well.
            if (column == QLatin1String("libname") && t.isEmpty()) edit("DBEdit4")->clear();
            Q_UNUSED(e);
        });
        // Only fields limited to digits get the filter here. The name field gets it further down
        // for another purpose, and eventFilter tells the two apart by object name.
        if (f.digits) e->installEventFilter(this);
        y += 32;
    }
    edit("DBEdit2")->setEchoMode(QLineEdit::Password);
    TImeReading::install(edit("DBEdit3"));
    edit("DBEdit3")->installEventFilter(this);
    btChange = cfPlacedButton(this, "btChange", QStringLiteral("変更"), QRect(460, 90, 80, 58));
    connect(btChange, &QPushButton::clicked, this, [this] { btChangeClick(); });
    lblAccnPlus = cfPlacedLabel(this, "lblAccnPlus", QStringLiteral("[蔵書番号調整済]"), QRect(16, y + 4, 200, 22));
    cfPlacedLabel(this, nullptr, QStringLiteral("バーコード帯色"), QRect(230, y + 4, 110, 22));
    lblLibNameImage = cfPlacedLabel(this, "lblLibNameImage", QStringLiteral("未選択"), QRect(340, y, 200, 30));
    // Without this the label would not paint the background colour that FormActivate puts into its
    // palette.
    lblLibNameImage->setAutoFillBackground(true);
    btLogin = cfPlaced<QPushButton>(this, "btLogin", QStringLiteral("ログインデザイン"), QRect(16, y + 44, 160, 36));
    btBack = cfPlaced<QPushButton>(this, "btBack", QStringLiteral("背景デザイン"), QRect(190, y + 44, 160, 36));
    for (QPushButton* b : {btLogin, btBack}) b->setAutoDefault(false);
    connect(btLogin, &QPushButton::clicked, this, [this] { btLoginClick(); });
    connect(btBack, &QPushButton::clicked, this, [this] { btBackClick(); });
}

void TfM_Library::buildLists() {
    // The label is named "lbl" plus the list's name, which is how pSetCdEnabled finds it again.
    auto list = [this](const char* name, const char16_t* caption, const QStringList& items, int x, int y) {
        cfPlacedLabel(this, QStringLiteral("lbl") + QLatin1String(name), QString::fromUtf16(caption),
                      QRect(x, y, 150, 24));
        auto* c = cfPlaced<QComboBox>(this, name, QRect(x + 150, y, 300, 24));
        c->addItems(items);
        return c;
    };
    // Nine sizes, so a position is not a size: position 3 is 8. That is why size columns are
    // stored and looked up by the entry's text.
    QStringList sizes;
    for (int n = 5; n <= 13; ++n) sizes << QString::number(n);
    const QStringList kinds{QStringLiteral("CODE39"), QStringLiteral("NW7")};
    const QStringList cd{QStringLiteral("なし"),        QStringLiteral("モジュラス10ウェイト2・1"),
                         QStringLiteral("ウェイト1-8"), QStringLiteral("ウェイト2-9"),
                         QStringLiteral("りいぶる"),    QStringLiteral("その他")};
    const int x = 560;
    list("cboBarSize", u"バーコード桁数", sizes, x, 90);
    list("cboBarKind", u"バーコード種類", kinds, x, 118);
    list("cboCdKind", u"チェックデジット種類", cd, x, 146);
    list("cboCdKeisiki", u"チェックデジット形式",
         {QStringLiteral("ハイフン表示なし"), QStringLiteral("ハイフン表示あり"), QStringLiteral("ハイフン情報を含む")},
         x, 174);
    list("cboUserSize", u"バーコード桁数", sizes, x, 220);
    list("cboUserKind", u"バーコード種類", kinds, x, 248);
    list("cboUserCdKind", u"チェックデジット種類", cd, x, 276);
    list("cboUserCdKeisiki", u"チェックデジット形式",
         {QStringLiteral("ハイフン表示なし"), QStringLiteral("ハイフン表示あり")}, x, 304);
    list("cboMiraiDateRange", u"未来日付受付",
         {QStringLiteral("未来日付を制限する"), QStringLiteral("未来日付を制限しない")}, x, 340);
    // Runs after all lists are made, because combo() has to find each of them.
    for (const TList& l : kLists) {
        QComboBox* c = combo(l.name);
        const QString column = QLatin1String(l.column);
        const bool yobi = l.yobi, size = l.kind == 0;
        // activated comes only from a choice by the user, not from setCurrentIndex, so filling the
        // lists marks nothing.
        connect(c, &QComboBox::activated, this, [this, c, column, yobi, size](int index) {
            const QVariant v = size ? QVariant(c->itemText(index).toInt()) : QVariant(index);
            // The future-date switch writes only a choice that differs from the stored value.
            if (yobi && libraryInt(mYobiRow.value(column), 0) == index && !mYobiEdits.contains(column)) return;
            markEdit(column, v, yobi);
            // Whether the check digit lists can be used depends on the barcode kind, so they
            // follow the choice at once.
            if (column == QLatin1String("book_barcode")) pSetCdEnabled(true);
            if (column == QLatin1String("user_barcode")) pSetCdEnabled(false);
        });
    }
    // Builds a framed row of radio buttons in which a button's position is both its id and the
    // number stored in the column.
    auto radios = [this](const char* name, const char16_t* caption, const QStringList& items, int y,
                         const QString& column, bool yobi) {
        auto* box = cfPlaced<QGroupBox>(this, name, QString::fromUtf16(caption),
                                        QRect(16, y, 520, 34 + 24 * int(items.size() > 2 ? 1 : 0)));
        auto* group = new QButtonGroup(box);
        for (int i = 0; i < items.size(); ++i) {
            auto* r = cfPlacedRadio(box, QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i), items.at(i),
                                    QRect(10 + i * 170, 12, 168, 20));
            group->addButton(r, i);
        }
        connect(group, &QButtonGroup::idClicked, this, [this, column, yobi](int id) {
            const QMap<QString, QVariant>& row = yobi ? mYobiRow : mRow;
            // Clicking the button that is already stored is no change. The default -1 makes a null
            // column differ from every button, so clicking the first one then stores 0. Once the
            // column has a pending edit each click counts, so going back to the stored choice
            // replaces that edit.
            if (libraryInt(row.value(column), -1) == id && !(yobi ? mYobiEdits : mEdits).contains(column)) return;
            markEdit(column, id, yobi);
        });
        return group;
    };
    rgReserve =
        radios("rgReserve", u"予約処理", {QStringLiteral("貸出中・取置中のみ予約可能"), QStringLiteral("常に予約可能")},
               480, QStringLiteral("free_reserve"), false);
    rgTorioki = radios("rgTorioki", u"取置処理", {QStringLiteral("自動で取置する"), QStringLiteral("自動で取置しない")},
                       524, QStringLiteral("auto_keep"), false);
    rgRentalRuisekiSum =
        radios("rgRentalRuisekiSum", u"貸出本の累積計算",
               {QStringLiteral("累計で計算"), QStringLiteral("年度で計算"), QStringLiteral("表示しない")}, 568,
               QStringLiteral("smallint_2"), true);
    cfPlacedLabel(this, nullptr, QStringLiteral("個人情報保護"), QRect(x, 400, 150, 24));
    // Not part of kLists, because its choice does not wait for the save button.
    cboPrivLevel = cfPlaced<QComboBox>(this, "cboPrivLevel", QRect(x + 150, 400, 300, 24));
    lblPrivComment = cfPlacedLabel(this, "lblPrivComment", kPrivNote, QRect(x, 428, 450, 40));
    lblPrivComment->setWordWrap(true);
    connect(cboPrivLevel, &QComboBox::activated, this, [this] { cboPrivLevelChange(); });
}

void TfM_Library::FormCreate() {
    TfBaseForm::FormCreate();
    // Comes before anything else that needs the controls filled; it also leaves the save button
    // disabled as long as nothing is changed.
    loadRows();
    pLock(true);
    // The same call with 1 as its last argument gets the letter here, and with 2 stores it in
    // imgPostClick.
    mstrSelectLogin = cfIni_WR(QStringLiteral("design"), QStringLiteral("Login"), QStringLiteral("A"), 1);
    mstrSelectBack = cfIni_WR(QStringLiteral("design"), QStringLiteral("Back"), QStringLiteral("A"), 1);
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("図書館マスタ設定"));
}

// Reads both rows again and fills every control from them. Pending edits are dropped, and mLoading
// stays set until the end so that the filling does not count as editing.
void TfM_Library::loadRows() {
    mLoading = true;
    mRow = readRow(QStringLiteral("m_library"), pstrLibCode, kLibraryColumns);
    mYobiRow = readRow(QStringLiteral("m_library_yobi"), pstrLibCode, kYobiColumns);
    mEdits.clear();
    mYobiEdits.clear();
    for (const TField& f : kFields) edit(f.name)->setText(mRow.value(QLatin1String(f.column)).toString());
    for (const TList& l : kLists) {
        QComboBox* c = combo(l.name);
        const QVariant v = (l.yobi ? mYobiRow : mRow).value(QLatin1String(l.column));
        int index = -1;
        // Three rules for a value that is not in the list. A size outside 5 to 13, or a null,
        // leaves the box empty; a barcode kind other than 0 or 1 does too; all other lists fall
        // back to their first entry.
        if (l.kind == 0)
            index = v.isNull() ? -1 : c->findText(QString::number(libraryInt(v, -1)));
        else if (QLatin1String(l.name).endsWith(QLatin1String("Kind")) &&
                 QLatin1String(l.column).endsWith(QLatin1String("barcode")))
            index = libraryInt(v, -1) == 0 || libraryInt(v, -1) == 1 ? libraryInt(v, -1) : -1;
        else {
            index = libraryInt(v, 0);
            if (index < 0 || index >= c->count()) index = 0;  // "なし", the first entry
        }
        c->setCurrentIndex(index);
    }
    // A null, or a number without a button, selects the first button: with two buttons a stored 3
    // finds none and becomes 0. This is only shown, not marked as an edit.
    auto setRadio = [](QButtonGroup* g, const QVariant& v) {
        int id = libraryInt(v, 0);
        if (!g->button(id)) id = 0;
        g->button(id)->setChecked(true);
    };
    setRadio(rgReserve, mRow.value(QStringLiteral("free_reserve")));
    setRadio(rgTorioki, mRow.value(QStringLiteral("auto_keep")));
    setRadio(rgRentalRuisekiSum, mYobiRow.value(QStringLiteral("smallint_2")));
    // Both calls read the barcode kind from the boxes, so they have to follow the loop that sets
    // them.
    pSetCdEnabled(true);
    pSetCdEnabled(false);
    // Shown for every value but null, 0 included.
    lblAccnPlus->setVisible(!mRow.value(QStringLiteral("accn_plus")).isNull());
    pSetPrivLevelList();
    mLoading = false;
    pUpdateImgPost();
}

// Switches the check digit lists of the books or of the users off for CODE39, the first entry. An
// empty kind box has index -1 and leaves them usable. Disabling changes no value, so the stored
// check digit settings remain.
void TfM_Library::pSetCdEnabled(bool book) {
    const bool code39 = combo(book ? "cboBarKind" : "cboUserKind")->currentIndex() == 0;
    const char* const bookLists[] = {"cboCdKind", "cboCdKeisiki"};
    const char* const userLists[] = {"cboUserCdKind", "cboUserCdKeisiki"};
    for (const char* n : book ? bookLists : userLists) {
        combo(n)->setEnabled(!code39);
        if (auto* l = findChild<QLabel*>(QStringLiteral("lbl") + QLatin1String(n))) l->setEnabled(!code39);
    }
}

void TfM_Library::FormActivate() {
    TfBaseForm::FormActivate();
    // The colours are read once, on the first activation; later ones return here.
    if (mActivated) return;
    mActivated = true;
    maryBackColor.clear();
    maryForeColor.clear();
    try {
        // Asks the PostgreSQL catalogue first, since a query on a table that does not exist would
        // be an error. Without m_color the band simply keeps its initial text.
        if (!cfGetSqlValue(QStringLiteral("pg_class"),
                           QStringLiteral("select count(*) from pg_class where relname = 'm_color'"))
                 .toInt())
            return;
        auto q = cfMkQuery(false);
        q->setSql(QStringLiteral("select id, kind_name, rvalue, gvalue, bvalue, vb_rep_id, colorflg2 from m_color"
                                 " where colorflg2 in (1, 2, 3) order by id"));
        q->open();
        for (; !q->eof(); q->next()) {
            TColor c;
            c.id = q->i32(QStringLiteral("id"));
            c.name = q->str(QStringLiteral("kind_name"));
            // Packs the parts with red in the lowest byte: red 255, green 128, blue 0 gives 255 +
            // 128 * 256 = 33023.
            c.color = unsigned(libraryInt(q->value(QStringLiteral("rvalue")), 0) +
                               libraryInt(q->value(QStringLiteral("gvalue")), 0) * 256 +
                               libraryInt(q->value(QStringLiteral("bvalue")), 0) * 65536);
            c.vbRepId = q->str(QStringLiteral("vb_rep_id"));
            const int flag = q->i32(QStringLiteral("colorflg2"));
            // Flag 1 puts a colour in both lists, 2 only among the backgrounds and 3 only among
            // the text colours.
            if (flag != 3) maryBackColor << c;
            if (flag != 2) maryForeColor << c;
        }
    } catch (const std::exception& e) {
        cpSetSysErrLog(this, e);  // the band keeps "未選択"
        return;
    }
    // Changes a copy of the palette and sets it once at the end. When a stored colour is null or
    // not in the list, that part of the band keeps its default.
    QPalette p = lblLibNameImage->palette();
    for (const TColor& c : maryBackColor)
        if (c.id == libraryInt(mRow.value(QStringLiteral("backcolor_id")), -1)) {
            p.setColor(QPalette::Window, cfWinColor(c.color));
            lblLibNameImage->setText(c.name);
        }
    for (const TColor& c : maryForeColor)
        if (c.id == libraryInt(mRow.value(QStringLiteral("mojicolor_id")), -1))
            p.setColor(QPalette::WindowText, cfWinColor(c.color));
    lblLibNameImage->setPalette(p);
}

// Guards the library code and the password against accidental typing. They start locked, and
// btChange switches the state back and forth; its caption names the next action.
void TfM_Library::pLock(bool locked) {
    mLocked = locked;
    for (const char* n : {"DBEdit1", "DBEdit2"}) {
        QLineEdit* e = edit(n);
        e->setReadOnly(locked);
        e->setStyleSheet(locked ? QStringLiteral("background: rgb(0,234,234);") : QString());
    }
    btChange->setText(locked ? QStringLiteral("変更") : QStringLiteral("解除"));
}

void TfM_Library::btChangeClick() { pLock(!mLocked); }

// Keeps only the latest value for a column, so one save writes each column once. Typing the old
// value back still leaves the column pending.
void TfM_Library::markEdit(const QString& column, const QVariant& value, bool yobi) {
    if (mLoading) return;
    (yobi ? mYobiEdits : mEdits).insert(column, value);
    pUpdateImgPost();
}

// The design letters are not part of the edit maps, so they need their own flag to enable the
// button.
void TfM_Library::pUpdateImgPost() { imgPost->setEnabled(editing() || mDesignChanged); }

// Serves two kinds of fields: it refuses characters other than digits in the digit fields, and
// gathers the reading while the library name is typed through an input method. Read-only fields
// skip the digit check, so a locked field shows no message.
bool TfM_Library::eventFilter(QObject* o, QEvent* e) {
    auto* ed = qobject_cast<QLineEdit*>(o);
    if (ed && e->type() == QEvent::KeyPress && ed->objectName() != QLatin1String("DBEdit3") && !ed->isReadOnly()) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        // Keys that carry no text, such as the arrows, are not characters and go on to the field.
        const bool character = !t.isEmpty() && (t.at(0).isPrint() || k->key() == Qt::Key_Backspace);
        // Only the ASCII digits pass; a full-width digit lies above '9' and is refused.
        if (character && !(t.size() == 1 && t.at(0) >= u'0' && t.at(0) <= u'9')) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00067"), mtInformation, mbOK, QString());
            return true;  // discarded
        }
    }
    if (ed && ed->objectName() == QLatin1String("DBEdit3") && e->type() == QEvent::InputMethod) {
        // An input method sends many events while text is being composed; only one with a commit
        // string has finished text.
        const bool committed = !static_cast<QInputMethodEvent*>(e)->commitString().isEmpty();
        const bool handled = TfBaseForm::eventFilter(o, e);
        if (committed) {
            // The filter runs before the field has handled the event. Queuing the call lets that
            // finish first, and then the reading is fetched.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const QString reading = cfGetImeReadStr(edit("DBEdit3"));
                    // Adds to the reading already there, so a name entered in several pieces
                    // builds its reading piece by piece. setText fires textChanged, which marks
                    // libnamey for saving.
                    if (!reading.isEmpty()) edit("DBEdit4")->setText(edit("DBEdit4")->text() + cfHankToZen(reading));
                },
                Qt::QueuedConnection);
        }
        return handled;
    }
    return TfBaseForm::eventFilter(o, e);
}

// Writes the pending columns of both tables together or not at all. Returns true also when nothing
// is pending, and false after an error, in which case both maps are still complete for another
// try.
bool TfM_Library::postEdits() {
    try {
        db::Transaction tx(*pconMain);
        db::Query q(*pconMain);
        for (int t = 0; t < 2; ++t) {
            const QMap<QString, QVariant>& edits = t == 0 ? mEdits : mYobiEdits;
            if (edits.isEmpty()) continue;
            QStringList sets;
            // Each column name doubles as its parameter name: edits to passwd and libname give
            // "libname = :libname, passwd = :passwd". The key is called lib_key so that it cannot
            // meet a column's parameter.
            for (auto it = edits.cbegin(); it != edits.cend(); ++it)
                sets << it.key() + QStringLiteral(" = :") + it.key();
            q.setSql(QStringLiteral("update %1 set %2, updtime = now() where id = :lib_key")
                         .arg(t == 0 ? QStringLiteral("m_library") : QStringLiteral("m_library_yobi"),
                              sets.join(QStringLiteral(", "))));
            for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
                // Null comes from an emptied number field, so it is bound with the integer type.
                if (it.value().isNull())
                    q.bindNull(it.key(), QMetaType::Int);
                else
                    q.bind(it.key(), it.value());
            }
            q.bind(QStringLiteral("lib_key"), pstrLibCode);
            q.exec();
        }
        tx.commit();
    } catch (const std::exception& e) {
        cpScreenError(this, e);  // the rows stay in edit
        return false;
    }
    // Only after the commit do the edits become the stored values; the radio buttons and the
    // future-date list compare later choices with these rows.
    for (auto it = mEdits.cbegin(); it != mEdits.cend(); ++it) mRow.insert(it.key(), it.value());
    for (auto it = mYobiEdits.cbegin(); it != mYobiEdits.cend(); ++it) mYobiRow.insert(it.key(), it.value());
    mEdits.clear();
    mYobiEdits.clear();
    cfGetM_Library(true);
    cfGetM_Library_Yobi(true);
    return true;
}

// Forgets the changes without setting the controls back, which is enough because done() closes the
// screen right after it.
void TfM_Library::cancelEdits() {
    mEdits.clear();
    mYobiEdits.clear();
    pUpdateImgPost();
}

void TfM_Library::imgPostClick() {
    // The settings file is written only once the database has taken its part. After a failure the
    // button stays enabled and the design letters remain pending. With only a design change,
    // postEdits has nothing to write and lets the save go on.
    if (!postEdits()) return;
    cfIni_WR(QStringLiteral("design"), QStringLiteral("Login"), mstrSelectLogin, 2);
    cfIni_WR(QStringLiteral("design"), QStringLiteral("Back"), mstrSelectBack, 2);
    mDesignChanged = false;
    pUpdateImgPost();
}

namespace {
// Opens a design chooser with the held letter; true when another letter came back.
template <class Dialog>
bool chooseDesign(QWidget* owner, QString& held, QString Dialog::*field) {
    Dialog d(owner);
    d.*field = held;
    // The result of exec is not needed: the letter left in the dialog's field tells whether
    // something was chosen.
    d.exec();
    if (d.*field == held) return false;
    held = d.*field;
    return true;
}
}  // namespace

void TfM_Library::btLoginClick() {
    // The call has to stand before the old flag: the other way round, || would skip the dialog
    // once a design change is pending. The old flag keeps an earlier change alive when nothing new
    // is chosen.
    mDesignChanged = chooseDesign(this, mstrSelectLogin, &TfSelectLogin::pSelectLogin) || mDesignChanged;
    pUpdateImgPost();
}

void TfM_Library::btBackClick() {
    mDesignChanged = chooseDesign(this, mstrSelectBack, &TfSelectBack::pSelectBack) || mDesignChanged;
    pUpdateImgPost();
}

// Reads the level from the database rather than from mYobiRow, so it also shows a level raised on
// another workstation or just now by cpRaisePrivLevel.
void TfM_Library::pSetPrivLevelList() {
    mintPrivLevel = libraryInt(cfGetSqlValue(QStringLiteral("m_library_yobi"),
                                             QStringLiteral("select smallint_3 from m_library_yobi where id = :lib"),
                                             {{QStringLiteral("lib"), pstrLibCode}}),
                               0);
    const QSignalBlocker block(cboPrivLevel);
    cboPrivLevel->clear();
    cboPrivLevel->addItems(cfPrivLevelChoices(mintPrivLevel));
    // The first entry is the present level, so this position means no change.
    cboPrivLevel->setCurrentIndex(0);
    const bool strongest = mintPrivLevel >= 5;
    lblPrivComment->setText(strongest ? QStringLiteral("最強の保護状態です") : kPrivNote);
    lblPrivComment->setStyleSheet(strongest ? QStringLiteral("font-weight: bold;") : QString());
    // Moves the note above the list at the strongest level and back to its usual place otherwise.
    lblPrivComment->move(lblPrivComment->x(), strongest ? 374 : 428);
}

// Confirms and carries out a stronger level. Each way out without a change brings the list back to
// the level in force, so the box does not show a protection that is not there.
void TfM_Library::cboPrivLevelChange() {
    const int index = cboPrivLevel->currentIndex();
    const int target = cfPrivLevelTarget(mintPrivLevel, index);
    if (target < 0) return;
    TfPrivLevel_Check check(this);
    check.exec();
    if (!check.pfGetJikkouFlg()) {
        const QSignalBlocker block(cboPrivLevel);
        cboPrivLevel->setCurrentIndex(0);
        return;
    }
    // Kept for the log, since pSetPrivLevelList overwrites mintPrivLevel with the new level.
    const int before = mintPrivLevel;
    try {
        cpRaisePrivLevel(pstrLibCode, target);
    } catch (const std::exception& e) {
        // The list is read again before the message appears, so the level that still holds is
        // visible behind it.
        pSetPrivLevelList();
        cpScreenError(this, e);
        return;
    }
    pSetPrivLevelList();
    cfGetM_Library_Yobi(true);
    // Logs the level read back, which can be higher than the target if another workstation raised
    // it further.
    cpSetOpaLog(this, QStringLiteral("個人情報保護レベル変更：%1 -> %2").arg(before).arg(mintPrivLevel));
    mblnPrivLevelUpd = true;
}

// In Qt, accept and reject both end here, so the question about unsaved changes is asked in one
// place. Cancel, or a save that fails, returns without calling the base, and the screen stays open
// with its edits.
void TfM_Library::done(int r) {
    if (editing()) {
        raise();
        QApplication::beep();
        const int answer =
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtConfirmation, mbYesNoCancel, QString());
        if (answer == mrCancel) return;
        if (answer == mrYes) {
            if (!postEdits()) return;
        } else {
            cancelEdits();
        }
    }
    TfBaseForm::done(r);
}

void TfM_Library::FormClose() {
    TfBaseForm::FormClose();
    // A raised level is final: the operator logs in again under it.
    if (mblnPrivLevelUpd && fMain) fMain->pblnLogOff = true;
    // The main window may be missing, or not have its label yet; then there is nothing to update.
    if (fMain && fMain->lblLibName) {
        try {
            // Takes the name from the database instead of the text box, which may hold a name that
            // was typed but given up.
            const QString name = cfGetSqlValue(QStringLiteral("m_library"),
                                               QStringLiteral("select libname from m_library where id = :lib"),
                                               {{QStringLiteral("lib"), pstrLibCode}})
                                     .toString();
            if (name != fMain->lblLibName->text()) fMain->lblLibName->setText(name);
        } catch (const std::exception& e) {
            // An error is only logged here, so it does not get in the way of closing.
            cpSetSysErrLog(this, e);
        }
    }
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

}  // namespace bokla
