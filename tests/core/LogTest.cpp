/*
 * Exercises the log through its public calls: tests open it to a file or to the debugger output,
 * write lines, close it and then read back what arrived. LogFiles, Lines and ParseLine turn that
 * output into fields to compare, and LoggedLines joins them across files. Reading comes after
 * closing where counts matter, because a pending repeat count is written only before a different
 * line, at a re-open or at Close. The log's state belongs to the whole process, so the fixture
 * closes it after each test. Settings are read only before the first open or close, so those tests
 * run in fresh processes.
 */
#include "core/base/Log.h"

#include "core/base/ComponentId.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Thread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Looked up on every call and not kept, because each test has its own machine and therefore its
// own log folder.
fs::path LogFolder()
{
    return Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
}

// A missing folder gives an empty list instead of an exception, thanks to the error code.
// Directory order is unspecified, so the paths are sorted; the names carry date and time from year
// down to second, which makes name order the order of opening.
std::vector<fs::path> LogFiles()
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(LogFolder(), error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> Lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    // getline drops the line feed, which is the form ParseLine expects.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts the entries of /proc/self/fd, which exists on Linux. The descriptor that the iteration
// itself holds open is counted too, so only a comparison of two results means anything: the extra
// one is in both.
std::size_t OpenDescriptorCount()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

using KxTest::DebugOutputCapture;

// True when text has the shape of pattern, where '9' stands for any digit.
bool HasShape(std::string_view text, std::string_view pattern)
{
    // Equal lengths are required first, so the loop can use one index for both views.
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // isdigit is undefined for negative values, and a plain char may be negative for non-ASCII
        // bytes, hence the cast.
        const bool matches = pattern[i] == '9' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                               : text[i] == pattern[i];
        if (!matches)
            return false;
    }
    return true;
}

// The fields of a log line (without its line feed).
struct LogLine {
    std::string threadId;
    std::string timestamp;
    std::string priority;
    std::string component;
    std::string message;
};

// Splits at the first four tabs and leaves the rest, further tabs included, as the message.
// "Thread Id:12", a timestamp, "DEBUG", "log_component" and "flood" joined by tabs give threadId
// "12" and message "flood". Fewer than four tabs, a non-numeric thread id, a badly shaped
// timestamp or an unknown priority give nullopt. The component name is not checked here, so tests
// compare it themselves.
std::optional<LogLine> ParseLine(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() < 4) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            return std::nullopt;
        fields.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.emplace_back(line.substr(start));
    const std::string_view prefix = "Thread Id:";
    // The size test is needed because all_of is true for an empty range: without it "Thread Id:"
    // with no number would pass.
    if (!fields[0].starts_with(prefix) || fields[0].size() == prefix.size() ||
        !std::all_of(fields[0].begin() + prefix.size(), fields[0].end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    // Checks digits and separators only, not whether month or hour are in range.
    if (!HasShape(fields[1], "9999:99:99-99:99:99"))
        return std::nullopt;
    if (fields[2] != "DEBUG" && fields[2] != "WARNING" && fields[2] != "ERROR")
        return std::nullopt;
    return LogLine{fields[0].substr(prefix.size()), fields[1], fields[2], fields[3], fields[4]};
}

// Each test has its own machine, so its own log folder; the log is closed afterwards.
class LogTest : public ::testing::Test {
protected:
    // Also covers tests that a failed ASSERT ends early, before their own Close. machine_ is still
    // alive at this point, since members are destroyed after TearDown.
    void TearDown() override { Log::Close(); }

    KxTest::TempMachine machine_;
};

TEST_F(LogTest, FileStartsWithTheProcessIdAndHoldsOneLinePerWrite)
{
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
    EXPECT_TRUE(Log::DebugF(ComponentId::GpuTnRuntime, "value %d of %s", 42, "tuning"));
    // 1 shifted by 40 is 1099511627776, which does not fit in 32 bits, so a truncated argument
    // would show in the file.
    EXPECT_TRUE(Log::WarningF(ComponentId::EventManager, "%lld", static_cast<long long>(1) << 40));
    EXPECT_TRUE(Log::Error(ComponentId::DisplayUi, QStringLiteral("größe")));
    Log::Close();

    const auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(HasShape(files[0].filename().string(), "kxlog99999999-999999.txt")) << files[0];
    const auto lines = Lines(files[0]);
    // One process id line and the three writes.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Process Id:" + std::to_string(Platform::CurrentProcessId()));

    const struct {
        const char* priority;
        const char* component;
        const char* message;
    } expected[] = {
        {"DEBUG", "gpu_tn_runtime_component", "value 42 of tuning"},
        {"WARNING", "eventmanager_component", "1099511627776"},
        {"ERROR", "display_ui_component", "größe"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto line = ParseLine(lines[i + 1]);
        ASSERT_TRUE(line) << lines[i + 1];
        EXPECT_EQ(line->threadId, std::to_string(Platform::CurrentThreadId()));
        EXPECT_EQ(line->priority, expected[i].priority);
        EXPECT_EQ(line->component, expected[i].component);
        EXPECT_EQ(line->message, expected[i].message);
    }
}

TEST_F(LogTest, LinesBelowTheMinimumPriorityOrAboveErrorAreDropped)
{
    DebugOutputCapture output;
    ASSERT_TRUE(Log::Open(Log::PriorityWarning, Log::DestinationDebugger, {ComponentId::Unknown}));
    // The return value says whether the line was written. With the minimum at warning, two of the
    // six calls return true, and the count of captured texts below has to agree.
    EXPECT_FALSE(Log::DebugF(1, "debug"));
    EXPECT_FALSE(Log::Debug(1, "debug"));
    EXPECT_TRUE(Log::WarningF(1, "warning"));
    EXPECT_TRUE(Log::Error(1, "error"));
    // 3 lies above the error priority and -1 below debug; neither is written, although 3 would
    // pass a plain minimum test.
    EXPECT_FALSE(Log::WriteF(3, 1, "priority 3"));
    EXPECT_FALSE(Log::Write(-1, 1, "priority -1"));
    EXPECT_EQ(output.Texts().size(), 2u);
}

TEST_F(LogTest, OnlyComponentsOfTheSetAreWrittenUnlessItHoldsZero)
{
    DebugOutputCapture output;
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {30, 31, 5}));
    EXPECT_TRUE(Log::DebugF(30, "in"));
    EXPECT_TRUE(Log::DebugF(5, "in"));
    EXPECT_FALSE(Log::DebugF(6, "out"));
    // Id 0 gets no special treatment as the id of a line: the set lets everything through only
    // when 0 is in the set itself.
    EXPECT_FALSE(Log::DebugF(0, "out"));
    EXPECT_FALSE(Log::DebugF(99, "out"));

    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}));
    EXPECT_TRUE(Log::DebugF(6, "in"));
    EXPECT_TRUE(Log::DebugF(99, "unknown id 99"));
    // An id without a name is still logged when the set holds 0, under component_id_unknown, and
    // negative ids are no exception.
    EXPECT_TRUE(Log::DebugF(-7, "unknown id -7"));

    const auto texts = output.Texts();
    ASSERT_EQ(texts.size(), 5u);
    // Index 3 is the line for id 99: the lines for ids 30, 5 and 6 were written before it.
    EXPECT_NE(texts[3].find("\tDEBUG\tcomponent_id_unknown\tunknown id 99\n"), std::string::npos) << texts[3];
    EXPECT_NE(texts[4].find("\tDEBUG\tcomponent_id_unknown\tunknown id -7\n"), std::string::npos) << texts[4];
}

