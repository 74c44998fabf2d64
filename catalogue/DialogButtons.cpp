/*
 * Builds the button row of a setting dialog and hands both buttons back through the reference
 * parameters, so the caller can show or hide them later.
 */
#include "catalogue/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace bokla {

void cpDialogButtonRow(QDialog* dialog, const QString& caption, const std::function<void()>& onAction, bool autoDefault,
                       QPushButton*& action, QPushButton*& close) {
    auto* row = new QHBoxLayout;
    action = new QPushButton(caption, dialog);
    action->setObjectName(QStringLiteral("btUpd"));
    close = new QPushButton(QStringLiteral("戻る"), dialog);
    close->setObjectName(QStringLiteral("btClose"));
    if (!autoDefault) {
        action->setAutoDefault(false);
        close->setAutoDefault(false);
    }
    row->addStretch();
    row->addWidget(action);
    row->addWidget(close);
    // The cast is unchecked: the dialog must already have a QVBoxLayout as its layout when this is
    // called.
    static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
    QObject::connect(action, &QPushButton::clicked, dialog, onAction);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace bokla
