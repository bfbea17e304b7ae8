// The clean-up end to end through real processes: the wrapper unpacks and
// starts the utility, which asks, removes, shows its finish dialog and hands
// a restart over to the next logon; kxboot plays that logon.
#include "platform/InstanceClaim.h"
#include "platform/Installer.h"
#include "platform/Journal.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "tests/support/CleanupFixture.h"
#include "tests/support/CleanupRuns.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The tests read this key in the local machine hive to see the command a run leaves for the next
// logon.
constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Reads the file's bytes without newline conversion. A file that cannot be opened gives an empty
// string instead of an exception, so a missing log or report shows up as a failed text check in
// the test.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Asks the platform at each call and keeps nothing, since many tests build a new machine for every
// case and the folder belongs to the machine in use.
fs::path Temp()
{
    return Platform::KnownFolderPath(Platform::KnownFolder::Temp);
}

// The machine's facts with the Windows version, the processor and the user
// (the clean-up fixture's files are those of "User").
constexpr const char* kUserWithBlank = "J\xC3\xB8rn Berg"; // T holds a blank and a non-ASCII letter

// Must run before the wrapper or the utility starts, as both are judged by these facts. The user
// name goes into the JSON unescaped, so a name with a quote or a backslash would break the file.
void WriteSystem(int major, int minor, bool is64Bit = true, const std::string& user = "User")
{
    // WriteSystem(6, 1) writes {"os": {"major": 6, "minor": 1}, "is64Bit": true, "user": {"name":
    // "User"}}.
    KxTest::WriteRootFile("system.json", "{\"os\": {\"major\": " + std::to_string(major) + ", \"minor\": " +
                                             std::to_string(minor) + "}, \"is64Bit\": " + (is64Bit ? "true" : "false") +
                                             ", \"user\": {\"name\": \"" + user + "\"}}");
}

// The wrapper copied alone into a folder with a blank, below the machine.
fs::path CopyWrapper()
{
    // The blank in "clean up" is what makes the quotes around the path in the RunOnce command
    // matter. Overwriting lets a test call this twice on one machine.
    const fs::path folder = Platform::MachineRoot() / "Downloads" / "clean up";
    fs::create_directories(folder);
    fs::copy_file(KxTest::BinDir() / "sweeporastub", folder / "sweeporastub", fs::copy_options::overwrite_existing);
    return folder / "sweeporastub";
}

// Waits for the program to end and gives its exit code. A program that could not be started and
// one whose wait gave no code both yield -1, which no test here expects as a result.
int Start(const fs::path& program, const std::vector<std::string>& args = {})
{
    const auto pid = Platform::StartProcess(program, args, false);
    return pid ? Platform::WaitProcess(*pid).value_or(-1) : -1;
}

// One line answers one box, in the order the boxes appear: 1 is OK or Finish, 2 Cancel, 6 Yes, 7
// No and 1000 View Report. A line for a box that never comes is simply left unused, so tests may
// offer more answers than a failing run needs.
void Answer(const std::string& answers)
{
    KxTest::WriteRootFile("messagebox.answers", answers);
}

// Drops order and repeats, so two equal sets mean that the same items were removed, not that they
// went in the same sequence or once each. This lets a run that was killed and resumed be compared
// with an uninterrupted one.
std::set<std::string> AsSet(const std::vector<std::string>& lines)
{
    return {lines.begin(), lines.end()};
}

std::string RunOnceValue()
{
    const auto value = Platform::Registry::GetValue(Platform::Hive::LocalMachine, kRunOnce, "OvrinCleanup");
    return value ? value->text : "<none>";
}

