#include "shell/SystemCheck.h"

#include "foundation/Func.h"

namespace bokla {

// The full checks arrive with the start-up work; until then only the credentials are read.
int cfSystemCheck(QWidget*) {
    cpLoadDatasourceCredentials();
    return 1;
}

bool ProgramIsCenterServer() { return false; }

}  // namespace bokla
