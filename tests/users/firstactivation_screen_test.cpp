// The bulk user import shows the progress dialog as it first activates and takes keys once open.
#include <gtest/gtest.h>

#include "tests/support/FirstActivation.h"
#include "users/Users.h"

using namespace bokla;

namespace {

TEST(UsersFirstActivation, BulkImportTakesKeysOnceOpen) {
    registerUsersScreens();
    test::expectTakesKeysAfterFirstActivation(502);
    cpUnregisterScreen(502);
}

}  // namespace
