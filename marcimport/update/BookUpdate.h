#pragma once
// The bibliographic update of a holding: the holding found by its accession number, an
// ISBN searched at the library's MARC source, and the holding's record replaced by what
// was found, the differences drawn in red.
#include <QDialog>
#include <QMap>
#include <QString>
#include <functional>

#include "catalogue/FuncTOOLi.h"
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

// The error box: confirmed with "Y", Enter, or a scanned "0100", "1100" or "1010"; any
// other scanned code is ignored.
class TfBookMsgBoxError : public QDialog {
    Q_OBJECT
public:
    explicit TfBookMsgBoxError(QWidget* owner = nullptr);
    QString pstrMsg;
    QString mstrInput;
    QLabel* lblMsg = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class TfBookUpdate : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookUpdate(QWidget* owner = nullptr);

    void pClearDisp(bool clearAccn, bool clearIsbn);
    void pResetDiffColor();
    void pShowDiffColor();
    void pShowError(const QString& text);
    void edtAccnExit();
    void edtIsbnExit();

    // How pShowError shows its box; tests answer it.
    static std::function<void(QWidget* owner, const QString& text)>& errorBox();
    // How a written reservation report is opened after the commit.
    static std::function<void(const QString& path)>& openReport();

    bool pblnInitialize = true;
    bool mblnDsp = false;
    int pintMarcSelect = 0;
    TTOOLiSettings pTooli;  // the TOOLi-S account and the proxy, read at the first activation
    QString txtMarcInfo;
    int pintBookId = 0;  // the holding's record on display

    QLineEdit* edtAccn = nullptr;
    QLineEdit* edtIsbn = nullptr;
    QLabel* lblAccnKeta = nullptr;
    QLabel* lblMsg = nullptr;
    QMap<QString, QLineEdit*> localFields;  // the holding panel, by column
    QMap<QString, QLineEdit*> bookFields;   // the record panel, by column
    QTableWidget* grdList = nullptr;

protected:
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void buildInputRow();
    void buildLocalPanel();
    void buildBookPanel();
    void buildList();
    void showLocal(const QString& accn);
    void showBook(const QString& table, int bookId);
    void openList();
    void onFocus(QWidget* old, QWidget* now);
    void leaveField(QLineEdit* from);
    bool mInStep = false;
};

}  // namespace bokla
