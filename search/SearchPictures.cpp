/*
 * Builds the heading label of a search screen, and closes such a screen after recording which one
 * follows it.
 */
#include "search/SearchPictures.h"

#include <QDialog>
#include <QLabel>

#include "shell/Main.h"
#include "foundation/ScreenKit.h"

namespace bokla {

QLabel* cfSearchBanner(QWidget* screen, const QString& text) {
    auto* banner = cfPlacedLabel(screen, "lblBanner", text, QRect(0, 0, 1024, 48));
    banner->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = banner->font();
    f.setPointSize(18);
    f.setBold(true);
    banner->setFont(f);
    return banner;
}

// The shared next-screen values are set before accept(), and the parameter is emptied so none left
// earlier travels along.
void cpSearchLeaveTo(QDialog* screen, int menu, int form) {
    pintNextMenu = menu;
    pintNextForm = form;
    pstrNextParam.clear();
    screen->accept();
}

}  // namespace bokla
