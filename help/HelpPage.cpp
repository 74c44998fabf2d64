/*
 * Turns the plain-text page sources into A4 PDF files and builds the index that links them.
 * cfParseHelpPage cuts a source into typed blocks, body() turns the blocks into HTML, and a
 * QTextDocument prints that HTML through a QPdfWriter. The index takes the same way from a list of
 * parsed pages, grouped by menu code. Both writers go through prepare() and print(), so pages and
 * index share font, style and paper. A QGuiApplication must exist before either writer runs,
 * because fonts and the screen's resolution are needed for the layout.
 */
#include "help/HelpPage.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QMap>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <stdexcept>

namespace bokla::help {

namespace {
// The menu's tab captions, group 1 to 7.
const char16_t* const kGroups[] = {u"蔵書検索",   u"貸出・返却", u"装備処理",    u"蔵書管理",
                                   u"利用者管理", u"マスタ登録", u"システム管理"};

const QString kStyle = QStringLiteral("body { font-family: 'IPAGothic'; font-size: 10.5pt; }"
                                      "h1 { font-size: 18pt; color: #ffffff; background-color: #3a5a8c; }"
                                      "h2 { font-size: 13pt; color: #3a5a8c; margin-top: 14px; }"
                                      "p, li { line-height: 140%; }"
                                      "td.group { font-size: 13pt; font-weight: bold; color: #3a5a8c; }");

// Page text goes into HTML as typed, so a "<" or "&" in a source would otherwise be read as
// markup.
QString esc(const QString& s) { return s.toHtmlEscaped(); }

// A4 less 15 mm on each side leaves 180 by 267 mm for the text.
const QPageLayout kPage(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                        QPageLayout::Millimeter);

// The page in the document's pixels (the screen's logical resolution, at which the text and
// the images are laid out); the writer scales it onto the paper.
QSizeF pagePixels() {
    // Without a screen 96 dpi is taken. At 96 dpi the 180 mm text width comes to about 680 pixels,
    // and body() then draws the screenshot 680 * 95 / 100 = 646 pixels wide.
    const qreal dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchX() : 96.0;
    return kPage.paintRect(QPageLayout::Inch).size() * dpi;
}
int textWidthPixels() { return int(pagePixels().width()); }

// Call this before setHtml: the default style sheet takes effect while HTML is read in and does
// not restyle text already in the document.
void prepare(QTextDocument& doc) {
    QFont f(QStringLiteral("IPAGothic"));
    f.setPointSizeF(10.5);
    doc.setDefaultFont(f);
    doc.setDefaultStyleSheet(kStyle);
    doc.setPageSize(pagePixels());
}

// The page layout has to be on the writer before printing starts. It is the same kPage that
// pagePixels() measures, so the document's pages and the paper have the same proportions.
void print(QTextDocument& doc, const QString& title, const QString& fileName) {
    QPdfWriter writer(fileName);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Bokla"));
    writer.setPageLayout(kPage);
    doc.print(&writer);
}

// Turns the blocks into HTML: runs of steps and items become one list each.
QString body(const THelpPage& page, bool withShot) {
    QString html = QStringLiteral("<h1>&nbsp;") + esc(page.title) + QStringLiteral("</h1>");
    // The other name the screen goes by (its window or menu caption), so either is found.
    for (const QString& c : page.captions)
        html += QStringLiteral("<p style=\"color:#555555;\">メニューの名前: 「") + esc(c) + QStringLiteral("」</p>");
    // Without a picture the flag starts out true, which turns each later call of shot() into
    // nothing.
    bool shotDone = !withShot;
    TBlock::Kind open = TBlock::Paragraph;
    // Ends the list that is open, if one is; the value Paragraph in "open" stands for no list. It
    // runs at a change of block kind and once after the last block.
    auto close = [&] {
        if (open == TBlock::Step) html += QStringLiteral("</ol>");
        if (open == TBlock::Item) html += QStringLiteral("</ul>");
        open = TBlock::Paragraph;
    };
    // Places the picture once, at the first of three points reached: after a paragraph, before a
    // heading, or at the end of the page. It is not called inside a list, so a page that opens
    // with steps shows them first.
    auto shot = [&] {
        if (shotDone) return;
        html +=
            QStringLiteral("<p align=\"center\"><img src=\"shot\" width=\"%1\"></p>").arg(textWidthPixels() * 95 / 100);
        shotDone = true;
    };
    for (const TBlock& b : page.blocks) {
        // A step directly after an item closes the <ul> here and resets "open", so the case below
        // sees a new kind and starts an <ol>.
        if (b.kind != open) close();
        switch (b.kind) {
        case TBlock::Paragraph:
            html += QStringLiteral("<p>") + esc(b.text) + QStringLiteral("</p>");
            shot();
            break;
        case TBlock::Heading:
            shot();
            html += QStringLiteral("<h2>") + esc(b.text) + QStringLiteral("</h2>");
            break;
        case TBlock::Step:
        case TBlock::Item:
            if (open != b.kind) html += b.kind == TBlock::Step ? QStringLiteral("<ol>") : QStringLiteral("<ul>");
            open = b.kind;
            html += QStringLiteral("<li>") + esc(b.text) + QStringLiteral("</li>");
            break;
        }
    }
    // A page may end in a list, which must be closed before a picture still waiting is added.
    close();
    shot();
    return html;
}
}  // namespace

QString cfMenuGroupCaption(int group) {
    // Groups count from 1 and the array from 0: group 4 reads kGroups[3]. The bounds check keeps a
    // menu code of another range from reading outside the array.
    if (group < 1 || group > int(std::size(kGroups))) return QString();
    return QString::fromUtf16(kGroups[group - 1]);
}

// Works line by line with two pieces of state: "para" gathers plain lines until something ends the
// paragraph, and "inList" says whether a plain line continues the step or item above it. A wrong
// line throws with the page name and line number.
THelpPage cfParseHelpPage(const QString& name, const QString& source) {
    THelpPage page;
    page.name = name;
    QString para;
    auto flush = [&] {
        if (!para.isEmpty()) page.blocks.push_back({TBlock::Paragraph, para});
        para.clear();
    };
    int lineNo = 0;
    bool inList = false;  // the line before was a step or an item
    for (QString line : source.split(QLatin1Char('\n'))) {
        ++lineNo;
        line = line.trimmed();
        auto fail = [&](const char* why) {
            throw std::runtime_error(
                QStringLiteral("%1.txt line %2: %3").arg(name).arg(lineNo).arg(QLatin1String(why)).toStdString());
        };
        // A step is one or two digits, a dot and a space. "1. " and "12. " pass; "123. " has its
        // dot too far right, and "0. " or "a. " give 0 from toInt, so those stay plain text.
        const qsizetype dot = line.indexOf(QLatin1String(". "));
        const bool step = dot > 0 && dot <= 2 && line.left(dot).toInt() > 0;
        bool listLine = false;
        if (line.isEmpty()) {
            flush();
        } else if (line.startsWith(QLatin1String("## "))) {
            flush();
            page.blocks.push_back({TBlock::Heading, line.mid(3).trimmed()});
        } else if (line.startsWith(QLatin1String("# "))) {
            if (!page.title.isEmpty()) fail("a second title");
            flush();
            page.title = line.mid(2).trimmed();
        } else if (line.startsWith(QLatin1String("@menu "))) {
            bool ok = false;
            page.menuCode = line.mid(6).trimmed().toInt(&ok);
            if (!ok) fail("the menu code is no number");
        } else if (line.startsWith(QLatin1String("@caption "))) {
            page.captions.push_back(line.mid(9).trimmed());
        } else if (line.startsWith(QLatin1Char('@'))) {
            fail("an unknown @ line");
        } else if (line.startsWith(QLatin1String("- ")) || step) {
            flush();
            // The typed number is dropped. The <ol> counts again from 1, so a list whose source
            // starts at 3 is printed starting at 1.
            page.blocks.push_back({step ? TBlock::Step : TBlock::Item, line.mid(step ? dot + 2 : 2).trimmed()});
            listLine = true;
        } else if (inList) {
            // Joined without a space, as with paragraph lines below, so Latin words on either side
            // of a line break would run together.
            page.blocks.last().text += line;  // a wrapped step or item
            listLine = true;
        } else {
            para += line;
        }
        // A blank line, heading or @ line leaves this false, so the next plain line starts a
        // paragraph and is not added to the last block.
        inList = listLine;
    }
    // The last paragraph has no blank line after it when the source ends with its text.
    flush();
    if (page.title.isEmpty()) throw std::runtime_error((name + QStringLiteral(".txt: no title")).toStdString());
    return page;
}

void cpWriteHelpPdf(const THelpPage& page, const QImage& shot, const QString& fileName) {
    QTextDocument doc;
    prepare(doc);
    // The resource name must stay equal to the src of the <img> that body() writes.
    if (!shot.isNull()) doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("shot")), shot);
    doc.setHtml(QStringLiteral("<html><body>") + body(page, !shot.isNull()) + QStringLiteral("</body></html>"));
    print(doc, page.title, fileName);
}

