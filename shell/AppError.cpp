#include "shell/AppError.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QClipboard>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTranslator>

#include "foundation/BaseForm.h"
#include "foundation/Logs.h"
#include "foundation/db/DbError.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "shell/ComMsgBoxError.h"
#include "shell/Main.h"

namespace bokla {

namespace {
bool gTerminating = false;

// What the user is told: a program's own Japanese reason as it is; a database or system
// reason (English) only in the error log.
QString errorText(const std::exception& e) { return cfErrorMessage(e); }

// Ctrl+C in a message box copies its caption, text and buttons, as the Windows boxes do:
// a librarian can paste what the program said into a report.
bool copyMessageBox(QObject* receiver, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) return false;
    auto* w = qobject_cast<QWidget*>(receiver);
    auto* box = w ? qobject_cast<QMessageBox*>(w->window()) : nullptr;
    if (!box) return false;
    const QString line = QStringLiteral("---------------------------\n");
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) buttons << b->text().remove(QLatin1Char('&'));
    QGuiApplication::clipboard()->setText(line + box->windowTitle() + QLatin1Char('\n') + line + box->text() +
                                          QLatin1Char('\n') + line + buttons.join(QLatin1Char(' ')) +
                                          QLatin1Char('\n') + line);
    return true;
}

void showErrorBox(const QString& message) {
    TfComMsgBoxError box(fMain);
    box.pstrMsg = message;
    box.exec();
}

// Qt 6.4 asks for the file dialog's type words ("Folder", "Drive", "%1 File") under a
// context its Japanese catalogue does not have; the catalogue holds them under the dialog's.
class TFileTypeWords : public QTranslator {
public:
    TFileTypeWords(QTranslator* catalogue, QObject* parent) : QTranslator(parent), mCatalogue(catalogue) {}
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return QString();
        return mCatalogue->translate("QFileDialog", source, disambiguation, n);
    }
    bool isEmpty() const override { return false; }

private:
    QTranslator* mCatalogue;
};
// Qt's file dialog writes the modified time in the desktop's locale ("19 Dec 2026 ..."): its
// list shows it as the program writes dates.
class TFileDateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString shown(const QModelIndex& index) const {
        QModelIndex at = index;
        const QAbstractItemModel* model = index.model();
        while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
            at = proxy->mapToSource(at);
            model = proxy->sourceModel();
        }
        auto* files = qobject_cast<const QFileSystemModel*>(model);
        return files ? files->lastModified(at).toString(QStringLiteral("yyyy/MM/dd HH:mm")) : index.data().toString();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shown(index);
    }
};

constexpr int kDateColumn = 3;  // of QFileSystemModel

void showFileDates(QFileDialog* dialog) {
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->property("boklaFileDates").toBool()) continue;
        view->setProperty("boklaFileDates", true);
        view->setItemDelegateForColumn(kDateColumn, new TFileDateDelegate(view));
    }
}
}  // namespace

QString cfFileDialogDate(const QAbstractItemView* view, const QModelIndex& index) {
    auto* d = dynamic_cast<const TFileDateDelegate*>(view->itemDelegateForColumn(kDateColumn));
    return d ? d->shown(index) : index.data().toString();
}

bool cpLoadQtTranslations() {
    static bool loaded = false;
    if (loaded) return true;
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    // "qt_ja" gathers qtbase_ja and the modules' catalogues; the multimedia one is separate.
    for (const QString& name : {QStringLiteral("qt_ja"), QStringLiteral("qtmultimedia_ja")}) {
        auto* t = new QTranslator(QCoreApplication::instance());
        bool ok = false;
        for (const QString& folder : folders)
            if ((ok = t->load(name, folder))) break;
        if (!ok) {
            delete t;
            continue;
        }
        QCoreApplication::installTranslator(t);
        if (name == QLatin1String("qt_ja")) QCoreApplication::installTranslator(new TFileTypeWords(t, t));
        loaded = true;
    }
    if (!loaded) qWarning("Qt's Japanese translations not found in %s", qPrintable(folders.join(QLatin1Char(' '))));
    return loaded;
}

TBoklaApplication::TBoklaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    QApplication::setApplicationName(QStringLiteral("Bokla"));
    // Dates are written "yyyy/MM/dd" everywhere through the foundation's date helpers; what
    // Qt itself shows by the default locale (the file types of its file dialog, the calendar's
    // months) is Japanese, and numbers keep the C form (no group separators).
    QLocale japanese(QLocale::Japanese, QLocale::Japan);
    japanese.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(japanese);
    cpSetScreenErrorHandler(pAppException);
    cpLoadQtTranslations();
}

bool TBoklaApplication::notify(QObject* receiver, QEvent* e) {
    if (copyMessageBox(receiver, e)) return true;
    if (e->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<QFileDialog*>(receiver)) showFileDates(dialog);
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& error) {
        pAppException(receiver, error);
    } catch (...) {
        pAppException(receiver, std::runtime_error("unknown error"));
    }
    return true;
}

int TBoklaApplication::run() {
    mRunning = true;
    const int rc = exec();
    mRunning = false;
    return rc;
}

bool cfAppTerminating() { return gTerminating; }
void cpAppTerminateReset() { gTerminating = false; }

void cpAppTerminate() {
    if (gTerminating) return;
    gTerminating = true;
    if (fMain) fMain->close();
    // Outside the message loop (tests) there is no loop to end.
    if (auto* app = qobject_cast<TBoklaApplication*>(QCoreApplication::instance()); app && app->running())
        QCoreApplication::exit(0);
}

void pAppException(QObject* sender, const std::exception& error) {
    // Judged by the error itself, not by what a connection reported last.
    const auto* dbError = dynamic_cast<const db::DbError*>(&error);
    if (dbError && dbError->isDuplicateKey()) {
        cfMsgBox(QStringLiteral("I"), QStringLiteral("00179"), mtInformation, mbOK, QString());
        return;
    }
    if (dbError && dbError->isConnectionError()) {
        // The database layer has connected again, or tries again at the next statement: the
        // work in hand was rolled back, the program goes on after one plain message.
        cpSetSysErrLog(sender, error);
        const QString message = cfGetMsg(QStringLiteral("E"), QStringLiteral("00000"));
        if (pobjVoice) {
            cpVoiceGo2(message + QStringLiteral("　はいのバーコードを当ててください　"), 0, false);
            showErrorBox(message);
            cpVoiceCancel2();
        } else {
            cfMsgBox(fMain, QStringLiteral("E"), QStringLiteral("00000"), mtError, mbOK, QString());
        }
        return;
    }
    cpSetSysErrLog(sender, error);
    const QString text = errorText(error);
    if (pobjVoice) {
        cpVoiceGo2(QStringLiteral("アプリケーションエラーが発生しました　内容は　") + text +
                       QStringLiteral("　です　はいのバーコードを当ててください　"),
                   0, false);
        showErrorBox(QStringLiteral("アプリケーションエラーが発生しました。内容は以下です。\r\n") + text);
        cpVoiceCancel2();
    } else {
        cfMsgBox2(text, QString(), QString(), mtError, mbOK, QString());
    }
}

}  // namespace bokla