TEST(WrapperRun, RemovesRestartsAndTheNextLogonCompletesWithoutABox)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    // The returned lines are the journal entries a complete clean-up of this machine must leave.
    const auto expected = KxTest::WriteCleanupMachine();
    const fs::path wrapper = CopyWrapper();
    Answer("1\n1\n6\n"); // OK, Finish, Yes

    EXPECT_EQ(Start(wrapper), 0) << "the restart ends the utility";
    EXPECT_EQ(AsSet(Platform::JournalEntries()), AsSet(expected));
    // Comparing with a one-element vector also proves that the restart was requested exactly once.
    EXPECT_EQ(Platform::RestartRecords(), std::vector<std::string>{"0x00000006\t0x80000001"});
    // The hand-over names the wrapper the user started, not the utility it unpacked, because the
    // unpacked files are temporary. The path is quoted for its blank.
    EXPECT_EQ(RunOnceValue(), "\"" + wrapper.string() + "\" silent");
    const auto boxes = Platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 3u);
    // Box 0 is the confirmation, box 1 the finish dialog and box 2 the restart question. The same
    // order holds in the other interactive tests.
    EXPECT_EQ(boxes[1].picture, 138) << "the product that could not be removed is a warning of the run";
    EXPECT_EQ(boxes[1].text, "The sweepora has completed with warnings. The product "
                             "{11111111-0000-0000-0000-000000000002} could not be removed (msiexec ended with 1603) "
                             "and stays.");
    EXPECT_EQ(Platform::TrayRecords().front(),
              "add\t107\tOvrin Sweepora Inprogress.. \tOvrin Sweepora\tRemoving Drivers, Applications, Utilities");
    // These files must be gone from the temporary folder once the run ends, while Dir.txt is
    // expected to stay.
    for (const char* gone : {"TOLVCONFIG.XML", "Cleanup.so", "difxapi.so"})
        EXPECT_FALSE(fs::exists(Temp() / gone)) << gone;
    EXPECT_TRUE(fs::exists(Temp() / "Dir.txt"));

    // Plays the logon, which starts the RunOnce command. Afterwards the value must be gone, or the
    // clean-up would start again at every logon.
    EXPECT_EQ(KxTest::RunTool("kxboot", {}), 0);
    EXPECT_EQ(RunOnceValue(), "<none>");
    EXPECT_EQ(Platform::MessageBoxRecords().size(), 3u) << "the silent run after the logon showed a box";
    // The silent run works on a machine that is already clean, so it must add no new entry to the
    // set.
    EXPECT_EQ(AsSet(Platform::JournalEntries()), AsSet(expected));
    EXPECT_TRUE(fs::exists(Platform::MachineRoot() / "Windows" / "INF" / "oem4.inf")) << "the foreign package";
    const std::string boot = Slurp(Platform::MachineRoot() / "shell" / "boot.log");
    // The boot log starts with the command that was run, followed by a tab, which shows that
    // kxboot really took the hand-over and did not merely delete it.
    EXPECT_TRUE(boot.starts_with("\"" + wrapper.string() + "\" silent\t")) << boot;
}

TEST(WrapperRun, OnACleanedMachineRemovesNothingAndShowsSuccess)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    KxTest::WriteCleanupMachine();
    // This first silent run only prepares the cleaned machine. Its exact code does not matter, as
    // one product of the fixture cannot be removed, so only -1 is ruled out.
    ASSERT_NE(KxTest::RunTool("sweepora", KxTest::kFullSilentRun), -1);
    // The product the installer could not remove was removed by hand.
    KxTest::WriteRootFile("installer/products.json", "{\"products\": []}");
    // The count is compared here, not the set, so that an item journalled a second time would be
    // noticed too.
    const auto journalled = Platform::JournalEntries().size();
    Answer("1\n1\n7\n"); // OK, Finish, No

    EXPECT_EQ(Start(CopyWrapper()), 0);
    EXPECT_EQ(Platform::JournalEntries().size(), journalled);
    const auto boxes = Platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].picture, 137);
    EXPECT_EQ(boxes[1].text, "The sweepora has successfully completed.");
    EXPECT_TRUE(Platform::RestartRecords().empty());
    // The tray icon added under 107 must be taken away again as the last tray action of the run.
    EXPECT_EQ(Platform::TrayRecords().back(), "delete\t107");
}

TEST(WrapperRun, CancelAtTheConfirmationRemovesNothing)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    KxTest::WriteCleanupMachine();
    Answer("2\n");
    // Cancelling is a choice of the user, not a failure, so the code is 0. An unanswered
    // confirmation ends with 2 instead.
    EXPECT_EQ(Start(CopyWrapper()), 0);
    EXPECT_TRUE(Platform::JournalEntries().empty());
    EXPECT_TRUE(Platform::TrayRecords().empty());
    // The log is begun and the payload paths are noted before the question is asked, so they are
    // there even when the user cancels.
    const std::string log = Slurp(Temp() / "sweepora.log");
    EXPECT_NE(log.find("--- Start Time:"), std::string::npos);
    EXPECT_NE(log.find("TOLVCONFIGXML Path is:"), std::string::npos);
    EXPECT_NE(log.find("DifxApidll Path is:"), std::string::npos);
    EXPECT_EQ(Platform::MessageBoxRecords().size(), 1u);
}

