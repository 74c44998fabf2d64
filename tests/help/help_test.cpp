// The manual pages: every registered screen with a help button has its page in the installed
// program folder, the page names the screen's caption, and the button opens it; the page
// sources, the pictures of the screens and the index.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/Screens.h"
#include "foundation/Help.h"
#include "foundation/HelpView.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/SettingsFile.h"
#include "help/HelpPage.h"
#include "help/ScreenShots.h"
#include "shell/Main.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Text of a PDF without any white space, so a caption broken over lines is still found.
QString pdfText(const QString& file) {
    return run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")})
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

QString squeeze(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); }

// The text of the document a help window's view shows, without white space.
QString shownText(const TfHelpView* view) {
    QString text;
    auto* pdf = view->findChild<QPdfView*>(QStringLiteral("pdfView"));
    if (!pdf || !pdf->document()) return text;
    QPdfDocument* doc = pdf->document();
    for (int i = 0; i < doc->pageCount(); ++i) text += doc->getAllText(i).text();
    return squeeze(text);
}

// The program folder as `cmake --install` makes it: here the test's own home (GetPath).
void installHelp() {
    run(QStringLiteral(BOKLA_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(BOKLA_BINARY_DIR), QStringLiteral("--prefix"), GetPath(),
         QStringLiteral("--component"), QStringLiteral("help")});
}

// Every word a screen shows: captions of buttons (also of pictures), labels, group boxes, tabs,
// list headings and tool tips, hidden pages included, without white space.
QStringList screenTexts(QWidget* screen) {
    QStringList out;
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        out << w->toolTip();
        if (auto* p = qobject_cast<TPictureButton*>(w)) out << p->caption();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) out << g->title();
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
        if (auto* v = qobject_cast<QTableView*>(w); v && v->model())
            for (int i = 0; i < v->model()->columnCount(); ++i)
                out << v->model()->headerData(i, Qt::Horizontal).toString();
    }
    for (QString& s : out) s = squeeze(s);
    out.removeAll(QString());
    return out;
}

// The quoted words that open the items of a page's list under `heading`: the controls of the
// screen under "ボタンとキー" ("「保存」: ..."), the texts of its messages under "メッセージ". An item
// that starts otherwise ("一覧の「除外」", "F12") is about another window, a list's cells or a key.
QStringList quotedItems(const help::THelpPage& page, const QString& heading) {
    QStringList out;
    bool inList = false;
    for (const help::TBlock& b : page.blocks) {
        if (b.kind == help::TBlock::Heading) inList = b.text == heading;
        if (!inList || b.kind != help::TBlock::Item || !b.text.startsWith(QStringLiteral("「"))) continue;
        // Quotes nest: a message may quote a caption ("「選択した本を「不明」にします。」").
        int depth = 0;
        qsizetype from = 0;
        const QString head = b.text.left(b.text.indexOf(QLatin1Char(':')));
        for (qsizetype i = 0; i < head.size(); ++i) {
            if (head[i] == QChar(0x300C) && depth++ == 0) from = i + 1;
            if (head[i] == QChar(0x300D) && depth > 0 && --depth == 0) out << squeeze(head.mid(from, i - from));
        }
    }
    return out;
}

// The folders of the screens' sources.
const char* const kScreenFolders[] = {"admin",      "catalogue",  "circulation", "holdings",  "ill",
                                      "marcsearch", "marcimport", "printing",    "search",    "shell",
                                      "users",      "tools",      "platform",    "foundation"};

help::THelpPage pageSource(const QString& name) {
    QFile f(QString::fromLocal8Bit(qgetenv("BOKLA_SOURCE_DIR")) + QStringLiteral("/help/pages/") + name +
            QStringLiteral(".txt"));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no page source " << f.fileName().toStdString();
        return {};
    }
    return help::cfParseHelpPage(name, QString::fromUtf8(f.readAll()));
}

struct Screen {
    int code;
    std::unique_ptr<QDialog> dialog;
    QPushButton* help;
};

