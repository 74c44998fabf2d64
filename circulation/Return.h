#pragma once
// The return counter: book labels come back one per scan; the latest return heads the list
// and each row can be undone. A user card or a mode code switches to another counter screen.
#include "circulation/CounterForm.h"
#include "circulation/ReturnRules.h"

namespace bokla {

class TfReturn : public TfCounterForm {
    Q_OBJECT
public:
    explicit TfReturn(QWidget* owner = nullptr);
    ~TfReturn() override;

    const ArrayReturnData& returnData() const { return maryReturnData; }

protected:
    void FormCreate() override;
    void FormClose() override;
    void resetScreen() override { RetImgClick(); }
    void scanEntered(QLineEdit*) override { edtBnoKeyDown(); }
    bool ichijiMode() const override { return mSettings.ichiji_mode != 0; }

    // Reopens the loan of a row of the list (0 the latest return) and takes the row away.
    void undoReturn(int index);

    TReturnSettings mSettings;
    ArrayReturnData maryReturnData;
    QLineEdit* edtBno = nullptr;

private:
    void buildPanels();
    void RetImgClick();
    void pInitGrid();
    void pShowGrid();
    // One element's row; the grid has its row already.
    void pShowRow(int index);
    void edtBnoKeyDown();
    // classify: the code is not classified yet; false when it is not a lendable copy (nothing
    // done or shown).
    bool returnCopy(const QString& code, bool classify);
    void DrawGrid1Click(int row, int col);

    QString mstrServerDate;

    QLabel* lblUserId = nullptr;
    QLabel* lblUserName = nullptr;
    QLabel* lblUserNameYomi = nullptr;
    QLabel* lblGrade = nullptr;
    QLabel* lblMediaLendBase = nullptr;
    QLabel* lblMediaLendBaseCnt = nullptr;
    QTableWidget* DrawGrid1 = nullptr;
};

void registerReturnScreen();

}  // namespace bokla
