/*
 * Builds the heading band on the form it is given: a white title, then a help and a back button
 * with pictures from image set 8. Both buttons swap their icon while held down. The form is the
 * parent of the three widgets and so owns them; the back button is returned for further use by the
 * caller.
 */
#include "admin/ScreenFrame.h"

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "foundation/Func.h"
#include "foundation/Help.h"

namespace bokla {

QPushButton* cfAddScreenHeading(QDialog* form, const QString& heading) {
    auto* title = new QLabel(heading, form);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setGeometry(16, 8, 500, 40);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 22px;"));
    const QString images = cfGetImagePath(8);
    auto picture = [form, &images](const char* name, const QString& up, const QString& down, int x) {
        auto* b = new QPushButton(form);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 6, 80, 44);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(QIcon(images + up));
        b->setIconSize(QSize(76, 40));
        // These slots run after the function has returned, so they hold their own copies of the
        // path and picture name.
        QObject::connect(b, &QPushButton::pressed, b, [b, images, down] { b->setIcon(QIcon(images + down)); });
        QObject::connect(b, &QPushButton::released, b, [b, images, up] { b->setIcon(QIcon(images + up)); });
        return b;
    };
    auto* help = picture("HelpImg", QStringLiteral("i8_help.gif"), QStringLiteral("i8_help_put.gif"), 850);
    auto* back = picture("imgBack", QStringLiteral("i8_modoru.gif"), QStringLiteral("i8_modoru_put.gif"), 936);
    QObject::connect(help, &QPushButton::clicked, form, [form] { cpShowHelp(form); });
    QObject::connect(back, &QPushButton::clicked, form, [form, back] {
        // Disabled first, so that a second click cannot start another close while the first is
        // still being decided.
        back->setEnabled(false);
        form->close();
        if (form->isVisible()) back->setEnabled(true);  // a refused close leaves the screen working
    });
    return back;
}

}  // namespace bokla
