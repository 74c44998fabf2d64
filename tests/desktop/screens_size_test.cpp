// Every screen the menu opens fits the 1024 x 768 panel the main form gives it: made by its
// navigation code, as the menu makes it, shown and laid out, and measured with its frame.
// Every text of every screen fits its box in the installed fonts, and every window, the
// print preview too, stays on the screen: one offscreen screen of 1024 x 768, the screens
// opened as the menu opens them, measured and closed in turn.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <map>

#include "admin/BackupScreens.h"
#include "admin/SelectSound.h"
#include "app/Screens.h"
#include "foundation/MsgBox.h"
#include "foundation/ScreenKit.h"
#include "platform/xlsreport/Fonts.h"
#include "platform/xlsreport/XlsPreview.h"
#include "platform/xlsreport/XlsReport.h"
#include "shell/AppError.h"
#include "shell/Navigation.h"
#include "tests/support/TestDb.h"

using namespace bokla;

namespace {
struct AllScreens {
    AllScreens() { cpRegisterAllScreens(); }
    ~AllScreens() {
        for (int g = 1; g <= 7; ++g)
            for (int n = 1; n <= 14; ++n) cpUnregisterScreen(g * 100 + n);
    }
};

// A window that will not fit also shows in its layout's minimum: a real display grows the
// window to it.
QSize neededSize(QDialog* d) {
    QSize s = d->frameGeometry().size().expandedTo(d->size());
    if (d->layout()) s = s.expandedTo(d->layout()->totalMinimumSize());
    return s.expandedTo(d->minimumSize());
}

// The innermost parts that want more than the screen's width: where to look when it fails.
std::string widest(QWidget* d) {
    std::string out;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        // Hidden ones too: a stack is as wide as its widest page.
        if (w->minimumSizeHint().width() <= 1000) continue;
        bool inner = true;
        for (QWidget* c : w->findChildren<QWidget*>())
            if (c->minimumSizeHint().width() > 1000) inner = false;
        if (inner)
            out += std::string(" ") + w->metaObject()->className() + " " + w->objectName().toStdString() + " " +
                   std::to_string(w->minimumSizeHint().width());
    }
    return out;
}
// Laid out once the events of the show are processed.
void settle(QWidget* w) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (w && w->layout()) w->layout()->activate();
    QCoreApplication::processEvents();
}

// Every registered screen made as the menu makes it, shown, measured and deleted in turn;
// the number measured.
int forEachScreen(const std::function<void(int, QDialog*)>& measure) {
    AllScreens screens;
    test::MsgRecorder rec;  // boxes a screen shows as it opens are answered
    int opened = 0;
    for (int g = 1; g <= 7; ++g)
        for (int n = 1; n <= 14; ++n) {
            const int code = g * 100 + n;
            if (!cfScreenRegistered(code)) continue;
            SCOPED_TRACE(code);
            QPointer<QDialog> d(cfCreateScreen(code, nullptr, QString()));
            EXPECT_TRUE(d) << "no screen made for " << code;
            if (!d) continue;
            d->show();
            settle(d);
            if (!d) continue;  // a screen that closes at once is measured by its own test
            ++opened;
            measure(code, d);
            d->hide();
            delete d.data();
        }
    return opened;
}
}  // namespace

TEST(ScreenSizes, EveryRegisteredScreenFitsTheMenusPanel) {
    const int opened = forEachScreen([](int code, QDialog* d) {
        const QSize s = neededSize(d);
        EXPECT_LE(s.width(), 1024) << code << " is " << s.width() << " wide;" << widest(d);
        EXPECT_LE(s.height(), 768) << code << " is " << s.height() << " high";
        // Its buttons inside it: none pushed past the right or bottom edge.
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(d)) continue;
            const QRect r(b->mapTo(d, QPoint(0, 0)), b->size());
            EXPECT_LE(r.right(), 1023) << code << " button " << b->objectName().toStdString() << " "
                                       << b->text().toStdString();
            EXPECT_LE(r.bottom(), 767) << code << " button " << b->objectName().toStdString();
        }
    });
    EXPECT_GE(opened, 35);
}

