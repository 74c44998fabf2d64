/*
 * Puts up a book search screen with an on-screen kana and digit keyboard, and turns the text in
 * one field into a search condition. Key buttons carry a number, their tag, which pKeyClick turns
 * into an insertion, a deletion or a change to the character before the cursor. The picture
 * buttons and Enter lead to pSearch, which refuses blank text, has fMakeCondition build the SQL
 * fragment and its bound values, and hands both to cpRunBookFind. FormCreate must succeed before
 * FormShow will speak the screen's name. The screen is reached by number once
 * registerBookFindKaniScreen has run.
 */
#include "search/BookFindKani.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"
#include "search/BookFindList.h"
#include "search/SearchPictures.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

// Keys 1..57 in tag order.
const char16_t kKeyChars[] =
    u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんー０１２３４５６７８９";

// One conversion, from a plain kana to its changed form. Both sides are single UTF-16 units, so a
// replacement never alters the length of the text.
struct Pair {
    char16_t from, to;
};
// The tables run one way: が is not a source here, so pressing the key twice leaves が and does not
// return to か.
const Pair kDakuten[] = {{u'か', u'が'}, {u'き', u'ぎ'}, {u'く', u'ぐ'}, {u'け', u'げ'}, {u'こ', u'ご'},
                         {u'さ', u'ざ'}, {u'し', u'じ'}, {u'す', u'ず'}, {u'せ', u'ぜ'}, {u'そ', u'ぞ'},
                         {u'た', u'だ'}, {u'ち', u'ぢ'}, {u'つ', u'づ'}, {u'て', u'で'}, {u'と', u'ど'},
                         {u'は', u'ば'}, {u'ひ', u'び'}, {u'ふ', u'ぶ'}, {u'へ', u'べ'}, {u'ほ', u'ぼ'}};
const Pair kHandakuten[] = {{u'は', u'ぱ'}, {u'ひ', u'ぴ'}, {u'ふ', u'ぷ'}, {u'へ', u'ぺ'}, {u'ほ', u'ぽ'}};
const Pair kSmall[] = {{u'あ', u'ぁ'}, {u'い', u'ぃ'}, {u'う', u'ぅ'}, {u'え', u'ぇ'}, {u'お', u'ぉ'},
                       {u'つ', u'っ'}, {u'や', u'ゃ'}, {u'ゆ', u'ゅ'}, {u'よ', u'ょ'}};

// Linear lookup in one table; N is deduced from the array, so rows can be added without touching a
// count.
template <size_t N>
QChar convertBy(const Pair (&table)[N], QChar c) {
    for (const Pair& p : table)
        if (c.unicode() == p.from) return QChar(p.to);
    // A character without a row comes back unchanged, which pConvert takes as the sign that there
    // is nothing to do.
    return c;
}

// Tags of the keys that insert no character from kKeyChars. They carry on after 57 and must stay
// outside 1..57, because pKeyClick tests that range first. The tag also forms the picture's file
// name, so renumbering a key changes its picture.
constexpr int kDakutenKey = 58, kHandakutenKey = 59, kBackspaceKey = 60, kClearKey = 61, kSmallKey = 62, kSpaceKey = 63;

// A copy passes while it has no borrowed-book row or one whose borrowing still runs.
const char kIllPasses[] = " and (ill_borrow_book.accn is null"
                          " or (coalesce(ill_borrow.brw_status, -1) in (-1, 1)"
                          " and coalesce(ill_borrow_book.brw_read, -1) in (-1, 1, 2, 3)"
                          " and coalesce(ill_borrow_book.ret_read, -1) not in (1, 2)))";