// Every screen the menu can open that carries a help button, by its code.
std::vector<Screen> screensWithHelp() {
    std::vector<Screen> out;
    for (int code = 100; code < 1000; ++code) {
        if (!cfScreenRegistered(code)) continue;
        std::unique_ptr<QDialog> d = help::cfOpenScreen(code);
        if (!d) {
            ADD_FAILURE() << "screen " << code << " is registered but does not open";
            continue;
        }
        if (auto* b = d->findChild<QPushButton*>(QStringLiteral("HelpImg"))) out.push_back({code, std::move(d), b});
    }
    return out;
}

struct HelpPages : ::testing::Test {
    std::vector<QUrl> opened;
    test::MsgRecorder boxes;
    static void SetUpTestSuite() {
        cpRegisterAllScreens();
        installHelp();
    }
    void SetUp() override {
        setOpenDocumentHook([this](const QUrl& u) {
            opened.push_back(u);
            return true;
        });
    }
    void TearDown() override { setOpenDocumentHook({}); }
};

}  // namespace

// A screen added later without its page fails here: the list is the registered screens.
TEST_F(HelpPages, EveryHelpButtonOpensItsInstalledPage) {
    std::vector<Screen> screens = screensWithHelp();
    ASSERT_GE(screens.size(), 30u);
    for (Screen& s : screens) {
        const QString page = cfHelpPageName(s.dialog->objectName());
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(s.code).arg(page).toStdString());
        const QString pdf = GetPath() + QStringLiteral("Help/") + page + QStringLiteral(".pdf");
        if (!QFileInfo::exists(pdf)) {
            ADD_FAILURE() << "no page installed: " << pdf.toStdString();
            continue;
        }
        const QString caption = help::cfScreenCaption(s.dialog.get());
        EXPECT_FALSE(caption.isEmpty());
        EXPECT_TRUE(pdfText(pdf).contains(squeeze(caption))) << "caption not on the page: " << caption.toStdString();
        opened.clear();
        boxes.calls.clear();
        s.help->click();
        EXPECT_TRUE(opened.empty()) << "handed to an outside viewer";
        EXPECT_TRUE(boxes.calls.empty()) << boxes.lastCode().toStdString();
        const TfHelpView* view = cfHelpWindowOf(s.dialog.get());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->currentPage(), page);
        EXPECT_TRUE(shownText(view).contains(squeeze(caption)))
            << "caption not in the window: " << caption.toStdString();
    }
}

// A control renamed or dropped later leaves its page telling of it: every control a page names
// in its list of buttons is on the screen.
TEST_F(HelpPages, EveryButtonAPageNamesIsOnItsScreen) {
    int named = 0;
    for (Screen& s : screensWithHelp()) {
        const QString page = cfHelpPageName(s.dialog->objectName());
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(s.code).arg(page).toStdString());
        const help::THelpPage source = pageSource(page);
        const QStringList texts = screenTexts(s.dialog.get());
        for (const QString& control : quotedItems(source, QStringLiteral("ボタンとキー"))) {
            ++named;
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(control); }))
                << "not on the screen: " << control.toStdString();
        }
    }
    EXPECT_GE(named, 100);
}

