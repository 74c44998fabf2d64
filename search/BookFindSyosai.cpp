/*
 * Turns either a set of item rows or a single number into a TBookFindCond and hands it to
 * cpRunBookFind, which shows the result. The rows open one after another: choosing an item opens
 * the next row's item box, taking it back disables all later rows, and a row whose item box is
 * disabled adds nothing to the condition. The number search ignores the rows. Both searches run
 * through pSearch in the order normalise, check, build, run. While fInitControl resets the
 * controls, mSettingUp keeps the combo box handlers from reacting, and pintDispMenu, read through
 * staffMode, varies what the screen offers.
 */
#include "search/BookFindSyosai.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/Barcode.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Table.h"
#include "search/BookFindList.h"
#include "search/SearchPictures.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

// Search-key columns of the item index (0: the row is not used).
const char* const kColumns[] = {nullptr,
                                "book.sk_title",
                                "book.sk_auth",
                                "book.sk_keyword",
                                "book.sk_publica",
                                "book.sk_studylist",
                                "book.sk_naiyou",
                                "book.sk_kenmei",
                                "book.sk_introduction",
                                "book.sk_aboutwriter"};
// Match kinds of cfMkLikePattern by match-box index: contains, starts with.
const int kLikeKinds[] = {2, 1};

// The values are the item positions in cmbNumber, so they have to follow the order in which
// fInitControl adds the items.
enum NumberKind { numIsbn = 0, numMarc = 1, numAccn = 2, numOldAccn = 3 };

// Empty after trimming and with every full-width blank removed.
bool blank(const QLineEdit* e) { return e->text().trimmed().remove(QChar(0x3000)).isEmpty(); }

void refuse(QWidget* form, const QString& text, QWidget* focus) {
    cfMsgBox2(form, text, QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
    // Set after the box has closed, since a modal box holds the focus until then.
    if (focus) focus->setFocus();
}

}  // namespace

