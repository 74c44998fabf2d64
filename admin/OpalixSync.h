#pragma once
// The online-catalogue sync switch of this workstation, how far the sync tool has come, and
// the mark that sends everything again.
#include <QString>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

namespace db {
class Connection;
}

// What is still to send of the library (valid rows; sent = sync_flg 0 or NULL; copies
// borrowed from another school left out).
struct TSyncCounts {
    int loanMax = 0;
    int loansAll = 0, loansSent = 0;
    int booksAll = 0, booksSent = 0;
};
TSyncCounts cfSyncCounts(db::Connection& con, const QString& lib);
// The upload size the sync tool left as marker files in the folder ("DbSyncSize_<n>.txt").
QString cfSyncSizeText(const QString& folder);
// The status line: the switch off, nothing waiting, or something waiting.
QString cfSyncStatusText(bool syncOn, const TSyncCounts& c);
// Marks the library's loans, holdings and shelf places to be sent again, in one transaction.
void cpMarkAllForSync(db::Connection& con, const QString& lib);

class TfOpalixSync : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfOpalixSync(QWidget* owner = nullptr);

    void Timer1Timer();
    void chk_Sync_localClick();
    void btnSync_local_setClick();
    void btLocalAllClick();

    int m57_sync3_flag = -1;
    bool SyncMeOff = true;
    bool InitFin = false;

    QCheckBox* chk_Sync_local = nullptr;
    QPushButton *btnSync_local_set = nullptr, *btLocalAll = nullptr;
    QWidget* pnl_NotSyncMode = nullptr;
    QLabel *lbl_status = nullptr, *lbl_SyncSize = nullptr, *lbl_LastSync = nullptr, *lbl_d01_code_max = nullptr,
           *lbl_d01_all = nullptr, *lbl_d01_SyncWait = nullptr, *lbl_d01_SyncFin = nullptr, *lbl_m30_all = nullptr,
           *lbl_m30_SyncWait = nullptr, *lbl_m30_SyncFin = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    void buildControls();
    int fGetSync3Flag();
    bool fGetSyncMeOff() const;
    void pSetSyncM30(const QString& value);
    void pDispSyncStatus();
    QString fGetLastSyncTime() const;
    QString fGetSyncSize() const;
};

}  // namespace bokla
