#pragma once
// The heading band the administration screens share: title, help and back pictures.
#include <QString>

class QDialog;
class QPushButton;

namespace bokla {

// Adds lblTitle, HelpImg and imgBack to the form; the back picture closes it.
QPushButton* cfAddScreenHeading(QDialog* form, const QString& heading);

}  // namespace bokla