// The program's own application on one offscreen screen of 1024 x 768 with window frames,
// as the smallest desktop a school has.
QApplication* boklaTestApplication(int& argc, char** argv) {
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(R"({"windowFrameMargins": true, "screens": [{"name": "fit", "x": 0, "y": 0, "width": 1024,)"
                R"( "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    auto* app = new TBoklaApplication(argc, argv);
    cpInstallFontSubstitutes();
    return app;
}

namespace {

// Buttons that bring out a part a screen hides at first (a new row's settings).
const std::multimap<int, const char*> kShownByButton = {
    {702, "btNewAdd"},
};

// Controls a screen shows only with a setting of the workstation (the voice guidance).
const std::multimap<int, const char*> kShownBySetting = {
    {702, "chkVoice"},
};

// Screens still allowed to fail, each with its reason: shrink it as they are mended.
const std::map<int, const char*> kStillFailing = {};

QString plain(QString t) {
    t.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QChar(1), QLatin1Char('&'));
    return t;
}

QString where(const QWidget* w) {
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
}

// The width and height a text needs in a font, line by line.
QSize textSize(const QFont& font, const QString& text) {
    const QFontMetrics fm(font);
    const QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
    return QSize(r.width(), std::max(r.height(), fm.height()));
}

// A widget under a scroll area's viewport or a tool bar is placed by it, not by a form.
bool placedByItsOwner(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        if (qobject_cast<const QToolBar*>(p)) return true;
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    }
    return false;
}