// A message reworded later leaves its page quoting the old words: every message a page quotes is
// a text of the message table or of the screens' sources ("…" stands for the words put in).
TEST_F(HelpPages, EveryMessageAPageQuotesIsOneTheProgramShows) {
    QList<QRegularExpression> table;
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select msg_text from message_mst"));
    q.open();
    for (; !q.eof(); q.next()) {
        QStringList parts =
            squeeze(q.str(QStringLiteral("msg_text"))).split(QRegularExpression(QStringLiteral("%\\d")));
        if (parts.join(QString()).size() < 4) continue;  // "%1" alone would match any words
        for (QString& part : parts) part = QRegularExpression::escape(part);
        table << QRegularExpression(QLatin1Char('^') + parts.join(QStringLiteral(".*")) + QLatin1Char('$'));
    }
    ASSERT_GE(table.size(), 100);
    const QString root = QString::fromLocal8Bit(qgetenv("BOKLA_SOURCE_DIR")) + QLatin1Char('/');
    const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\n]|\\\\.)*)\""));
    QStringList literals;
    for (const char* dir : kScreenFolders) {
        QDirIterator it(root + QLatin1String(dir), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                QString l = m.next().captured(1);
                l.remove(QStringLiteral("\\r")).remove(QStringLiteral("\\n"));
                if (std::any_of(l.begin(), l.end(), [](QChar c) { return c.unicode() > 0x7f; })) literals << squeeze(l);
            }
        }
    }
    const auto inSources = [&](const QString& part) {
        return std::any_of(literals.begin(), literals.end(), [&](const QString& l) { return l.contains(part); });
    };
    int quoted = 0;
    for (Screen& s : screensWithHelp()) {
        const QString page = cfHelpPageName(s.dialog->objectName());
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(s.code).arg(page).toStdString());
        for (const QString& message : quotedItems(pageSource(page), QStringLiteral("メッセージ"))) {
            ++quoted;
            const QStringList parts = message.split(QStringLiteral("…"), Qt::SkipEmptyParts);
            const bool ofTable = std::any_of(table.begin(), table.end(),
                                             [&](const QRegularExpression& t) { return t.match(message).hasMatch(); });
            EXPECT_TRUE(ofTable || std::all_of(parts.begin(), parts.end(), inSources))
                << "the program shows no such message: " << message.toStdString();
        }
    }
    EXPECT_GE(quoted, 100);
}

// The dialogs that screens open (not on the menu) are found in the sources: the form whose
// object name a unit sets last before it makes a help button owns that button.
TEST_F(HelpPages, EveryDialogWithAHelpButtonHasItsPage) {
    const QString root = QString::fromLocal8Bit(qgetenv("BOKLA_SOURCE_DIR")) + QLatin1Char('/');
    const QRegularExpression helpCall(QStringLiteral("cfHelpButton\\(|cfAddScreenHeading\\(|\"HelpImg\""));
    // A form names itself, or hands its name to the base it stands on.
    const QRegularExpression formName(
        QStringLiteral("(?:setObjectName\\(QStringLiteral\\(|TfLabelScreen\\(\\w+, )\"([fF][A-Z]\\w*)\""));
    QSet<QString> forms;
    for (const char* dir : kScreenFolders) {
        QDirIterator it(root + QLatin1String(dir), {QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto call = helpCall.globalMatch(text); call.hasNext();) {
                const qsizetype at = call.next().capturedStart();
                QString owner;
                for (auto name = formName.globalMatch(text); name.hasNext();) {
                    const auto m = name.next();
                    if (m.capturedStart() > at) break;
                    owner = m.captured(1);
                }
                if (!owner.isEmpty()) forms.insert(owner);
            }
        }
    }
    EXPECT_GE(forms.size(), 20);
    for (const QString& form : forms) {
        const QString pdf = GetPath() + QStringLiteral("Help/") + cfHelpPageName(form) + QStringLiteral(".pdf");
        EXPECT_TRUE(QFileInfo::exists(pdf)) << "no page installed for " << form.toStdString();
    }
}

// The index names every page of the sources under its menu group, and each page is installed.
TEST_F(HelpPages, IndexListsEveryPage) {
    const QString index = GetPath() + QStringLiteral("Help/index.pdf");
    ASSERT_TRUE(QFileInfo::exists(index));
    const QString text = pdfText(index);
    QDirIterator it(QString::fromLocal8Bit(qgetenv("BOKLA_SOURCE_DIR")) + QStringLiteral("/help/pages"),
                    {QStringLiteral("*.txt")});
    int pages = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const help::THelpPage p =
            help::cfParseHelpPage(QFileInfo(path).completeBaseName(), QString::fromUtf8(f.readAll()));
        SCOPED_TRACE(p.name.toStdString());
        ++pages;
        EXPECT_TRUE(QFileInfo::exists(GetPath() + QStringLiteral("Help/") + p.name + QStringLiteral(".pdf")));
        EXPECT_TRUE(text.contains(p.name + QStringLiteral(".pdf")));
        EXPECT_TRUE(text.contains(squeeze(p.title)));
        EXPECT_TRUE(text.contains(help::cfMenuGroupCaption(p.menuCode / 100)));
    }
    EXPECT_GE(pages, 30);
    opened.clear();
    cpShowHelpPage(QStringLiteral("index"));
    EXPECT_TRUE(opened.empty());
    std::unique_ptr<TfHelpView> view(cfHelpWindowOf(nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->currentPage(), QStringLiteral("index"));
    EXPECT_EQ(shownText(view.get()), text);
    // The window's own list names every installed page too.
    auto* list = view->findChild<QListWidget*>(QStringLiteral("lstIndex"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), pages + 1);
}