// Whether a copy of the current library, or its record, has the number as MARC number, ISBN or
// accession number.
bool knownNumber(const QString& number) {
    // The left joins keep copies without a borrowed-book row, and a null status is read as -1
    // before it is compared. When a copy has several such rows, one passing row is enough.
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select 1 from book_local local"
                             " join book on book.book_id = local.book_id"
                             " left join ill_borrow_book on ill_borrow_book.accn = local.accn"
                             " left join ill_borrow on ill_borrow.id = ill_borrow_book.id"
                             " where local.lib_id = :lib"
                             " and (book.jpno = :n or book.isbn = :n or book.isbn13 = :n or local.accn = :n)") +
              QString::fromUtf8(kIllPasses) + QStringLiteral(" limit 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("n"), number);
    q->open();
    // One row answers the question, hence the limit of 1. A failing query throws through
    // fMakeCondition to the handler in pSearch.
    return !q->eof();
}

}  // namespace

QChar cfKanaConvert(QChar c, TKanaConversion conversion) {
    switch (conversion) {
    case kcDakuten:
        return convertBy(kDakuten, c);
    case kcHandakuten:
        return convertBy(kHandakuten, c);
    case kcSmall:
        return convertBy(kSmall, c);
    }
    // Reached for a value outside the three conversions; the character is returned as it came.
    return c;
}

QString cfKanaKeyChar(int tag) {
    // Tags start at 1 and the string at 0, so tag 1 gives あ and tag 57 gives ９. The upper bound
    // also keeps tag 58 from reading the string's closing null character.
    if (tag < 1 || tag > 57) return QString();
    return QString(QChar(kKeyChars[tag - 1]));
}

