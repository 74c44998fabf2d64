/*
 * Gives navigation a factory for each administration screen, so that a code leads to a dialog
 * built with the widget passed in as its owner. The codes lie in three ranges, 506 to 509, 601 to
 * 608 and 701 to 712, and the order of the calls does not follow the numbers. The lambdas build
 * nothing while they are registered; a screen's own setup waits until its factory is run.
 */
#include "admin/Admin.h"

#include "admin/BackupScreens.h"
#include "admin/CodeMasters.h"
#include "admin/DataAllDelete.h"
#include "admin/M_Authoperate.h"
#include "admin/M_Calen.h"
#include "admin/M_Commend.h"
#include "admin/M_Library.h"
#include "admin/M_Grade.h"
#include "admin/M_Kind_User1.h"
#include "admin/LocalMente.h"
#include "admin/LocalStateLog.h"
#include "admin/M_Putplace.h"
#include "admin/RemoteSupport.h"
#include "admin/RentalDataMente.h"
#include "admin/IniFileSet.h"
#include "admin/Network.h"
#include "admin/OpalixSync.h"
#include "shell/Navigation.h"

namespace bokla {

void registerAdminScreens() {
    // The lambda leaves the QString unnamed because these dialogs take only an owner; a screen
    // that needs the argument has to name it and pass it on.
    cpRegisterScreen(601, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Estimate(o); });
    cpRegisterScreen(602, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Recept(o); });
    cpRegisterScreen(603, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Present(o); });
    cpRegisterScreen(604, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Possess(o); });
    cpRegisterScreen(606, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Loss(o); });
    cpRegisterScreen(507, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Class(o); });
    cpRegisterScreen(508, [](QWidget* o, const QString&) -> QDialog* { return new TfM_SpClass(o); });
    cpRegisterScreen(506, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Grade(o); });
    cpRegisterScreen(509, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Kind_User1(o); });
    cpRegisterScreen(608, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Calen(o); });
    cpRegisterScreen(605, [](QWidget* o, const QString&) -> QDialog* { return new TfM_Putplace(o); });
    cpRegisterScreen(701, cfScreenOf<TfM_Library>());
    cpRegisterScreen(702, cfScreenOf<TfM_Authoperate>());
    cpRegisterScreen(707, cfScreenOf<TfNetwork>());
    cpRegisterScreen(708, cfScreenOf<TfDataAllDelete>());
    cpRegisterScreen(709, cfScreenOf<TfRentalDataMente>());
    cpRegisterScreen(710, cfScreenOf<TfLocalMente>());
    cpRegisterScreen(711, cfScreenOf<TfLocalStateLog>());
    cpRegisterScreen(712, cfScreenOf<TfRemoteSupport>());
    cpRegisterScreen(607, cfScreenOf<TfM_Commend>());
    cpRegisterScreen(703, cfScreenOf<TfIniFileSet>());
    cpRegisterScreen(704, cfScreenOf<TfOpalixSync>());

    // Codes 705 and 706 are absent from the list above because this call adds them; a new screen
    // has to avoid those two numbers as well.
    registerBackupScreens();
}

}  // namespace bokla
