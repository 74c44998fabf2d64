// The menu part of the main form: group tabs, item pictures, menu keys and the hand-over
// between screens.
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "foundation/Session.h"
#include "foundation/FuncPCTK.h"
#include "foundation/Help.h"
#include "foundation/MsgBox.h"
#include "shell/AppError.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Navigation.h"

#if __has_include("platform/winsys/WinSys.h")
#include "platform/winsys/WinSys.h"
// Defined only when the header is there; without it trcLoaderRunning compiles to a plain false and
// the rest of the menu is unaffected.
#define BOKLA_HAVE_WINSYS 1
#endif

namespace bokla {

namespace {
// Spoken when a group is selected.
const char16_t* const kGroupNames[kMenuGroups] = {
    u"蔵書検索メニュー",   u"貸し出し　返却メニュー", u"装備処理メニュー",    u"蔵書管理メニュー",
    u"利用者管理メニュー", u"マスタ登録メニュー",     u"システム管理メニュー"};
// The menu keys 1..9.
const char16_t* const kKeyNames[9] = {
    u"蔵書検索メニュー",   u"貸し出し返却メニュー", u"装備処理メニュー",     u"蔵書管理メニュー",
    u"利用者管理メニュー", u"マスタ登録メニュー",   u"システム管理メニュー", u"",
    u"ログアウトします　"};
// Tab captions.
const char16_t* const kTabNames[kMenuGroups] = {u"蔵書検索",   u"貸出・返却", u"装備処理",    u"蔵書管理",
                                                u"利用者管理", u"マスタ登録", u"システム管理"};
// Top left corners inside pnlMenuBase. The first two tabs are larger (140 x 64, the others 132 x
// 55) and start higher, so that all stand on one base line: 6 + 64 = 15 + 55 = 70.
const QPoint kTabPlace[kMenuGroups] = {{16, 6}, {160, 6}, {310, 15}, {449, 15}, {588, 15}, {728, 15}, {868, 15}};
// Tops of the eight rows of a column, inside a group panel. An item is 56 high, so the last row
// ends at 572 of the panel's 625.
const int kItemTop[8] = {16, 87, 158, 230, 301, 373, 444, 516};

// Three digits with leading zeros: 3 gives "M003". The object names built from it are read back by
// groupOfName and MenuItemClick, so the format must stay the same in all of them.
QString groupPrefix(int g) { return QStringLiteral("M%1").arg(g, 3, 10, QLatin1Char('0')); }

// The group of a component named "M00g...", 0 when the name is no group's.
int groupOfName(const QString& name) {
    // Upper-cased, so the match ignores case: "m007_08_Img" gives 7, while "pnlMenu007" gives 0.
    const QString head = name.left(4).toUpper();
    for (int g = 1; g <= kMenuGroups; ++g)
        if (head == groupPrefix(g)) return g;
    return 0;
}

// This operator passes the group check without an entry in paryMenuButton, both for the tabs and
// for the menu keys.
bool isMaintenance() { return precAuthoperate.id == kMaintenanceOperatorId; }
}  // namespace

// Creates the tabs, titles, panels and items of all groups at once; pSelectGroup later only shows,
// hides and moves them, so this must run before it. Qt parents own the widgets. The layout is
// fixed at 1024 x 768: title 0 to 37, tabs to 113, group panel to 738, status line to 768.
void TfMain::buildMenu() {
    pnlMenu = new QFrame(this);
    pnlMenu->setObjectName(QStringLiteral("pnlMenu"));
    pnlMenu->resize(1024, 768);
    pnlMenu->setStyleSheet(QStringLiteral("#pnlMenu { background: #f3efe2; }"));

    pnlMenuTitle = new QFrame(pnlMenu);
    pnlMenuTitle->setObjectName(QStringLiteral("pnlMenuTitle"));
    pnlMenuTitle->setGeometry(0, 0, 1024, 37);
    pnlMenuTitle->setStyleSheet(QStringLiteral("#pnlMenuTitle { background: #2d4a7a; } QLabel { color: white; }"));
    // The seven titles lie on top of each other over the full width, and pSelectGroup shows one.
    // They are created before the labels and buttons of the title bar, because later siblings are
    // stacked higher; the other way round a title would cover the log-out button.
    for (int g = 1; g <= kMenuGroups; ++g) {
        auto* top =
            new QLabel(QStringLiteral("  ") + QString::fromUtf16(kGroupNames[g - 1]).remove(u'　'), pnlMenuTitle);
        top->setObjectName(QStringLiteral("imgMenu%1Top").arg(g, 3, 10, QLatin1Char('0')));
        top->setGeometry(0, 0, 1024, 37);
        top->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
        top->hide();
        imgMenuTop[g - 1] = top;
    }
    lblLibName = new QLabel(pnlMenuTitle);
    lblLibName->setObjectName(QStringLiteral("lblLibName"));
    lblLibName->setGeometry(200, 9, 309, 20);
    lblLibName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblAuthName = new QLabel(pnlMenuTitle);
    lblAuthName->setObjectName(QStringLiteral("lblAuthName"));
    lblAuthName->setGeometry(515, 15, 300, 20);
    LogoutImg = new QPushButton(QStringLiteral("ログアウト"), pnlMenuTitle);
    LogoutImg->setObjectName(QStringLiteral("LogoutImg"));
    LogoutImg->setGeometry(925, 0, 78, 26);
    // The buttons of the menu take no focus, so a click does not draw the keyboard away from the
    // form, whose keyPressEvent handles the menu keys.
    LogoutImg->setFocusPolicy(Qt::NoFocus);
    connect(LogoutImg, &QPushButton::clicked, this, &TfMain::LogoutImgClick);
    // The list of every screen's manual page.
    HelpImg = new QPushButton(QStringLiteral("ヘルプ"), pnlMenuTitle);
    HelpImg->setObjectName(QStringLiteral("HelpImg"));
    HelpImg->setGeometry(841, 0, 78, 26);
    HelpImg->setFocusPolicy(Qt::NoFocus);
    connect(HelpImg, &QPushButton::clicked, this, [this] { cpShowHelpPage(QStringLiteral("index"), this); });

    pnlMenuBase = new QFrame(pnlMenu);
    pnlMenuBase->setObjectName(QStringLiteral("pnlMenuBase"));
    pnlMenuBase->setGeometry(0, 37, 1024, 76);
    const QString tabOff =
        QStringLiteral("QPushButton { font-size: 16px; color: #2d4a7a; background: #dfe6ef; border: 1px solid #8da0bb;"
                       " border-radius: 8px; } QPushButton:hover { background: #fff3c4; }");
    const QString tabOn =
        QStringLiteral("font-size: 16px; font-weight: bold; color: white; background: #2d4a7a; border-radius: 8px;");
    for (int g = 1; g <= kMenuGroups; ++g) {
        // Each group has a label for the selected state and a button for the unselected one at the
        // same place; pSelectGroup shows one of them at most.
        const QRect place(kTabPlace[g - 1], QSize(g <= 2 ? 140 : 132, g <= 2 ? 64 : 55));
        auto* on = new QLabel(QString::fromUtf16(kTabNames[g - 1]), pnlMenuBase);
        on->setObjectName(groupPrefix(g) + QStringLiteral("_ImgOn"));
        on->setGeometry(place);
        on->setAlignment(Qt::AlignCenter);
        on->setStyleSheet(tabOn);
        on->setProperty("tag", g);
        on->hide();
        MImgOn[g - 1] = on;
        auto* off = new QPushButton(QString::fromUtf16(kTabNames[g - 1]), pnlMenuBase);
        off->setObjectName(groupPrefix(g) + QStringLiteral("_ImgOff"));
        off->setGeometry(place);
        off->setStyleSheet(tabOff);
        off->setFocusPolicy(Qt::NoFocus);
        off->setProperty("tag", g);
        off->hide();
        connect(off, &QPushButton::clicked, this, [this, off] { MXXX_ImgOffClick(off); });
        MImgOff[g - 1] = off;
    }

    const QString itemStyle = QStringLiteral(
        "QPushButton { font-size: 20px; color: #1f3558; background: #ffffff; border: 2px solid #9fb2cc;"
        " border-radius: 10px; text-align: left; padding-left: 24px; } QPushButton:hover { background: #fff3c4; }");
    for (int g = 1; g <= kMenuGroups; ++g) {
        auto* panel = new QFrame(pnlMenu);
        // Replaces the leading "M", so "M003" becomes "pnlMenu003".
        panel->setObjectName(groupPrefix(g).replace(0, 1, QStringLiteral("pnlMenu")));
        panel->setGeometry(0, 113, 1024, 768 - 113 - 30);
        panel->hide();
        pnlMenuGroup[g - 1] = panel;
        // Items are appended in ascending order, so item n sits at index n - 1; menuItem relies on
        // this.
        for (int n = 1; n <= kMenuItemCount[g - 1]; ++n) {
            auto* item = new QPushButton(cfNavigationCaption(g * 100 + n), panel);
            item->setObjectName(groupPrefix(g) + QStringLiteral("_%1_Img").arg(n, 2, 10, QLatin1Char('0')));
            item->resize(472, 56);
            item->setStyleSheet(itemStyle);
            item->setFocusPolicy(Qt::NoFocus);
            // Item 7 of group 3 starts bound; items 7-12 of group 7 start shown but unbound.
            int tag = 0;
            bool shown = false;
            if (g == 3 && n == 7) tag = 7, shown = true;
            if (g == 7 && n >= 7) shown = true;
            item->setProperty("tag", tag);
            item->setVisible(shown);
            // Items 7 to 12 of group 7 take places 1 to 6, and item 7 of group 3 takes place 1,
            // until pSelectGroup places the items anew.
            if (shown) pSetMenuItemPosition(item, g == 7 ? n - 6 : 1);
            connect(item, &QPushButton::clicked, this, [this, item] { MenuItemClick(item); });
            mItems[g - 1].append(item);
        }
    }

    pnlMenuStatus = new QFrame(pnlMenu);
    pnlMenuStatus->setObjectName(QStringLiteral("pnlMenuStatus"));
    pnlMenuStatus->setGeometry(0, 738, 1024, 30);
    lblSys = new QLabel(pnlMenuStatus);
    lblSys->setObjectName(QStringLiteral("lblSys"));
    lblSys->setGeometry(24, 7, 230, 18);
    lblBackup = new QLabel(pnlMenuStatus);
    lblBackup->setObjectName(QStringLiteral("lblBackup"));
    lblBackup->setGeometry(261, 1, 740, 26);
    lblBackup->setStyleSheet(QStringLiteral("color: red;"));
    // Stays hidden until the menu is wanted; while it is, keyPressEvent acts on no menu key.
    pnlMenu->hide();
}

QPushButton* TfMain::menuItem(int group, int item) const {
    // The upper bound is the list's real size, so a call before buildMenu, or a menu_id without an
    // item, yields null instead of an index error.
    if (group < 1 || group > kMenuGroups || item < 1 || item > mItems[group - 1].size()) return nullptr;
    return mItems[group - 1].at(item - 1);
}

bool TfMain::fGroupGranted(int group) const {
    // Read by position: entry group - 1; a missing entry is no right.
    return group >= 1 && group <= paryMenuButton.size() && paryMenuButton.at(group - 1).valid_flg;
}

// Places count down the left column and then the right one, eight each: n = 8 is row 7 on the
// left, n = 9 row 0 on the right, n = 14 row 5 (top 373) on the right. Beyond 16 the places would
// repeat; the largest group has 14 items.
void TfMain::pSetMenuItemPosition(QWidget* picture, int n) {
    const int row = n % 8 == 0 ? 7 : n % 8 - 1;
    picture->move(n <= 8 ? 23 : 520, kItemTop[row]);
}

void TfMain::MXXX_ImgOffClick(QWidget* sender) {
    if (const int g = sender ? groupOfName(sender->objectName()) : 0) pSelectGroup(g);
}

// Makes g the displayed group. Selecting the group already shown stops after noting the request,
// without speech or rebuilding; the -1 set at login makes the first selection run in full, so the
// rights of the new operator are applied.
void TfMain::pSelectGroup(int g) {
    if (g < 1 || g > kMenuGroups) return;
    pintNextMenu = g;
    if (pintDispMenu == g) return;
    pintDispMenu = g;
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QString::fromUtf16(kGroupNames[g - 1]));
    const bool all = isMaintenance();
    for (int k = 1; k <= kMenuGroups; ++k) {
        // The right governs the tabs only. The title and panel of the selected group appear
        // regardless, so a caller that must respect rights checks first, as keyPressEvent does.
        const bool granted = all || fGroupGranted(k);
        if (k == g) {
            imgMenuTop[k - 1]->show();
            MImgOn[k - 1]->setVisible(granted);
            MImgOff[k - 1]->hide();
            pnlMenuGroup[k - 1]->show();
        } else {
            imgMenuTop[k - 1]->hide();
            MImgOn[k - 1]->hide();
            pnlMenuGroup[k - 1]->hide();
            MImgOff[k - 1]->setVisible(granted);
        }
    }
    int n = 0;
    QPushButton* last = nullptr;
    // Binds the items to the operator's entries: menu_id finds the item and becomes its tag, from
    // which MenuItemClick forms the code. Entries without a matching item are skipped.
    for (const TOpemenu& m : *cfMenuDivArray(g)) {
        QPushButton* item = menuItem(g, m.menu_id);
        if (!item) continue;
        item->setProperty("tag", m.menu_id);
        item->setVisible(m.valid_flg);
        if (m.valid_flg || all) {
            // Counts placed items rather than menu numbers, which closes the gaps: if an ordinary
            // operator may use only items 2 and 5, they move to places 1 and 2.
            ++n;
            pSetMenuItemPosition(item, n);
            last = item;
        }
    }
    // A group with a single usable item opens it at once, as groups 1 and 2 do with their one
    // item. The call returns only after that screen, and those it hands over to, have closed, so
    // the menu must be fully updated before it.
    if (n == 1) MenuItemClick(last);
}

