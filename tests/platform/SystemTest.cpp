// Machine root, known folders, system facts, processes, the shell's open verb,
// and the debug-output and message-box sinks.
#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;
using namespace Platform;

namespace {

// Makes the parent folders first, since an ofstream does not create them and would fail without a
// word. The stream is a temporary, closed at the end of its statement, so the whole text can be
// read as soon as this returns; an old file of that name is replaced.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(MachineRootTest, NewRootIsSeededFromTheFixture)
{
    KxTest::TempMachine machine;
    const fs::path root = MachineRoot();
    // The root is one setting for the whole process, and a TempMachine points it at its own
    // folder.
    EXPECT_EQ(root, machine.Root());
    EXPECT_TRUE(fs::exists(root / "system.json"));
    EXPECT_TRUE(fs::is_directory(root / "registry" / "HKCU"));
    EXPECT_FALSE(fs::exists(root / ".stamp"));
}

// Writing mine.txt creates the folder before it is named as the root, so seeding finds it there
// already; the absence of system.json shows that nothing was copied in.
TEST(MachineRootTest, ExistingRootIsLeftAlone)
{
    KxTest::TempMachine machine;
    const fs::path root = machine.Root() / "kept";
    WriteText(root / "mine.txt", "x");
    SetMachineRoot(root);
    EXPECT_EQ(MachineRoot(), root);
    EXPECT_FALSE(fs::exists(root / "system.json"));
    EXPECT_TRUE(fs::exists(root / "mine.txt"));
    // Puts the process-wide root back on the TempMachine's own folder before the test ends.
    SetMachineRoot(machine.Root());
}

TEST(MachineRootTest, ANewRootWrittenWithATrailingSlashIsSeededWhereItIsNamed)
{
    KxTest::TempMachine machine;
    int n = 0;
    // With such an ending the path's last component is empty or a dot, and its parent_path is the
    // new folder itself, so a name built from the unnormalized path would land inside the folder
    // instead of beside it.
    for (const char* ending : {"/", "//", "/.", "/./"}) {
        SCOPED_TRACE(ending);
        // A fresh folder for each ending (new0 for "/", new1 for "//"), because a root that exists
        // already is not seeded.
        const fs::path root = machine.Root() / ("new" + std::to_string(n++));
        SetMachineRoot(root.string() + ending);
        EXPECT_EQ(MachineRoot(), root);
        EXPECT_TRUE(fs::is_regular_file(root / "system.json"));
        // Looks both beside and inside the new root, as a leftover working folder could lie in
        // either place.
        for (const fs::path& folder : {machine.Root(), root})
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find(".seeding"), std::string::npos) << entry.path();
    }
    SetMachineRoot(machine.Root());
}

// The target must not be left behind even as an empty folder: a later SetMachineRoot would take it
// for an existing root and leave it unseeded.
TEST(MachineRootTest, SeedingFailsCleanlyWithoutFixture)
{
    KxTest::TempMachine machine;
    const fs::path target = machine.Root() / "other";
    EXPECT_FALSE(SeedMachineRoot(target, machine.Root() / "no-such-fixture"));
    EXPECT_FALSE(fs::exists(target));
}

TEST(KnownFolderTest, FoldersLieInsideTheRootAndExist)
{
    KxTest::TempMachine machine;
    struct Case {
        KnownFolder folder;
        const char* below; // below the root
    };
    // Outer folders come before those inside them, such as LocalAppData before Temp. The loop
    // expects each folder to be absent until it is asked for, and creating Temp first would
    // already have made LocalAppData.
    const Case cases[] = {
        {KnownFolder::LocalAppData, "Users/User/AppData/Local"},
        {KnownFolder::RoamingAppData, "Users/User/AppData/Roaming"},
        {KnownFolder::CommonAppData, "ProgramData"},
        {KnownFolder::Temp, "Users/User/AppData/Local/Temp"},
        {KnownFolder::StartMenu, "Users/User/AppData/Roaming/Microsoft/Windows/Start Menu"},
        {KnownFolder::Desktop, "Users/User/Desktop"},
        {KnownFolder::CommonStartMenu, "ProgramData/Microsoft/Windows/Start Menu"},
        {KnownFolder::Games, "Users/User/AppData/Local/Microsoft/Windows/GameExplorer"},
        {KnownFolder::QuickLaunch, "Users/User/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch"},
        {KnownFolder::PublicDesktop, "Users/Public/Desktop"},
    };
    for (const Case& c : cases) {
        // KnownFolderPath only works out the path, while GetKnownFolder also creates the folder,
        // so the check for absence has to stand between the two calls.
        EXPECT_EQ(KnownFolderPath(c.folder), machine.Root() / c.below);
        EXPECT_FALSE(fs::exists(machine.Root() / c.below)) << c.below;
        const fs::path p = GetKnownFolder(c.folder);
        EXPECT_EQ(p, machine.Root() / c.below);
        EXPECT_TRUE(fs::is_directory(p)) << p;
    }
}

