#pragma once
// The screens the main form opens by navigation code (group x 100 + item).
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace bokla {

// Makes the screen of a code with the main form as owner; param is the hand-over value
// (the user number for the loan screen).
using TScreenFactory = std::function<QDialog*(QWidget* owner, const QString& param)>;

// Each subsystem registers the screens it owns. voice is the speech-guided twin,
// opened while the speaking object exists; without one the plain screen opens.
void cpRegisterScreen(int code, TScreenFactory plain, TScreenFactory voice = TScreenFactory());
// The factory of a screen class, made with (owner, param) when it takes the hand-over value,
// else with (owner).
template <class Screen>
TScreenFactory cfScreenOf() {
    return [](QWidget* owner, const QString& param) -> QDialog* {
        if constexpr (std::is_constructible_v<Screen, QWidget*, const QString&>)
            return new Screen(owner, param);
        else
            return new Screen(owner);
    };
}
void cpUnregisterScreen(int code);
bool cfScreenRegistered(int code);
// Null when no screen is registered under the code.
QDialog* cfCreateScreen(int code, QWidget* owner, const QString& param);

// Menu captions of the navigation codes ("" for an unknown code).
QString cfNavigationCaption(int code);

// The user search dialog, registered by the search screens for every screen that offers
// it (loan counters, user-number transfer, copy editor): shown modally over owner; true
// with the chosen user number, false when it closed without a choice.
using TUserSearch = std::function<bool(QWidget* owner, QString& userId)>;
void cpRegisterUserSearch(TUserSearch search);
bool cfUserSearchRegistered();
// False without a registered dialog.
bool cfRunUserSearch(QWidget* owner, QString& userId);

}  // namespace bokla