// Checked before code 311 is opened, from the menu and by hand-over alike. It shows the message
// itself, so callers just return on true.
bool TfMain::trcLoaderRunning() {
#ifdef BOKLA_HAVE_WINSYS
    if (winsys::processExists(QStringLiteral("TrcLoader.exe"))) {
        cfMsgBox2(this, QStringLiteral("TRC MARC取込ツールが動作中です。"), QString(), QString(), mtInformation, mbOK,
                  QString());
        return true;
    }
#endif
    return false;
}

void TfMain::runScreen(QDialog* screen) {
    // The dialog may be deleted while exec runs, for example by delete-on-close. The guard is then
    // null, and deleting null does nothing.
    QPointer<QDialog> guard(screen);
    // A dialog is positioned in screen coordinates, so the menu's corner is converted to lay the
    // screen over the menu.
    screen->move(pnlMenu->mapToGlobal(QPoint(0, 0)));
    screen->exec();
    delete guard.data();
}

// The menu shows only what the operator may open, but a screen can hand over to any code.
bool TfMain::fRefused(int code) {
    if (cfMayOpenScreen(code)) return false;
    cfMsgBox2(this, QStringLiteral("メニューを選択できません"), QString(), QString(), mtInformation, mbOK, QString());
    return true;
}

bool TfMain::fNotBuiltYet(int code) {
    // Callers ask this before fRefused, so an unregistered screen is reported as such and not as a
    // missing right. Unregistered 305 has a caption and brings the message; 312 has none and stays
    // silent.
    if (cfScreenRegistered(code)) return false;
    // A screen of the menu that is not built yet says so; an unknown code opens nothing.
    if (!cfNavigationCaption(code).isEmpty())
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("90001"), mtInformation, mbOK, QString());
    return true;
}