// The main menu's help opens the index.
TEST_F(HelpPages, MainMenuHelpOpensTheIndex) {
    TfMain m;
    auto* help = m.findChild<QPushButton*>(QStringLiteral("HelpImg"));
    ASSERT_NE(help, nullptr);
    opened.clear();
    help->click();
    EXPECT_TRUE(opened.empty());
    TfHelpView* view = cfHelpWindowOf(&m);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->currentPage(), QStringLiteral("index"));
    EXPECT_TRUE(shownText(view).contains(QStringLiteral("ヘルプの目次")));
}

// The librarian goes from the index to a page and back, and a second press of the button
// reuses the window; a page that is gone is told, and the window keeps what it showed.
TEST_F(HelpPages, HelpWindowGoesToAPageAndBack) {
    TfMain m;
    auto* help = m.findChild<QPushButton*>(QStringLiteral("HelpImg"));
    ASSERT_NE(help, nullptr);
    help->click();
    TfHelpView* view = cfHelpWindowOf(&m);
    ASSERT_NE(view, nullptr);
    auto* list = view->findChild<QListWidget*>(QStringLiteral("lstIndex"));
    auto* back = view->findChild<QPushButton*>(QStringLiteral("btnBack"));
    auto* toIndex = view->findChild<QPushButton*>(QStringLiteral("btnIndex"));
    ASSERT_TRUE(list && back && toIndex);
    EXPECT_FALSE(back->isEnabled());
    const QList<QListWidgetItem*> book = list->findItems(pageSource(QStringLiteral("Book")).title, Qt::MatchExactly);
    ASSERT_EQ(book.size(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    list->scrollToItem(book[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(book[0]).center());
    EXPECT_EQ(view->currentPage(), QStringLiteral("Book"));
    EXPECT_TRUE(shownText(view).startsWith(squeeze(pageSource(QStringLiteral("Book")).title)));
    EXPECT_FALSE(shownText(view).contains(QStringLiteral("ヘルプの目次")));
    EXPECT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(view->currentPage(), QStringLiteral("index"));
    EXPECT_FALSE(back->isEnabled());

    help->click();
    EXPECT_EQ(cfHelpWindowOf(&m), view);
    EXPECT_EQ(m.findChildren<TfHelpView*>().size(), 1);

    boxes.calls.clear();
    cpShowHelpPage(QStringLiteral("NoSuchScreen"), &m);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, QStringLiteral("ヘルプファイルが存在しません。"));
    EXPECT_EQ(view->currentPage(), QStringLiteral("index"));
    toIndex->click();
    EXPECT_EQ(view->currentPage(), QStringLiteral("index"));
}

// Every registered screen with a help button is drawn for its page, and the picture is a
// drawing, not an empty box; the page then carries it.
TEST_F(HelpPages, EveryScreenIsDrawnForItsPage) {
    const QHash<QString, QImage> shots = help::cfDrawRegisteredScreens();
    std::vector<Screen> screens = screensWithHelp();
    for (Screen& s : screens) {
        const QString page = cfHelpPageName(s.dialog->objectName());
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(shots.contains(page));
        EXPECT_GE(shots[page].width(), 400);
    }
    // The dialogs that screens open on a record are drawn on the first copy of the collection.
    const QHash<QString, QImage> dialogs = help::cfDrawRecordDialogs();
    EXPECT_EQ(dialogs.size(), 3);
    for (auto it = dialogs.cbegin(); it != dialogs.cend(); ++it) {
        EXPECT_TRUE(QFileInfo::exists(GetPath() + QStringLiteral("Help/") + it.key() + QStringLiteral(".pdf")))
            << it.key().toStdString();
        EXPECT_GE(it.value().width(), 400) << it.key().toStdString();
    }
    QTemporaryDir dir;
    const QImage shot = shots.cbegin().value();
    help::THelpPage p = help::cfParseHelpPage(QStringLiteral("Sample"), QStringLiteral("# 見本\n\n説明。\n"));
    help::cpWriteHelpPdf(p, shot, dir.filePath(QStringLiteral("Sample.pdf")));
    const QString images =
        run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), dir.filePath(QStringLiteral("Sample.pdf"))});
    EXPECT_EQ(images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3)
        << images.toStdString();  // two heading lines
}

