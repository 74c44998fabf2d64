#pragma once
// The manual pages of the screens: a page's plain-text source, its PDF, and the index.
//
// Source lines: "# " the page's title (the screen's caption), "## " a heading, "1. " a step,
// "- " a list item, "@menu N" the menu code the page belongs to, "@caption T" a further
// caption the screen shows, a blank line ends a paragraph. "「F12」" and the like stay as typed.
// An item of the "ボタンとキー" list that opens with quoted words ("「保存」: ...") names controls
// of the screen itself; one about another window or a list's cells opens otherwise ("一覧の「除外」").
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace bokla::help {

struct TBlock {
    enum Kind { Paragraph, Heading, Step, Item };
    Kind kind = Paragraph;
    QString text;
};

struct THelpPage {
    QString name;      // the file name without ".txt": the form's name without its leading "f"
    QString title;     // "# " line
    int menuCode = 0;  // "@menu", 0 when absent
    QStringList captions;
    QList<TBlock> blocks;
};

// Throws std::runtime_error naming the line for a source that is not a page.
THelpPage cfParseHelpPage(const QString& name, const QString& source);

// The PDF of a page; the screenshot, when not null, follows the first paragraph.
void cpWriteHelpPdf(const THelpPage& page, const QImage& shot, const QString& fileName);
// The list of pages by menu group.
void cpWriteHelpIndex(const QList<THelpPage>& pages, const QString& fileName);

// The menu group's caption (1 .. 7), empty for another number.
QString cfMenuGroupCaption(int group);

}  // namespace bokla::help