TEST_F(LogTest, TextMessagesAreWrittenUnformatted)
{
    DebugOutputCapture output;
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}));
    // The percent sequences have no arguments to go with them. If this text were used as a format,
    // reading them would be undefined behaviour, so the overloads taking finished text must never
    // pass it on as one.
    EXPECT_TRUE(Log::Debug(2, QStringLiteral("100%d of %s done %n")));
    EXPECT_TRUE(Log::Write(Log::PriorityError, 2, QStringLiteral("%s%s%s")));
    const auto texts = output.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].ends_with("\tlifecycle_component\t100%d of %s done %n\n")) << texts[0];
    EXPECT_TRUE(texts[1].ends_with("\tERROR\tlifecycle_component\t%s%s%s\n")) << texts[1];
}

TEST_F(LogTest, ClosedLogWritesNothingAndReopeningToTheDebuggerCreatesNoFile)
{
    DebugOutputCapture output;
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
    Log::Close();
    EXPECT_FALSE(Log::DebugF(1, "while closed"));
    EXPECT_FALSE(Log::Error(1, "while closed"));
    // Opening alone created this file, and the two refused writes added none.
    ASSERT_EQ(LogFiles().size(), 1u);

    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}));
    EXPECT_TRUE(Log::DebugF(1, "to the debugger"));
    const auto texts = output.Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The captured text ends in a line feed, which ParseLine does not expect, so the last
    // character is cut off.
    EXPECT_TRUE(ParseLine(texts[0].substr(0, texts[0].size() - 1))) << texts[0];
    EXPECT_TRUE(texts[0].ends_with("\tsystem_services_component\tto the debugger\n"));
    EXPECT_EQ(LogFiles().size(), 1u);
    EXPECT_EQ(Lines(LogFiles()[0]).size(), 1u) << "only the process id line";
}

// A log folder that cannot be written (linked out of the machine, or a
// file in its place) is said with the folder and why; the lines go to the
// debugger output, and nothing is made where a link leads.
TEST_F(LogTest, AFolderThatCannotTakeTheLogIsSaidAndTheLinesGoToTheDebugger)
{
    // Lies beside the machine root, not below it, so a link to it leads out of the machine. The
    // root's own name is part of it, which keeps folders of different machines apart.
    const fs::path outside = machine_.Root().parent_path() / ("outside-" + machine_.Root().filename().string());
    const struct {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"linked out of the machine",
         [&] {
             fs::create_directories(outside);
             fs::create_directory_symlink(outside, LogFolder());
         },
         ": reached through a symbolic link"},
        {"a file in its place", [] { std::ofstream(LogFolder()) << "x"; }, ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all on a symbolic link removes the link and not what it leads to, which is why
        // the outside folder is removed separately at the end of each case.
        fs::remove_all(LogFolder());
        fs::create_directories(LogFolder().parent_path());
        c.make();
        DebugOutputCapture output;
        // Open still succeeds when the folder cannot be used, because the lines have somewhere
        // else to go.
        ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
        EXPECT_TRUE(Log::DebugF(1, "a line"));
        Log::Close();
        const std::string said = "kxplatform: cannot write the log in " + LogFolder().string() + c.why;
        const auto texts = output.Texts();
        // rfind with position 0 can match only at the start, so this tests a prefix. For the
        // second case the expected prefix stops at ": ", leaving the wording of the reason open.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& text) { return text.rfind(said, 0) == 0; }))
            << said;
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [](const std::string& text) { return text.ends_with("\ta line\n"); }));
        // The second case never makes the outside folder, so its absence is accepted as well as
        // its being empty.
        EXPECT_TRUE(!fs::exists(outside) || fs::is_empty(outside)) << "nothing made outside";
        fs::remove_all(LogFolder());
        fs::remove_all(outside);
    }
}

