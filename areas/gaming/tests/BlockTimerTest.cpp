// The game library's block timing trace: its two log lines, the name's
// length and the end line of a scope left early.
#include "areas/gaming/runtime/BlockTimer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using Runtime_GameManager::BlockTimer;

namespace {

// The two lines of one block: the start under the game library, the end
// under the block's component with a decimal number of milliseconds.
void ExpectBlockLines(KxTest::CapturedLog& log, const std::string& name, const std::string& endComponent)
{
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DEBUG\tgame_manager_runtime_component\t" + name + " block start");
    const std::string end = "DEBUG\t" + endComponent + "\t" + name + " block end (duration: ";
    EXPECT_EQ(lines[1].rfind(end, 0), 0u) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[1].substr(end.size()), std::regex("[0-9]+\\)"))) << lines[1];
}

int Scan(const std::vector<int>& items, int wanted)
{
    BlockTimer timer("Scan", 4);
    for (int item : items)
        if (item == wanted)
            return item;
    return -1;
}

} // namespace

TEST(BlockTimer, WritesAStartAndAnEndLineWithTheElapsedMilliseconds)
{
    KxTest::CapturedLog log;
    { BlockTimer timer(QString::fromUtf8("Spiele \xC3\xBC ber %s"), 7); }
    // A "%" in the name is text, and the name's 8-bit form is UTF-8.
    ExpectBlockLines(log, "Spiele \xC3\xBC ber %s", "velar3d_runtime_component");
}

TEST(BlockTimer, AScopeLeftEarlyStillWritesItsEndLine)
{
    KxTest::CapturedLog log;
    EXPECT_EQ(Scan({1, 2, 3}, 2), 2);
    ExpectBlockLines(log, "Scan", "game_manager_runtime_component");
}

TEST(BlockTimer, LongNamesAreCutTo1023Characters)
{
    const QString surrogatePair = QString::fromUtf8("\xF0\x9F\x8E\xAE");
    struct Case {
        const char* name;
        QString blockName;
        QString kept;
    };
    const Case cases[] = {
        {"1023 kept whole", QString(1023, 'a'), QString(1023, 'a')},
        {"1024 cut", QString(1024, 'b'), QString(1023, 'b')},
        {"far longer", QString(5000, 'c'), QString(1023, 'c')},
        {"pair across the cut", QString(1022, 'd') + surrogatePair, QString(1022, 'd')},
        {"pair before the cut", QString(1021, 'e') + surrogatePair + "e", QString(1021, 'e') + surrogatePair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockTimer timer(c.blockName, 4);
        EXPECT_EQ(timer.Name(), c.kept);
    }
}