TEST(KnownFolderTest, HostileUserNameFallsBack)
{
    KxTest::TempMachine machine;
    // Joined below Users, this name would give Users/../../escape, a folder beside the root. Such
    // a name is dropped as a whole and "User" is used in its place.
    WriteText(machine.Root() / "system.json", R"({"user": {"name": "../../escape"}})");
    EXPECT_EQ(GetKnownFolder(KnownFolder::Desktop), machine.Root() / "Users" / "User" / "Desktop");
}

TEST(SystemFactsTest, FixtureValuesAndDefaults)
{
    KxTest::TempMachine machine;
    // Replaces the system.json that came with the machine; the facts below are taken from the new
    // content.
    WriteText(machine.Root() / "system.json",
              R"({"os": {"major": 6, "minor": 1, "build": 7601, "productType": 3}, "is64Bit": false,
                  "user": {"isAdmin": false, "geoRegion": "DE", "uiLanguage": "de_DE", "parentalControls": true}})");
    OsVersion v = GetOsVersion();
    EXPECT_EQ(v.major, 6);
    EXPECT_EQ(v.minor, 1);
    EXPECT_EQ(v.build, 7601);
    EXPECT_EQ(v.productType, VER_NT_SERVER);
    EXPECT_FALSE(Is64BitOS());
    EXPECT_FALSE(IsUserAdmin());
    EXPECT_EQ(GeoRegion(), "DE");
    EXPECT_EQ(UserUiLanguage(), "de_DE");
    EXPECT_TRUE(ParentalControlsOn());
    // Facts are also reachable by a dotted path, and a JSON number comes back as text. An unknown
    // path gives no value rather than an empty string.
    EXPECT_EQ(SystemFact("os.build"), "7601");
    EXPECT_EQ(SystemFact("no.such.fact"), std::nullopt);
}

TEST(SystemFactsTest, MalformedFileGivesDefaults)
{
    KxTest::TempMachine machine;
    // The third text is valid JSON with values of the wrong type, so the types are checked too and
    // not just the syntax; the second has an array where an object is needed.
    for (const char* text : {"{ not json", "[1, 2]", R"({"os": "ten", "is64Bit": "yes"})", ""}) {
        WriteText(machine.Root() / "system.json", text);
        OsVersion v = GetOsVersion();
        EXPECT_EQ(v.major, 10) << text;
        EXPECT_EQ(v.productType, VER_NT_WORKSTATION) << text;
        EXPECT_TRUE(Is64BitOS()) << text;
        EXPECT_EQ(UserUiLanguage(), "en_US") << text;
    }
}

TEST(FileVersionInfoTest, ReadsVersionAndStrings)
{
    KxTest::TempMachine machine;
    const fs::path file = machine.Root() / "Windows" / "System32" / "driver.dll";
    WriteText(file, "binary");
    // Version data comes from a file beside the library, named by adding ".version" to its full
    // name (driver.dll.version). The library's own bytes, here just "binary", are not parsed for
    // it.
    WriteText(fs::path(file.string() + ".version"),
              R"({"FileVersion": "6.1.7.0", "Translations": [[1033, 1200]],
                  "StringFileInfo": {"040904B0": {"CompanyName": "Brenn Technologies"}}})");
    auto info = ReadFileVersionInfo(file.string());
    ASSERT_TRUE(info);
    // Each pair of parts is packed into 32 bits, the first in the upper half: 6.1 gives 0x00060001
    // and 7.0 gives 0x00070000.
    EXPECT_EQ(info->fileVersionMS, (6u << 16) | 1u);
    EXPECT_EQ(info->fileVersionLS, (7u << 16) | 0u);
    ASSERT_EQ(info->translations.size(), 1u);
    EXPECT_EQ(info->translations[0], std::make_pair(std::uint16_t{1033}, std::uint16_t{1200}));
    // The table is written as 040904B0 but looked up as 040904b0: its key is stored in lower case.
    EXPECT_EQ(info->strings["040904b0"]["CompanyName"], "Brenn Technologies");
}

