#pragma once
// The child rows of a record (sub-items, keywords, study subjects, contents, author
// introductions): numbering, posting and deleting on the stored tables or on the work
// record, and the small entry dialogs that add and change one row.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "catalogue/Book_writer.h"
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// One member of the family: its stored table (the work table is "tmp_" + it), caption,
// editable columns in screen order, captions of those columns, and its rules.
struct TBookChildKind {
    QString table;
    QString caption;
    QStringList columns;
    QStringList captions;
    bool keepBreaks = false;  // contents and author introductions keep CR and LF
    bool searchKeys = true;   // the record's search columns follow a stored change
};
enum class TBookChild { Item, Keyword, StudyList, Contents, AboutWriter };
const TBookChildKind& cfBookChildKind(TBookChild kind);

// pKind 0: the stored table of record bookId; 1: the work table of this workstation.
// The next seq: the highest plus 1 (1 when none): over the record's rows (stored) or over
// every row of this workstation, whatever its book_id (work). Gaps are not closed.
int cfNextChildSeq(TBookChild kind, int pKind, int bookId);

// Posts one row (seq -1 adds one) in one transaction and returns its seq. Text columns lose
// their control characters (line breaks kept where the kind keeps them); keywords get their
// search keys. On a stored table the record is flagged for the sync and, except for
// contents, its search columns are rebuilt.
int cpPostBookChild(TBookChild kind, int pKind, int bookId, int seq, const QVariantMap& values);

// Deletes one row; on a stored table the same follow-up as after a post, so the search
// finds what is left and not what was deleted. One transaction.
void cpDeleteBookChild(TBookChild kind, int pKind, int bookId, int seq);

// The rows of a record (stored) or of the work record (book_id 1), in display order:
// keywords by reading, the others by seq.
QList<QVariantMap> cfBookChildRows(TBookChild kind, int pKind, int bookId);

// The entry dialog of one row. Caller sets pKind, pBook_Id, pSeq (-1 adds), reads pExec.
class TfBook_Item_Entry : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBook_Item_Entry(TBookChild kind = TBookChild::Item, QWidget* owner = nullptr);
    int pKind = 0;
    int pBook_Id = -1;
    int pSeq = -1;
    bool pExec = false;

    void btUpdClick();
    void btCancelClick();
    void pnlRefClick();    // sub-items: author lookup
    void btSearchClick();  // keywords: keyword picker

protected:
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void pLoad();
    void pChanged();
    TBookChild mKind;
    bool mLoading = false;
    bool mDirty = false;
    QList<QPlainTextEdit*> mMemos;
    QComboBox* dcbWriterdiv_name = nullptr;
    QString mWriterdivName;
    QVariant mWriterdivId;
    QPushButton* btUpd = nullptr;
    QPushButton* btCancel = nullptr;
};

// Factories with the members' own names, as the record editor opens them.
class TfBook_Keyword_Entry : public TfBook_Item_Entry {
public:
    explicit TfBook_Keyword_Entry(QWidget* owner = nullptr) : TfBook_Item_Entry(TBookChild::Keyword, owner) {}
};
class TfBook_StudyList_Entry : public TfBook_Item_Entry {
public:
    explicit TfBook_StudyList_Entry(QWidget* owner = nullptr) : TfBook_Item_Entry(TBookChild::StudyList, owner) {}
};
class TfBook_Contents_Entry : public TfBook_Item_Entry {
public:
    explicit TfBook_Contents_Entry(QWidget* owner = nullptr) : TfBook_Item_Entry(TBookChild::Contents, owner) {}
};
class TfBook_AboutWriter_Entry : public TfBook_Item_Entry {
public:
    explicit TfBook_AboutWriter_Entry(QWidget* owner = nullptr) : TfBook_Item_Entry(TBookChild::AboutWriter, owner) {}
};

// Distinct keyword pairs whose keyword or reading contains the key, or whose search keys
// contain its normalised form; ordered by reading.
QList<QPair<QString, QString>> cfFindKeywords(const QString& key);

// Keywords already used in the catalogue, for the keyword dialog; every one at first.
class TfBook_Keyword_Search : public TPairPicker {
    Q_OBJECT
public:
    explicit TfBook_Keyword_Search(QWidget* owner = nullptr);
    QString pKeyword;
    QString pKeyword_yomi;

protected:
    QList<QPair<QString, QString>> find(const QString& key) override { return cfFindKeywords(key); }
    void picked() override {
        pKeyword = pickedText;
        pKeyword_yomi = pickedReading;
    }
};

}  // namespace bokla