TEST_F(LogTest, EveryOpenStartsItsOwnFileAndClosesTheEarlierOne)
{
    const std::size_t descriptorsBefore = OpenDescriptorCount();
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
    EXPECT_TRUE(Log::DebugF(2, "first"));
    // File names carry the time of opening to the second.
    const std::time_t firstSecond = std::time(nullptr);
    // Two opens within one second would share a file name, and the test needs two files. The
    // second is noted after the first Open, so once the clock has moved past it the next name must
    // differ.
    while (std::time(nullptr) == firstSecond)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
    EXPECT_TRUE(Log::DebugF(2, "second"));
    Log::Close();
    // Equal counts mean that the second Open closed the first file and Close the second one.
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);

    const auto files = LogFiles();
    ASSERT_EQ(files.size(), 2u);
    const auto first = Lines(files[0]);
    const auto second = Lines(files[1]);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(first[1].ends_with("\tfirst"));
    EXPECT_TRUE(second[0].starts_with("Process Id:"));
    EXPECT_TRUE(second[1].ends_with("\tsecond"));
}

TEST_F(LogTest, OutOfRangeSettingsFallBackToDefaults)
{
    // Priority 5 and destination 7 are both replaced by 0, meaning debug and the file. Open does
    // not fail on them.
    ASSERT_TRUE(Log::Open(5, 7, {ComponentId::Unknown}));
    EXPECT_TRUE(Log::DebugF(1, "priority 5 counts as 0"));
    EXPECT_EQ(LogFiles().size(), 1u) << "destination 7 counts as the file";

    bool enabled = false;
    int minPriority = -1;
    int destination = -1;
    Log::ComponentSet components;
    // Once the log has been opened, ReadSettings reports the values in use, so the corrected zeros
    // appear here and not 5 and 7.
    ASSERT_TRUE(Log::ReadSettings(&enabled, &minPriority, &destination, &components));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(minPriority, 0);
    EXPECT_EQ(destination, 0);
    EXPECT_EQ(components, Log::ComponentSet{0});

    ASSERT_TRUE(Log::Open(-3, -1, {ComponentId::Unknown}));
    EXPECT_TRUE(Log::DebugF(1, "negative priority counts as 0"));
}

TEST_F(LogTest, SettingsOnceOpenedOrClosedAreTheOnesInUse)
{
    ASSERT_TRUE(Log::Open(Log::PriorityError, Log::DestinationDebugger, {7, 47}));
    bool enabled = false;
    int minPriority = 0;
    int destination = 0;
    Log::ComponentSet components;
    ASSERT_TRUE(Log::ReadSettings(&enabled, &minPriority, &destination, &components));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(minPriority, Log::PriorityError);
    EXPECT_EQ(destination, Log::DestinationDebugger);
    EXPECT_EQ(components, (Log::ComponentSet{7, 47}));

    Log::Close();
    ASSERT_TRUE(Log::ReadSettings(&enabled, &minPriority, &destination, &components));
    EXPECT_FALSE(enabled);
    // After an explicit Close, Init does not switch the log on again; it returns false, and later
    // writes are dropped.
    EXPECT_FALSE(Log::Init());
    EXPECT_FALSE(Log::DebugF(7, "closed"));
}

TEST_F(LogTest, LongMessagesAreCutBetweenCharacters)
{
    DebugOutputCapture output;
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}));
    // Each of these characters takes two bytes in UTF-8, so the message is 6000 bytes and has to
    // be cut. A cut at an arbitrary byte could leave half a character before the line feed.
    EXPECT_TRUE(Log::Debug(1, QString(3000, QChar(0x00E9))));
    const auto texts = output.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].ends_with("\xC3\xA9\n")) << "the line keeps whole characters and its line feed";
    // The limit covers the whole line: thread id, timestamp, names and line feed count towards it
    // along with the message.
    EXPECT_TRUE(QString::fromUtf8(texts[0].c_str()).size() <= 1023);
}