TfBookFindKani::TfBookFindKani(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBookFindKani"));
    setWindowTitle(QStringLiteral("かんたんけんさく"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    lblBanner = cfSearchBanner(this, QStringLiteral("資料検索(かんたん)　　"));
    editKeyword = new QLineEdit(this);
    editKeyword->setObjectName(QStringLiteral("editKeyword"));
    editKeyword->setGeometry(33, 128, 600, 60);
    QFont big = editKeyword->font();
    // font() returns a copy, so the new size takes effect only through setFont.
    big.setPointSize(24);
    editKeyword->setFont(big);
    buildKeys();
    buildButtons();
}

TfBookFindKani::~TfBookFindKani() = default;

// Makes one key. The tag is padded to two digits for the picture, so tag 7 loads i7_07.gif, while
// the object name stays Image7.
QPushButton* TfBookFindKani::keyButton(int tag, const QString& caption, int x, int y, int w, int h) {
    const QString file = QStringLiteral("i7_%1.gif").arg(tag, 2, 10, QLatin1Char('0'));
    QPushButton* b = cfPictureButton(this, QStringLiteral("Image%1").arg(tag).toLatin1().constData(), file, caption);
    b->setProperty("tag", tag);
    b->setGeometry(x, y, w, h);
    b->setIconSize(QSize(w, h));
    QFont f = b->font();
    f.setPointSize(tag <= 59 ? 18 : 12);
    b->setFont(f);
    // The tag is captured by value, since the lambda outlives this call.
    connect(b, &QPushButton::clicked, this, [this, tag] { pKeyClick(tag); });
    return b;
}

// Places the keys by fixed pixel positions for the 1024 by 768 form; the blocks share the row
// heights in tops. In the left block, row 2 and column 3 give tag 2 * 5 + 3 + 1 = 14, which is せ
// at x 210, y 386. A change in the order of kKeyChars must be matched by the tag arithmetic here.
void TfBookFindKani::buildKeys() {
    const int tops[] = {273, 330, 386, 444, 500, 557};
    const int left[] = {33, 92, 151, 210, 269};
    const int middle[] = {346, 405, 464, 523, 582};
    const int digits[] = {660, 719, 778};
    auto key = [this](int tag, int x, int y) { keyButton(tag, cfKanaKeyChar(tag), x, y, 49, 49); };
    // あ..ほ: one row per consonant line, the five vowels across.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c) key(r * 5 + c + 1, left[c], tops[r]);
    for (int c = 0; c < 5; ++c) key(31 + c, middle[c], tops[0]);      // ま..も
    // Stepping two columns at a time sets the three keys at x 346, 464 and 582, under ま, む and も.
    for (int c = 0; c < 3; ++c) key(36 + c, middle[c * 2], tops[1]);  // や ゆ よ
    for (int c = 0; c < 5; ++c) key(39 + c, middle[c], tops[2]);      // ら..ろ
    for (int c = 0; c < 3; ++c) key(44 + c, middle[c * 2], tops[3]);  // わ を ん
    key(47, middle[0], tops[4]);
    keyButton(kHandakutenKey, QStringLiteral("゜"), middle[2], tops[4], 49, 49);
    keyButton(kDakutenKey, QStringLiteral("゛"), middle[4], tops[4], 49, 49);
    // Tags 49 to 57 are １ to ９, with １２３ in the top row: row 1, column 2 gives 49 + 3 + 2 = 54,
    // which is ６.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) key(49 + r * 3 + c, digits[c], tops[r]);
    // ０ comes before １ in kKeyChars, so its tag is 48; it sits below ８.
    key(48, digits[1], tops[3]);
    const int fnTops[] = {271, 340, 409, 478};
    keyButton(kBackspaceKey, QStringLiteral("１字けす"), 855, fnTops[0], 135, 57);
    keyButton(kClearKey, QStringLiteral("ぜんぶけす"), 855, fnTops[1], 135, 57);
    keyButton(kSmallKey, QStringLiteral("小さい字"), 855, fnTops[2], 135, 57);
    keyButton(kSpaceKey, QStringLiteral("あける"), 855, fnTops[3], 135, 57);
}

void TfBookFindKani::buildButtons() {
    // Shared maker for the larger buttons. The icon is 4 pixels smaller than the button each way,
    // which leaves a narrow edge around the picture.
    auto picture = [this](const char* name, const char* file, const QString& caption, int x, int y, int w, int h) {
        QPushButton* b = cfPictureButton(this, name, QString::fromLatin1(file), caption);
        b->setGeometry(x, y, w, h);
        b->setIconSize(QSize(w - 4, h - 4));
        return b;
    };
    imgKaniButton =
        picture("imgKaniButton", "i7_kantankensaku.gif", QStringLiteral("かんたんけんさく"), 20, 56, 150, 60);
    imgSyosaiButton =
        picture("imgSyosaiButton", "i7_kuwashiikensaku.gif", QStringLiteral("くわしい検索"), 180, 56, 150, 60);
    imgFindTitle =
        picture("imgFindTitle", "i7_taitorukarasagasu.gif", QStringLiteral("タイトルからさがす"), 33, 198, 190, 64);
    imgFindAuth = picture("imgFindAuth", "i7_sakushanonamaekarasagasu.gif", QStringLiteral("作者の名前からさがす"), 233,
                          198, 190, 64);
    imgFindKeyWord = picture("imgFindKeyWord", "i7_ki-wa-dokarasagasu.gif", QStringLiteral("キーワードからさがす"), 433,
                             198, 190, 64);
    imgLogout = picture("imgLogout", "i7_shuuryou.gif", QStringLiteral("しゅうりょう"), 20, 690, 150, 60);
    RenImg = picture("RenImg", "i7_kashidashi.gif", QStringLiteral("かしだし"), 500, 690, 150, 60);
    RetImg = picture("RetImg", "i7_henkyaku.gif", QStringLiteral("へんきゃく"), 660, 690, 150, 60);
    imgBack = picture("imgBack", "i7_menyuuhe.gif", QStringLiteral("メニューへ"), 850, 690, 150, 60);
    connect(imgFindTitle, &QPushButton::clicked, this, [this] { pSearch(fkTitle); });
    connect(imgFindAuth, &QPushButton::clicked, this, [this] { pSearch(fkAuthor); });
    connect(imgFindKeyWord, &QPushButton::clicked, this, [this] { pSearch(fkKeyword); });
    connect(imgSyosaiButton, &QPushButton::clicked, this, [this] { leaveTo(1, 102); });
    connect(RenImg, &QPushButton::clicked, this, [this] { leaveTo(2, 202); });
    connect(RetImg, &QPushButton::clicked, this, [this] { leaveTo(2, 201); });
    connect(imgLogout, &QPushButton::clicked, this, [this] {
        // The flag has to be set before accept() closes the screen. Without a main form the screen
        // just closes.
        if (fMain) fMain->pblnLogOff = true;  // the main form logs out once the screen has closed
        accept();
    });
    connect(imgBack, &QPushButton::clicked, this, &TfBookFindKani::imgBackClick);
}

void TfBookFindKani::FormCreate() {
    TfBaseForm::FormCreate();
    try {
        // One permission lookup for the operator governs both the lending and the return button.
        const bool loans = cfGetOpeMenuValid(precAuthoperate.id, 2, 1);
        RenImg->setVisible(loans);
        RetImg->setVisible(loans);
        editKeyword->clear();
        // Set last, so an exception in any earlier step leaves it unset and FormShow stays silent.
        mInitOk = true;
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
    }
}

void TfBookFindKani::FormShow() {
    // A later show of the same form does nothing here, so the focus is not moved and the name is
    // not spoken again.
    if (mShown) return;
    mShown = true;
    editKeyword->setFocus();
    // The focus is set before this test, so the field has it even when FormCreate failed.
    if (!mInitOk) return;
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("簡単検索"));
}

// Every key is seen here first: Enter searches every field, F12 goes back as on every other
// screen, typed characters and Backspace go on to the field, any other key (cursor keys,
// Delete, function keys) is dropped.
void TfBookFindKani::FormKeyDown(int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_F12) {
        key = 0;
        // Going through the button's click gives F12 the same path as the mouse, including the
        // spoken menu name.
        imgBack->click();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        key = 0;
        pSearch(fkAll);
        return;
    }
    // Qt numbers character keys below Key_Escape and special keys from it upwards, so Escape and
    // Tab are dropped as well. Key_unknown lies above that limit and is let through by name.
    const bool character = key < Qt::Key_Escape || key == Qt::Key_unknown;
    if (!character && key != Qt::Key_Backspace) key = 0;
}

