#pragma once
// The book lists of the current library: three levels of categories (book_item1..3) and the
// books of a target (book_list). Every write is one transaction that first locks the parent
// the rows hang under, so two workstations adding, moving or deleting under one parent at
// once take their turns: ids and sort numbers stay unique and no child outlives its parent.
#include <QString>
#include <QVector>

namespace bokla {

namespace db {
class Connection;
}

// A row's place: the level (1..3 categories, 4 the books of a target) and its parents' ids
// (b1 for levels 2..4, b2 for 3..4, b3 for 4).
struct TBookItemParent {
    int level = 1;
    int b1 = 0, b2 = 0, b3 = 0;
};

struct TBookItemRow {
    int id = 0;
    int sortNo = 0;
    QString kindName;
    QString showName;  // level 3 only
    int bookCnt = 0;   // shown books under the row
};

// The shown rows of a category level in display order, with their book counts.
QVector<TBookItemRow> cfReadBookItems(db::Connection& c, const TBookItemParent& p);
// A new row at the end of its parent (id and sort number max + 1 over all rows); its id.
// 0 when the parent is gone (another workstation deleted it).
int cfAddBookItem(db::Connection& c, const TBookItemParent& p, const QString& name,
                  const QString& showName = QString());
// A changed name; updtime becomes the server's time.
void cpSaveBookItem(db::Connection& c, const TBookItemParent& p, int id, const QString& name,
                    const QString& showName = QString());
// The row with everything under it.
void cpDeleteBookItem(db::Connection& c, const TBookItemParent& p, int id);
// Swaps the row with its shown neighbour above or below; false when there is none. Rows of
// equal sort number are numbered apart first, so the row always moves by one place.
bool cfMoveBookItem(db::Connection& c, const TBookItemParent& p, int id, bool up);

struct TBookListRow {
    int id = 0;
    int sortNo = 0;
    QString accn;
    int bookId = 0;
    QString title, auth, honPossess, honPutplace;  // empty when the copy is not found
};
// The shown books of a target (p.level 4) in display order.
QVector<TBookListRow> cfReadBookList(db::Connection& c, const TBookItemParent& p);

// What a scan came to: added, or refused with a message of the table (kind and code) or
// the literal text.
struct TBookScan {
    QString accn;  // the normalised number, shown in the field
    int bookId = 0;
    int newId = 0;  // the new entry
    QString msgKind, msgCode, msgText;
    bool added() const { return newId > 0; }
};
inline const QString kBookListDuplicate = QStringLiteral("既に登録されています。");
// Checks the scanned text and adds the copy's title at the end of the target's list, in one
// transaction under the target's lock, so two workstations cannot add one title twice.
TBookScan cfAddBookScan(db::Connection& c, const TBookItemParent& p, const QString& text);
// The same for a number already normalised (its copy looked up, the duplicates refused).
TBookScan cfAddBookAccn(db::Connection& c, const TBookItemParent& p, const QString& accn);
void cpDeleteBookListEntry(db::Connection& c, const TBookItemParent& p, int id);
// Every entry of the target, hidden ones included.
void cpDeleteAllBookList(db::Connection& c, const TBookItemParent& p);

}  // namespace bokla