// A request for help, anywhere on the command line, prints the usage and
// changes nothing, for the utility and its wrapper.
TEST(WrapperRun, ARequestForHelpPrintsTheUsageAndChangesNothing)
{
    // The last request puts the help switch behind a valid silent command with a component: help
    // must win even then, or the silent run would remove things.
    const std::vector<std::vector<std::string>> requests = {
        {"--help"}, {"-h"}, {"/?"}, {"silent", "DisplayDriver", "--help"}};
    for (const std::string program : {"sweepora", "sweeporastub"}) {
        for (const auto& args : requests) {
            SCOPED_TRACE(program + " " + args.back());
            KxTest::TempMachine machine;
            WriteSystem(10, 0);
            // The machine is full of removable items, so the empty journal below means that help
            // held the clean-up back and not that there was nothing to do.
            KxTest::WriteCleanupMachine();
            const auto run = KxTest::RunApart(program, args, [] { return KxTest::InputFrom("/dev/null"); });
            EXPECT_EQ(run.code, 0);
            EXPECT_TRUE(run.out.starts_with("Usage: " + program + " [silent [COMPONENTS]]\n")) << run.out;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(Platform::JournalEntries().empty());
            EXPECT_TRUE(Platform::MessageBoxRecords().empty());
            // The folder itself must not exist. For the wrapper this shows that the request is
            // handled before anything is unpacked.
            EXPECT_FALSE(fs::exists(Temp())) << "nothing was written to the temporary folder";
        }
    }
}

// An interactive run that no one can confirm (no answer waits, and its
// standard input is no terminal, or at its end) removes nothing, says so and
// fails; at a terminal, the user answers.
TEST(WrapperRun, AConfirmationNoOneCanGiveRemovesNothing)
{
    for (const std::string program : {"sweepora", "sweeporastub"}) {
        SCOPED_TRACE(program);
        KxTest::TempMachine machine;
        WriteSystem(10, 0);
        KxTest::WriteCleanupMachine();
        // No answers file is written and /dev/null is at its end at once, so neither source can
        // supply an answer.
        const auto run = KxTest::RunApart(program, {}, [] { return KxTest::InputFrom("/dev/null"); });
        EXPECT_EQ(run.code, 2);
        const std::string last = "The clean-up was not confirmed: no answer to its question could be read (standard "
                                 "input is no terminal, or at its end), so nothing was removed";
        EXPECT_EQ(KxTest::LastLine(run.out), last) << run.out;
        EXPECT_EQ(KxTest::LastLogLine(), last);
        EXPECT_TRUE(Platform::JournalEntries().empty());
        EXPECT_TRUE(Platform::TrayRecords().empty());
        const auto boxes = Platform::MessageBoxRecords();
        ASSERT_EQ(boxes.size(), 1u);
        // The box is recorded although nobody answered it; 0 stands for no answer, where Cancel is
        // recorded as 2.
        EXPECT_EQ(boxes[0].answer, 0) << "no one answered";
    }
    // The first case types a word that names no button and then "cancel", which must end as an
    // ordinary Cancel with code 0. The second types nothing and ends the input, which must end
    // with 2 like the run without a terminal.
    for (const auto& [typed, code] : std::vector<std::pair<std::string, int>>{{"maybe\ncancel\n", 0}, {"", 2}}) {
        SCOPED_TRACE("at a terminal: " + typed);
        KxTest::TempMachine machine;
        WriteSystem(10, 0);
        KxTest::WriteCleanupMachine();
        int terminal = -1;
        int user = -1;
        // The test holds both ends of a pseudo-terminal: "user" is the master side, where the
        // typing goes in, and "terminal" is the side the utility reads as its standard input.
        ASSERT_EQ(::openpty(&user, &terminal, nullptr, nullptr, nullptr), 0);
        // The text is typed before the utility starts, and the terminal keeps it until it is read.
        // Comparing with the full size catches a partial write.
        ASSERT_EQ(::write(user, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        if (typed.empty())
            ASSERT_EQ(::write(user, "\x04", 1), 1); // the end of the input
        // Both ends stay open until the run is over. Closing the master side earlier would hang up
        // the terminal, and the utility would see that instead of the typed input.
        const auto run = KxTest::RunApart("sweepora", {}, [terminal] { return KxTest::InputFromDescriptor(terminal); });
        ::close(user);
        ::close(terminal);
        EXPECT_EQ(run.code, code) << run.out << run.err;
        // The question goes to the error stream, so the standard output keeps the run's own
        // messages.
        EXPECT_NE(run.err.find("OK or Cancel [OK]? "), std::string::npos) << run.err;
        EXPECT_TRUE(Platform::JournalEntries().empty());
        ASSERT_EQ(Platform::MessageBoxRecords().size(), 1u);
        EXPECT_EQ(Platform::MessageBoxRecords()[0].answer, code == 0 ? 2 : 0);
    }
}

TEST(WrapperRun, WindowsVersionAndProcessorChooseWhatRuns)
{
    struct Case {
        int major, minor;
        bool is64Bit;
        const char* build; // nullptr: refused
    };
    // 6.0 lies just below the lowest accepted version and 6.1 is that version, so the two cases
    // pin the limit from both sides. The third changes the processor and with it the build.
    const Case cases[] = {{6, 0, true, nullptr}, {6, 1, true, "64-bit"}, {10, 0, false, "32-bit"}};
    for (const auto& c : cases) {
        KxTest::TempMachine machine;
        WriteSystem(c.major, c.minor, c.is64Bit, kUserWithBlank);
        Answer("2\n");
        EXPECT_EQ(Start(CopyWrapper()), 0);
        const auto boxes = Platform::MessageBoxRecords();
        // One box in every case: the refusal for 6.0, otherwise the confirmation, which the answer
        // 2 cancels.
        ASSERT_EQ(boxes.size(), 1u);
        if (!c.build) {
            EXPECT_EQ(boxes[0].text, "This Application is for Win 7 and above Operatings Systems Only.");
            // The version is checked before unpacking, so a refused machine gets no utility in its
            // temporary folder.
            EXPECT_FALSE(fs::exists(Temp() / "sweepora"));
            continue;
        }
        EXPECT_NE(Slurp(Temp() / "sweepora.log").find(std::string("Build: ") + c.build), std::string::npos);
    }
}

// The log of a cancelled run only tells which utility was chosen. Here the run is confirmed, so
// the engine works too and its report must name the same build.
TEST(WrapperRun, TheEngineOfTheChosenBuildRuns)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0, false, kUserWithBlank);
    Answer("1\n1\n7\n");
    EXPECT_EQ(Start(CopyWrapper()), 0);
    EXPECT_NE(Slurp(Temp() / "report.xml").find("build=\"32-bit\""), std::string::npos);
}

