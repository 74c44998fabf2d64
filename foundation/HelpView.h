#pragma once
// The program's own window for the manual pages of Help/: the page, the list of all pages and
// a way back, so help reads the same on a desktop without a PDF viewer.
#include <QDialog>
#include <QStringList>

class QListWidget;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QSplitter;

namespace bokla {

class TfHelpView : public QDialog {
    Q_OBJECT
public:
    explicit TfHelpView(QWidget* parent = nullptr);

    // Shows the installed page ("index" for the list of pages); false, with the page shown
    // before left in place, when its file does not load.
    bool pShowPage(const QString& page);
    QString currentPage() const { return mPage; }

private:
    void pBuildButtons();
    void pBuildIndex();
    bool pLoad(const QString& page);
    void pBack();
    void pMarkIndex();
    static QPdfView* newView();

    QPdfDocument* mDoc = nullptr;
    QPdfView* mView = nullptr;
    QSplitter* mSplit = nullptr;
    QListWidget* mIndex = nullptr;
    QPushButton* mBack = nullptr;
    QString mPage;
    QStringList mHistory;
};

// Shows the page in the help window of the window the librarian is in (one per window, made
// on first use); false when the page's file does not load.
bool cfShowHelpWindow(const QString& page, QWidget* from);
// The help window open for a window, null when none is.
TfHelpView* cfHelpWindowOf(QWidget* window);

}  // namespace bokla
