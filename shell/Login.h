#pragma once
class QWidget;

namespace bokla {

// The automatic-login lookup: -1 none, 0 log in the configured operator.
int fAutoLogin();
// Shows the login (automatic when menuNo is not -1); precAuthoperate.id stays 0 when
// the user ended the login screen.
void cpRunLogin(QWidget* owner, int menuNo);

}  // namespace bokla