TEST(WrapperRun, TheFinishDialogShowsTheEngineResult)
{
    // A failed run offers no restart: its dialog is the last box.
    const struct {
        int result;
        int picture;
        const char* text;
        int exitCode;
    } cases[] = {{-1, 136,
                  "The sweepora has not completed successfully. The clean-up engine failed, so items of the "
                  "configuration may stay (see report.xml).",
                  2},
                 {0, 138, "The sweepora has completed with warnings. The clean-up engine completed with warnings (see report.xml).", 1},
                 {1, 137, "The sweepora has successfully completed.", 0},
                 {7, 136,
                  "The sweepora has not completed successfully. The clean-up engine gave the unknown result 7, so "
                  "items of the configuration may stay.",
                  2}};
    for (const auto& c : cases) {
        KxTest::TempMachine machine;
        // The engine is told which result to give. No clean-up machine is written, so there are no
        // failing products or devices whose messages could mix with the engine's.
        KxTest::WriteRootFile("cleanup/engine.json", "{\"result\": " + std::to_string(c.result) + "}");
        Answer("1\n1\n7\n");
        EXPECT_EQ(KxTest::RunTool("sweepora", {}), c.exitCode) << c.result;
        const auto boxes = Platform::MessageBoxRecords();
        // Result 7 gives code 2 and therefore two boxes, confirmation and finish. Result 0 gives
        // code 1 and a third box, the restart question.
        ASSERT_EQ(boxes.size(), c.exitCode == 2 ? 2u : 3u) << c.result;
        EXPECT_EQ(boxes[1].caption, "Ovrin Sweepora Utility");
        EXPECT_EQ(boxes[1].picture, c.picture) << c.result;
        EXPECT_EQ(boxes[1].text, c.text) << c.result;
    }
}