TEST(FileVersionInfoTest, MissingOrMalformedMetadata)
{
    KxTest::TempMachine machine;
    const fs::path file = machine.Root() / "a.dll";
    EXPECT_FALSE(ReadFileVersionInfo(file.string()));
    // A version needs four parts, each fitting 16 bits, given as a string: "1.2.3" has three,
    // 70000 is above 65535, and 5 is a number.
    for (const char* text : {"garbage", R"({"FileVersion": "1.2.3"})", R"({"FileVersion": "1.2.3.70000"})",
                             R"({"FileVersion": 5})"}) {
        WriteText(fs::path(file.string() + ".version"), text);
        EXPECT_FALSE(ReadFileVersionInfo(file.string())) << text;
    }
}

TEST(SystemFactsTest, PrivateWorkingSetIsMeasured)
{
    // The size differs from run to run, so only a measurement above zero can be expected.
    EXPECT_GT(PrivateWorkingSetBytes(), 0u);
}

TEST(ProcessTest, ProgramFolderAndWaitedChild)
{
    EXPECT_TRUE(fs::exists(ProgramPath()));
    EXPECT_EQ(ProgramDir(), ProgramPath().parent_path());
    // The false keeps the program a child that can be waited for; without that argument it is
    // started detached.
    auto pid = StartProcess("/bin/sh", {"-c", "exit 7"}, false);
    ASSERT_TRUE(pid);
    // The result is the plain exit code, not the raw wait status, which would be 7 << 8 = 1792.
    EXPECT_EQ(WaitProcess(*pid, 10000), 7);
}

TEST(ProcessTest, MissingProgramDoesNotStart)
{
    EXPECT_FALSE(StartProcess("/no/such/program", {}));
    EXPECT_FALSE(StartProcess("/etc/hostname", {})); // not executable
}

TEST(ProcessTest, DetachedProgramRunsWithItsArguments)
{
    KxTest::TempMachine machine;
    const fs::path out = machine.Root() / "out.txt";
    // After -c and its script, the shell takes the next arguments as $0 and $1; the space in
    // "first arg" shows that arguments are passed whole. The output is written under another name
    // and then renamed, so out.txt is complete as soon as it exists.
    auto pid = StartProcess("/bin/sh", {"-c", "printf '%s|%s' \"$0\" \"$1\" > " + out.string() + ".tmp && mv " +
                                                  out.string() + ".tmp " + out.string(),
                                        "first arg", "second"});
    ASSERT_TRUE(pid);
    // A detached program is not waited for, so its file is polled for, up to 500 times 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        usleep(10000);
    EXPECT_EQ(ReadFile(out).value_or(""), "first arg|second");
}

// text repeated to size bytes.
std::string Repeated(const std::string& text, std::size_t size)
{
    // Appends whole copies until the size is reached and cuts the excess: "Name\n" to 256 bytes
    // takes 52 copies, 260 bytes, and ends in a lone "N". The text must not be empty, or the loop
    // would not end for a size above 0.
    std::string out;
    while (out.size() < size)
        out += text;
    return out.substr(0, size);
}

