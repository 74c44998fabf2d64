#pragma once
// The report's print preview: page through, zoom, print, save as Excel or PDF.
#include <QDialog>
#include <QRect>

class QLabel;
class QPrintPreviewWidget;
class QPrinter;

namespace bokla {

namespace xls {
struct Workbook;
}

class TfXlsPreview : public QDialog {
    Q_OBJECT
public:
    TfXlsPreview(QWidget* parent, const xls::Workbook& wb, const QString& caption, const QString& saveName,
                 bool hideSave);
    ~TfXlsPreview() override;

    QPrintPreviewWidget* previewWidget() const { return mPreview; }
    // The place a screen asks for, kept on the screen's free area with the window's frame.
    void placeOnScreen(const QRect& asked);
    int pageCount() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void pFit();
    void pPaint(QPrinter* printer);
    void pPrint();
    void pSave();
    void pUpdatePage();

    const xls::Workbook& mWb;
    QString mSaveName;
    QPrinter* mPrinter = nullptr;
    QPrintPreviewWidget* mPreview = nullptr;
    QLabel* mPageLabel = nullptr;
    QRect mAsked;
};

}  // namespace bokla