// The finish dialog, the restart and the exit code follow the whole run: an
// interactive run that could not see the devices, or list the products,
// fails, offers no restart and removes no driver package a device that
// stays may use; one whose product could not be removed ends with warnings.
// Each says what stayed and why, in its dialog and its last line.
TEST(WrapperRun, TheInteractiveRunSaysWhatFailedAndWhatStayed)
{
    const std::string productStays =
        "the product {11111111-0000-0000-0000-000000000002} could not be removed (msiexec ended with 1603) and stays";
    const std::string devicesStay = "the device tree could not be read, so the maker's devices, driver packages "
                                    "and drivers (ovrinkmdap and BrennHDAudioService) stay";
    // "make" changes the finished machine for the case, and "notDone" is the text expected both in
    // the dialog and in the last line.
    struct Case {
        std::string what;
        std::function<void()> make;
        int exitCode;
        int picture;
        std::string notDone;
    };
    std::vector<Case> cases;
    // Each lambda takes its own copy of the tree's "make", because it is called only after this
    // loop and its container are gone. The fixture's product fails here as well, so both messages
    // are expected, joined by "; ".
    for (const auto& tree : KxTest::UnreadableTrees())
        cases.push_back({std::string("device tree: ") + tree.what,
                         [make = tree.make] { make(Platform::MachineRoot() / "devices" / "devices.json"); }, 2, 136,
                         devicesStay + "; " + productStays});
    cases.push_back({"products not listable",
                     [] {
                         // This list replaces the fixture's, so the product that ends with 1603 is
                         // no longer in it. Only the enumeration error remains to be reported,
                         // which is why the expected text has a single part.
                         KxTest::WriteRootFile("installer/products.json",
                                               std::string(R"({"products": [{"productCode": "{11111111-0000-0000-0000-000000000001}", "upgradeCode": ")") +
                                                   KxTest::kSorvekUpgrade + R"(", "name": "Sorvek", "exitCode": 0}],
                                                   "enumerationErrors": {")" + KxTest::kSorvekUpgrade + R"(": 1610}})");
                     },
                     2, 136, "the installed products could not all be listed, so the maker's products may stay"});
    // Nothing needs changing, as the fixture already holds a product whose removal fails.
    cases.push_back({"a product not removed", [] {}, 1, 138, productStays});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        WriteSystem(10, 0);
        KxTest::WriteCleanupMachine();
        // Has to follow WriteCleanupMachine, as it changes or replaces files that the fixture
        // writes.
        c.make();
        Answer("1\n1\n7\n"); // OK, Finish, No (when the restart is offered)
        const auto run = KxTest::RunApart("sweepora", {});
        EXPECT_EQ(run.code, c.exitCode);
        const auto boxes = Platform::MessageBoxRecords();
        ASSERT_EQ(boxes.size(), c.exitCode == 2 ? 2u : 3u) << "the restart is offered after a success or warnings only";
        const std::string result = c.exitCode == 2 ? "The sweepora has not completed successfully. "
                                                   : "The sweepora has completed with warnings. ";
        std::string sentence = c.notDone + ".";
        // The dialog starts a new sentence, so "the device tree could not be read" becomes "The
        // device tree could not be read". The cast to unsigned char is needed because toupper is
        // undefined for negative values.
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        EXPECT_EQ(boxes[1].picture, c.picture);
        EXPECT_EQ(boxes[1].text, result + sentence);
        // After the colon the same text keeps its small first letter, so it is taken from notDone
        // and not from the sentence.
        const std::string last = (c.exitCode == 2 ? "The clean-up failed: " : "The clean-up completed with warnings: ") + c.notDone;
        EXPECT_EQ(KxTest::LastLine(run.out), last) << run.out;
        EXPECT_EQ(KxTest::LastLogLine(), last);
        EXPECT_TRUE(Platform::RestartRecords().empty());
        EXPECT_EQ(RunOnceValue(), "<none>");
        const auto journal = Platform::JournalEntries();
        // Taken from the case's name, so a new case about an unreadable tree must have "device
        // tree" in its name to get the right expectations below.
        const bool devicesSeen = c.what.find("device tree") == std::string::npos;
        // The packages must be gone exactly when the devices could be seen. Without the tree, no
        // one can tell whether a staying device still uses them.
        for (const char* inf : {"oem1.inf", "oem2.inf", "oem6.inf"})
            EXPECT_EQ(fs::exists(Platform::MachineRoot() / "Windows" / "INF" / inf), !devicesSeen) << inf;
        // With a readable tree the fixture yields six device and driver-package entries together.
        // Without it there must be none, so not even a part of that work was begun.
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& entry) {
                      return entry.starts_with("device\t") || entry.starts_with("driver-package\t");
                  }),
                  devicesSeen ? 6 : 0);
    }
}