// A captured run: the output kept up to its limit (the rest drained, so a
// long writer still ends), errors dropped, input empty, the exit status; a
// program that outlives its time is killed; one that cannot start says so.
TEST(ProcessTest, CapturedRunKeepsItsOutputWithinItsLimits)
{
    // A case with finished false is meant to be stopped by the time limit, and its status is then
    // -1 instead of an exit code.
    const struct {
        const char* what;
        std::string script;
        std::size_t keep;
        bool finished;
        int status;
        std::string output;
    } cases[] = {
        {"output and status", "printf 'Name\nCPU\n'; exit 3", 256, true, 3, "Name\nCPU\n"},
        {"errors dropped", "echo oops >&2; printf ok", 256, true, 0, "ok"},
        {"input empty", "cat; printf end", 256, true, 0, "end"},
        {"a MiB kept to 256 bytes", "head -c 1048576 /dev/zero | tr '\\0' x", 256, true, 0, std::string(256, 'x')},
        {"output closed, the end waited for", "exec >&-; exit 4", 256, true, 4, ""},
        {"never ends", "printf partial; exec sleep 1000", 256, false, -1, "partial"},
        // Ends at once when its reader goes: still stopped at the limit, not
        // finished because the run stopped reading.
        {"writes without end", "exec yes Name", 256, false, -1, Repeated("Name\n", 256)},
        {"writes without end, again", "exec yes Name", 256, false, -1, Repeated("Name\n", 256)},
        {"writes without end, a third time", "exec yes Name", 256, false, -1, Repeated("Name\n", 256)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs that should end by themselves get 30 seconds, so that a slow machine does not fail
        // them; runs that must be killed get 300 ms, which the test has to sit through each time.
        const CapturedRun run = RunCaptured("/bin/sh", {"-c", c.script}, c.keep, c.finished ? 30000 : 300);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.finished, c.finished);
        EXPECT_EQ(run.exitStatus, c.status);
        // How much a killed program managed to write depends on timing, so its output need only be
        // a beginning of the expected text: "part" would pass for "partial". Output longer than
        // the expected text fails the comparison, which also holds the run to its limit.
        if (c.finished)
            EXPECT_EQ(run.output, c.output);
        else // what came before the time ran out
            EXPECT_EQ(c.output.compare(0, run.output.size(), run.output), 0) << run.output;
    }
    // Cancelled through its descriptor: stopped at once, long before its limit.
    Platform::Event cancel;
    // The thread may set the event before or after the program starts; the run must count as
    // started and not finished either way.
    std::thread canceller([&cancel] { cancel.Set(); });
    const auto before = std::chrono::steady_clock::now();
    const CapturedRun cancelled = RunCaptured("/bin/sh", {"-c", "exec yes"}, 16, 600000, cancel.Fd());
    canceller.join();
    EXPECT_TRUE(cancelled.started);
    EXPECT_FALSE(cancelled.finished);
    // The run's own limit is 600 seconds, so ending in under half of that can only come from the
    // cancellation.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(300)) << "not held to its limit";

    const CapturedRun missing = RunCaptured("/no/such/program", {}, 256, 30000);
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.output.empty());
}

