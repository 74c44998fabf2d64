#pragma once
// The authors of the record being worked on (the work rows of tmp_book_writer: slot
// book_id 1 for a new record, 2 for a stored record in the record editor) and the author
// lookup over the author-name list and the authors already recorded.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TWriterRow {
    int seq = -1;  // -1: a new row
    QString name;
    QString namey;
    QVariant divId;  // null: unchanged / none
    QString divName;
};

// The next seq of this workstation's rows of the slot: highest plus 1, 1 when none.
int cfNextWriterSeq(int slot);
// Stores a row (seq -1 adds one) and returns its seq: search keys from the name and reading,
// then every text without control characters and line breaks.
int cpPostWriterRow(int slot, const TWriterRow& row);
void cpDeleteWriterRow(int slot, int seq);
QList<TWriterRow> cfWriterRows(int slot);
// The names joined by ",", a role appended as "【role】"; the readings joined by ",".
void cpWriterListOf(int slot, QString& writerlist, QString& writerlistYomi);
// The role id of a role name of the current library; null when there is none.
QVariant cfWriterDivId(const QString& name);
// Distinct (name, reading) pairs: the current library's author-name list by the trimmed key,
// united with every record's authors by the normalised key; ordered by reading.
QList<QPair<QString, QString>> cfFindWriters(const QString& key);

// [Login] "remake_writermarc": build the author mark from the first author's reading.
bool cfRemakeWriterMarc();

// A lookup of (text, reading) pairs: a key, "検索", a grid of the pairs found, "戻る". A click
// on a row, or Enter in the grid, picks it.
class TPairPicker : public TfBaseForm {
    Q_OBJECT
public:
    TPairPicker(QWidget* owner, const char* name, const QString& caption, const QStringList& heads);
    QString pickedText;
    QString pickedReading;
    void btSearchClick();

protected:
    virtual QList<QPair<QString, QString>> find(const QString& key) = 0;
    // An empty key searches too (else nothing happens).
    bool mSearchEmpty = false;
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    virtual void picked() {}

private:
    void pick(int row);
    QLineEdit* edtKey = nullptr;
    QTableWidget* grdList = nullptr;
    QLabel* lblRecordCount = nullptr;
};

class TfBook_Writer_Search : public TPairPicker {
    Q_OBJECT
public:
    explicit TfBook_Writer_Search(QWidget* owner = nullptr);
    QString pWriter_name;
    QString pWriter_namey;

protected:
    QList<QPair<QString, QString>> find(const QString& key) override { return cfFindWriters(key); }
    void picked() override {
        pWriter_name = pickedText;
        pWriter_namey = pickedReading;
    }
};

class TfBook_writer : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_writer(QWidget* owner = nullptr);
    int pKind = 1;     // 1: slot 1 (a new record), 0: slot 2 (a stored record)
    int pBook_id = 0;  // for the operation log

    void btAppendClick();
    void btPostClick();
    void btCancelClick();
    void btDeleteClick(int row);
    void pnlRefClick(int row);
    int rowCount() const { return int(mRows.size()); }

protected:
    // The first showing does the work of the first activation: the dialog is modal.
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    struct Line {
        TWriterRow row;
        QWidget* panel = nullptr;
        QLineEdit* name = nullptr;
        QLineEdit* namey = nullptr;
        QComboBox* div = nullptr;
        bool dirty = false;
    };
    int slot() const { return pKind == 1 ? 1 : 2; }
    void pReload();
    void pAddLine(const TWriterRow& row);
    void pSetEditing(bool editing);
    bool mblnActive = false;
    bool mLoading = false;
    bool mEditing = false;
    QList<Line> mRows;
    QStringList mDivNames;
    QVBoxLayout* mLines = nullptr;
    QPushButton* btAppend = nullptr;
    QPushButton* btPost = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btClose = nullptr;
    QLabel* lblRecordCount = nullptr;
    QCheckBox* cbAuth_d = nullptr;
};

}  // namespace bokla
