/*
 * Shows the installed manual PDFs in a window with a page list and a way back. cfShowHelpWindow
 * finds or makes the help window belonging to the caller's window and asks it for a page.
 * pShowPage keeps the history and leaves the loading to pLoad, which swaps document and view only
 * once the new file has proved readable. mPage names the page on display and changes only there,
 * so a failed load leaves window and history consistent.
 */
#include "foundation/HelpView.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QListWidget>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "foundation/Help.h"
#include "foundation/ScreenKit.h"

namespace bokla {

namespace {
const QString kIndexPage = QStringLiteral("index");

struct TTitle {
    // The file's modification time when the title was read; a different time makes the entry
    // stale.
    QDateTime stamp;
    QString title;
};

// A page's title as its file carries it; read once per file version, since every window
// lists every page.
QString pageTitle(const QString& file) {
    // Shared by all help windows and kept until the program ends; there is no lock, so call it
    // from the GUI thread only.
    static QHash<QString, TTitle> cache;
    const QDateTime stamp = QFileInfo(file).lastModified();
    auto it = cache.constFind(file);
    if (it != cache.constEnd() && it->stamp == stamp) return it->title;
    QPdfDocument doc;
    QString title;
    if (doc.load(file) == QPdfDocument::Error::None)
        title = doc.metaData(QPdfDocument::MetaDataField::Title).toString().trimmed();
    // A file that does not load or has no title is listed under its file name, and that result is
    // cached as well.
    if (title.isEmpty()) title = QFileInfo(file).completeBaseName();
    cache.insert(file, {stamp, title});
    return title;
}

// A modal dialog goes before the active window, since it is the one that takes input. The result
// is null when the program has neither.
QWidget* windowOf(QWidget* from) {
    if (from) return from->window();
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}
}  // namespace

// Qt::Window keeps it a window of its own although it has a parent. It deletes itself on closing,
// so look it up with cfHelpWindowOf instead of keeping a pointer; that search relies on the object
// name set here. The document must exist before pBuildButtons, which hands it to the first view,
// and the list before pBuildIndex fills it.
TfHelpView::TfHelpView(QWidget* parent) : QDialog(parent, Qt::Window) {
    setObjectName(QStringLiteral("fHelpView"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ヘルプ"));
    resize(960, 700);
    mDoc = new QPdfDocument(this);
    pBuildButtons();
    pBuildIndex();
}

void TfHelpView::pBuildButtons() {
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    mBack = cfPlacedButton(this, "btnBack", QStringLiteral("戻る"), QRect());
    mBack->setEnabled(false);
    QPushButton* toIndex = cfPlacedButton(this, "btnIndex", QStringLiteral("目次"), QRect());
    QPushButton* close = cfPlacedButton(this, "btnClose", QStringLiteral("閉じる"), QRect());
    connect(mBack, &QPushButton::clicked, this, [this] { pBack(); });
    connect(toIndex, &QPushButton::clicked, this, [this] { pShowPage(kIndexPage); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    bar->addWidget(mBack);
    bar->addWidget(toIndex);
    bar->addStretch();
    bar->addWidget(close);
    top->addLayout(bar);
    mSplit = new QSplitter(this);
    mIndex = cfPlaced<QListWidget>(mSplit, "lstIndex", QRect());
    mView = newView();
    mView->setDocument(mDoc);
    // The order matters: the list is at index 0 and the view at index 1, where pLoad replaces it.
    mSplit->addWidget(mIndex);
    mSplit->addWidget(mView);
    // Gives the width gained on resizing to the page and not to the list.
    mSplit->setStretchFactor(1, 1);
    mSplit->setSizes({240, 720});
    top->addWidget(mSplit, 1);
}

// The list of the installed pages by their titles, the list of pages first.
void TfHelpView::pBuildIndex() {
    // Cuts the file name off the index page's path, so ".../Help/index.pdf" leaves ".../Help".
    const QDir dir(cfHelpLocalFile(kIndexPage).section(QLatin1Char('/'), 0, -2));
    QList<QPair<QString, QString>> pages;  // title, page
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
        // Held back from the sorting so that it can be put in front afterwards.
        if (f.completeBaseName() == kIndexPage) continue;
        pages.append({pageTitle(f.filePath()), f.completeBaseName()});
    }
    // Sorts by title, and by page name where titles are equal.
    std::sort(pages.begin(), pages.end());
    if (dir.exists(kIndexPage + QStringLiteral(".pdf")))
        pages.prepend({pageTitle(cfHelpLocalFile(kIndexPage)), kIndexPage});
    for (const auto& [title, page] : pages) {
        auto* item = new QListWidgetItem(title, mIndex);
        // The row shows the title, while this data carries the page name that pShowPage and
        // pMarkIndex work with.
        item->setData(Qt::UserRole, page);
    }
    // One click may send both signals; the second then finds the page already shown and does
    // nothing.
    connect(mIndex, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { pShowPage(item->data(Qt::UserRole).toString()); });
    connect(mIndex, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pShowPage(item->data(Qt::UserRole).toString()); });
}

bool TfHelpView::pLoad(const QString& page) {
    const QString file = cfHelpLocalFile(page);
    // Loaded aside, so a page that fails leaves the window as it was.
    auto* doc = new QPdfDocument(this);
    // A document without pages is refused like one that does not load.
    if (doc->load(file) != QPdfDocument::Error::None || doc->pageCount() < 1) {
        delete doc;
        return false;
    }
    // A new view for each page: Qt 6.4's view goes on drawing the pictures of the page before.
    QPdfView* view = newView();
    view->setDocument(doc);
    mSplit->replaceWidget(1, view);
    // replaceWidget does not delete the old view, so that is done here, before the document it
    // draws from goes.
    delete mView;
    delete mDoc;
    mView = view;
    mDoc = doc;
    mPage = page;
    setWindowTitle(QStringLiteral("ヘルプ - ") + pageTitle(file));
    pMarkIndex();
    return true;
}

QPdfView* TfHelpView::newView() {
    auto* view = cfPlaced<QPdfView>(nullptr, "pdfView", QRect());
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    return view;
}

// The page left behind goes into the history only after a successful load, and the first page has
// none to add. Going from index to A to B leaves index and A there, and Back then loads A.
bool TfHelpView::pShowPage(const QString& page) {
    if (page == mPage) return true;
    // Copied first, because pLoad overwrites mPage.
    const QString before = mPage;
    if (!pLoad(page)) return false;
    if (!before.isEmpty()) mHistory.append(before);
    mBack->setEnabled(!mHistory.isEmpty());
    return true;
}

// Calls pLoad and not pShowPage, so that going back adds nothing to the history. If no earlier
// page loads, the current one stays and the button is disabled.
void TfHelpView::pBack() {
    while (!mHistory.isEmpty()) {
        if (pLoad(mHistory.takeLast())) break;  // a page removed meanwhile is skipped
    }
    mBack->setEnabled(!mHistory.isEmpty());
}

void TfHelpView::pMarkIndex() {
    // Setting the row from code must not look like a choice by the user.
    const QSignalBlocker quiet(mIndex);
    for (int i = 0; i < mIndex->count(); ++i) {
        if (mIndex->item(i)->data(Qt::UserRole).toString() != mPage) continue;
        mIndex->setCurrentRow(i);
        mIndex->scrollToItem(mIndex->item(i));
        return;
    }
    // Reached when the page is not in the list, for instance when its file was added after the
    // window was built.
    mIndex->clearSelection();
}

// With no window given, only a help window without a parent fits; one that belongs to another
// window is passed over.
TfHelpView* cfHelpWindowOf(QWidget* window) {
    if (!window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<TfHelpView*>(w); v && !v->parentWidget()) return v;
        return nullptr;
    }
    return window->findChild<TfHelpView*>(QStringLiteral("fHelpView"), Qt::FindDirectChildrenOnly);
}

bool cfShowHelpWindow(const QString& page, QWidget* from) {
    QWidget* window = windowOf(from);
    // A help window asked for help again shows the page in itself.
    if (auto* self = qobject_cast<TfHelpView*>(window)) window = self->parentWidget();
    TfHelpView* view = cfHelpWindowOf(window);
    const bool made = !view;
    if (made) view = new TfHelpView(window);
    if (!view->pShowPage(page)) {
        // A window made for this call is removed again, since it would be empty; one already open
        // stays with its page.
        if (made) delete view;
        return false;
    }
    view->show();
    // An open help window may lie behind others, so showing it is not enough.
    view->raise();
    view->activateWindow();
    return true;
}

}  // namespace bokla
