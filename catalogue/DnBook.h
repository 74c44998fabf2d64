#pragma once
// The allocation screen: scan a book's ISBN, get its record from the own collection or the
// library's MARC source, complete it, scan the accession number and register the copy.
#include <QList>
#include <QVariant>
#include <memory>

#include "catalogue/DnBookLinks.h"
#include "catalogue/FuncTOOLi.h"
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TAccnCheck;
enum class TAccnField;

namespace db {
class Query;
}

// The 300 newest copies of the current library (none borrowed from another library), with
// their titles and place names: the screen's recent-copies list. With after (the newest copy
// listed), only the copies newer than it: none when it is gone or newest.
std::unique_ptr<db::Query> cfOpenRecentCopies(const QString& after = QString());
// After a registration: the work record's reset (cpResetAfterAccnAdd) and, with after, the
// copies newer than it (as cfOpenRecentCopies) read in the same statement; nullptr without.
// setteiFlags: the flags the registration read (TAccnAdd::setteiFlags).
std::unique_ptr<db::Query> cfResetThenRecentCopies(const QString& after, const QVariant& setteiFlags = QVariant());

// Navigation code of the allocation screen.
constexpr int ncDnBook = 301;
void registerDnBookScreen();

class TfDnBook : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfDnBook(QWidget* owner = nullptr);
    ~TfDnBook() override;

    int pintMarcSelect = 0;
    TTOOLiSettings mSettings;  // proxy and TOOLi-S account, read when the screen opens
    bool mblnUpdate = false;
    int intAccnKeta = 0;

protected:
    void FormCreate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // A control bound to a column of the work title row (record) or the work copy row.
    struct TBound {
        enum Kind { Text, Number, Date, Code };
        QWidget* widget = nullptr;
        QString column;
        bool local = false;
        Kind kind = Text;
        bool dirty = false;
    };

    void buildHeader();
    void buildEntry();
    void buildRecord();
    void buildHolding();
    void buildRecent();
    QLineEdit* bindEdit(QWidget* parent, const QString& column, bool local, TBound::Kind kind, int maxLength = 0);
    QComboBox* bindCombo(QWidget* parent, const QString& column);
    TBound* bound(QWidget* w);
    TBound* boundColumn(const QString& column, bool local);

    void pInitScreen();
    void pReadSettings();
    void pFillMasters();
    void pFillPutplace();
    // The work record's rows into the controls; change marks cleared.
    void pShowWork();
    // The changed controls into the work rows (control characters removed); false after a
    // message when a date is not one.
    bool pPostWork();
    void pSetSource(const QString& caption);
    void pOpenList();
    // The copies registered since the list was read put on its top (read whole when none is).
    void pAddToList(db::Query* newer);
    void pFocus(TAccnField f);

    void fieldChanged(QWidget* w);
    void isbnChanged(const QString& column);
    void fieldClicked(QWidget* w);
    void pickClassNumber(QLineEdit* edit);
    void pickPubyear();

    void edtIsbnKeyDown();
    void btAccnAddClick();
    void btMarcSearchClick();
    void btLocalSearchClick();
    void btNdcSetteiClick();
    void btLocalSetteiClick();
    QString recentAccn() const;
    void selectRecent(const QString& accn);
    void fillRecentRow(int row, const db::Query& q);
    void recentEdit();
    void recentLocalEdit();
    void btBookAllClick();
    void btLocalAllClick();
    void pickWriters();
    void imgBackClick();
    // Runs a handler; an error goes to the application's error handler, the screen stays.
    void guarded(const std::function<void()>& f);

    QList<TBound> mBound;
    bool mLoading = false;
    std::unique_ptr<TDnBookMarcSearch> mMarcSearch;

    QPushButton* imgEdit = nullptr;
    QPushButton* HelpImg = nullptr;
    QPushButton* imgBack = nullptr;
    QLineEdit* edtIsbn = nullptr;
    QCheckBox* cbLocalYuusen = nullptr;
    QLineEdit* edtAccn = nullptr;
    QLabel* lblAccnKeta = nullptr;
    QPushButton* btAccnAdd = nullptr;
    QCheckBox* cbKanryouMsg = nullptr;
    QCheckBox* cbAddRetry = nullptr;
    QPushButton* btMarcSearch = nullptr;
    QPushButton* btLocalSearch = nullptr;
    QGroupBox* pnlRecord = nullptr;
    QGroupBox* pnlHolding = nullptr;
    QLabel* pnlGetIsbn = nullptr;
    QPlainTextEdit* txtMarcInfo = nullptr;
    QComboBox* cboPossess = nullptr;
    QComboBox* cboPutplace = nullptr;
    QTableWidget* DBGrid1 = nullptr;
};

}  // namespace bokla