// A program starts with SIGPIPE at its default, also from a process that
// ignores it (as the host does once it talks to X): it ends when its reader
// goes, as it would anywhere else.
TEST(ProcessTest, AProgramStartsWithSigpipeAtItsDefault)
{
    // An ignored signal stays ignored across exec, unlike one with a handler, which goes back to
    // its default. Without a reset on the way, the program would inherit this SIG_IGN.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    // The signals the program ignores, from its status.
    const CapturedRun run =
        RunCaptured("/bin/sh", {"-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status"}, 256, 30000);
    ::sigaction(SIGPIPE, &before, nullptr);
    // The old disposition is restored before this check, because a failing ASSERT leaves the test
    // at once and would keep SIGPIPE ignored for the tests after it.
    ASSERT_TRUE(run.finished);
    // SigIgn is a hexadecimal mask without a prefix, in which signal n is bit n - 1: SIGPIPE, 13
    // on Linux, is 0x1000.
    const unsigned long long ignored = std::strtoull(run.output.c_str(), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << run.output;
}

TEST(ShellOpenTest, RecordsDocumentsAndStartsPrograms)
{
    KxTest::TempMachine machine;
    // A refused open leaves no entry: the record below holds only the two opens that succeeded.
    EXPECT_FALSE(ShellOpen(""));
    EXPECT_TRUE(ShellOpen("http://example.invalid/page", ""));
    const fs::path script = machine.Root() / "tool.sh";
    const fs::path out = machine.Root() / "tool.out";
    // The script writes to another name and renames, so the polling below cannot read a
    // half-written file.
    WriteText(script, "#!/bin/sh\necho \"$1 $2\" > " + out.string() + ".tmp && mv " + out.string() + ".tmp " +
                          out.string() + "\n");
    fs::permissions(script, fs::perms::owner_all);
    // The parameter string is split into separate arguments. Passed as one, it would fill $1 alone
    // and the script would print a trailing space after "show launcher".
    EXPECT_TRUE(ShellOpen(script.string(), "show launcher"));
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        usleep(10000);
    EXPECT_EQ(ReadFile(out).value_or(""), "show launcher\n");
    const auto record = ShellOpenRecord();
    ASSERT_EQ(record.size(), 2u);
    // An entry is the target, a tab and the parameters; the tab stays when there are no
    // parameters.
    EXPECT_EQ(record[0], "http://example.invalid/page\t");
    EXPECT_EQ(record[1], script.string() + "\tshow launcher");
}

TEST(MessageBoxTest, AnswersComeFromScriptThenFileThenDefault)
{
    KxTest::TempMachine machine;
    // Each answer is used up by one box. The scripted one goes first, then one line of the file
    // for each box, and the fourth box finds neither and gets its default.
    ScriptMessageBoxAnswers({IDNO});
    WriteText(machine.Root() / "messagebox.answers", "2\nnot-a-number\n");
    EXPECT_EQ(ShowMessageBox("Caption", "scripted", MB_YESNO), IDNO);
    EXPECT_EQ(ShowMessageBox("Caption", "from file", MB_OKCANCEL), IDCANCEL);
    // The malformed line is used up as well, and the box falls back to the default of its style,
    // Yes for MB_YESNO.
    EXPECT_EQ(ShowMessageBox("Caption", "malformed answer", MB_YESNO), IDYES);
    EXPECT_EQ(ShowMessageBox("Caption", "default", MB_OK | MB_ICONERROR), IDOK);

    const auto records = MessageBoxRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].caption, "Caption");
    EXPECT_EQ(records[0].text, "scripted");
    EXPECT_EQ(records[0].style, MB_YESNO);
    EXPECT_EQ(records[0].answer, IDNO);
    // The style is recorded whole, with its icon bits, not just the set of buttons.
    EXPECT_EQ(records[3].style, MB_OK | MB_ICONERROR);
}

