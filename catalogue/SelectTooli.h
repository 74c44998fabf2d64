#pragma once
// TOOLi-S searches by title, author, publisher and publication years, their result list
// arriving 50 items at a time; the shared list of the TOOLi-S search dialogs.
#include "catalogue/FuncTOOLi.h"
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

class QTableView;

namespace bokla {

namespace db {
class QueryModel;
}

// The result list of a TOOLi-S search in a work table of this workstation, its next-page
// button and the detail of a row. Hands back whether to download and the record number.
class TTooliListForm : public TfBaseForm {
    Q_OBJECT
public:
    // The connection settings (as the wrappers take them); the proxy password is plain.
    void In_Settings(const TTOOLiSettings& s) { mSettings = s; }
    // The same settings one by one; mSettings holds them in place of the fields pstrProxyUse,
    // pstrProxyAddr, pstrProxyPort, pstrProxyUser, pstrProxyPass, pintProxyBasic, pstrTOOLiUser
    // and pstrTOOLiPass.
    void SetProxyUse(const QString& v) { mSettings.strProxyUse = v; }
    void SetProxyAddr(const QString& v) { mSettings.strProxyAddr = v; }
    void SetProxyPort(const QString& v) { mSettings.strProxyPort = v; }
    void SetProxyUser(const QString& v) { mSettings.strProxyUser = v; }
    void SetProxyPass(const QString& v) { mSettings.strProxyPass = v; }
    void SetProxyBasic(int v) { mSettings.intProxyBasic = v; }
    void SetTOOLiUser(const QString& v) { mSettings.strTOOLiUser = v; }
    void SetTOOLiPass(const QString& v) { mSettings.strTOOLiPass = v; }

    // True when the operator chose "ダウンロード"; the TOOLi-S record number chosen.
    bool DownLoadExec() const { return pblnDownload; }
    QString GetMarcNo() const { return pstrMarcNo; }

    int pintSeq = 1;        // next sortno
    int pintGetResult = 0;  // items received so far
    int pintResultMax = 0;  // records found

protected:
    TTooliListForm(QWidget* owner, const QString& table);
    // The search's page from position start (1 for the first).
    virtual TTOOLiRetIchiran2 fetchPage(int start) = 0;
    // The detail dialog shows subject and notes.
    virtual bool detailWithSubject() const { return true; }
    virtual void afterNextPage() {}

    // The settings for a call: the package form read afresh.
    TTOOLiSettings settings() const { return cfTOOLiWithPkgVersion(mSettings); }
    void clearList();
    // Writes the items as rows numbered on from pintSeq; the count written.
    int writeItems(const TTOOLiRetIchiran2& page);
    // Re-reads the list and puts the cursor on the row of that record number, if any.
    void refreshList(const QString& jpno = QString());
    QString currentJpno() const;
    // Caption and visibility of the next-page button from the counters.
    void showNextButton();
    // The first page written: button, the box about the first 50 when more were found.
    void afterFirstPage(int written);
    void btnNext50Click();
    void DBGrid1DblClick();
    void buildList(QVBoxLayout* layout);
    static QString count(int n);

    TTOOLiSettings mSettings;
    bool pblnDownload = false;
    QString pstrMarcNo;

    QString mTable;
    QLabel* lblCnt = nullptr;
    QPushButton* btnNext50 = nullptr;
    QPushButton* btCancel = nullptr;
    QTableView* DBGrid2 = nullptr;
    db::QueryModel* mModel = nullptr;
};

class TfSelectTooli : public TTooliListForm {
    Q_OBJECT
public:
    explicit TfSelectTooli(QWidget* owner = nullptr);

    // The criteria of the last search.
    QString pstrTitle;
    QString pstrAuth;
    QString pstrPublica;
    QString pstrStPubYear;
    QString pstrEdPubYear;

protected:
    void FormCreate() override;
    void FormShow() override;
    TTOOLiRetIchiran2 fetchPage(int start) override;
    void afterNextPage() override;

private:
    void buildCriteria(QVBoxLayout* layout);
    void btSearchClick();
    void btClearClick();

    QLineEdit* edtTitle = nullptr;
    QLineEdit* edtAuth = nullptr;
    QLineEdit* edtPublica = nullptr;
    QLineEdit* edtStPubyear = nullptr;
    QLineEdit* edtEdPubyear = nullptr;
    QPushButton* btSearch = nullptr;
    QPushButton* btClear = nullptr;
};

}  // namespace bokla
