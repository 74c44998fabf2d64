#include "admin/Admin.h"

#include "admin/CodeMasters.h"
#include "admin/M_Calen.h"
#include "admin/M_Grade.h"
#include "admin/M_Kind_User1.h"
#include "admin/M_Putplace.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {
template <class T>
void add(int code) {
    cpRegisterScreen(code, [](QWidget* owner, const QString&) -> QDialog* { return new T(owner); });
}
}  // namespace

void registerAdminScreens() {
    add<TfM_Estimate>(601);
    add<TfM_Recept>(602);
    add<TfM_Present>(603);
    add<TfM_Possess>(604);
    add<TfM_Loss>(606);
    add<TfM_Class>(507);
    add<TfM_SpClass>(508);
    add<TfM_Grade>(506);
    add<TfM_Kind_User1>(509);
    add<TfM_Calen>(608);
    add<TfM_Putplace>(605);
}

}  // namespace bokla
