#pragma once
// The library's MARC source (TOOLi-S, the MARC web service or the local MARC
// database) with the TOOLi-S account, version and NDC edition, and the loading
// of tagged MARC text files into the local MARC database with its history.
#include <QSet>
#include <QString>
#include <functional>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "marcimport/MarcText.h"

namespace bokla {

namespace db {
class Connection;
}

struct TMarcSettings {
    int marcSelect = 0;  // 0 TOOLi-S, 1 web service, 2 local MARC database
    QString user, pass;  // in the clear, only in memory
    int ndc = 0;         // 0 ninth, 1 tenth edition
    int tooliVer = 0;    // 0 "2.0", 1 "3.0"
};
// The current library's settings, unknown values shown as the first choice.
TMarcSettings cfLoadMarcSettings();
// Saves them in one transaction; the account is stored scrambled, and dropped
// for another source.
void cpSaveMarcSettings(const TMarcSettings& s);
// The menu items that follow the source, for this library's operators: TOOLi-S
// takes the keyword and bulk-update queues away and gives the administrator the
// TRC MARC import; the MARC service sources take the TRC MARC import from all
// but the administrator.
void cpSwitchMarcMenuRights(int source);
// The administrator of the current library (its first operator named "管理者"),
// 0 when none.
int cfMarcAdministrator();
// Whether this library's MARC data would be lost by leaving the local database.
bool cfMarcDbHoldsData();
// Empties this library's import history, and the records and file date when no
// other library takes its records from the local database.
void cpEmptyMarcDb();

// The columns of the marc table.
QSet<QString> cfMarcColumns(db::Connection& marc);
enum class TMarcWritten { Inserted, Updated };
// Writes one record in its own transaction: new records inserted, known ones
// (by tg001) overwritten, the ISBN columns derived. A record that cannot be
// stored throws TUserError with the reason.
TMarcWritten cfWriteMarcRecord(db::Connection& marc, const QSet<QString>& columns, const TMarcTextRecord& record);

struct TMarcImportResult {
    int inserted = 0, updated = 0, refused = 0;
    bool failed = false;  // the run stopped on an error
    QString errorText;    // Japanese: why it stopped, or the refused records
    int rowId = 0;        // the history row written; 0 when none was
};
using TMarcProgress = std::function<void(int line, int total)>;
// Loads a decoded file; the history row is written at the end (also after an
// error) and the file date kept when anything was stored.
TMarcImportResult cfImportMarcText(const QString& path, const TMarcTextFile& file, const TMarcProgress& progress = {});
// The same, reading the records as it stores them.
TMarcImportResult cfImportMarcText(const QString& path, TMarcTextReader& reader, const TMarcProgress& progress = {});
// The next history row of the library, written in a transaction of its own on
// marc (the MARC connection when null); userName is the signed-in operator's.
int cfInsertImportLog(const QString& path, const QString& firstLine, bool failed, int inserted, int updated,
                      const QString& errorText, const QDateTime& start, db::Connection* marc = nullptr);
QString cfImportUserName();
// Keeps the newest file date in marc_last_update; false when the first line
// holds no date.
bool cpUpdateLastImportFileName(const QString& firstLine);
// The history as tab-separated lines (header and rows), CR LF, code page 932.
QByteArray cfMarcImportLogTsv();

class TfMarcDataImport : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfMarcDataImport(QWidget* owner = nullptr);

    bool fInitControl();
    void rgpMarcSelectClick();
    void imgBackClick();
    void btnSansyoClick();
    void btnImportClick();
    bool fCheckData();
    bool fImportSabun();
    // A file over the cap of a text file a user picks: refused with the message of its cap.
    bool fRefusedAsTooLarge(const QString& path);
    bool fMakeGetLogSQL();
    void btnLogExportClick();
    bool fImportLogExport(const QString& path);

    int pintMarcSelect = 0;

    QGroupBox* rgpMarcSelect = nullptr;
    QButtonGroup* marcChoice = nullptr;
    QGroupBox* grpTooli = nullptr;
    QButtonGroup* tooliVerChoice = nullptr;
    QButtonGroup* ndcChoice = nullptr;
    QLineEdit* editTooliUser = nullptr;
    QLineEdit* editTooliPass = nullptr;
    QWidget* pnlImport = nullptr;
    QLineEdit* editFilePath = nullptr;
    QPushButton* btnSansyo = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnLogExport = nullptr;
    QLabel* lblLastDate = nullptr;
    QTableWidget* DBGrid1 = nullptr;

    // Test seams for the file dialogs: empty means cancelled.
    std::function<QString()> chooseOpenFile;
    std::function<QString()> chooseSaveFile;

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void buildSourceGroup();
    void buildTooliGroup();
    void buildImportPanel();
    void showLastDate();
    int chosenSource() const;
    bool mSaving = false;
};

}  // namespace bokla
