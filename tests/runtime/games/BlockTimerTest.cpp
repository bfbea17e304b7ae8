// The game library's block timing trace: its two log lines, the name's
// length and the end line of a scope left early.
#include "runtime/games/BlockTimer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using Runtime_GameManager::BlockTimer;

namespace {

// "component\tmessage" of every line written.
std::vector<std::string> Messages(KxTest::CapturedLog& log)
{
    std::vector<std::string> out;
    for (std::string text : log.WrittenTexts()) {
        // Each round drops one field up to and including its tab, leaving the component and the
        // message. Without a tab, find returns npos and npos + 1 wraps to 0, so nothing is erased.
        for (int field = 0; field < 3; ++field)
            text.erase(0, text.find('\t') + 1);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        out.push_back(text);
    }
    return out;
}

int Scan(const std::vector<int>& items, int wanted)
{
    // Nothing stops the timer explicitly: both returns leave its scope, and that is what writes
    // the end line.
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
    const auto lines = Messages(log);
    ASSERT_EQ(lines.size(), 2u);
    // A "%" in the name is text, and the name's 8-bit form is UTF-8.
    EXPECT_EQ(lines[0], "game_manager_runtime_component\tSpiele \xC3\xBC ber %s block start");
    // With 7 the end line names another component than the start line; with 4, as in Scan, both
    // name the same one. The whole line must match, and only the digits may vary.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("velar3d_runtime_component\tSpiele \xC3\xBC ber %s block end "
                                                      "\\(duration: [0-9]+\\)")))
        << lines[1];
}

TEST(BlockTimer, AScopeLeftEarlyStillWritesItsEndLine)
{
    KxTest::CapturedLog log;
    // The match at the second item returns from inside the loop, so the final return is not
    // reached.
    EXPECT_EQ(Scan({1, 2, 3}, 2), 2);
    const auto lines = Messages(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "game_manager_runtime_component\tScan block start");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("game_manager_runtime_component\tScan block end \\(duration: "
                                                      "[0-9]+\\)")))
        << lines[1];
}

TEST(BlockTimer, LongNamesAreCutTo1023Characters)
{
    const QString surrogatePair = QString::fromUtf8("\xF0\x9F\x8E\xAE");
    struct Case {
        const char* name;
        QString blockName;
        QString kept;
    };
    // The limit counts QChars, and a surrogate pair takes two. After 1022 letters the pair would
    // fill places 1023 and 1024, so it is dropped whole and 1022 remain; after 1021 it ends
    // exactly at 1023 and only the last e goes.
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