// Opens the screen of an item, for a click or for pSelectGroup. The code is group x 100 + tag:
// "M003_07_Img" with tag 7 opens 307.
void TfMain::MenuItemClick(QWidget* sender) {
    if (!sender) return;
    const int g = groupOfName(sender->objectName());
    int tag = sender->property("tag").toInt();
    // An item shown before the operator's rights bound it ("M007_08_Img" carries no tag yet)
    // is still the item its name says: it answers as any other, never with nothing.
    if (tag <= 0) tag = sender->objectName().mid(5, 2).toInt();
    // toInt gives 0 when the name holds no number at that position, so a foreign widget opens
    // nothing.
    if (g == 0 || tag <= 0) return;
    const int code = g * 100 + tag;
    if (fNotBuiltYet(code) || fRefused(code)) return;
    if (code == 311 && trcLoaderRunning()) return;
    // Cleared before the screen exists, so whatever is set afterwards comes from it. Without this
    // the group number stored by pSelectGroup would look like a request once the screen closes.
    pintNextMenu = 0;
    pintNextForm = 0;
    pstrNextParam.clear();
    QDialog* screen = cfCreateScreen(code, this, QString());
    if (!screen) return;
    runScreen(screen);
    if (cfAppTerminating()) return;
    // Logging off takes precedence over any screen requested at the same time.
    if (pblnLogOff)
        cpLogout();
    else if (pintNextMenu != 0 || pintNextForm != 0)
        pOpenNextForm();
}

