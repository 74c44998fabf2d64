// Qt's own dialogs speak Japanese once the application has started.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "shell/AppError.h"

using namespace bokla;

namespace {
// Two neighbouring ASCII letters count as a word, so "txt" gives true at i = 0 while a lone "A"
// between kana passes. The bound i + 1 < size lets empty and one-character text return false
// without reading past the end.
bool hasLatinWord(const QString& t) {
    for (int i = 0; i + 1 < t.size(); ++i)
        if (t[i].isLetter() && t[i].unicode() < 128 && t[i + 1].isLetter() && t[i + 1].unicode() < 128) return true;
    return false;
}
}  // namespace

TEST(QtTranslations, TheApplicationLoadsThemAtStartUp) {
    // The test binary's application is the program's own: its constructor loaded them.
    ASSERT_TRUE(qobject_cast<TBoklaApplication*>(QCoreApplication::instance()));
    // The constructor has run by now, so this is a further call, and it too has to report success.
    EXPECT_TRUE(cpLoadQtTranslations());
    struct Case {
        const char* context;
        const char* source;
    } cases[] = {
        {"QFileDialog", "Look in:"},           {"QFileDialog", "File &name:"}, {"QPrintDialog", "Print"},
        {"QPrintPreviewDialog", "Page setup"}, {"QPlatformTheme", "Cancel"},   {"QPageSetupWidget", "Portrait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.context) + " " + c.source);
        const QString t = QCoreApplication::translate(c.context, c.source);
        // translate() hands back the source text when it finds no entry, so equality here means a
        // missing translation.
        EXPECT_NE(t, QString::fromLatin1(c.source));
        // The ampersand marks the shortcut key and can split a word: "N&o" has no two neighbouring
        // letters until it is removed.
        EXPECT_FALSE(hasLatinWord(QString(t).remove(QLatin1Char('&')))) << t.toStdString();
    }
}

TEST(QtTranslations, TheFileDialogsLabelsAndButtonsAreJapanese) {
    // Qt's own widget dialog, as a desktop without a native one shows it.
    QFileDialog dlg(nullptr, QStringLiteral("保存先の指定"));
    // Set before show(), as a native dialog would leave no Qt labels and buttons to look at.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.show();
    QStringList texts;
    for (const QLabel* l : dlg.findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
    for (const QAbstractButton* b : dlg.findChildren<QDialogButtonBox*>().value(0)->buttons()) texts << b->text();
    // Without a lower bound the loop below would pass on an empty list and prove nothing.
    ASSERT_GE(texts.size(), 4);
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_FALSE(hasLatinWord(QString(t).remove(QLatin1Char('&'))));
    }
}

TEST(QtTranslations, TheFileDialogsListShowsTheTypesInJapanese) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("資料")));
    QFile file(dir.filePath(QStringLiteral("一覧.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // the model of Qt's own file dialog: the type column of a folder and of a file
    QFileSystemModel model;
    // The model reads directories in the background, so the spy has to exist before setRootPath()
    // starts the reading.
    QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
    model.setRootPath(dir.path());
    ASSERT_TRUE(loaded.wait(10000));
    // The columns of QFileSystemModel are name, size, type and date, so column 2 is the type.
    EXPECT_EQ(model.data(model.index(dir.filePath(QStringLiteral("資料"))).siblingAtColumn(2)).toString(),
              QStringLiteral("フォルダ"));
    const QString text = model.data(model.index(file.fileName()).siblingAtColumn(2)).toString();
    EXPECT_FALSE(hasLatinWord(text)) << text.toStdString();
}

TEST(QtTranslations, TheFileDialogShowsDatesAsTheProgramWritesThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("資料")));
    QFileDialog dlg(nullptr, QStringLiteral("ファイルの選択"), dir.path());
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setViewMode(QFileDialog::Detail);
    auto* files = dlg.findChild<QFileSystemModel*>();
    ASSERT_TRUE(files);
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    dlg.show();
    // The signal may already have come during show(), and wait() sees just those that arrive after
    // it is called. Hence the count is looked at first.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    auto* view = dlg.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(view);
    // Column 3 of the model is the modification date.
    const QModelIndex folder = files->index(dir.filePath(QStringLiteral("資料"))).siblingAtColumn(3);
    // The index belongs to the file system model, but the view may show it through a proxy. An
    // index has to belong to the view's own model, so it is mapped when there is one.
    const QString shown =
        cfFileDialogDate(view, qobject_cast<QAbstractProxyModel*>(view->model())
                                   ? qobject_cast<QAbstractProxyModel*>(view->model())->mapFromSource(folder)
                                   : folder);
    // The anchors make the date the whole text: zero-padded fields, hours and minutes, and no
    // seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$")).match(shown).hasMatch())
        << shown.toStdString();
    EXPECT_FALSE(hasLatinWord(shown));
}
