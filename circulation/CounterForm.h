#pragma once
// The frame the four counter screens share (return, loan, temporary loan, book status): the
// background and button strips of the screen designs, the special-period caption, the
// auto-clear and sound timers, the mode barcodes, the function keys and the way to another
// screen. The two lending screens share a second layer: the user and book fields, the list
// with its cancel, force-return and lost columns, and the scan flow.
#include <QDateTime>
#include <QEvent>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <optional>

#include "circulation/LoanRules.h"
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// Navigation codes of the counter screens, in the order of their buttons.
enum : int { ncReturn = 201, ncRental = 202, ncIchiji = 203, ncState = 204 };

// The grids' pictures: ImageList1 (39 x 43) holds cancel or undo, return, lost; ImageList2
// (42 x 42) the book.
enum class TCounterPicture { Undo, Cancel, Return, Lost, Book };
inline constexpr int kIconWidth = 39;      // the column of an ImageList1 picture
inline constexpr int kBookIconWidth = 42;  // the column of the book picture
QPixmap cfCounterPicture(TCounterPicture which);

// Cells drawn as the counter lists draw them: the item's background, its picture at the top
// left corner, its text in its alignment (wrapped at word boundaries when aligned to the top),
// 12 points, and a one-pixel line along the bottom and the left edge.
class TCounterGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
};

// The server's time-out of a counter screen's statements, on its session only: set at the
// screen's first scan and again on a new session (a reconnect), the setting before back
// when the screen closes. A dead link is told by the connection's own checks.
class TCounterTimeout {
public:
    void apply();
    void restore();

private:
    QString mWas;
    void* mSession = nullptr;  // the connection handle it was set on
};

// The keys that came in while a statement waited (a scanner goes on typing), taken from the
// window system's queue before a message box could take them as its answer; giveBack()
// sends them to where they were going, once the box is closed.
class TKeyHold : public QObject {
public:
    TKeyHold();
    void giveBack();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Key {
        QPointer<QObject> to;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        bool autoRepeat;
    };
    QList<Key> mKeys;
};

class TfCounterForm : public TfBaseForm {
    Q_OBJECT
public:
    ~TfCounterForm() override;

protected:
    // own: this screen's navigation code; backgrounds: the pictures of designs A to F.
    TfCounterForm(QWidget* owner, int own, const QString& caption, const QStringList& backgrounds,
                  const char* ngSoundKey, const char* okSoundKey);

    // The menu right of the easy search, the idle handler, the auto-clear interval and the
    // privacy level; the screen resets itself after this.
    void FormCreate() override;
    void FormClose() override;
    // Enter in a scan field runs its scan; then the counter screens' function keys.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