TEST(DebugOutputTest, HookAndFileSeeEveryLine)
{
    KxTest::TempMachine machine;
    std::vector<std::string> seen;
    // The hook holds a reference to a local vector, so it has to be taken off before the vector
    // goes.
    SetDebugOutputHook([&](const std::string& s) { seen.push_back(s); });
    OutputDebugString("first\n");
    OutputDebugString("second\n");
    // An empty function removes the hook; "third" then reaches the file only.
    SetDebugOutputHook({});
    OutputDebugString("third\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"first\n", "second\n"}));
    EXPECT_EQ(ReadFile(machine.Root() / "debug" / "output.log").value_or(""), "first\nsecond\nthird\n");
}

// A run of equal texts is written once and counted, as the log counts its
// repeated lines: the count goes out before the next different text, or when
// the hook is replaced; the file and the hook see the same.
TEST(DebugOutputTest, RepeatedTextsAreWrittenOnceAndCounted)
{
    // The count leaves out the first text, so three times "a\n" gives "repeated 2 more times". It
    // starts on a line of its own, which is why "x" gains a line feed when repeated, but not when
    // a different text simply follows it.
    const struct {
        const char* what;
        std::vector<std::string> texts;
        std::string written;
    } cases[] = {
        {"a run, then another text", {"a\n", "a\n", "a\n", "b\n"}, "a\nLast message repeated 2 more times\nb\n"},
        {"a run at the end", {"b\n", "a\n", "a\n"}, "b\na\nLast message repeated 1 more times\n"},
        {"alternating texts", {"a\n", "b\n", "a\n", "b\n"}, "a\nb\na\nb\n"},
        {"texts without a line feed", {"x", "x", "y"}, "x\nLast message repeated 1 more times\ny"},
        {"texts that differ in their end only", {"a\n", "a", "a\r\n"}, "a\naa\r\n"},
        {"runs of several texts",
         {"a\n", "a\n", "b\n", "b\n", "b\n", "a\n"},
         "a\nLast message repeated 1 more times\nb\nLast message repeated 2 more times\na\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case, so that its log holds the texts of that case alone.
        KxTest::TempMachine machine;
        std::string seen;
        SetDebugOutputHook([&](const std::string& s) { seen += s; });
        for (const auto& text : c.texts)
            OutputDebugString(text);
        // Must come before the checks: for a run at the end, this is what sends the pending count
        // to the hook and the file.
        SetDebugOutputHook({});
        EXPECT_EQ(seen, c.written);
        EXPECT_EQ(ReadFile(machine.Root() / "debug" / "output.log").value_or(""), c.written);
    }
}

// A test's machine takes the count of its last run of repeats before it is
// removed, so that the count written at exit does not make it again.
TEST(DebugOutputTest, AMachineRemovedWithRepeatsPendingStaysRemoved)
{
    fs::path root;
    {
        KxTest::TempMachine machine;
        // Copied out, because the path is needed after the machine is gone.
        root = machine.Root();
        OutputDebugString("again\n");
        OutputDebugString("again\n");
    }
    // Writing a count still pending here would create the log's folder again below the removed
    // root.
    FlushDebugOutput(); // as at exit
    EXPECT_FALSE(fs::exists(root)) << root;
}

// Texts that would take the file past its size move it aside: the newest
// files stay, each under the size, with the newest texts in order.
TEST(DebugOutputTest, AFullFileIsMovedAsideAndOnlyTheNewestFilesStay)
{
    KxTest::TempMachine machine;
    const fs::path folder = machine.Root() / "debug";
    // With six digits in front and a line feed behind, a text is 6 + 65528 + 1 = 65535 bytes, one
    // short of 64 KiB.
    const std::string padding(64 * 1024 - 8, '.');
    // Enough texts to fill all the kept files, and 100 more to push out the oldest.
    const int texts = static_cast<int>(DebugOutputKeptFiles * DebugOutputMaxSize / (64 * 1024)) + 100;
    for (int i = 0; i < texts; ++i) {
        char number[8];
        // The number also makes each text differ from the one before; equal texts would be counted
        // as repeats and not fill the file.
        std::snprintf(number, sizeof number, "%06d", i);
        OutputDebugString(std::string(number) + padding + "\n");
    }
    std::vector<int> numbers;
    // The highest number is the oldest file and output.log the newest, so going down collects the
    // numbers in the order they were written.
    for (int file = DebugOutputKeptFiles - 1; file >= 0; --file) {
        const fs::path path = folder / (file == 0 ? std::string("output.log") : "output." + std::to_string(file) + ".log");
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(fs::is_regular_file(path));
        EXPECT_LE(fs::file_size(path), DebugOutputMaxSize);
        std::istringstream lines(ReadFile(path).value_or(""));
        for (std::string line; std::getline(lines, line);)
            numbers.push_back(std::stoi(line.substr(0, 6)));
    }
    EXPECT_FALSE(fs::exists(folder / ("output." + std::to_string(DebugOutputKeptFiles) + ".log")));
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), texts - 1);
    EXPECT_GT(numbers.front(), 0) << "the oldest texts went with their file";
    // Without a gap, no text was lost or written twice when a file was moved aside.
    for (std::size_t i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1);
}

