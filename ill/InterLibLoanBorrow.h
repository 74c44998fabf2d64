#pragma once
// The acceptance of an arrived borrowing: how the borrowed copies enter the catalogue (for
// loan or not, searchable or not, place and shelf place), then the acceptance at the server.
#include <QDialog>

#include "foundation/WidgetFwd.h"
#include "ill/FuncIll.h"
#include "ill/IllBorrow.h"

namespace bokla {

// The valid places of the library, or the valid shelf places of one place: (id, name) by id.
QVector<QPair<QString, QString>> cfIllPossessList(const QString& possessId = QString());

class TfInterLibLoanBorrow : public QDialog {
    Q_OBJECT
public:
    explicit TfInterLibLoanBorrow(QWidget* owner = nullptr);
    int pintSetId = -1;
    TIllSettings settings;
    QString pstrLibName;
    bool pblnExec = false;
    // The choices as the acceptance takes them.
    TIllAcceptChoice fChoice() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void dsPossessDataChange();
    void btnBorrowExecClick();
    QRadioButton *rdgRenId0 = nullptr, *rdgRenId1 = nullptr, *rdgOpenFlg0 = nullptr, *rdgOpenFlg1 = nullptr;
    QComboBox *cbHonPossess = nullptr, *cbHonPutPlace = nullptr;
    QPushButton* btnBorrowExec = nullptr;
};

}  // namespace bokla