    // The screen's reset (its own button, its own function key and mode code, the timer).
    virtual void resetScreen() = 0;
    // The speech-guided twin of the screen, opened while speech is on: it says its prompts
    // (messages of kind "V"), takes nothing scanned into a pop-up and reads "TitleRead".
    virtual bool speechGuided() const { return false; }
    // The twins' undo barcode "1111" scanned into the field; true when it was one.
    virtual bool undoScanned(QLineEdit*) { return false; }
    // The prompt that asks for the next scan in the field: the one said when it gets the focus.
    virtual QString nextPrompt(QLineEdit* field) const;
    // Enter in one of the screen's scan fields.
    virtual void scanEntered(QLineEdit* field) = 0;
    // Temporary loans in use (the operator's mode is not 0): F3, F4 and "0010" follow it.
    virtual bool ichijiMode() const = 0;
    // Another counter screen, or this one's reset when code is its own.
    void goTo(int code);
    // What Enter in the field does; also a hand-over and a user's card in the book field.
    void pressEnter(QLineEdit* field);
    // The screen's name as the menu and the prompts say it.
    QString screenName() const;
    // The auto-clear timer: the reset; a twin says so once per idle time (while its prompt is
    // not the last announcement).
    void timClearTimer();
    // The pop-up of message I/code (mode and time as cfRentalMsgBox takes them); a twin says
    // V/code first. counterPop2: the return screens' pop-up, with the operator's own text
    // instead of the message when text is not empty.
    bool counterPop(int mode, const QString& code, int time);
    bool counterPop2(int mode, const QString& code, const QString& text, int time);
    // The scan in the field has ended: the field emptied and focused; a twin asks for the next.
    void scanClosed(QLineEdit* field);
    void askNext(QLineEdit* field);
    void leaveTo(int menu, int form, const QString& param = QString());
    void backImgClick();
    void pOnIdle();
    void stopClear();
    void pShowSpKikan();
    // Background and button strip of the design; the temporary-loan button only in that mode.
    void showDesign(int design, bool ichijiMode);
    // F1 to F4, F11 and F12 as every counter screen has them; true when the key was used.
    bool counterKey(int key);
    // A mode code in the field: true when the scan ends here. without0010: where "0010" leads
    // while temporary loans are off (0: nowhere); ownResets false: the screen's own code only
    // empties the field.
    bool takeModeCode(QLineEdit* field, int without0010, bool ownResets = true);
    // What was scanned into the last pop-up goes in front of the field's text.
    QString takePending(QLineEdit* field);
    // The book field of the return and status screens: a user's card leads to the loan
    // screen with that user, a code of neither kind is refused with 00071; true for a copy.
    bool copyScanned(QLineEdit* field, const QString& code);
    // A scan field: coloured while it has the focus; every key stops the auto-clear timer. A
    // twin says prompt (V/code) when the focus comes into the field from another control.
    QLineEdit* scanField(QWidget* parent, const char* name, const QRect& r, const char* prompt = nullptr);
    QTableWidget* makeGrid(const QRect& r);
    // The font f at a pixel size (the borrower panel's sizes), in another family when given.
    static QFont pixelFont(QFont f, int px, bool bold, const QString& family = QString());
    // A data cell of the counter lists.
    static void setCell(QTableWidget* grid, int row, int col, const QString& text, Qt::Alignment align,
                        const QColor& background, const QColor& foreground = QColor(),
                        const QPixmap& picture = QPixmap());
    // An existing cell's text or picture, changed only when it differs.
    static void showCellText(QTableWidgetItem* it, const QString& text);
    static void showCellPicture(QTableWidgetItem* it, const QPixmap& picture);
    // A label's text, set only when it differs (a set text is laid out and announced anew).
    static void showText(QLabel* label, const QString& text);
    // The heading row: the texts centred on one line.
    static void setHeading(QTableWidget* grid, const QStringList& titles);
    // The date and time of the scan being handled (one clock reading for all its steps),
    // else now.
    QDateTime scanNow() const;
    QString today() const;

    int mintPrivLevel = 0;
    QDateTime mScanTime;  // while a scan is handled
    TCounterTimeout mTimeout;
    TUseLimitRec mUseLimitRec;
    int mintTitleRead = 1;   // the twins' "TitleRead"
    QString mstrBeforeAccn;  // the copy lent, extended or returned last here (the undo barcode)

    QLabel* imgBackGround = nullptr;
    QLabel* lblSpKikan = nullptr;
    QWidget* pnlOperate = nullptr;
    QPushButton* RetImg = nullptr;
    QPushButton* RenImg = nullptr;
    QPushButton* IchijiImg = nullptr;
    QPushButton* RenStatImg = nullptr;
    QPushButton* KaniImg = nullptr;
    QWidget* pnlOperateV6 = nullptr;
    QPushButton* RetImgV6 = nullptr;
    QPushButton* RenImgV6 = nullptr;
    QPushButton* IchijiImgV6 = nullptr;
    QPushButton* RenStatImgV6 = nullptr;
    QPushButton* KaniImgV6 = nullptr;
    QPushButton* backImg = nullptr;
    QPushButton* backImgV6 = nullptr;
    QTimer* timClear = nullptr;
    QTimer* timIdle = nullptr;
    QTimer* NGSound = nullptr;
    QTimer* OKSound = nullptr;
    QLabel* lblVoiceDebug = nullptr;  // the twins' mark, shown only under a debugger

private:
    void buildStrips();
    // A key press or a focus change in one of the scan fields, before the field handles it.
    void scanFieldEvent(QLineEdit* field, QEvent::Type type);
    int mOwn;
    QStringList mBackgrounds;
    QList<QLineEdit*> mScanFields;
    QHash<QLineEdit*, QString> mFieldPrompts;
    QLineEdit* mLastField = nullptr;  // the scan field that had the focus last
};

// The loan and temporary-loan screens: a user card into the user field, then book labels.
class TfLendForm : public TfCounterForm {
    Q_OBJECT
public:
    ~TfLendForm() override;
    const TRentalDataList& rentalData() const { return maryRentalData; }

protected:
    // kind: the loans this screen writes and lists (1 ordinary, 2 temporary).
    TfLendForm(QWidget* owner, int own, int kind, const QString& caption, const QStringList& backgrounds);