// Follows a chain of hand-overs in a loop, so screens that keep calling each other do not nest
// deeper. If the return screen sets 202 and a user number, the loan screen opens with that number;
// when it closes without a new request, the menu is back.
void TfMain::pOpenNextForm() {
    for (;;) {
        if (cfAppTerminating()) return;
        const int code = pintNextForm;
        pintNextForm = 0;
        // Copied before clearing, because the factory still needs the value.
        const QString param = pstrNextParam;
        pstrNextParam.clear();
        if (fNotBuiltYet(code) || fRefused(code)) return;
        if (code == 311 && trcLoaderRunning()) return;
        QDialog* screen = cfCreateScreen(code, this, param);
        if (!screen) return;
        // Cleared again after construction, so only what is set while the screen runs counts as
        // the next request.
        pintNextMenu = 0;
        pintNextForm = 0;
        pstrNextParam.clear();
        runScreen(screen);
        if (cfAppTerminating()) return;
        if (pblnLogOff) {
            cpLogout();
            return;
        }
        if (pintNextMenu == 0 && pintNextForm == 0) return;
    }
}

// With speech, a menu key needs two presses: the first announces the target, the same key again
// carries it out. Pressing 5, 6, 6 announces group 5, announces group 6 and opens group 6. Without
// speech one press is enough.
void TfMain::keyPressEvent(QKeyEvent* e) {
    const QString key = e->text();
    // Keys that give no single character, such as function keys, go on to the default handling.
    if (key.size() != 1 || pnlMenu->isHidden()) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    // digitValue also understands full-width digits, so a Japanese input mode works; other
    // characters become -1 and match no menu key.
    const int digit = key.at(0).isDigit() ? key.at(0).digitValue() : -1;
    // The key of the group on display only repeats its name and leaves the remembered key alone.
    if (pintDispMenu >= 1 && pintDispMenu <= kMenuGroups && digit == pintDispMenu) {
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, QString::fromUtf16(kKeyNames[digit - 1]));
        return;
    }
    // Treats the key as already announced, so the comparison below lets it act at once.
    if (!pobjVoice) mstrKey = key;
    const bool granted = digit >= 1 && digit <= kMenuGroups && (fGroupGranted(digit) || isMaintenance());
    if (key != mstrKey) {
        mstrKey = key;
        if (digit >= 1 && digit <= kMenuGroups) {
            cpVoiceCancel2();
            cpVoiceGo2(granted ? QString::fromUtf16(kKeyNames[digit - 1]) + QStringLiteral("に遷移します　")
                               : QStringLiteral("メニューを選択できません"),
                       0, false);
        } else if (digit == 9) {
            cpVoiceCancel2();
            cpVoiceGo2(QString::fromUtf16(kKeyNames[8]), 0, false);
        }
        return;
    }
    // Reached only with a confirmed key. 9 lies outside the groups, so logging out needs no right.
    if (granted)
        pSelectGroup(digit);
    else if (digit == 9)
        cpLogout();
}

}  // namespace bokla