// A link in the place of the file or of its folder is not followed: the
// text reaches the hook only, and the place the link names stays as it was.
TEST(DebugOutputTest, ALinkInThePlaceOfTheFileOrItsFolderIsNotFollowed)
{
    for (const bool linkedFolder : {false, true}) {
        SCOPED_TRACE(linkedFolder ? "folder" : "file");
        KxTest::TempMachine outside;
        // Created second, so that the process-wide root is this machine and not the one the link
        // leads to.
        KxTest::TempMachine machine;
        // The place must be free, since making a symlink over an existing entry fails.
        fs::remove_all(machine.Root() / "debug");
        const fs::path target = outside.Root() / "target";
        fs::create_directories(target);
        ASSERT_TRUE(WriteFileAtomic(target / "output.log", "kept\n"));
        if (linkedFolder) {
            fs::create_directory_symlink(target, machine.Root() / "debug");
        } else {
            fs::create_directories(machine.Root() / "debug");
            fs::create_symlink(target / "output.log", machine.Root() / "debug" / "output.log");
        }
        std::vector<std::string> seen;
        SetDebugOutputHook([&](const std::string& s) { seen.push_back(s); });
        OutputDebugString("text\n");
        SetDebugOutputHook({});
        EXPECT_EQ(seen, std::vector<std::string>{"text\n"});
        EXPECT_EQ(ReadFile(target / "output.log").value_or(""), "kept\n");
        // Still one entry: no log, moved-aside file or temporary was created through the link.
        EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
    }
}

TEST(FileUtilTest, AtomicWriteReplacesWholeFileAndLeavesNoTemporary)
{
    KxTest::TempMachine machine;
    const fs::path file = machine.Root() / "deep" / "folder" / "state.json";
    // The missing parent folders are created by the write itself.
    ASSERT_TRUE(WriteFileAtomic(file, "old"));
    ASSERT_TRUE(WriteFileAtomic(file, "new content"));
    EXPECT_EQ(ReadFile(file).value_or(""), "new content");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path()))
        ++entries;
    // Only state.json may remain; a temporary left by either write would be counted here.
    EXPECT_EQ(entries, 1);
    // system.json is a file, so no folder can be made in its place; the failure is returned as
    // false, not thrown.
    EXPECT_FALSE(WriteFileAtomic(machine.Root() / "system.json" / "below-a-file", "x"));
}

// Another process's environment as it was started: its variables by name,
// the first of a name given twice; an entry without a name or '=' is none.
TEST(ProcessEnvironmentTest, AProcessEnvironmentIsReadByName)
{
    using Variables = std::map<std::string, std::string>;
    // The length is passed because a string_view made from the bare pointer would stop at the
    // first NUL. Leaving out the literal's own terminator makes "C=" an entry that the end of the
    // block closes. B is split at its first '=' only, so its value is "x=y".
    static constexpr char kBlock[] = "A=1\0A=2\0=x\0plain\0B=x=y\0C=";
    EXPECT_EQ(Platform::ParseEnvironmentBlock(std::string_view(kBlock, sizeof kBlock - 1)),
              (Variables{{"A", "1"}, {"B", "x=y"}, {"C", ""}}));
    // Two NULs are just empty entries, which name no variable.
    EXPECT_TRUE(Platform::ParseEnvironmentBlock(std::string_view("\0\0", 2)).empty());

    ::setenv("KX_ENVIRONMENT_PROBE", "seen there", 1);
    // exec lets sleep take over the shell's process, so the pid returned is the one whose
    // environment is read below.
    const auto pid = Platform::StartProcess("/bin/sh", {"-c", "exec sleep 30"}, false);
    ::unsetenv("KX_ENVIRONMENT_PROBE");
    // The variable is already gone from this process, so finding it later shows that the other
    // process's environment was read.
    ASSERT_TRUE(pid);
    // Until the program runs, the started process shows the environment this
    // process was started with.
    ASSERT_TRUE(KxTest::WaitUntil([&] {
        std::ifstream in("/proc/" + std::to_string(*pid) + "/cmdline");
        const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Arguments in cmdline are separated by NULs, so the six bytes match a first argument of
        // exactly "sleep"; while the shell still runs, the line begins with its own name.
        return command.starts_with(std::string("sleep\0", 6));
    }));
    const auto environment = Platform::ProcessEnvironment(*pid);
    ::kill(*pid, SIGKILL);
    // A killed child keeps its entry in /proc until it has been waited for, and the last check
    // needs that entry gone.
    Platform::WaitProcess(*pid);
    // Checked only after the kill, so that a failure here does not leave the sleeping program
    // behind.
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->count("KX_ENVIRONMENT_PROBE") ? environment->at("KX_ENVIRONMENT_PROBE") : "", "seen there");
    EXPECT_FALSE(Platform::ProcessEnvironment(*pid)) << "a process that has gone";
}