// What does not fit on one window: a text longer or taller than its box, a header wider than
// its column, a control placed outside its parent, the window past the screen.
QStringList misfits(QWidget* top) {
    QStringList out;
    const QRect screen = top->screen() ? top->screen()->geometry() : QRect(0, 0, 1024, 768);
    if (!screen.contains(top->frameGeometry()))
        out << QStringLiteral("window %1,%2 %3x%4 (with its frame) past the screen")
                   .arg(top->frameGeometry().x())
                   .arg(top->frameGeometry().y())
                   .arg(top->frameGeometry().width())
                   .arg(top->frameGeometry().height());
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || w->isWindow()) continue;
        const QString at = where(w);
        // A control wholly inside its parent, placed by the form or by a layout.
        QWidget* parent = w->parentWidget();
        if (parent && !placedByItsOwner(w, top) && !qobject_cast<QAbstractScrollArea*>(parent) &&
            !parent->rect().contains(w->geometry()))
            out << at + QStringLiteral(" at %1,%2 %3x%4 outside its parent %5 (%6x%7)")
                            .arg(w->x())
                            .arg(w->y())
                            .arg(w->width())
                            .arg(w->height())
                            .arg(where(parent))
                            .arg(parent->width())
                            .arg(parent->height());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
            const QRect box =
                l->contentsRect().marginsRemoved(QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
            QSize need;
            const bool rich =
                l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
            if (rich) {
                QTextDocument doc;
                doc.setDefaultFont(l->font());
                doc.setDocumentMargin(0);
                doc.setHtml(l->text());
                if (l->wordWrap()) doc.setTextWidth(box.width());
                need = QSize(qCeil(l->wordWrap() ? 0 : doc.idealWidth()), qCeil(doc.size().height()));
            } else if (l->wordWrap()) {
                const QFontMetrics fm(l->font());
                need = QSize(
                    0, fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, plain(l->text())).height());
            } else {
                need = textSize(l->font(), plain(l->text()));
            }
            if (need.width() > box.width() || need.height() > box.height())
                out << at + QStringLiteral(" \"%1\" needs %2x%3 in %4x%5")
                                .arg(l->text().left(40))
                                .arg(need.width())
                                .arg(need.height())
                                .arg(box.width())
                                .arg(box.height());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString text = plain(b->text());
            if (text.isEmpty()) continue;
            // a picture button's word stands in only while its picture is not installed
            if (auto* p = qobject_cast<TPictureButton*>(b); p && p->shownPicture().isEmpty()) continue;
            QSize need = textSize(b->font(), text);
            int room = b->width(), high = b->height();
            if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
                // the indicator and its spacing come before the text
                const QStyle::PixelMetric ind =
                    qobject_cast<QCheckBox*>(b) ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth;
                room -= b->style()->pixelMetric(ind, nullptr, b) +
                        b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
            } else {
                if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
                room -= 4;  // the button's border
                high -= 2;
            }
            if (need.width() > room || need.height() > high)
                out << at + QStringLiteral(" \"%1\" needs %2x%3 in %4x%5")
                                .arg(text)
                                .arg(need.width())
                                .arg(need.height())
                                .arg(room)
                                .arg(high);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            const QString title = plain(g->title());
            if (title.isEmpty()) continue;
            const int need = textSize(g->font(), title).width() + (g->isCheckable() ? 20 : 0) + 8;
            if (need > g->width())
                out << at + QStringLiteral(" title \"%1\" needs %2 in %3").arg(title).arg(need).arg(g->width());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // each choice is read whole in the closed box, as a word, not a code
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = c->isEditable();
            const int room =
                c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
            auto* shows = qobject_cast<QStyledItemDelegate*>(c->view()->itemDelegate());
            static const QRegularExpression code(QStringLiteral("( :\\S*$)|(   )"));
            int widest = 0;
            for (int i = 0; i < c->count(); ++i) {
                const QString text = shows ? shows->displayText(c->itemText(i), QLocale()) : c->itemText(i);
                if (text.contains(code))
                    out << at + QStringLiteral(" choice \"%1\" shows its code or filling").arg(text.simplified());
                const int need = textSize(c->font(), text.trimmed()).width() + 2;
                widest = std::max(widest, need);
                if (need > room)
                    out << at + QStringLiteral(" choice \"%1\" needs %2 in %3").arg(text.trimmed()).arg(need).arg(room);
            }
            if (c->count() == 0 || !c->isEnabled()) continue;
            // and its drop-down list no wider than its widest choice needs
            c->showPopup();
            const int popup = c->view()->window()->width();
            c->hidePopup();
            const int enough = std::max(c->width(), widest + c->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 40);
            if (popup > enough)
                out << at + QStringLiteral(" drops down %1 wide for choices of %2").arg(popup).arg(widest);
        } else if (auto* e = qobject_cast<QTextEdit*>(w)) {
            // a read-only text without a scroll bar is a note: all of it shows
            if (!e->isReadOnly() || e->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) continue;
            QTextDocument* doc = e->document();
            doc->setTextWidth(e->viewport()->width());
            const int need = qCeil(doc->size().height());
            if (need > e->viewport()->height())
                out << at + QStringLiteral(" \"%1\" needs %2 high in %3")
                                .arg(e->toPlainText().left(40))
                                .arg(need)
                                .arg(e->viewport()->height());
        } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
            if (h->orientation() != Qt::Horizontal || !h->model()) continue;
            const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            auto* view = qobject_cast<QAbstractScrollArea*>(h->parentWidget());
            const bool noScroll = view && view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i)) continue;
                const QString text = h->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
                if (!text.isEmpty()) {
                    QFont f = h->font();
                    const QVariant hf = h->model()->headerData(i, Qt::Horizontal, Qt::FontRole);
                    if (hf.isValid()) f = hf.value<QFont>();
                    const QSize need = textSize(f, text);
                    if (need.width() + margin > h->sectionSize(i) || need.height() > h->height())
                        out << at + QStringLiteral(" column %1 \"%2\" needs %3x%4 in %5x%6")
                                        .arg(i)
                                        .arg(text)
                                        .arg(need.width() + margin)
                                        .arg(need.height())
                                        .arg(h->sectionSize(i))
                                        .arg(h->height());
                }
                // the last column just past the grid's edge: a scroll bar for a sliver, once rows
                // bring the vertical bar (a heading band without rows has none)
                if (i == h->count() - 1 && view && !noScroll && !h->stretchLastSection() &&
                    view->viewport()->height() > 30) {
                    int room = h->viewport()->width();
                    if (view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                        !view->verticalScrollBar()->isVisible())
                        room -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
                    const int over = h->sectionPosition(i) + h->sectionSize(i) - room;
                    if (over > 0 && over <= 40)
                        out << at +
                                   QStringLiteral(" last column \"%1\" %2 px past the grid's edge").arg(text).arg(over);
                }
                // a column that cannot be scrolled to is cut
                if (noScroll && h->sectionPosition(i) + h->sectionSize(i) > h->viewport()->width() + 1)
                    out << at + QStringLiteral(" column %1 \"%2\" ends at %3 past the grid's %4")
                                    .arg(i)
                                    .arg(text)
                                    .arg(h->sectionPosition(i) + h->sectionSize(i))
                                    .arg(h->viewport()->width());
            }
        }
    }
    return out;
}

}  // namespace

