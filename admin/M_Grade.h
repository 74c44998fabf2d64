#pragma once
// The grade master: names, validity and roster-import numbers of the library's grades,
// with the school-type switch. Grades come with the database: none are added or deleted.
#include "admin/MasterForm.h"

namespace bokla {

class TfM_Grade : public TfMasterForm {
    Q_OBJECT
public:
    explicit TfM_Grade(QWidget* owner = nullptr);

    // Valid users of the library in the grade (enrolment not tested).
    int fGetZaisekiCount(const QString& lib, const QString& code);
    // Other valid grades of the library with this roster-import number.
    int fGetImpIdCount(const QString& lib, const QString& code, const QVariant& impId);
    // The school-type switch: grades from..to valid and numbered 1, 2, ..., 099 valid with 0,
    // every other grade invalid.
    void pUpdateValid(const QString& strFromId, const QString& strToId);

    bool MastTableNewRecord(TMasterRow& row) override;
    bool MastTableBeforePost(TMasterRow& row, bool inserting) override;
    int CalcCount(const QString& name, const QString& code) override;
    bool canDelete() const override { return false; }

    void btShouClick() { pUpdateValid(QStringLiteral("006"), QStringLiteral("011")); }
    void btShouChuClick() { pUpdateValid(QStringLiteral("006"), QStringLiteral("014")); }
    void btChuClick() { pUpdateValid(QStringLiteral("012"), QStringLiteral("014")); }
    void btChuKouClick() { pUpdateValid(QStringLiteral("012"), QStringLiteral("017")); }
};

}  // namespace bokla
