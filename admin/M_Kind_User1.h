#pragma once
// The user-group master. A group's row of loan limits (m_use_limit) lives with the group:
// made with it, moved with its code, removed when it goes or is made invalid.
#include "admin/MasterForm.h"

namespace bokla {

class TfM_Kind_User1 : public TfMasterForm {
    Q_OBJECT
public:
    explicit TfM_Kind_User1(QWidget* owner = nullptr);

    bool newRec = false;
    QString mstrDeleteID;

    bool MastTableNewRecord(TMasterRow& row) override;
    bool MastTableBeforePost(TMasterRow& row, bool inserting) override;
    void MastTableAfterPostWrite(const TMasterRow& row, bool inserting) override;
    void MastTableAfterPost(const TMasterRow& row, bool inserting) override;
    bool DeleteCheck(const TMasterRow& row) override;
    void DeleteWrite(const TMasterRow& row) override;
    int CalcCount(const QString& name, const QString& code) override;

    // The limit row of a group made valid again (the special counts keep the table's default).
    void fInsertUseLimit(const QString& strArgInsertID);
    void fDeleteUseLimit(const QString& strArgDeleteID);
};

}  // namespace bokla