// The result is true when at least one usable id was found. "30;31,5 99" gives 5, 30 and 31, since
// 99 is above the highest id, 47. A piece has to be a number as a whole, so "5abc" is not read as
// 5, and a number too large for an integer is dropped and not wrapped around.
TEST(LogComponentIds, ParsedFromBlankSemicolonAndCommaSeparatedText)
{
    const struct {
        const char* text;
        bool found;
        std::vector<int> ids;
    } cases[] = {
        {"30;31,5 99", true, {5, 30, 31}},
        {"0", true, {0}},
        {"47 48", true, {47}},
        {"7;x;-1;48;12", true, {7, 12}},
        {"  3,,3;;3  ", true, {3}},
        {"", false, {}},
        {"abc", false, {}},
        {"5abc", false, {}},
        {"-4", false, {}},
        {"99999999999999999999", false, {}},
        {";, ;", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Log::ComponentSet set;
        EXPECT_EQ(Log::ParseComponentIds(c.text, &set), c.found);
        EXPECT_EQ(set.Ids(), c.ids);
    }

    Log::ComponentSet existing{1};
    // Parsed ids are added to what the set already holds, so a caller that wants only the parsed
    // ids must start with an empty set.
    EXPECT_TRUE(Log::ParseComponentIds("2", &existing));
    EXPECT_EQ(existing, (Log::ComponentSet{1, 2}));
    // Null text is allowed and reports that nothing was found.
    EXPECT_FALSE(Log::ParseComponentIds(nullptr, &existing));
}

TEST(LogComponentSet, HoldsIdsZeroToFortySevenOnly)
{
    // Ids outside 0 to 47 are dropped silently when the set is built; of these five, 0 and 47
    // remain.
    Log::ComponentSet set{-1, 0, 47, 48, 1000};
    EXPECT_EQ(set.Ids(), (std::vector<int>{0, 47}));
    EXPECT_TRUE(set.Admits(12));
    // Holding 0 makes the set admit every id, even ones it could not store itself.
    EXPECT_TRUE(set.Admits(-5));
    Log::ComponentSet without{12};
    EXPECT_TRUE(without.Admits(12));
    EXPECT_FALSE(without.Admits(13));
    EXPECT_FALSE(without.Admits(-5));
    EXPECT_TRUE(Log::ComponentSet().Empty());
    // An empty set admits nothing, not even 0, so "log everything" has to be said with 0 and not
    // by leaving the set empty.
    EXPECT_FALSE(Log::ComponentSet().Admits(0));
}

TEST(LogTimestamp, LineAndFileNameForms)
{
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so month 4 is May and appears as 05.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 3;
    local.tm_sec = 5;
    // Lets mktime work out whether daylight saving time applies. The time is built from local
    // fields and formatted as local time again, so the expected texts hold in any time zone.
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    EXPECT_EQ(Log::FormatTimestamp(time, false), "2024:05:07-09:03:05");
    EXPECT_EQ(Log::FormatTimestamp(time, true), "20240507-090305");
}

// Writers on several threads while the main thread re-opens and closes the
// log: every line stays whole and no file is left open.
TEST_F(LogTest, ConcurrentWritersWhileTheLogIsReopened)
{
    constexpr int kWriters = 4;
    constexpr int kLinesPerWriter = 1000;
    constexpr int kRounds = 30;
    DebugOutputCapture output;
    const std::size_t descriptorsBefore = OpenDescriptorCount();
    Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown});

    // Counts the writes that returned true. At the end this must equal the number of lines found
    // in the files and the debugger output together.
    std::atomic<int> written{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        // t is captured by value because the loop changes it while the threads run. The counters
        // are shared by reference and are atomic.
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLinesPerWriter; ++i) {
                // Every message carries its writer and line number, so no two are alike and none
                // is folded into a repeat count. That is what allows one successful write to be
                // matched with one line.
                const bool ok = (i % 2) ? Log::DebugF(t + 1, "writer %d line %d", t, i)
                                        : Log::Warning(t + 1, QStringLiteral("writer %1 line %2").arg(t).arg(i));
                if (ok)
                    ++written;
            }
            ++finished;
        });
    }
    for (int round = 1; round <= kRounds; ++round) {
        // Re-open only while the writers are busy (and never wait for
        // writers that are done).
        while (written.load() < round * 20 && finished.load() < kWriters)
            std::this_thread::yield();
        // Every fifth round leaves a moment in which the log is closed. Writes in that moment
        // return false and are not counted.
        if (round % 5 == 0)
            Log::Close();
        // Rounds 1, 4, 7 and so on go to the debugger, the others to a file, so writers also meet
        // a change of destination.
        Log::Open(Log::PriorityDebug, round % 3 == 1 ? Log::DestinationDebugger : Log::DestinationFile,
                  {ComponentId::Unknown});
    }
    for (auto& writer : writers)
        writer.join();
    // Must come after the joins and before reading: only then is the number of lines final.
    Log::Close();
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);

    int lines = 0;
    for (const auto& file : LogFiles()) {
        const auto fileLines = Lines(file);
        ASSERT_FALSE(fileLines.empty());
        EXPECT_TRUE(fileLines[0].starts_with("Process Id:")) << file;
        for (std::size_t i = 1; i < fileLines.size(); ++i) {
            if (fileLines[i].starts_with("Process Id:"))
                continue; // the same file opened again within its second
            EXPECT_TRUE(ParseLine(fileLines[i])) << file << ": " << fileLines[i];
            ++lines;
        }
    }
    for (const auto& text : output.Texts()) {
        ASSERT_TRUE(text.ends_with('\n'));
        EXPECT_TRUE(ParseLine(text.substr(0, text.size() - 1))) << text;
        ++lines;
    }
    EXPECT_EQ(lines, written.load());
}

// Files of at most this many bytes for the lifetime of the object.
class SmallLogFiles {
public:
    // The limit applies to the whole process, so the destructor has to undo it for later tests.
    // Create the object before Log::Open, as the tests here do.
    explicit SmallLogFiles(std::uint64_t bytes) { Log::SetMaxFileSizeForTesting(bytes); }
    ~SmallLogFiles() { Log::SetMaxFileSizeForTesting(0); }
    // Not copyable, because destroying a copy would lift the limit while the original is still
    // meant to hold it.
    SmallLogFiles(const SmallLogFiles&) = delete;
    SmallLogFiles& operator=(const SmallLogFiles&) = delete;
};

// The log lines of every file, files in name order, without the process id
// lines; a line that does not parse fails the test.
std::vector<LogLine> LoggedLines()
{
    std::vector<LogLine> logged;
    for (const auto& file : LogFiles()) {
        for (const std::string& text : Lines(file)) {
            if (text.starts_with("Process Id:"))
                continue;
            const auto line = ParseLine(text);
            EXPECT_TRUE(line) << file << ": " << text;
            // EXPECT_TRUE records a failure but does not stop the function, so the empty optional
            // must not be dereferenced here.
            if (line)
                logged.push_back(*line);
        }
    }
    return logged;
}