// The wrapper a user starts ends with the utility's code.
TEST(WrapperRun, TheWrapperEndsWithTheFailureOfTheRun)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    KxTest::WriteCleanupMachine();
    KxTest::UnreadableTrees().front().make(Platform::MachineRoot() / "devices" / "devices.json");
    // The Yes waits for a restart question that must not come after a failure; if it did, the
    // restart would be recorded and the test would fail.
    Answer("1\n1\n6\n");
    EXPECT_EQ(Start(CopyWrapper()), 2);
    EXPECT_TRUE(Platform::RestartRecords().empty());
    EXPECT_TRUE(fs::exists(Platform::MachineRoot() / "Windows" / "INF" / "oem1.inf"));
}

// A restart the system refuses leaves the clean-up unfinished: the run says
// so and ends with warnings, the hand-over written for the next logon.
TEST(WrapperRun, ARefusedRestartIsToldAndEndsTheRunWithWarnings)
{
    KxTest::TempMachine machine;
    // Written out by hand because WriteSystem has no way to set restartRefused.
    KxTest::WriteRootFile("system.json", R"({"os": {"major": 10, "minor": 0}, "is64Bit": true, "user": {"name": "User"},
                                             "restartRefused": true})");
    Answer("1\n1\n6\n"); // OK, Finish, Yes
    const fs::path wrapper = CopyWrapper();
    EXPECT_EQ(Start(wrapper), 1);
    EXPECT_EQ(KxTest::LastLogLine(), "The system refused the restart; restart the machine to finish the clean-up");
    // The hand-over is written before the restart is requested, so it outlives the refusal and a
    // restart by hand still finishes the clean-up.
    EXPECT_EQ(RunOnceValue(), "\"" + wrapper.string() + "\" silent");
}

// A machine whose root is read-only: the wrapper cannot take the run's
// lock, says so and ends as when it cannot unpack, not as when a run is
// under way.
TEST(WrapperRun, AReadOnlyMachineIsToldAndNothingStarts)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    const auto run = KxTest::RunApart("sweeporastub", {}, KxTest::ReadOnlyRoot);
    // 77 is the code the set-up step gives when this environment cannot make the read-only view,
    // so the test is skipped and not failed.
    if (run.code == 77)
        GTEST_SKIP() << "no mount namespace can be made here";
    // 10 is also what the wrapper returns when its payload cannot be written. A run already under
    // way gives 0.
    EXPECT_EQ(run.code, 10);
    EXPECT_NE(run.err.find("sweeporastub: the lock " + (machine.Root() / "locks" / "sweepora.lock").string() +
                           " cannot be taken"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(Temp() / "sweepora"));
}

// The utility's own restart hand-over is no trace of the maker: a second run
// before the restart finds nothing and keeps it, and so does a silent run.
TEST(WrapperRun, TwoRunsInARowAndASilentRunKeepTheHandOver)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    const auto expected = AsSet(KxTest::WriteCleanupMachine());
    const fs::path wrapper = CopyWrapper();
    Answer("1\n1\n6\n"); // OK, Finish, Yes
    EXPECT_EQ(Start(wrapper), 0);
    const std::string handOver = "\"" + wrapper.string() + "\" silent";
    ASSERT_EQ(RunOnceValue(), handOver);
    ASSERT_EQ(AsSet(Platform::JournalEntries()), expected);

    const std::string nothing = "No driver package, device, product or listed item of the maker was found; nothing to remove";
    Answer("1\n1\n7\n"); // OK, Finish, No
    EXPECT_EQ(Start(wrapper), 0);
    EXPECT_EQ(KxTest::LastLogLine(), nothing);
    const auto boxes = Platform::MessageBoxRecords();
    // Three boxes from each run, so index 4 is the finish dialog of the second one.
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes[4].text, "The sweepora has successfully completed.");
    // The second run was answered with No, which must not withdraw the hand-over of the first.
    EXPECT_EQ(RunOnceValue(), handOver);

    const auto silent = KxTest::RunApart("sweepora", {"silent"});
    EXPECT_EQ(silent.code, 0);
    EXPECT_EQ(KxTest::LastLine(silent.out), nothing);
    EXPECT_EQ(RunOnceValue(), handOver);
    EXPECT_EQ(AsSet(Platform::JournalEntries()), expected) << "a later run removed something";

    // The logon takes the hand-over that three runs kept, and the machine being clean, the journal
    // set stays as it was.
    EXPECT_EQ(KxTest::RunTool("kxboot", {}), 0);
    EXPECT_EQ(RunOnceValue(), "<none>");
    EXPECT_EQ(AsSet(Platform::JournalEntries()), expected);
}

