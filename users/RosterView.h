#pragma once
// What the roster lists of the user import and of the promotion wizard show alike: the
// open dialog of a kind, the read with its refusal shown, the column item boxes and the
// colours and texts of the roster's cells. Each screen keeps its own columns and counters.
#include <QColor>
#include <QString>
#include <functional>
#include <initializer_list>

#include "foundation/WidgetFwd.h"
#include "users/RosterFile.h"

class QEvent;
class QFontMetrics;
class QObject;
class QVariant;

namespace bokla {

// A field in a format error and a record with an error, as the lists colour them.
inline const QColor kRosterCellError(0xFF, 0xC0, 0xC0);
inline const QColor kRosterRowError(0xFF, 0x80, 0x80);

// How the kind stands on screen: its radio caption, its open dialog's title and the name
// its file filter begins with.
struct TRosterKindFile {
    const char16_t* radio;
    const char16_t* title;
    const char16_t* filterName;
};
const TRosterKindFile& cfRosterKindFile(int kind);
// The encoding buttons of a text roster in a group of their own, SJIS checked. The verb is
// "取込" on the import and "読込" in the wizard; list names what the UTF-8 button mends.
void cpMakeRosterCharsets(QWidget* parent, QRadioButton** sjis, const char* sjisName, QRadioButton** utf8,
                          const char* utf8Name, const QString& verb, const QString& list);
// The open dialog's filter of the kind; the workbook kinds offer .xlsx from Excel 12 on.
QString cfRosterFileFilter(int kind, int excelVersion);
// The open dialog of a roster of the kind, at the remembered file when its extension suits
// the kind; empty when cancelled.
QString cfChooseRosterFile(QWidget* owner, const char* name, const QString& title, int kind, int excelVersion,
                           const QString& remembered);
// Reads a roster; a refused file is logged and shown (after beforeReport, which closes the
// progress dialog). True only for a roster read.
bool cfReadRosterReported(QWidget* owner, const QString& path, int kind, int charset, const TSheetChooser& chooser,
                          TRoster& out, const std::function<void()>& beforeReport = {});

// A column item box of the given width over its grid column. An item name longer than the
// box shows on two lines, in the box and in its list, and the box is then two lines high.
QComboBox* cfRosterItemBox(QWidget* parent, const QString& name, int width);
// The name as a box of room pixels shows it: whole on one line when it fits, else on two,
// broken before "(" or where kanji meet kana, the first break whose lines both fit.
QString cfRosterItemLines(const QString& name, const QFontMetrics& fm, int room);
// A column item box with the items 0 to lastItem.
void cpFillRosterItemBox(QComboBox* box, int lastItem);
// The box shows the item of its field, #FFC0C0 while the field is in conflict.
void cpShowRosterItemBox(QComboBox* box, int item, bool conflict);
// The boxes over the fields shown from firstField on (a field outside 1..25 shows none).
void cpShowRosterItemBoxes(QComboBox* const* boxes, int count, int firstField, const TRosterAssign& assign);
// The question of a cell's correction: "学年を入力してください。".
QString cfRosterCellPrompt(int item);

// A list of records: no headers, no editing, no selection, scrolled by hiding columns.
QTableWidget* cfRosterGrid(QWidget* parent, const char* name, int columns);
// The item of a cell, made when the row is new.
QTableWidgetItem* cfRosterGridItem(QTableWidget* grid, int row, int col);
// The colour of a field by its state ("1" format, "2" number taken), grey when struck out.
QColor cfRosterCellColour(QChar state, bool deleted, const QColor& window);
void cpSetRosterCell(QTableWidgetItem* item, const QString& text, const QColor& background, Qt::Alignment align,
                     const QVariant& status);
// The text of the strike-out column: "削除", or "復帰" for a record struck out.
QString cfRosterDeleteCaption(bool deleted);

// The list part of a roster page: a row of item boxes over the first fields shown, the grid
// (its viewport watched by the page for the wheel) and the scroll bar of the fields.
struct TRosterList {
    QComboBox** boxes;  // count boxes, named boxName with their number from 1
    int count;
    const char* boxName;  // e.g. "cboFileInItem%1"
    int boxWidth;
    int indent;  // the width of the grid's fixed columns
    QTableWidget** grid;
    const char* gridName;
    int columns;
    QScrollBar** scroll;
    const char* scrollName;
};
void cpAddRosterList(QWidget* page, QVBoxLayout* lay, const TRosterList& list,
                     const std::function<void(int box)>& onBox);
// Whether the event is the wheel over the grid: the click that may follow is no correction.
bool cfRosterGridWheel(QTableWidget* grid, QObject* watched, QEvent* event);

// Overwriting registered numbers is asked twice: a number of four digits is drawn and shown
// (I/00046), to be typed back. Returns the number.
int cfAskOverwriteNumber(QWidget* owner);

// A caption and its count label ("0") in a row of counters.
struct TRosterCounter {
    const char16_t* caption;
    QLabel** target;
    const char* name;
};
void cpAddRosterCounters(QHBoxLayout* row, QWidget* parent, std::initializer_list<TRosterCounter> counters);

}  // namespace bokla
