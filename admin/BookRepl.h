#pragma once
// Empty bibliographic records: records that no copy of any library holds, found into this
// workstation's list and deleted with their child rows one at a time or all at once.
#include <QString>
#include <QVector>
#include <functional>

#include "foundation/BaseForm.h"

class QLabel;
class QTableWidget;

namespace bokla {

namespace db {
class Query;
}

struct TBookReplRow {
    int rowNo = 0;
    int bookId = 0;
    bool exists = false;  // the record is still there
    QString title1, isbn, isbn13, writerlist;
};

// Replaces this workstation's list with every record no copy holds; the number found.
int cfFindEmptyRecords();
// This workstation's list in its order; onlyEmpty leaves out records that got a copy since.
QVector<TBookReplRow> cfEmptyRecordList(bool onlyEmpty);
// Deletes the record and its child rows, and its row of the list, inside the caller's
// transaction. A record that got a copy meanwhile is kept (only its list row goes): false.
bool pDeleteBookKanrenData(db::Query& query, int bookId);
// Every listed record in one transaction; the number of records deleted.
int pDeleteAll();

class TfBookRepl : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookRepl(QWidget* owner = nullptr);
    enum { colNo = 0, colMoji = 1 };

protected:
    void FormCreate() override;

private:
    void pGridDataDisplay(bool initFlg);
    void pRunListed(const QString& task, const std::function<void()>& work);
    void btnFindClick();
    void btnAllDelClick();
    void dbgListCellClick(int row, int col);
    QVector<TBookReplRow> mRows;
    QTableWidget* dbgList = nullptr;
    QLabel* lblRecordCount = nullptr;
};

}  // namespace bokla
