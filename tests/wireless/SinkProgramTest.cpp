// The sink program's command line and script: a port or a number of a step
// that is not a whole number in its range ends it with 2 before it connects
// (no wrapping, no abort).
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(SinkProgram, NumbersOutOfRangeOrNotNumbersAreRefusedBeforeConnecting)
{
    KxTest::TempMachine machine;
    struct Case {
        const char* port;
        const char* script; // nullptr: none
    };
    const Case cases[] = {
        {"70000", nullptr},        {"0", nullptr},
        {"7236x", nullptr},        {"-1", nullptr},
        {"7236", "reply 2OO"},     {"7236", "play\ncall OPTIONS abc"},
        {"7236", "stream -1"},     {"7236", "i2c 256"},
        {"7236", "forward 65536"}, {"7236", "call PLAY 99999999999"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.port};
        if (c.script) {
            const auto path = machine.Root() / "script.txt";
            std::ofstream(path) << c.script << "\n";
            args.push_back(path.string());
        }
        std::string output;
        EXPECT_EQ(KxTest::RunTool("wdsink", args, &output), 2) << c.port << " " << (c.script ? c.script : "");
        // One line that says why, and nothing was exchanged.
        EXPECT_TRUE(output.starts_with("wdsink: ")) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

} // namespace