// The count of a repeat line, or nullopt for any other message.
std::optional<int> RepeatCount(const std::string& message)
{
    int count = 0;
    // sscanf returns the number of values it converted, so 1 means that the fixed text before the
    // number matched and a number followed. "Last message repeated 999 more times" gives 999,
    // while "flood" converts nothing.
    if (std::sscanf(message.c_str(), "Last message repeated %d more times", &count) != 1)
        return std::nullopt;
    return count;
}

// A line that would take a file past its size starts the next file, named
// like the first; only the newest files of the process stay, and they hold
// the newest lines in order.
TEST_F(LogTest, FullFilesAreFollowedByNewOnesAndTheOldestAreRemoved)
{
    const struct {
        std::uint64_t maxSize;
        int lines;
        // An upper bound for all remaining files together. In the second case every file is over
        // its one-byte limit, so 200 bytes are allowed for each instead.
        std::uintmax_t maxTotal;
    } cases[] = {
        {1000, 200, Log::MaxFilesPerProcess * 1000}, // about a dozen lines a file
        {1, 20, Log::MaxFilesPerProcess * 200},      // every line larger than a file: one line a file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxSize);
        // Files of the case before would otherwise be counted among the files checked below.
        std::filesystem::remove_all(LogFolder());
        SmallLogFiles small(c.maxSize);
        ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
        for (int i = 0; i < c.lines; ++i)
            EXPECT_TRUE(Log::DebugF(ComponentId::Lifecycle, "line %d", i));
        Log::Close();

        const auto files = LogFiles();
        ASSERT_EQ(files.size(), Log::MaxFilesPerProcess);
        std::uintmax_t total = 0;
        for (const auto& file : files) {
            EXPECT_TRUE(HasShape(file.filename().string(), "kxlog99999999-999999.txt")) << file;
            const auto lines = Lines(file);
            ASSERT_GE(lines.size(), 2u) << file;
            EXPECT_EQ(lines[0], "Process Id:" + std::to_string(Platform::CurrentProcessId()));
            const std::uintmax_t size = fs::file_size(file);
            // A file may exceed the limit only when it holds nothing but the process id and a
            // single line, as a line that fits nowhere still has to be written somewhere.
            EXPECT_TRUE(size <= c.maxSize || lines.size() == 2) << file << " holds " << size << " bytes";
            total += size;
        }
        EXPECT_LE(total, c.maxTotal);

        const auto logged = LoggedLines();
        ASSERT_FALSE(logged.empty());
        const int first = c.lines - static_cast<int>(logged.size());
        EXPECT_GT(first, 0) << "the oldest lines went with their files";
        // Checks for gaps and for order at once. It relies on LoggedLines going through the files
        // by name, so the names must sort in the order the files were begun.
        for (std::size_t i = 0; i < logged.size(); ++i)
            EXPECT_EQ(logged[i].message, "line " + std::to_string(first + static_cast<int>(i)));
    }
}

// In the file a line that repeats the one before it but for the time is
// counted, and the count written before the next different line or when the
// file is closed.
TEST_F(LogTest, RepeatedLinesAreWrittenOnceAndThenCounted)
{
    constexpr int kDebug = Log::PriorityDebug;
    constexpr int kWarning = Log::PriorityWarning;
    constexpr int kError = Log::PriorityError;
    constexpr int kLifecycle = ComponentId::Lifecycle;
    // One run of identical writes. The first write of a run makes a line and the others are only
    // counted, so 1000 writes give one line and a count of 999, and a run of one gives no count
    // line.
    struct Writes {
        int priority;
        int componentId;
        const char* message;
        int times;
    };
    const struct {
        const char* name;
        std::vector<Writes> writes;
        // Priority, component and message of each line in the file.
        std::vector<std::string> expected;
    } cases[] = {
        {"a flood, counted when the file is closed",
         {{kDebug, ComponentId::Log, "flood", 1000}},
         {"DEBUG log_component flood", "DEBUG log_component Last message repeated 999 more times"}},
        {"a single line", {{kError, kLifecycle, "once", 1}}, {"ERROR lifecycle_component once"}},
        {"a different line ends the run",
         {{kWarning, kLifecycle, "a", 3}, {kWarning, kLifecycle, "b", 1}, {kWarning, kLifecycle, "a", 2}},
         {"WARNING lifecycle_component a", "WARNING lifecycle_component Last message repeated 2 more times",
          "WARNING lifecycle_component b", "WARNING lifecycle_component a",
          "WARNING lifecycle_component Last message repeated 1 more times"}},
        {"another priority is another line",
         {{kDebug, kLifecycle, "a", 1}, {kError, kLifecycle, "a", 1}},
         {"DEBUG lifecycle_component a", "ERROR lifecycle_component a"}},
        {"another component is another line",
         {{kDebug, kLifecycle, "a", 1}, {kDebug, ComponentId::Log, "a", 1}},
         {"DEBUG lifecycle_component a", "DEBUG log_component a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(LogFolder());
        ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
        // Runs are written one after another without closing in between, so a difference in
        // priority, component or message is all that separates them.
        for (const auto& w : c.writes)
            for (int i = 0; i < w.times; ++i)
                EXPECT_TRUE(Log::Write(w.priority, w.componentId, QString::fromUtf8(w.message)));
        // The last run has no different line after it, so its count reaches the file only here.
        Log::Close();

        std::vector<std::string> written;
        for (const auto& line : LoggedLines()) {
            // Holds for count lines as well: in the file they carry the same fields as an ordinary
            // line, including the thread id.
            EXPECT_EQ(line.threadId, std::to_string(Platform::CurrentThreadId()));
            written.push_back(line.priority + " " + line.component + " " + line.message);
        }
        EXPECT_EQ(written, c.expected);
    }
}

// Re-opening the log writes the pending count to the earlier file; the
// debugger output folds repeats as the file does, in the same words, and
// gets the pending count before a different line, at a re-open and at Close.
TEST_F(LogTest, ReopeningWritesThePendingCountAndTheDebuggerFoldsRepeatsAsTheFile)
{
    DebugOutputCapture output;
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
    // Puts one line in the file and leaves a count of 2 pending, which the next Open must write to
    // this file before it switches to the debugger.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Log::DebugF(2, "again"));
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}));
    // Three "again" give a line and a count of 2, two "other" a line and a count of 1, and the
    // last "again" a line with nothing pending. The first "again" is written in full although the
    // file ended with the same text, so a run does not continue across a re-open.
    for (const char* message : {"again", "again", "again", "other", "other", "again"})
        EXPECT_TRUE(Log::DebugF(2, "%s", message));
    // Nothing is pending at this point, so this re-open adds no text of its own.
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationDebugger, {ComponentId::Unknown}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Log::DebugF(2, "last"));
    Log::Close();

    const auto logged = LoggedLines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].message, "again");
    EXPECT_EQ(logged[1].message, "Last message repeated 2 more times");
    // The log's lines as messages, the counts as they are.
    std::vector<std::string> written;
    for (const auto& text : output.Texts()) {
        // To the debugger a count is sent as bare text without thread id, time or component, so
        // ParseLine would reject it and it is kept as it is.
        if (text.starts_with("Last message repeated ")) {
            written.push_back(text);
            continue;
        }
        // Drops the line feed before parsing. The counts above keep theirs, which is why only they
        // end in a line feed in the expected list.
        const auto line = ParseLine(text.substr(0, text.size() - 1));
        ASSERT_TRUE(line) << text;
        EXPECT_EQ(line->component, "lifecycle_component");
        written.push_back(line->message);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"again", "Last message repeated 2 more times\n", "other",
                                                 "Last message repeated 1 more times\n", "again", "last",
                                                 "Last message repeated 2 more times\n"}));
}