void TfBookFindKani::pKeyClick(int tag) {
    // The click may have moved the focus to the key button; it goes back to the field so that
    // typing can continue at the cursor.
    editKeyword->setFocus();
    if (tag >= 1 && tag <= 57) {
        editKeyword->insert(cfKanaKeyChar(tag));
    } else if (tag == kDakutenKey) {
        pConvert(kcDakuten);
    } else if (tag == kHandakutenKey) {
        pConvert(kcHandakuten);
    } else if (tag == kSmallKey) {
        pConvert(kcSmall);
    } else if (tag == kBackspaceKey) {
        // A real key press lets the line edit apply its own rule: it removes the selection if
        // there is one, otherwise the character before the cursor.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(editKeyword, &press);
    } else if (tag == kClearKey) {
        editKeyword->clear();
    } else if (tag == kSpaceKey) {
        editKeyword->insert(QString(QChar(0x3000)));
    }
}

// Changes the character left of the cursor, not the last one in the field. With かき and the cursor
// at 2, the dakuten key gives かぎ; with the cursor at 1 it gives がき.
void TfBookFindKani::pConvert(TKanaConversion conversion) {
    const int pos = editKeyword->cursorPosition();
    // At position 0 there is no character to the left, and at(pos - 1) would be out of range.
    if (pos <= 0) return;
    QString text = editKeyword->text();
    const QChar converted = cfKanaConvert(text.at(pos - 1), conversion);
    if (converted == text.at(pos - 1)) return;
    text[pos - 1] = converted;
    editKeyword->setText(text);
    // setText moves the cursor to the end, so it is put back; the length has not changed and pos
    // is still valid.
    editKeyword->setCursorPosition(pos);
}

