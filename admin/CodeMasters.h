#pragma once
// The members of the code-master template over the holdings masters and the class masters.
#include "admin/MasterForm.h"

namespace bokla {

// A master that holdings refer to through one column of book_local.
class TfHoldingsMaster : public TfMasterForm {
    Q_OBJECT
public:
    TfHoldingsMaster(QWidget* owner, const QString& table, const QString& refColumn);
    // Rows of the screen's table with this library and code; -1 when the query failed.
    int DataExistsCheck(const QString& strArgLibID, const QString& strEditID);
    // Holdings and withdrawn holdings that carry the code.
    int holdingsUsing(const QString& code) const;

    bool MastTableBeforePost(TMasterRow& row, bool inserting) override;
    bool DeleteCheck(const TMasterRow& row) override;
    int CalcCount(const QString& name, const QString& code) override;

protected:
    // The column set of the plain holdings members: code, name, flags, counts, delete.
    static QVector<TMasterColumn> holdingsColumns(const QString& nameTitle, int nameWidth,
                                                  const QVector<TMasterColumn>& flags, bool withStock,
                                                  int validWidth = 60, int countWidth = 75,
                                                  const QString& deleteTitle = QStringLiteral("削除"));
    QString mRefColumn;
};

// A master that users refer to through one column of m_user.
class TfUserClassMaster : public TfMasterForm {
    Q_OBJECT
public:
    TfUserClassMaster(QWidget* owner, const QString& table, const QString& nameField, const QString& refColumn,
                      bool refuseAnyChangeInUse);
    bool MastTableBeforePost(TMasterRow& row, bool inserting) override;
    bool DeleteCheck(const TMasterRow& row) override;
    int CalcCount(const QString& name, const QString& code) override;

private:
    QString mRefColumn;
    bool mRefuseAnyChange;
};

class TfM_Estimate : public TfHoldingsMaster {
    Q_OBJECT
public:
    explicit TfM_Estimate(QWidget* owner = nullptr);
};

class TfM_Recept : public TfHoldingsMaster {
    Q_OBJECT
public:
    explicit TfM_Recept(QWidget* owner = nullptr);
};

class TfM_Present : public TfHoldingsMaster {
    Q_OBJECT
public:
    explicit TfM_Present(QWidget* owner = nullptr);
};

class TfM_Possess : public TfHoldingsMaster {
    Q_OBJECT
public:
    explicit TfM_Possess(QWidget* owner = nullptr);
    bool MastTableNewRecord(TMasterRow& row) override;
    bool MastTableBeforePost(TMasterRow& row, bool inserting) override;
    bool DeleteCheck(const TMasterRow& row) override;
    void DeleteWrite(const TMasterRow& row) override;
};

class TfM_Loss : public TfHoldingsMaster {
    Q_OBJECT
public:
    explicit TfM_Loss(QWidget* owner = nullptr);
    int CalcCount(const QString& name, const QString& code) override;
};

class TfM_Class : public TfUserClassMaster {
    Q_OBJECT
public:
    explicit TfM_Class(QWidget* owner = nullptr);
};

class TfM_SpClass : public TfUserClassMaster {
    Q_OBJECT
public:
    explicit TfM_SpClass(QWidget* owner = nullptr);
};

}  // namespace bokla
