// The holdings screens that show the progress dialog as they first activate take keys once open.
#include <gtest/gtest.h>

#include "holdings/Holdings.h"
#include "tests/support/FirstActivation.h"

using namespace bokla;

namespace {

TEST(HoldingsFirstActivation, ScreenTakesKeysOnceOpen) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"bulk holdings update", 305}, {"withdrawal", 411}};
    registerHoldingsScreens();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expectTakesKeysAfterFirstActivation(c.code);
    }
    for (const Case& c : cases) cpUnregisterScreen(c.code);
}

}  // namespace
