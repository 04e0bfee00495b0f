// The root command's own checks before any command runs.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "cmd/root.h"

namespace {

// The match is exact down to letter case: Explorer.exe passes, as does a parent that is not known.
TEST(RootTest, OnlyTheExplorerAsParentStopsTheRun) {
    struct Case {
        std::optional<std::string> parent;
        bool refused;
    } cases[] = {{"explorer.exe", true}, {"Explorer.exe", false}, {"EXPLORER.EXE", false},
                 {"cmd.exe", false},     {"bash", false},         {std::nullopt, false}};
    for (const auto& c : cases) {
        std::ostringstream err;
        // Stays at -1 unless the callback runs. The callback records the seconds instead of
        // waiting, so the five-second pause is checked without slowing the test.
        int slept = -1;
        bool refused = cmd::refuseExplorerStart(c.parent, err, [&slept](int s) { slept = s; });
        EXPECT_EQ(refused, c.refused) << c.parent.value_or("(none)");
        if (c.refused) {
            EXPECT_EQ(err.str(), "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
            EXPECT_EQ(slept, 5);
        } else {
            EXPECT_EQ(err.str(), "");
            EXPECT_EQ(slept, -1);
        }
    }
}

}  // namespace