    void FormCreate() override;
    void FormClose() override;
    void scanEntered(QLineEdit* field) override;
    bool ichijiMode() const override { return mSettings.ichiji_mode != 0; }

    // The common part of the reset: settings re-read, user unloaded, list set up, design.
    void lendReset();
    // The operator's settings at a scan: taken again only when their cached rows were read
    // again since the screen last took them.
    void takeSettings();
    // keepRows: pShowGrid follows at once and writes every row again, so the rows stay.
    void pInitGrid(bool keepRows = false);
    void pShowGrid();
    // One element's row (index into the list); the grid has its row already.
    void pShowRow(int index);
    // After a loan: only the row it made or changed, the whole list when it was read again.
    void pShowLoanRow(const TRentalDecision& d, int sizeBefore);
    void edtSnoKeyDown();
    void edtBnoKeyDown();
    // Shows the user the scan read and goes on with userLoaded.
    void showUser(TLendUserRead read);
    // d: the decision as it ended.
    // classify: the code is not classified yet (TRentalScan::classify); d->unclassified then
    // says it is to be classified first.
    bool fChkRental(const QString& userId, const QString& accn, TRentalDecision* d = nullptr, bool classify = false);
    void bookLent(const TRentalDecision& d, int sizeBefore);
    void bookRefused(const TRentalDecision& d);
    void bookScanEnd(const TRentalDecision& d);
    bool showPop(const TRentalPop& pop);
    void DrawGrid1Click(int row, int col);
    // The list's cancel, force-return and lost columns; byBarcode: run by the twins' undo
    // barcode, which says what it undoes.
    void listClick(int row, int col, bool byBarcode);
    void pnlUserSearchClick();
    void pClearRentalCount();
    // The hold-shelf panel's text: the first ten titles, "他" beyond them.
    void fillTorioki(const QStringList& titles);
    bool undoScanned(QLineEdit* field) override;
    QString nextPrompt(QLineEdit* field) const override;
    // The count line says the user may borrow no more.
    bool lendLimitReached() const;

    // What the two screens do their own way.
    virtual bool showsExtensions() const = 0;
    virtual TRentalDecision decide(const TRentalScan& scan, const TRentalAnswers& answers) = 0;
    // After the user row, its list and the grid: the rest of the user scan.
    virtual void userLoaded(const QString& userId, const QString& group) = 0;
    // After a loan was written, before its success message.
    virtual void lent(const QString& userId, const TRentalDecision& d) = 0;
    // Whether lent shows the after-loan read (mAfterLoan), read with the loan's write:
    // -1 not, 0 without the awards, 1 with them.
    virtual int afterLoanRead(const TRentalDecision&) const { return -1; }
    // After the decision lent the copy, before the counts and the list are shown again.
    virtual void loanDone(const QString&, const TRentalDecision&) {}
    // After a loan or a list action: the count labels.
    virtual void showCounts() = 0;

    int mKind;
    TRentalSettings mSettings;
    std::optional<TRentalSettingsKey> mSettingsKey;  // the read mSettings come from
    TRentalDataList maryRentalData;
    // What the last user scan read of the user, before userLoaded.
    TLendUserRead mUserRead;
    bool mListReread = false;   // the last loan's write found the copy changed and read the list again
    TAfterLoanRead mAfterLoan;  // as afterLoanRead asks, after the last loan written
    // The columns and heading the grid was laid out with.
    QVector<int> mGridWidths;
    QStringList mGridTitles;
    QString mstrDate;
    QString mstrTime;

    QLineEdit* edtSno = nullptr;
    QPushButton* pnlUserSearch = nullptr;
    QLabel* lblUserId = nullptr;
    QLabel* lblUserName = nullptr;
    QLabel* lblUserNameYomi = nullptr;
    QLabel* lblGrade = nullptr;
    QLabel* lblkind_user1_id = nullptr;
    QLabel* lblLend_sum = nullptr;
    QLabel* lblMediaLendBase = nullptr;
    QLabel* lblMediaLendBaseCnt = nullptr;
    QLineEdit* edtBno = nullptr;
    QTableWidget* DrawGrid1 = nullptr;
    QWidget* pnlTorioki = nullptr;
    QLabel* lblToriokiMsg = nullptr;
    QLabel* lblHoka = nullptr;

private:
    void buildUserPart();
    void buildTorioki();
};

}  // namespace bokla
