#pragma once
// The frame the report and list screens share: the title panel with caption, explanation and
// the image-button bar (own buttons, help, close), F12 as the close picture, focus colours
// of the date fields, date fields with the calendar by tag, the date check, tab panels, the
// opening and closing announcements, the extraction's wait, the output place and the end of
// a file output, and the work tables emptied at the close. A report screen derives from it
// and adds its conditions and pages below the title panel.
#include <QHash>
#include <QRect>
#include <QStringList>
#include <QVector>
#include <exception>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

class TImageButtonBar;
class TPictureButton;

// One valid special class of the library.
struct TSpClassRec {
    QString strId;
    QString strSpClassName;  // empty when NULL
};

struct TReportFrameStyle {
    const char* closeName = "imgClose";  // "BackImg1" on two screens
    bool disableBeforeClose = true;      // a second click does nothing
    QString spokenName;                  // the opening announcement's name; empty: the caption
};

// Where a report goes: the printer panel ("pnlPrintOut") and, on the same place, the file
// panel ("pnlFileOut") with the folder ("lblOutDirectory", chosen with "btnOutDirectorySelect",
// ending in "/") and the line that names the file ("lblOutFileName").
struct TOutputPlace {
    QWidget* pnlPrintOut = nullptr;
    QWidget* pnlFileOut = nullptr;
    QLabel* lblOutDirectory = nullptr;
    QPushButton* btnOutDirectorySelect = nullptr;
    QLabel* lblOutFileName = nullptr;
    // The panel of the output chosen shown, the file named "ファイル名は「…」になります。".
    void pShow(bool print, const QString& fileName) const;
    QString fPath(const QString& fileName) const;
};

class TfReportFrame : public TfBaseForm {
    Q_OBJECT
public:
    TfReportFrame(QWidget* owner, const QString& caption, const QString& explanation,
                  const TReportFrameStyle& style = {});

    bool pblnInitialize = true;
    bool mblnFormVoice = false;
    int intActiveTab = 0;
    // The report being made (its sheet model is there while the preview is shown); 0 when none.
    int mpID = 0;
    // Read by each screen at its start: names may be shown; the library's protection level.
    bool mblnPrivChk = true;
    int mintPrivLevel = 0;

    // The screen's own image buttons, left of help and close.
    TImageButtonBar* buttonBar() const { return mBar; }
    TPictureButton* closeButton() const { return mClose; }
    QWidget* titlePanel() const { return mTitle; }

    // A calendar button for the date field, found again by its tag.
    QPushButton* addCalendar(int tag, QLineEdit* field, const char* buttonName);
    void btnCalendarClick(int tag);
    // Light pink while the field has the focus, white otherwise.
    void cpBindFocusColours(QLineEdit* field);
    // The empty mask passes unless emptyRefused (I/00057 with what); a text that is not a date
    // gives I/00013. A failure puts the focus on the field.
    bool fInputCheckDate(QLineEdit* field, bool emptyRefused = false, const QString& what = QString());
    // A tab panel clicked: nothing when it is the active one, else colour the tabs and show its page.
    void pnlTabClick(int tag);

    // The library's valid special classes in id order, loaded once by the set-up and let go at
    // the close; an empty list shows the plain grade and class panel.
    QVector<TSpClassRec> marySpClassRec;
    void pGetSpClass();
    // The group filter's combos: grade or class with "指定無し" and "空 白" first; the
    // special classes with an empty first item and "空 白". cfGetMasterComboId then gives ""
    // for no condition and "NULL" for the blank item.
    static void cpSetGradeCombo(QComboBox* combo);
    static void cpSetClassCombo(QComboBox* combo);
    static void cpSetSpClassCombo(QComboBox* combo);
    // A grade chosen: the class combo beside it lists the classes with valid users in it (all
    // classes for "指定無し" and "空 白") and returns to its first item.
    static void pGradeChange(QComboBox* grade, QComboBox* cls);
    // The operator may see pupils' personal data (priv_chk not 0).
    static bool cfPrivChk();
    // The operator is offered the temporary-loan counting option (smallint_4 not 0).
    static bool cfIchijiOptionShown();
    // [Login] "SheetMaxPage": pages per output sheet, 10 when missing or no whole number.
    static int cfSheetMaxPage();
    // The template folder and file exist; else E/00012 or E/00013 is shown.
    bool fCheckTemplate(const QString& fileName);
    // A failure told as E/00001 with at most its SQL state; the reason goes to the error log only,
    // since it may quote pupils' names or statement text.
    void pShowError(const std::exception& e);
    // Runs an extraction under "抽出中" without a cancel button; a failure ends the wait, is
    // shown as pShowError shows it and gives false.
    bool fExtracting(const std::function<void()>& run);
    // The end of a file output: "ファイル出力が終了しました。" when it was written, else I/00136
    // naming the path.
    void pFileOutputEnd(bool written, const QString& path);
    // A file output under "出力準備中" without a cancel button: write makes the file, given the
    // step that counts its rows, and says whether it was written; the end is told as
    // pFileOutputEnd tells it. An error is thrown on once the wait is over.
    void pFileOutput(const QString& path,
                     const std::function<bool(const std::function<bool(int n, int total)>& step)>& write);
    // Runs the writing of a file: a failure goes to the error log and gives false.
    bool fWritten(const std::function<void()>& write);
    // The work tables whose rows of this workstation the close empties; a failure there goes
    // to the error log only, the screen being closed.
    void pSetWorkTables(const QStringList& tables) { mWorkTables = tables; }
    // The output place at place in box (the folder's dialog belongs to this screen).
    TOutputPlace pAddOutputPlace(QWidget* box, const QRect& place);
    // The control that gets the focus when the first activation is over.
    void pSetFirstFocus(QWidget* control) { mFirstFocus = control; }

protected:
    // The screen's one-time set-up at the first activation.
    virtual void pSetup() {}
    // What follows a tab switch.
    virtual void pTabChanged(int) {}
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void closeClick();
    TReportFrameStyle mStyle;
    QWidget* mTitle = nullptr;
    TImageButtonBar* mBar = nullptr;
    TImageButtonBar* mFixed = nullptr;
    TPictureButton* mClose = nullptr;
    QWidget* mFirstFocus = nullptr;
    QStringList mWorkTables;
    QHash<int, QLineEdit*> mCalendarFields;
};

}  // namespace bokla
