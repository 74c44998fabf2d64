#pragma once
// The manual backup screen: the whole database into one archive in a folder the operator
// chooses, under a time-stamped or a fixed name.
#include <QDateTime>
#include <QString>

#include "admin/DataFileForm.h"

class QRadioButton;

namespace bokla {

class TfWaitMes;

// The archive's name without ".kzp7": "BoklaV7R1_" and the time, or the fixed name.
QString cfBackupArchiveName(bool fixedName, const QDateTime& now);
// The backup written under a temporary name in the folder and put in place of
// folder/name.kzp7 only when the dump finished and the archive is whole, whatever its size,
// so a failed backup keeps the archive that was there. 1 done; -1 failed (error text set,
// empty for the core's own failure).
int cfDataBackupInto(QWidget* owner, const QString& folder, const QString& name, TfWaitMes* progress,
                     QString& errorText);

class TfDataBackup : public TfDataFileForm {
    Q_OBJECT
public:
    explicit TfDataBackup(QWidget* owner = nullptr);

    void btFilePathClick();
    void imgBackupClick();

    QRadioButton* rdgFileName0 = nullptr;  // time-stamped name
    QRadioButton* rdgFileName1 = nullptr;  // fixed name
    QPushButton* imgBackup = nullptr;

protected:
    void pShowing() override;
    void btFilePathPressed() override { btFilePathClick(); }
};

}  // namespace bokla