// Writers on several threads, each repeating a line between lines of its
// own, into files that fill up: every line stays whole and every write is
// either a line or counted in a repeat line. The lines are long enough to
// need several files and few enough that no file is removed.
TEST_F(LogTest, ConcurrentWritersWithRepeatsIntoFilesThatFillUp)
{
    constexpr int kWriters = 4;
    constexpr int kLinesPerWriter = 1000;
    constexpr std::uint64_t kMaxSize = 256 * 1024;
    // With this padding every line is over 200 bytes. The 2000 odd-numbered lines are all
    // different and alone exceed 400,000 bytes, more than one file of 262,144 bytes can take, so
    // at least two files are certain.
    const std::string padding(200, '.');
    SmallLogFiles small(kMaxSize);
    ASSERT_TRUE(Log::Open(Log::PriorityDebug, Log::DestinationFile, {ComponentId::Unknown}));
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLinesPerWriter; ++i) {
                // Odd lines carry their number and are unique; even lines repeat the writer's same
                // text. Results are ignored because the log stays open until all the writers are
                // joined, and the total is checked at the end instead.
                if (i % 2)
                    Log::DebugF(t + 1, "%s writer %d line %d", padding.c_str(), t, i);
                else
                    Log::DebugF(t + 1, "%s writer %d again", padding.c_str(), t);
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    Log::Close();

    const auto files = LogFiles();
    EXPECT_GE(files.size(), 2u);
    EXPECT_LE(files.size(), Log::MaxFilesPerProcess);
    // No line comes near the limit in length, so unlike in the tests with tiny files there is no
    // exception for a single oversized line.
    for (const auto& file : files)
        EXPECT_LE(fs::file_size(file), kMaxSize) << file;
    int writes = 0;
    // A repeat line stands for as many writes as it counts, any other line for one. The sum must
    // be 4 * 1000 whichever way the threads interleaved, and that only works while no file has
    // been removed.
    for (const auto& line : LoggedLines())
        writes += RepeatCount(line.message).value_or(1);
    EXPECT_EQ(writes, kWriters * kLinesPerWriter);
}

// ---------------------------------------------------------------------------
// Settings from the environment and the registry. The log reads them only
// until it is first opened or closed, so each case runs in a process of its
// own: a death test in the thread-safe style starts this program anew and
// runs the case there; the process reports through its exit code.

constexpr const char* kLogKey = "SOFTWARE\\Ovrin\\KX\\LOG";
// LogEnvironment saves and clears exactly these names. A setting missing from the list would leak
// from the surrounding environment into the tests.
constexpr const char* kVariables[] = {"log_enabled", "log_minpriority", "log_destination", "log_component_ids"};

// What ReadSettings should deliver. found is its return value and is separate from enabled:
// log_enabled "0" in the environment counts as a setting that was found, yet leaves the log off.
struct Expected {
    bool found;
    bool enabled;
    int minPriority;
    int destination;
    std::vector<int> ids;
};

