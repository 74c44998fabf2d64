/*
 * Gives the navigation a factory that builds a new TfUser for code 501, then lets three other
 * screens register themselves.
 */
#include "users/Users.h"

#include "shell/Navigation.h"
#include "users/Sinkyu.h"
#include "users/User.h"
#include "users/UserReplUp.h"
#include "users/UserTextIn.h"

namespace bokla {

void registerUsersScreens() {
    cpRegisterScreen(501, [](QWidget* owner, const QString&) -> QDialog* { return new TfUser(owner); });
    registerUserReplUpScreen();
    registerUserTextInScreen();
    registerSinkyuScreen();
}

}  // namespace bokla
