#pragma once
// The delivery files TOOLi-S offers for the library's account, one of which the operator
// picks for download; and the start number of the accession numbering of the import list.
#include <QDialog>

#include "catalogue/FuncTOOLi.h"
#include "foundation/WidgetFwd.h"

namespace bokla::trc {

// The file-name part of a delivery path ("/" and "\" both separate).
QString cfDelivFileName(const QString& path);

class TfDelivSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfDelivSelect(QWidget* owner);

    void gSetTOOLiDeliv(const TTOOLiRetDeliv& reply) { ptrdRetTOOLi = reply; }
    int gGetDownSeq() const { return pintDownSeq; }
    void btDelivDownLoadClick();
    void btCloseClick();

    TTOOLiRetDeliv ptrdRetTOOLi;
    int pintDownSeq = -1;
    QTableWidget* DBGrid1 = nullptr;
    QPushButton* btDelivDownLoad = nullptr;
    QPushButton* btClose = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fillRows();
    QList<int> mSeqs;
};

class TfAccnReNum : public QDialog {
    Q_OBJECT
public:
    explicit TfAccnReNum(QWidget* owner);

    void gSetAccnLength(int n);
    bool gExec() const { return pblnExec; }
    QString gGetStAccn() const { return pstrStAccn; }
    bool gGetSpaceOnly() const { return pblnSpaceOnly; }
    void btAccnReNumExecClick();

    int pintAccnLength = 0;
    bool pblnExec = false;
    QString pstrStAccn;
    bool pblnSpaceOnly = false;
    QLineEdit* edtStartAccn = nullptr;
    QCheckBox* chkAccnSpaceOnly = nullptr;
    QPushButton* btAccnReNumExec = nullptr;
    QPushButton* btClose = nullptr;

private:
    QString padded(const QString& text) const;
};

}  // namespace bokla::trc
