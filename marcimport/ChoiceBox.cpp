/*
 * Lays out one radio button per item in a titled box and returns the box, while the button group
 * comes back through the reference argument.
 */
#include "marcimport/ChoiceBox.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

#include "foundation/ScreenKit.h"

namespace bokla {

QGroupBox* cfChoiceBox(QWidget* parent, QWidget* form, QButtonGroup*& group, const char* name, const QString& title,
                       const QStringList& items, const QRect& r, int x0, int step) {
    auto* box = cfPlaced<QGroupBox>(parent, name, title, r);
    group = new QButtonGroup(form);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = cfPlacedRadio(box, QLatin1String(name) + QString::number(i), items[i]);
        // With x0 16 and step 110 the buttons start at 16 and 126.
        b->move(x0 + i * step, 24);
        b->adjustSize();  // a radio button answers clicks on its text only
        group->addButton(b, i);
    }
    return box;
}

}  // namespace bokla