TEST(WrapperRun, ViewReportOpensTheReportWithTheDefaultBrowser)
{
    // A value that is missing and one that is empty must both open the report itself. In the last
    // case the quoted program path is split from its parameters, so "-new " ends up in front of
    // the report.
    const struct {
        const char* browser; // nullptr: no value
        const char* target;  // what is opened; empty: the report itself
        const char* before;  // the parameters before the quoted report
    } cases[] = {{nullptr, "", ""},
                 {"", "", ""},
                 {"iexplore", "iexplore", ""},
                 {"\"C:\\Program Files\\Web\\web.exe\" -new", "C:\\Program Files\\Web\\web.exe", "-new "}};
    for (const auto& c : cases) {
        KxTest::TempMachine machine;
        // The key is written only when there is a browser text, which keeps the missing value a
        // different case from the empty one.
        if (c.browser)
            KxTest::SetKeyText("HKCR\\HTTP\\shell\\open\\ddeexec\\Application", "", c.browser);
        // The finish dialog comes back after each View Report, while the unknown 9 leaves it. That
        // makes five boxes: the confirmation, the finish dialog three times and the restart
        // question.
        Answer("1\n1000\n1000\n9\n7\n"); // OK, View Report twice, an unknown command, No
        KxTest::RunTool("sweepora", {});
        const std::string report = "\"" + (Temp() / "report.xml").string() + "\"";
        // With a browser the record is its path, a tab, its parameters and the quoted report.
        // Without one it is the quoted report, a tab and no parameters.
        const std::string opened = *c.target ? std::string(c.target) + "\t" + c.before + report : report + "\t";
        // Two equal entries, one for each View Report.
        EXPECT_EQ(Platform::ShellOpenRecord(), std::vector<std::string>(2, opened)) << (c.browser ? c.browser : "none");
        EXPECT_EQ(Platform::MessageBoxRecords().size(), 5u);
    }
}

TEST(WrapperRun, ASecondWrapperDuringARunWritesNothing)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0, true, kUserWithBlank);
    // The test process itself plays the run under way. The claim has to live until the wrapper has
    // ended, which it does as a local of the test.
    Platform::InstanceClaim running("sweepora");
    ASSERT_TRUE(running.TryClaim());
    // A second start is not treated as an error, so the wrapper ends with 0 and without a box.
    EXPECT_EQ(Start(CopyWrapper()), 0);
    EXPECT_FALSE(fs::exists(Temp() / "Dir.txt"));
    EXPECT_FALSE(fs::exists(Temp() / "sweepora"));
    EXPECT_TRUE(Platform::MessageBoxRecords().empty());
}

TEST(WrapperRun, APayloadNameTakenByALinkOrAFolderIsNeverWrittenThrough)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0, true, kUserWithBlank);
    // The target lies next to the machine's root, not in it, and carries the root's folder name so
    // that tests running side by side do not share it.
    const fs::path outside = Platform::MachineRoot().parent_path() / ("canary-" + Platform::MachineRoot().filename().string());
    std::ofstream(outside) << "alive";
    fs::create_directories(Temp());
    fs::create_symlink(outside, Temp() / "sweepora");
    Answer("2\n");
    // The wrapper puts a real file in place of the link and starts it, and the utility is then
    // cancelled by the answer 2.
    EXPECT_EQ(Start(CopyWrapper()), 0);
    EXPECT_EQ(Slurp(outside), "alive");
    EXPECT_FALSE(fs::is_symlink(Temp() / "sweepora"));
    // It lies outside the machine's folder, so the test removes it itself.
    fs::remove(outside);

    // A folder at the utility's name: nothing is started.
    fs::remove(Temp() / "sweepora");
    // The inner folder keeps the outer one from being empty, so a plain remove could not clear the
    // name for the payload.
    fs::create_directories(Temp() / "sweepora" / "inside");
    EXPECT_EQ(Start(CopyWrapper()), 10);
    // The single box is the one from the first start, so the second start never reached the
    // utility.
    EXPECT_EQ(Platform::MessageBoxRecords().size(), 1u) << "the utility was started";
}

