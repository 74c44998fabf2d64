#include "search/SearchPictures.h"

#include <QFileInfo>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "foundation/Func.h"
#include "shell/Main.h"

namespace bokla {

QString cfPressedPicture(const QString& file) {
    const QFileInfo f(file);
    return f.completeBaseName() + QStringLiteral("_oshi.") + f.suffix();
}

void cpShowSearchPicture(QPushButton* b, bool down) {
    const QString dir = cfGetImagePath(b->property("imageSet").toInt());
    const QString file = b->property(down ? "picturePressed" : "picture").toString();
    if (QFileInfo::exists(dir + file)) {
        b->setIcon(QIcon(dir + file));
        b->setText(QString());
    } else {
        b->setIcon(QIcon());
        b->setText(b->property("caption").toString());
    }
}

QPushButton* cfSearchPictureButton(QWidget* parent, const char* name, int imageSet, const QString& file,
                                   const QString& caption, const QString& pressed) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("imageSet", imageSet);
    b->setProperty("picture", file);
    b->setProperty("picturePressed", pressed.isEmpty() ? cfPressedPicture(file) : pressed);
    b->setProperty("caption", caption);
    b->setToolTip(caption);
    QObject::connect(b, &QPushButton::pressed, b, [b] { cpShowSearchPicture(b, true); });
    QObject::connect(b, &QPushButton::released, b, [b] { cpShowSearchPicture(b, false); });
    cpShowSearchPicture(b, false);
    return b;
}

QLabel* cfSearchBanner(QWidget* screen, const QString& text) {
    auto* banner = new QLabel(text, screen);
    banner->setObjectName(QStringLiteral("lblBanner"));
    banner->setGeometry(0, 0, 1024, 48);
    banner->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = banner->font();
    f.setPointSize(18);
    f.setBold(true);
    banner->setFont(f);
    return banner;
}

void cpSearchLeaveTo(QDialog* screen, int menu, int form) {
    pintNextMenu = menu;
    pintNextForm = form;
    pstrNextParam.clear();
    screen->accept();
}

}  // namespace bokla