// Builds a fragment that starts with " and (", so it must follow an existing where condition, in a
// query that uses the aliases book and local. Typed text enters as bound values or through the
// condition's own helpers. The title search may query the database and throw.
TBookFindCond TfBookFindKani::fMakeCondition(TFindKind kind) {
    TBookFindCond c;
    const QString text = editKeyword->text();
    const QStringList words = cfSplitFindWords(text);
    // The whole field as typed, made half width: a MARC number, an ISBN or an accession number.
    const QString number = cfZenToHank(text);
    // Each call binds the number once and uses that placeholder four times. The terms come back
    // without brackets, so the caller must enclose them before joining them to anything with
    // "and".
    auto numberGroup = [&c, &number] {
        const QString n = c.bind(number);
        return QStringLiteral("book.jpno = %1 or book.isbn = %1 or book.isbn13 = %1 or local.accn = %1").arg(n);
    };
    switch (kind) {
    case fkTitle: {
        // A number known among this library's copies is searched as that number; the copies
        // of other libraries say nothing here.
        if (knownNumber(number))
            c.sql = QStringLiteral(" and (") + numberGroup() + QStringLiteral(") ");
        else
            c.addWordRow(QStringLiteral("book.sk_title"), words, 2);
        break;
    }
    case fkAuthor:
        c.addWordRow(QStringLiteral("book.sk_auth"), words, 2);
        break;
    // Each word must occur in the keywords or the study list, but different words may match in
    // different columns. Two words give (k1 or s1) and (k2 or s2).
    case fkKeyword: {
        QStringList terms;
        for (const QString& w : words)
            terms << QStringLiteral("(") + c.likeTerm(QStringLiteral("book.sk_keyword"), w, 2) +
                         QStringLiteral(" or ") + c.likeTerm(QStringLiteral("book.sk_studylist"), w, 2) +
                         QStringLiteral(")");
        // Without words nothing is added, since empty brackets would not be valid SQL.
        if (!terms.isEmpty())
            c.sql = QStringLiteral(" and (") + terms.join(QStringLiteral(" and ")) + QStringLiteral(") ");
        break;
    }
    // The widest search: one word found in one column is enough. Two words give the number group
    // plus 2 * 4 = 8 column terms, all joined with "or".
    case fkAll: {
        QStringList terms{numberGroup()};
        for (const QString& w : words)
            for (const char* column : {"book.sk_title", "book.sk_auth", "book.sk_keyword", "book.sk_studylist"})
                terms << c.likeTerm(QLatin1String(column), w, 2);
        c.sql = QStringLiteral(" and (") + terms.join(QStringLiteral(" or ")) + QStringLiteral(") ");
        break;
    }
    }
    return c;
}

void TfBookFindKani::pSearch(TFindKind kind) {
    QString t = editKeyword->text().trimmed();
    // This stripped copy serves only the test for blank input; the condition is built from the
    // field as typed.
    t.remove(QChar(0x3000));
    if (t.isEmpty()) {
        cfMsgBox2(this, QStringLiteral("検索する言葉を入力してください。"), QStringLiteral("E"),
                  QStringLiteral("00001"), mtInformation, mbOK, QStringLiteral("OK"));
        editKeyword->setFocus();
        return;
    }
    TBookFindCond cond;
    try {
        // Built inside the try because the number lookup may fail; the failure is then shown and
        // no search runs.
        cond = fMakeCondition(kind);
    } catch (const std::exception& e) {
        cpShowSearchFailure(this, e);
        return;
    }
    cpRunBookFind(this, cond);
    editKeyword->setFocus();
}

void TfBookFindKani::leaveTo(int menu, int form) { cpSearchLeaveTo(this, menu, form); }

void TfBookFindKani::imgBackClick() {
    // Current speech is cancelled before the name of the menu being returned to is spoken;
    // pintDispMenu chooses between the two names.
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false,
               pintDispMenu == 2 ? QStringLiteral("貸し出し　返却メニュー") : QStringLiteral("蔵書検索メニュー"));
    reject();
}

void registerBookFindKaniScreen() {
    // Ties screen number 101 to a factory that makes a new form on each call, with the given
    // owner. The string argument is not used.
    cpRegisterScreen(101, [](QWidget* owner, const QString&) -> QDialog* { return new TfBookFindKani(owner); });
}

}  // namespace bokla