TEST(WrapperRun, ATemporaryFolderReachedThroughALinkIsNotWritten)
{
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    const fs::path outside = Platform::MachineRoot().parent_path() / ("temp-" + Platform::MachineRoot().filename().string());
    fs::create_directories(outside);
    // The folder has to go first, as a link cannot be made at a name that is taken. Its parent is
    // then made again in case it is not there.
    fs::remove_all(Temp());
    fs::create_directories(Temp().parent_path());
    fs::create_symlink(outside, Temp());
    EXPECT_EQ(Start(CopyWrapper()), 10);
    // Nothing at all may arrive behind the link, not even the wrapper's own small files.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(Platform::MessageBoxRecords().empty()) << "the utility was started";
    fs::remove_all(outside);
}

TEST(WrapperRun, AKilledWrapperOrUtilityIsCompletedByTheNextWrapperRun)
{
    std::set<std::string> expected;
    // Steps: the two payload files, then the utility's removals: the device
    // tool's announcement of its first removal, a package that went after
    // its device, the standalone driver's package, an item of the engine.
    for (int step : {1, 2, 3, 9, 14, 19}) {
        KxTest::TempMachine machine;
        WriteSystem(10, 0);
        expected = AsSet(KxTest::WriteCleanupMachine());
        const fs::path wrapper = CopyWrapper();
        ::setenv("KX_KILL_AT_STEP", std::to_string(step).c_str(), 1);
        // The child inherits KX_KILL_AT_STEP and dies at that step. Its code is ignored, as it
        // differs with the step.
        Start(wrapper, KxTest::kFullSilentRun);
        ::unsetenv("KX_KILL_AT_STEP");
        // The variable is unset by now, so this run goes through to the end and must finish
        // whatever the killed one left.
        Start(wrapper, KxTest::kFullSilentRun);
        EXPECT_EQ(AsSet(Platform::JournalEntries()), expected) << "after a kill at step " << step;
        // Both runs are silent, so neither the kill nor the resumption may lead to a box.
        EXPECT_TRUE(Platform::MessageBoxRecords().empty());
    }
}

TEST(WrapperRun, AKillBetweenTheHandOverAndTheRestartIsCompletedByTheNextWrapperRun)
{
    // The steps of an uninterrupted interactive run: its last is the RunOnce write.
    std::uintmax_t steps = 0;
    {
        // This first pass only counts. The step number is set far beyond the run's length, so
        // nothing is killed, yet the steps are still recorded.
        KxTest::TempMachine machine;
        WriteSystem(10, 0);
        KxTest::WriteCleanupMachine();
        Answer("1\n1\n6\n");
        ::setenv("KX_KILL_AT_STEP", "1000000", 1);
        Start(CopyWrapper());
        ::unsetenv("KX_KILL_AT_STEP");
        // The size of the file is the number of steps, one byte for each, and so also the number
        // of the last step.
        steps = fs::file_size(Platform::MachineRoot() / "debug" / "steps");
    }
    // A fresh machine with the same contents and answers goes through the same steps, so the count
    // from the first pass hits the same point here.
    KxTest::TempMachine machine;
    WriteSystem(10, 0);
    const auto expected = AsSet(KxTest::WriteCleanupMachine());
    const fs::path wrapper = CopyWrapper();
    Answer("1\n1\n6\n");
    ::setenv("KX_KILL_AT_STEP", std::to_string(steps).c_str(), 1);
    Start(wrapper);
    ::unsetenv("KX_KILL_AT_STEP");
    // The value is there but no restart is recorded, which proves that the kill fell between the
    // two.
    EXPECT_EQ(RunOnceValue(), "\"" + wrapper.string() + "\" silent");
    EXPECT_TRUE(Platform::RestartRecords().empty());

    // The hand-over left behind is kept, no trace of the maker; Yes writes it again.
    Answer("1\n1\n6\n");
    EXPECT_EQ(Start(wrapper), 0);
    // The killed run recorded no restart, so the one record belongs to this second run.
    EXPECT_EQ(Platform::RestartRecords().size(), 1u);
    EXPECT_EQ(RunOnceValue(), "\"" + wrapper.string() + "\" silent");
    EXPECT_EQ(AsSet(Platform::JournalEntries()), expected);
}

} // namespace