void cpWriteHelpIndex(const QList<THelpPage>& pages, const QString& fileName) {
    QMap<int, QList<const THelpPage*>> byGroup;
    // The hundreds of the menu code are the group: 401 goes to group 4, and a page without "@menu"
    // has code 0 and goes to group 0. The map holds pointers into "pages", which must not change
    // while it is in use.
    for (const THelpPage& p : pages) byGroup[p.menuCode / 100].push_back(&p);
    QString html = QStringLiteral("<html><body><h1>&nbsp;ヘルプの目次</h1>"
                                  "<p>画面の右上の「ヘルプ」ボタンを押すと、その画面の説明が開きます。"
                                  "ここでは、すべての説明をメニューの分類ごとに並べています。"
                                  "名前（ヘルプの画面では左の一覧の名前）を押すと、その説明が開きます。</p>");
    for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it) {
        const QString group = it.key() == 0 ? QStringLiteral("メインメニューとログイン") : cfMenuGroupCaption(it.key());
        html += QStringLiteral("<h2>") + esc(group) + QStringLiteral("</h2><ul>");
        QList<const THelpPage*> list = it.value();
        // Stable, so pages with equal menu codes keep the order in which the caller passed them.
        std::stable_sort(list.begin(), list.end(),
                         [](const THelpPage* a, const THelpPage* b) { return a->menuCode < b->menuCode; });
        // The links are bare file names, so the index works when it lies in the same folder as the
        // pages.
        for (const THelpPage* p : list)
            html += QStringLiteral("<li><a href=\"%1.pdf\">%2</a>（%1.pdf）</li>").arg(esc(p->name), esc(p->title));
        html += QStringLiteral("</ul>");
    }
    html += QStringLiteral("</body></html>");
    QTextDocument doc;
    prepare(doc);
    doc.setHtml(html);
    print(doc, QStringLiteral("ヘルプの目次"), fileName);
}

}  // namespace bokla::help
