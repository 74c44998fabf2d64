#pragma once
// The row under a small setting dialog: its action button and "戻る" (reject), at the right.
#include <functional>

#include <QString>

class QDialog;
class QPushButton;

namespace bokla {

// Added to the dialog's vertical layout; autoDefault false keeps Enter away from both buttons.
void cpDialogButtonRow(QDialog* dialog, const QString& caption, const std::function<void()>& onAction, bool autoDefault,
                       QPushButton*& action, QPushButton*& close);

}  // namespace bokla