TfBookFindSyosai::TfBookFindSyosai(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookFindSyosai"));
    setWindowTitle(QStringLiteral("くわしい検索"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    lblBanner = cfSearchBanner(this, QStringLiteral("資料検索(くわしい)　　"));
    buildRows();
    buildNumber();
    buildButtons();
}

TfBookFindSyosai::~TfBookFindSyosai() = default;

bool TfBookFindSyosai::staffMode() const { return pintDispMenu == 3; }

void TfBookFindSyosai::buildRows() {
    cfPlacedLabel(this, nullptr, QStringLiteral("項目　　　　　　　　検索する言葉"), QRect(60, 120, 600, 24));
    for (int r = 0; r < kRows; ++r) {
        const int y = 150 + r * 46;
        auto* item = cfPlaced<QComboBox>(this, QStringLiteral("cmbFindKoumoku%1").arg(r + 1), QRect(60, y, 170, 34));
        item->setProperty("tag", r + 1);
        // The position in this list is the index into kColumns, so both must keep the same order:
        // position 3, キーワード, searches book.sk_keyword. The first row words two items differently
        // from the others, but the columns are the same. The empty entry at 0 means that no item
        // is chosen.
        const QStringList labels = {QString(),
                                    r == 0 ? QStringLiteral("書名") : QStringLiteral("タイトル"),
                                    r == 0 ? QStringLiteral("著者名") : QStringLiteral("作者"),
                                    QStringLiteral("キーワード"),
                                    QStringLiteral("出版社"),
                                    QStringLiteral("学習件名"),
                                    QStringLiteral("内容注記"),
                                    QStringLiteral("件名"),
                                    QStringLiteral("内容紹介"),
                                    QStringLiteral("著者紹介")};
        item->addItems(labels);
        auto* word = cfPlaced<QLineEdit>(this, QStringLiteral("editFindKoumoku%1").arg(r + 1), QRect(240, y, 440, 34));
        word->installEventFilter(this);
        auto* like = cfPlaced<QComboBox>(this, QStringLiteral("cmbLikeKind%1").arg(r + 1), QRect(690, y, 120, 34));
        // The order matches kLikeKinds: position 0 gives kind 2 (contains), position 1 gives kind
        // 1 (starts with).
        like->addItems({QStringLiteral("を含む"), QStringLiteral("で始まる")});
        cmbFindKoumoku[r] = item;
        editFindKoumoku[r] = word;
        cmbLikeKind[r] = like;
        // Connected only after addItems, because the first insertion moves the index from -1 to 0.
        // With the connection already made, that would run pItemChanged and reach for the boxes of
        // rows that have not been created yet.
        connect(item, &QComboBox::currentIndexChanged, this, [this, r] { pItemChanged(r); });
    }
    // Level with the fifth row: 150 + 4 * 46 = 334.
    btnKoumokuFind = cfPlacedButton(this, "btnKoumokuFind", QStringLiteral("検索"), QRect(830, 150 + 4 * 46, 120, 34));
    connect(btnKoumokuFind, &QPushButton::clicked, this, [this] { pSearch(false); });
    int y = 384;
    for (const char* hint : {"項目で書名を選ぶと「書名」「副書名」「シリーズ名」「各巻書名」などまとめて検索します。",
                             "複数の条件を入力した場合は、全てANDで検索されます。"}) {
        cfPlacedLabel(this, nullptr, QString::fromUtf8(hint), QRect(60, y, 900, 22));
        y += 22;
    }
}

void TfBookFindSyosai::buildNumber() {
    cmbNumber = cfPlaced<QComboBox>(this, "cmbNumber", QRect(60, 460, 170, 34));
    connect(cmbNumber, &QComboBox::currentIndexChanged, this, [this] {
        // fInitControl clears and refills this box, which changes its index; without the flag each
        // reset would pull the focus into the number field.
        if (!mSettingUp) editNumber->setFocus();
    });
    editNumber = cfPlaced<QLineEdit>(this, "editNumber", QRect(240, 460, 440, 34));
    // No input method here, so digits and letters arrive directly instead of passing through
    // Japanese conversion.
    editNumber->setAttribute(Qt::WA_InputMethodEnabled, false);
    editNumber->installEventFilter(this);
    btnNumberFind = cfPlacedButton(this, "btnNumberFind", QStringLiteral("検索"), QRect(830, 460, 120, 34));
    connect(btnNumberFind, &QPushButton::clicked, this, [this] { pSearch(true); });
    Label4 = cfPlaced<QLabel>(this, "Label4", QRect(60, 504, 900, 22));
    Label5 = cfPlaced<QLabel>(this, "Label5", QRect(60, 526, 900, 22));
    btnClear = cfPlacedButton(this, "btnClear", QStringLiteral("検索条件クリア"), QRect(60, 570, 170, 34));
    // The focus is set by hand because the handlers that would move it are silenced during
    // fInitControl.
    connect(btnClear, &QPushButton::clicked, this, [this] {
        fInitControl();
        cmbFindKoumoku[0]->setFocus();
    });
}

void TfBookFindSyosai::buildButtons() {
    auto picture = [this](const char* name, const char* file, const QString& caption, int x, int y) {
        QPushButton* b = cfPictureButton(this, name, QString::fromLatin1(file), caption);
        b->setGeometry(x, y, 150, 60);
        b->setIconSize(QSize(140, 56));
        return b;
    };
    imgKaniButton = picture("imgKaniButton", "i7_kantankensaku.gif", QStringLiteral("かんたんけんさく"), 20, 56);
    imgSyosaiButton = picture("imgSyosaiButton", "i7_kuwashiikensaku.gif", QStringLiteral("くわしい検索"), 180, 56);
    imgLogout = picture("imgLogout", "i7_shuuryou.gif", QStringLiteral("しゅうりょう"), 20, 690);
    RenImg = picture("RenImg", "i7_kashidashi.gif", QStringLiteral("かしだし"), 500, 690);
    RetImg = picture("RetImg", "i7_henkyaku.gif", QStringLiteral("へんきゃく"), 660, 690);
    imgBack = picture("imgBack", "i7_menyuuhe.gif", QStringLiteral("メニューへ"), 850, 690);
    connect(imgKaniButton, &QPushButton::clicked, this, [this] { leaveTo(1, 101); });
    connect(imgLogout, &QPushButton::clicked, this, [this] {
        if (fMain) fMain->pblnLogOff = true;  // the main form logs out once the screen has closed
        accept();
    });
    connect(RenImg, &QPushButton::clicked, this, [this] { leaveTo(2, 202); });
    connect(RetImg, &QPushButton::clicked, this, [this] { leaveTo(2, 201); });
    connect(imgBack, &QPushButton::clicked, this, &TfBookFindSyosai::imgBackClick);
}

void TfBookFindSyosai::FormCreate() {
    TfBaseForm::FormCreate();
    const bool loans = cfGetOpeMenuValid(precAuthoperate.id, 2, 1);
    RenImg->setVisible(loans);
    RetImg->setVisible(loans);
    try {
        fInitControl();
        // Reached only when fInitControl has run to its end; otherwise FormShow leaves the screen
        // without its set-up and announcement.
        mInitOk = true;
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
    }
}

// The first activation's work, at the first showing of the screen.
void TfBookFindSyosai::FormShow() {
    if (mShown) return;
    // Set before the mInitOk test, so a screen whose set-up failed is not tried again at a later
    // showing.
    mShown = true;
    if (!mInitOk) return;
    if (staffMode()) {
        // Overrides the visibility FormCreate gave the loan and return buttons, and leaves imgBack
        // as the one picture button in staff mode.
        for (QPushButton* b : {imgSyosaiButton, imgKaniButton, imgLogout, RenImg, RetImg}) b->hide();
    }
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false,
               staffMode() ? QStringLiteral("蔵書検索　管理者") : QStringLiteral("詳しい検索"));
    cmbFindKoumoku[0]->setFocus();
}

void TfBookFindSyosai::fInitControl() {
    mSettingUp = true;
    // The destructor lowers the flag on every way out, including an exception from a call below.
    // If it stayed up, the combo boxes would no longer react to the user.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{mSettingUp};
    for (int r = 0; r < kRows; ++r) {
        cmbFindKoumoku[r]->setCurrentIndex(0);
        cmbLikeKind[r]->setCurrentIndex(0);
        editFindKoumoku[r]->clear();
    }
    editNumber->clear();
    // Affects only the wording: with 1 or 2 the number is called SVNO, otherwise, also when the
    // value is missing, MARCNO. The search uses book.jpno in both cases.
    const int marc = cfGetM_Library().value(QStringLiteral("marc_select")).toInt();
    const QString marcName = marc == 1 || marc == 2 ? QStringLiteral("SVNO") : QStringLiteral("MARCNO");
    cmbNumber->clear();
    cmbNumber->addItems({QStringLiteral("ISBN"), marcName, QStringLiteral("蔵書番号")});
    // Has to be added last: as the fourth item it gets position 3, which is numOldAccn. Outside
    // staff mode that position does not exist and cannot be chosen.
    if (staffMode()) cmbNumber->addItem(QStringLiteral("備品番号"));
    cmbNumber->setCurrentIndex(numIsbn);
    Label4->setText(
        QStringLiteral("ISBN、%1、蔵書番号で検索したときは、ほかの検索項目は適用されません。").arg(marcName));
    Label5->setText(QStringLiteral("ISBN、%1、蔵書番号で検索したときは、完全一致で検索されます。").arg(marcName));
    // The first row alone is open after a reset, and its word box is usable even before an item is
    // chosen.
    pDisableRowsFrom(1);
    cmbFindKoumoku[0]->setEnabled(true);
    editFindKoumoku[0]->setEnabled(true);
    cmbLikeKind[0]->setEnabled(true);
}

// The boxes of a row keep what they hold; only their enabling follows the item.
void TfBookFindSyosai::pItemChanged(int r) {
    if (mSettingUp) return;
    const bool chosen = cmbFindKoumoku[r]->currentIndex() > 0;
    // The first row's own boxes are never disabled here, so only the rows after it change. In the
    // later rows the word and match boxes follow the item.
    if (r == 0) {
        if (chosen) {
            editFindKoumoku[0]->setFocus();
            cmbFindKoumoku[1]->setEnabled(true);
        } else {
            pDisableRowsFrom(1);
        }
        return;
    }
    editFindKoumoku[r]->setEnabled(chosen);
    cmbLikeKind[r]->setEnabled(chosen);
    if (chosen) {
        editFindKoumoku[r]->setFocus();
        // Opens just the item box of the next row; its word and match boxes wait until an item is
        // chosen there.
        if (r + 1 < kRows) cmbFindKoumoku[r + 1]->setEnabled(true);
    } else {
        pDisableRowsFrom(r + 1);
    }
}

// first may equal kRows, as when the last row loses its item; the loop then does nothing.
void TfBookFindSyosai::pDisableRowsFrom(int first) {
    for (int k = first; k < kRows; ++k) {
        cmbFindKoumoku[k]->setEnabled(false);
        editFindKoumoku[k]->setEnabled(false);
        cmbLikeKind[k]->setEnabled(false);
    }
}

// Enter, loss of focus and pSearch all come here, and the modified flag makes the conversion run
// once per input instead of on its own result. While another kind of number is selected the flag
// stays up, so a number typed before switching to 蔵書番号 is still converted when the search starts.
void TfBookFindSyosai::pNormaliseAccn() {
    if (cmbNumber->currentIndex() != numAccn || !editNumber->isModified()) return;
    editNumber->setText(cfMkAccn(editNumber->text(), 0, true));
    editNumber->setModified(false);
}

bool TfBookFindSyosai::fCheckData(bool numberMode) {
    if (numberMode) {
        if (blank(editNumber)) {
            refuse(this, QStringLiteral("検索する条件を入力してください。"), editNumber);
            return false;
        }
        return true;
    }
    // First pass: words typed in an open row without an item. It goes before the test for missing
    // words, so that this input gets the message about the item.
    for (int r = 0; r < kRows; ++r) {
        if (cmbFindKoumoku[r]->isEnabled() && cmbFindKoumoku[r]->currentIndex() == 0 && !blank(editFindKoumoku[r])) {
            QWidget* focus = nullptr;
            // Always finds a box, since row r itself meets the condition.
            for (int k = 0; k < kRows && !focus; ++k)
                if (cmbFindKoumoku[k]->isEnabled() && cmbFindKoumoku[k]->currentIndex() == 0) focus = cmbFindKoumoku[k];
            refuse(this, QStringLiteral("検索項目が選択されていません。"), focus);
            return false;
        }
    }
    // Second pass: an open word box without words. As the first row's word box is open even
    // without an item, a completely empty form is refused here and never becomes a search without
    // conditions.
    for (int r = 0; r < kRows; ++r) {
        if (editFindKoumoku[r]->isEnabled() && blank(editFindKoumoku[r])) {
            refuse(this, QStringLiteral("検索する言葉を入力してください。"), editFindKoumoku[r]);
            return false;
        }
    }
    return true;
}

TBookFindCond TfBookFindSyosai::fMakeSQLWhere(bool numberMode) {
    TBookFindCond c;
    if (numberMode) {
        // The number as typed: compared exactly, an ISBN with either stored form.
        const QString p = c.bind(editNumber->text());
        switch (cmbNumber->currentIndex()) {
        case numIsbn:
            // arg replaces both occurrences of %1, so one bound value is compared with both
            // columns.
            c.sql = QStringLiteral(" and (book.isbn = %1 or book.isbn13 = %1) ").arg(p);
            break;
        case numMarc:
            c.sql = QStringLiteral(" and book.jpno = %1 ").arg(p);
            break;
        case numAccn:
            c.sql = QStringLiteral(" and local.accn = %1 ").arg(p);
            break;
        case numOldAccn:
            c.sql = QStringLiteral(" and local.old_accn = %1 ").arg(p);
            break;
        default:
            break;
        }
        return c;
    }
    for (int r = 0; r < kRows; ++r) {
        const int item = cmbFindKoumoku[r]->currentIndex();
        // The item test also keeps the null entry at kColumns[0] from being used as a column name.
        if (!cmbFindKoumoku[r]->isEnabled() || item <= 0 || item >= int(std::size(kColumns))) continue;
        // The clamp covers an index of -1, which a combo box without a selection reports. A row
        // with 書名 and "で始まる", for example, has item 1 and match index 1 and becomes book.sk_title
        // with kind 1.
        const int kind = kLikeKinds[std::clamp(cmbLikeKind[r]->currentIndex(), 0, 1)];
        c.addWordRow(QLatin1String(kColumns[item]), cfSplitFindWords(editFindKoumoku[r]->text()), kind);
    }
    return c;
}

void TfBookFindSyosai::pSearch(bool numberMode) {
    // Comes before the check and the building, so that the condition holds the converted number
    // even if the field never lost the focus.
    if (numberMode) pNormaliseAccn();
    if (!fCheckData(numberMode)) return;
    TBookFindCond cond;
    try {
        cond = fMakeSQLWhere(numberMode);
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return;
    }
    // The result is not needed: the list, the "no match" box or the failure has been shown by
    // then.
    cpRunBookFind(this, cond);
}

void TfBookFindSyosai::leaveTo(int menu, int form) { cpSearchLeaveTo(this, menu, form); }

void TfBookFindSyosai::imgBackClick() {
    cpVoiceCancel2();
    // The announcement names the menu according to pintDispMenu: 3 and 2 have their own names, any
    // other value gives the search menu.
    const QString menu = pintDispMenu == 3   ? QStringLiteral("装備処理メニュー")
                         : pintDispMenu == 2 ? QStringLiteral("貸し出し　返却メニュー")
                                             : QStringLiteral("蔵書検索メニュー");
    cpVoiceGo2(QStringLiteral("00010"), 0, false, menu);
    reject();
}

void TfBookFindSyosai::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cfKeyReceiver() == editNumber) {
        // pSearch normalises again after the click, but finds the modified flag already lowered.
        pNormaliseAccn();
        btnNumberFind->click();
        // key is a reference, so 0 tells the caller that the key has been dealt with; the base
        // handling is skipped as well.
        key = 0;
        return;
    }
    TfBaseForm::FormKeyDown(key, shift);
}

bool TfBookFindSyosai::eventFilter(QObject* o, QEvent* e) {
    // Null for anything but a line edit, so events of other objects go straight to the base class.
    auto* edit = qobject_cast<QLineEdit*>(o);
    if (edit && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        // The field being typed into is light pink.
        edit->setStyleSheet(e->type() == QEvent::FocusIn ? QStringLiteral("background-color: rgb(255, 182, 193);")
                                                         : QString());
        // Converts on leaving the field, so the user sees the final number before pressing the
        // search button.
        if (edit == editNumber && e->type() == QEvent::FocusOut) pNormaliseAccn();
    }
    return TfBaseForm::eventFilter(o, e);
}

void registerBookFindSyosaiScreen() {
    // 308 from the processing menu (staff), 102 from the pupils' kana search.
    cpRegisterScreen(102, cfScreenOf<TfBookFindSyosai>());
    cpRegisterScreen(308, cfScreenOf<TfBookFindSyosai>());
}

}  // namespace bokla