// Sets the log's environment variables for its lifetime (null: unset) and
// restores them afterwards.
class LogEnvironment {
public:
    // Clears all the variables first and then sets the given ones, so a case depends only on what
    // it names and not on the shell that started the tests.
    LogEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const char* name : kVariables) {
            const char* old = std::getenv(name);
            // The value is copied because the pointer from getenv may no longer be valid once the
            // variable is changed.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        for (const auto& [name, value] : values)
            setenv(name, value, 1);
    }
    ~LogEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            // A variable that did not exist before is removed again; setting it to empty text
            // would not be the same state.
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Runs in the fresh process: prepares the machine, reads the settings and
// compares them; exits with 0 when they match.
[[noreturn]] void CheckSettingsAndExit(std::initializer_list<std::pair<const char*, const char*>> environment,
                                       const std::function<void()>& prepareRegistry, const Expected& expected)
{
    // Taken before the TempMachine below exists, so that it names the root this process began
    // with, which is removed at the end.
    const fs::path processRoot = Platform::MachineRoot();
    bool match = false;
    {
        // The machine and the environment live in an inner block because _Exit runs no
        // destructors: they have to be cleaned up by leaving the block before the process ends.
        KxTest::TempMachine machine;
        LogEnvironment env(environment);
        prepareRegistry();
        bool enabled = false;
        int minPriority = -1;
        int destination = -1;
        Log::ComponentSet components;
        // Has to come before Init. Once the log is open, ReadSettings would return the values in
        // use and no longer what the environment and the registry say.
        const bool found = Log::ReadSettings(&enabled, &minPriority, &destination, &components);
        match = found == expected.found && enabled == expected.enabled && minPriority == expected.minPriority &&
                destination == expected.destination && components.Ids() == expected.ids;
        if (!match) {
            std::ostringstream ids;
            for (int id : components.Ids())
                ids << id << ' ';
            // Written to the error output, since the parent process sees only the exit code and
            // this text when a case fails.
            std::fprintf(stderr, "read: found %d enabled %d priority %d destination %d ids { %s}\n", found, enabled,
                         minPriority, destination, ids.str().c_str());
        }
        // Init opens the log exactly when the settings switch it on.
        const bool initEnabled = Log::Init();
        // Exactly one file must exist when the log is on and goes to destination 0, and not
        // otherwise. That confirms Init acted on the settings and did not merely report them.
        match = match && initEnabled == expected.enabled &&
                (LogFiles().size() == 1) == (expected.enabled && expected.destination == 0);
        Log::Close();
    }
    // The fresh process made a machine root of its own; leave nothing behind.
    std::error_code error;
    fs::remove_all(processRoot, error);
    // Ends the process at once, without static destructors or exit handlers, so nothing that runs
    // later can change the exit code that carries the result.
    std::_Exit(match ? 0 : 1);
}

// Runs in the fresh process: Init with unusable settings opens the log with
// the defaults and then names each setting it ignored in a WARNING line;
// exits with 0 when the file holds exactly the expected notes.
[[noreturn]] void InitWithUnusableSettingsAndExit(std::initializer_list<std::pair<const char*, const char*>> environment,
                                                  const std::vector<std::string>& expectedNotes)
{
    const fs::path processRoot = Platform::MachineRoot();
    bool match = false;
    {
        KxTest::TempMachine machine;
        LogEnvironment env(environment);
        // The notes are written during Init, so nothing is logged by hand here; whatever the file
        // holds came from opening the log.
        match = Log::Init();
        Log::Close();
        const auto files = LogFiles();
        std::vector<std::string> notes;
        if (files.size() == 1) {
            for (const std::string& line : Lines(files[0])) {
                const auto parsed = ParseLine(line);
                // The process id line does not parse and is passed over. Of the remaining lines
                // only warnings of the log's own component are notes about settings.
                if (parsed && parsed->priority == "WARNING" && parsed->component == "log_component")
                    notes.push_back(parsed->message);
            }
        }
        // Compares order as well as text, so the notes have to come in the order in which the
        // caller lists them.
        match = match && notes == expectedNotes;
        for (const auto& note : notes)
            std::fprintf(stderr, "note: %s\n", note.c_str());
    }
    std::error_code error;
    fs::remove_all(processRoot, error);
    std::_Exit(match ? 0 : 1);
}

// The hive is a parameter so that a test can give the same setting different values for the user
// and for the machine.
void SetLogValue(Platform::Hive hive, const char* name, const Platform::RegValue& value)
{
    Platform::Registry::SetValue(hive, kLogKey, name, value);
}