TEST(ScreenFit, EveryTextOfEveryScreenFitsItsBoxAt1024x768) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    const int opened = forEachScreen([](int code, QDialog* d) {
        QStringList bad;
        auto measure = [&] {
            bad += misfits(d);
            // every page of its tabs and stacks as well: a later step is read too
            auto eachPage = [&](auto* pages) {
                const int was = pages->currentIndex();
                for (int i = 0; i < pages->count(); ++i) {
                    pages->setCurrentIndex(i);
                    settle(d);
                    bad += misfits(d);
                }
                pages->setCurrentIndex(was);
            };
            for (QTabWidget* tabs : d->findChildren<QTabWidget*>()) eachPage(tabs);
            for (QStackedWidget* stack : d->findChildren<QStackedWidget*>())
                if (!qobject_cast<QTabWidget*>(stack->parentWidget())) eachPage(stack);
        };
        measure();
        // the parts a screen shows only once asked for
        for (auto [at, end] = kShownByButton.equal_range(code); at != end; ++at) {
            auto* b = d->findChild<QAbstractButton*>(QLatin1String(at->second));
            EXPECT_TRUE(b) << code << " has no " << at->second;
            if (!b) continue;
            b->click();
            settle(d);
            measure();
        }
        for (auto [at, end] = kShownBySetting.equal_range(code); at != end; ++at) {
            auto* w = d->findChild<QWidget*>(QLatin1String(at->second));
            EXPECT_TRUE(w) << code << " has no " << at->second;
            if (!w) continue;
            w->show();
            settle(d);
            measure();
        }
        bad.removeDuplicates();
        if (kStillFailing.count(code)) {
            EXPECT_FALSE(bad.isEmpty()) << code << " fits now: take it off the list";
            return;
        }
        for (const QString& b : bad) ADD_FAILURE() << code << ": " << b.toStdString();
    });
    EXPECT_GE(opened, 35);
}

// The preview opens at the place the screens give it (the menu's 1024 x 768 panel) and is
// shown whole, frame and all, its tool bar readable.
TEST(ScreenFit, ThePrintPreviewStaysOnTheScreen) {
    int id = 0;
    XlsReportCreate(nullptr, id);
    QStringList bad;
    bool shown = false;
    struct Place {
        const char* name;
        QRect asked;
    } places[] = {{"the menu's panel", QRect(0, 0, 1024, 768)}, {"40 px down", QRect(0, 40, 1024, 768)}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        shown = false;
        bad.clear();
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TfXlsPreview*>(QApplication::activeModalWidget());
            if (!w) return;
            shown = true;
            settle(w);
            bad = misfits(w);
            w->close();
        });
        XlsReportOutPreView(id, p.asked.x(), p.asked.y(), p.asked.width(), p.asked.height());
        EXPECT_TRUE(shown);
        for (const QString& b : bad) ADD_FAILURE() << b.toStdString();
    }
    XlsReportRelease(id);
}

// The dialogs the screens open beside the menu's codes, measured the same way.
TEST(ScreenFit, TheSoundSettingsFit) {
    TfSelectSound d;
    d.show();
    settle(&d);
    for (const QString& b : misfits(&d)) ADD_FAILURE() << b.toStdString();
}
