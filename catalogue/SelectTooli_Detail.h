#pragma once
// The detail of one TOOLi-S record, with its download button.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"

namespace bokla {

struct TTOOLiRetSyosai;

class TfSelectTooli_Detail : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfSelectTooli_Detail(QWidget* owner = nullptr);

    void SetTitleYomi(const QString& v) { pstrTitleYomi = v; }
    void SetTitle(const QString& v) { pstrTitle = v; }
    void SetTitle2(const QString& v) { pstrTitle2 = v; }
    void SetAuthor(const QString& v) { pstrAuthor = v; }
    void SetPublisher(const QString& v) { pstrPublisher = v; }
    void SetNdc(const QString& v) { pstrNdc = v; }
    void SetSubject(const QString& v) { pstrSubject = v; }
    void SetContent(const QString& v) { pstrContent = v; }
    void SetNotes(const QString& v) { pstrNotes = v; }
    void SetAuthIntro(const QString& v) { pstrAuthIntro = v; }
    void SetPrice(const QString& v) { pstrPrice = v; }
    void SetPage(const QString& v) { pstrPage = v; }
    void SetSize(const QString& v) { pstrSize = v; }
    void SetIsbn(const QString& v) { pstrIsbn = v; }
    void SetPubYear(const QString& v) { pstrPubYear = v; }
    void SetTarget(const QString& v) { pstrTarget = v; }

    // True when the operator chose "ダウンロード".
    bool DownLoadExec() const { return pblnDownload; }
    bool pblnInitialize = false;

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormActivate() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    QLabel* label(const char* name);
    void btDownloadClick();
    void btCloseClick();

    QString pstrTitleYomi, pstrTitle, pstrTitle2, pstrAuthor, pstrPublisher, pstrNdc, pstrSubject, pstrContent,
        pstrNotes, pstrAuthIntro, pstrPrice, pstrPage, pstrSize, pstrIsbn, pstrPubYear, pstrTarget;
    bool pblnDownload = false;
    QLabel* lblTitleYomi = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblTitle2 = nullptr;
    QLabel* lblAuthor = nullptr;
    QLabel* lblPublisher = nullptr;
    QLabel* lblNdc = nullptr;
    QLabel* lblKenmei = nullptr;
    QLabel* lblPrice = nullptr;
    QLabel* lblPage_Size = nullptr;
    QLabel* lblIsbn = nullptr;
    QLabel* lblPubYear = nullptr;
    QLabel* lblTarget = nullptr;
    QPlainTextEdit* memEtc = nullptr;
    QPushButton* btDownload = nullptr;
    QPushButton* btClose = nullptr;
};

// Fills the detail from a detail reply as every opener does: the NDC of the library's
// edition (the 10th when m_library.ndc_select is 1 and the reply has one); withSubject
// false leaves subject and notes out.
void cpSetTooliDetail(TfSelectTooli_Detail& form, const TTOOLiRetSyosai& detail, bool withSubject);

}  // namespace bokla