// An empty grey window is no picture; a window with its controls drawn is.
TEST(HelpPicture, AnEmptyBoxIsNoPicture) {
    QDialog empty;
    empty.resize(640, 480);
    empty.show();
    EXPECT_TRUE(help::cfDrawScreen(&empty).isNull());
    QDialog drawn;
    drawn.resize(640, 480);
    auto* title = new QLabel(QStringLiteral("財源設定"), &drawn);
    title->setGeometry(10, 10, 300, 40);
    title->setStyleSheet(QStringLiteral("background: #2d4a7a; color: white; font-size: 22px;"));
    auto* button = new QPushButton(QStringLiteral("追 加[F6]"), &drawn);
    button->setGeometry(10, 100, 120, 40);
    drawn.show();
    const QImage img = help::cfDrawScreen(&drawn);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), drawn.size());
}

TEST(HelpSource, LinesBecomeBlocks) {
    using K = help::TBlock::Kind;
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::pair<K, const char*>> blocks;
    };
    const Case cases[] = {
        {"paragraph lines join",
         "# 貸出\n一行目\n二行目\n\n次の段落",
         {{K::Paragraph, "一行目二行目"}, {K::Paragraph, "次の段落"}}},
        {"steps and a wrapped step",
         "# 画面\n## 使い方\n1. 読む\n2. 押す\n   続き\n- 項目",
         {{K::Heading, "使い方"}, {K::Step, "読む"}, {K::Step, "押す続き"}, {K::Item, "項目"}}},
        {"a paragraph after a list", "# 画面\n- 項目\n\n説明", {{K::Item, "項目"}, {K::Paragraph, "説明"}}},
        {"a year is no step", "# 画面\n2024.年", {{K::Paragraph, "2024.年"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const help::THelpPage p = help::cfParseHelpPage(QStringLiteral("X"), QString::fromUtf8(c.source));
        ASSERT_EQ(p.blocks.size(), qsizetype(c.blocks.size()));
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            EXPECT_EQ(p.blocks[qsizetype(i)].kind, c.blocks[i].first) << i;
            EXPECT_EQ(p.blocks[qsizetype(i)].text, QString::fromUtf8(c.blocks[i].second)) << i;
        }
    }
    const help::THelpPage m = help::cfParseHelpPage(QStringLiteral("X"), QStringLiteral("# 題\n@menu 202\n"));
    EXPECT_EQ(m.menuCode, 202);
    for (const char* bad : {"本文だけ", "# 一\n# 二", "# 題\n@menu 二", "# 題\n@what x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(help::cfParseHelpPage(QStringLiteral("X"), QString::fromUtf8(bad)), std::runtime_error);
    }
}

// Every page source of the repository is a page and belongs to a menu group.
TEST(HelpSource, EverySourceParses) {
    QDirIterator it(QString::fromLocal8Bit(qgetenv("BOKLA_SOURCE_DIR")) + QStringLiteral("/help/pages"),
                    {QStringLiteral("*.txt")});
    int n = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        help::THelpPage p;
        ASSERT_NO_THROW(p = help::cfParseHelpPage(QFileInfo(path).completeBaseName(), QString::fromUtf8(f.readAll())));
        EXPECT_FALSE(help::cfMenuGroupCaption(p.menuCode / 100).isEmpty()) << "no menu group";
        EXPECT_GE(p.blocks.size(), 5);
        ++n;
    }
    EXPECT_GE(n, 30);
}