class LogSettingsTest : public ::testing::Test {
protected:
    // The thread-safe style starts the program again for each death test. The default style only
    // forks, and the child would then inherit a log that earlier tests had already opened or
    // closed, with its settings fixed. SetUp also runs in the restarted program, before the case
    // itself.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

using Platform::Hive;
using Platform::RegValue;

const auto kNoRegistry = [] {};

TEST_F(LogSettingsTest, NothingSetLeavesTheLogOff)
{
    // With no setting at all, nothing is found and the component set stays empty; the set {0} for
    // "everything" appears only once the log is switched on.
    EXPECT_EXIT(CheckSettingsAndExit({}, kNoRegistry, {false, false, 0, 0, {}}), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, EnvironmentEnabledAloneLogsEverythingToTheFile)
{
    EXPECT_EXIT(CheckSettingsAndExit({{"log_enabled", "1"}}, kNoRegistry, {true, true, 0, 0, {0}}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, EnvironmentValuesOutOfRangeAreIgnored)
{
    // Value 7 still switches the log on, while priority 5 and destination 2 are replaced by 0.
    EXPECT_EXIT(CheckSettingsAndExit({{"log_enabled", "7"}, {"log_minpriority", "5"}, {"log_destination", "2"}},
                                     kNoRegistry, {true, true, 0, 0, {0}}),
                ::testing::ExitedWithCode(0), "");
    // A negative priority and a destination that is not a number are treated in the same way as
    // values that are too large.
    EXPECT_EXIT(CheckSettingsAndExit({{"log_enabled", "1"}, {"log_minpriority", "-1"}, {"log_destination", "x"}},
                                     kNoRegistry, {true, true, 0, 0, {0}}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, EnvironmentGivesPriorityDestinationAndComponents)
{
    // Destination 1 is the debugger, so here the check in the fresh process also requires that
    // Init leaves no log file. Id 99 is dropped from the list.
    EXPECT_EXIT(CheckSettingsAndExit({{"log_enabled", "1"},
                                      {"log_minpriority", "2"},
                                      {"log_destination", "1"},
                                      {"log_component_ids", "30;31,5 99"}},
                                     kNoRegistry, {true, true, 2, 1, {5, 30, 31}}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, ComponentListsThatNameNoComponentMeanEveryComponent)
{
    // A list without a usable id widens the choice to everything and does not silence the log.
    // Every text gets a process of its own, and the trace names the one that failed.
    for (const char* garbage : {"", "abc", "-4;-5", "48 99 123456789012345", ";;,"}) {
        SCOPED_TRACE(garbage);
        EXPECT_EXIT(CheckSettingsAndExit({{"log_enabled", "1"}, {"log_component_ids", garbage}}, kNoRegistry,
                                         {true, true, 0, 0, {0}}),
                    ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(LogSettingsTest, UnusableSettingsAreNamedInTheLogOnceItIsOpen)
{
    EXPECT_EXIT(InitWithUnusableSettingsAndExit(
                    {{"log_enabled", "1"}, {"log_minpriority", "9"}, {"log_destination", "4"}, {"log_component_ids", "abc;99"}},
                    {"log_minpriority \"9\" is not 0, 1 or 2; 0 is used",
                     "log_destination \"4\" is not 0 or 1; 0 (the file) is used",
                     "log_component_ids \"abc;99\" names no component; every component is logged"}),
                ::testing::ExitedWithCode(0), "");
    // The counterpart: a list with a valid id must produce no note at all.
    EXPECT_EXIT(InitWithUnusableSettingsAndExit({{"log_enabled", "1"}, {"log_component_ids", "30"}}, {}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, EnvironmentZeroLeavesTheChoiceToTheRegistry)
{
    // Every registry value differs from both the default and the environment, so the result shows
    // which source was used.
    const auto registry = [] {
        SetLogValue(Hive::CurrentUser, "log_enabled", RegValue::Dword(1));
        SetLogValue(Hive::CurrentUser, "log_minpriority", RegValue::Dword(1));
        SetLogValue(Hive::CurrentUser, "log_destination", RegValue::Dword(1));
        SetLogValue(Hive::CurrentUser, "log_component_ids", RegValue::String("7,8"));
    };
    // With log_enabled "0" the rest of the environment is passed over too: the priority is 1 from
    // the registry and not 2 from the variable.
    EXPECT_EXIT(CheckSettingsAndExit({{"log_enabled", "0"}, {"log_minpriority", "2"}}, registry,
                                     {true, true, 1, 1, {7, 8}}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, EnvironmentZeroWithoutRegistrySettingsKeepsTheLogOff)
{
    // The variable counts as found although it switches nothing on, which is the difference from
    // the case with nothing set.
    EXPECT_EXIT(CheckSettingsAndExit({{"log_enabled", "0"}}, kNoRegistry, {true, false, 0, 0, {}}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, RegistryIsReadFromTheUserHiveThenTheMachineHive)
{
    // The hives are combined value by value. The priority is 1 because the user's value wins over
    // the machine's 2, while log_enabled, absent for the user, comes from the machine. The
    // destination is in neither hive and stays 0.
    const auto registry = [] {
        SetLogValue(Hive::LocalMachine, "log_enabled", RegValue::Dword(1));
        SetLogValue(Hive::LocalMachine, "log_minpriority", RegValue::Dword(2));
        SetLogValue(Hive::CurrentUser, "log_minpriority", RegValue::Dword(1));
        SetLogValue(Hive::LocalMachine, "log_component_ids", RegValue::String("12"));
        SetLogValue(Hive::CurrentUser, "log_component_ids", RegValue::String(""));
    };
    EXPECT_EXIT(CheckSettingsAndExit({}, registry, {true, true, 1, 0, {12}}), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogSettingsTest, RegistryValuesOfWrongTypeOrRangeFallBackToDefaults)
{
    const auto registry = [] {
        SetLogValue(Hive::CurrentUser, "log_enabled", RegValue::Dword(1));
        // As a signed number this would be -1; either way it is outside 0 to 2, so the priority
        // falls back to 0.
        SetLogValue(Hive::CurrentUser, "log_minpriority", RegValue::Dword(0xFFFFFFFF));
        SetLogValue(Hive::CurrentUser, "log_destination", RegValue::String("1"));
        // Longer than the 130 characters an id list may have.
        std::string ids;
        // 70 times two characters makes 140, above the limit of 130. The list is then dropped as a
        // whole and not cut: a shortened list would give {1}, but {0} is expected.
        for (int i = 0; i < 70; ++i)
            ids += "1,";
        SetLogValue(Hive::CurrentUser, "log_component_ids", RegValue::String(ids));
    };
    EXPECT_EXIT(CheckSettingsAndExit({}, registry, {true, true, 0, 0, {0}}), ::testing::ExitedWithCode(0), "");

    // The type matters as much as the value: "1" stored as a string does not switch the log on and
    // does not even count as a setting found.
    const auto disabled = [] { SetLogValue(Hive::CurrentUser, "log_enabled", RegValue::String("1")); };
    EXPECT_EXIT(CheckSettingsAndExit({}, disabled, {false, false, 0, 0, {}}), ::testing::ExitedWithCode(0), "");
}

} // namespace
