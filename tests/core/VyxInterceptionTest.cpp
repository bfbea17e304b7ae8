// The stand-in library's reports of application starts and ends: the switch
// and the list the host hands it, kept in the machine root, refused when
// malformed, and shown by kxdriver from another process; the starts and ends
// kxdriver reports, queued and handed out oldest first.
#include "core/base/VyxApi.h"
#include "platform/FileUtil.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxInterception.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using VyxSim::InterceptedName;
using VyxSim::InterceptionEntry;
using VyxSim::InterceptionState;

// The record starts zeroed, so a name shorter than the field is ended by the zeros behind it. The
// copy stops at VYX_APP_NAME_SIZE units, and a name that long would have no terminator. The other
// fields, pid and state among them, stay zero.
VyxAppStartStopInfo Record(std::u16string_view name, int nameType)
{
    VyxAppStartStopInfo record{};
    std::copy_n(name.begin(), std::min<size_t>(name.size(), VYX_APP_NAME_SIZE), record.name);
    record.nameType = nameType;
    return record;
}

// The records on the heap, exactly as many as given, so that a read past the
// last one is caught.
std::unique_ptr<VyxAppStartStopInfo[]> Records(const std::vector<VyxAppStartStopInfo>& records)
{
    auto list = std::make_unique<VyxAppStartStopInfo[]>(records.size());
    std::copy(records.begin(), records.end(), list.get());
    return list;
}

InterceptionState Stored()
{
    std::string error;
    const auto state = VyxSim::ReadInterception(&error);
    EXPECT_TRUE(state) << error;
    return state.value_or(InterceptionState{});
}

// machine_ is built before SetUp and destroyed after TearDown, so the library is loaded and
// unloaded while the temporary machine still exists.
class VyxInterceptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is chosen before the load, because Load has to find the library there.
        VyxTest::UseProgramFolder();
        ASSERT_TRUE(VyxApi::Load());
    }
    // GoogleTest runs this even when SetUp or the test body failed, so Unload can also follow a
    // Load that did not succeed.
    void TearDown() override
    {
        VyxApi::Unload();
        Platform::SetDriverLibraryDirectory({});
    }
    // VyxApi::Call puts the context in front of these arguments, which is why the journal shows
    // "ptr 1 4321 1" for Switch(1, 4321, 1).
    int Switch(int one, int pid, int enable)
    {
        return VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppInterception_Set, one, pid, enable);
    }
    // Count and pointer are passed on unchecked, so a test can pair them wrongly on purpose, such
    // as a count of 1 with a null list.
    int List(int one, int count, const VyxAppStartStopInfo* entries)
    {
        return VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppInterceptionList_Set, one, count, entries);
    }

    KxTest::TempMachine machine_;
    // For calls that bring their own context, which VyxApi::Call would not allow. It is a
    // reference, so it follows the table through an Unload and a new Load.
    const VyxEntryPoints& vyx_ = VyxApi::Table;
};

// The host's calls as it makes them: on with its list, a new list, off with
// the list kept; every change seen by kxdriver in another process.
TEST_F(VyxInterceptionTest, SwitchAndListRoundTrip)
{
    // Before any call was made the state reads as off, process 0 and no entries, not as an error.
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"interception"}, &shown), 0);
    EXPECT_EQ(shown, "interception: off\npid: 0\nentries: 0\n");

    // 255 units is the longest name accepted: the field needs one more for the terminator.
    const std::u16string longest(255, u'x');
    const auto records = Records({Record(u"racer.exe", VYX_APP_NAME_EXECUTABLE),
                                  Record(u"contentid=71067", VYX_APP_NAME_STORE_KEY),
                                  Record(u"Spiele f\u00fcr \u65e5\u672c\u8a9e.exe", VYX_APP_NAME_EXECUTABLE),
                                  Record(longest, VYX_APP_NAME_EXECUTABLE)});
    VyxLibControl control;
    // The comparison below is with the whole journal, so anything logged earlier has to go first.
    control.ClearJournal();
    EXPECT_EQ(Switch(1, 4321, 1), VYX_OK);
    EXPECT_EQ(List(1, 4, records.get()), VYX_OK);
    // Addresses are journalled as "ptr", which keeps the expected text the same from run to run.
    EXPECT_EQ(control.Journal(),
              (std::vector<std::string>{"Vyx2_ApplicationProfiles_AppInterception_Set ptr 1 4321 1",
                                        "Vyx2_ApplicationProfiles_AppInterceptionList_Set ptr 1 4 ptr"}));
    // The same four names in narrow strings and in the order given. The third checks that
    // characters outside ASCII survive the conversion from 16-bit units.
    const std::vector<InterceptionEntry> entries = {{"racer.exe", InterceptedName::Executable},
                                                    {"contentid=71067", InterceptedName::StoreKey},
                                                    {"Spiele f\u00fcr \u65e5\u672c\u8a9e.exe", InterceptedName::Executable},
                                                    {std::string(255, 'x'), InterceptedName::Executable}};
    EXPECT_EQ(Stored(), (InterceptionState{true, 4321, entries}));
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"interception"}, &shown), 0);
    EXPECT_EQ(shown, "interception: on\npid: 4321\nentries: 4\n"
                     "  racer.exe  exe\n"
                     "  contentid=71067  store key\n"
                     "  Spiele f\u00fcr \u65e5\u672c\u8a9e.exe  exe\n"
                     "  " + std::string(255, 'x') + "  exe\n");

    // A shorter list replaces it; switching off keeps it; the state outlives the library.
    EXPECT_EQ(List(1, 1, records.get() + 1), VYX_OK);
    // Switching off still has to name a process, and that pid stays in the state. The list set
    // just before began at the second record, so entries[1] is what remains.
    EXPECT_EQ(Switch(1, 4321, 0), VYX_OK);
    // Whatever the library held in memory is gone after this, so the next read can only come from
    // the machine root.
    VyxApi::Unload();
    ASSERT_TRUE(VyxApi::Load());
    EXPECT_EQ(Stored(), (InterceptionState{false, 4321, {entries[1]}}));
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"interception"}, &shown), 0);
    EXPECT_EQ(shown, "interception: off\npid: 4321\nentries: 1\n  contentid=71067  store key\n");

    // A count of 0 makes the null pointer acceptable and clears the list; with a count of 1 the
    // same pointer is refused. The switch and pid are left as they were.
    EXPECT_EQ(List(1, 0, nullptr), VYX_OK);
    EXPECT_EQ(Stored(), (InterceptionState{false, 4321, {}}));
}

// Malformed calls change nothing and read no byte past the records given.
TEST_F(VyxInterceptionTest, MalformedCallsAreRefused)
{
    const auto good = Records({Record(u"racer.exe", VYX_APP_NAME_EXECUTABLE)});
    ASSERT_EQ(Switch(1, 4321, 1), VYX_OK);
    ASSERT_EQ(List(1, 1, good.get()), VYX_OK);
    // The state to compare with is on and holds an entry, so a refused call that reset or emptied
    // it would be noticed.
    const InterceptionState before = Stored();

    // Filled by hand to the last unit, so the name has no terminator anywhere in its field.
    VyxAppStartStopInfo unterminated{};
    std::fill(std::begin(unterminated.name), std::end(unterminated.name), u'x');
    unterminated.nameType = VYX_APP_NAME_EXECUTABLE;
    const auto full = Records({unterminated});
    const auto empty = Records({Record(u"", VYX_APP_NAME_EXECUTABLE)});
    const auto badType = Records({Record(u"racer.exe", 3)});
    // The first entry is valid, so storing entries one by one would leave ok.exe behind. The list
    // must be taken whole or not at all.
    const auto secondBad = Records({Record(u"ok.exe", VYX_APP_NAME_EXECUTABLE), Record(u"bad.exe", 0)});
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    };
    // Each case has one thing wrong, so the result can be traced to it. The case with
    // kMaxInterceptionEntries + 1 passes a single record, so the count has to be refused before
    // the records are read.
    const Case cases[] = {
        {"switch: one is not 1", [&] { return Switch(0, 4321, 1); }, VYX_ERR_INVALID_PARAM},
        {"switch: no process", [&] { return Switch(1, 0, 0); }, VYX_ERR_INVALID_PARAM},
        {"switch: negative process", [&] { return Switch(1, -5, 1); }, VYX_ERR_INVALID_PARAM},
        {"switch: neither on nor off", [&] { return Switch(1, 4321, 2); }, VYX_ERR_INVALID_PARAM},
        {"list: one is not 1", [&] { return List(2, 1, good.get()); }, VYX_ERR_INVALID_PARAM},
        {"list: negative count", [&] { return List(1, -1, good.get()); }, VYX_ERR_INVALID_PARAM},
        {"list: more than it may hold",
         [&] { return List(1, VyxSim::kMaxInterceptionEntries + 1, good.get()); }, VYX_ERR_INVALID_PARAM},
        {"list: no records", [&] { return List(1, 1, nullptr); }, VYX_ERR_NULL_POINTER},
        {"list: a name filling its field", [&] { return List(1, 1, full.get()); }, VYX_ERR_INVALID_PARAM},
        {"list: an empty name", [&] { return List(1, 1, empty.get()); }, VYX_ERR_INVALID_PARAM},
        {"list: an unknown kind of name", [&] { return List(1, 1, badType.get()); }, VYX_ERR_INVALID_PARAM},
        {"list: the second entry bad", [&] { return List(1, 2, secondBad.get()); }, VYX_ERR_INVALID_PARAM},
        {"unknown context",
         [&] {
             // The address of a local is no context the library handed out. The other arguments
             // form a valid call that clears the list, so the context alone can cause the refusal.
             int unknown = 0;
             return vyx_.Vyx2_ApplicationProfiles_AppInterceptionList_Set(&unknown, 1, 0, nullptr);
         },
         VYX_ERR_NOT_INIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
        // Compared after each call, so the trace names the call that changed something.
        EXPECT_EQ(Stored(), before);
    }
}

// A state file that is no state is never overwritten: the calls fail and
// kxdriver names the file.
TEST_F(VyxInterceptionTest, MalformedStateIsKept)
{
    const auto file = machine_.Root() / "driver" / "interception.json";
    const auto good = Records({Record(u"racer.exe", VYX_APP_NAME_EXECUTABLE)});
    // These cover a value of the wrong type, an unknown kind of name, a negative pid, JSON that is
    // no object, and text that is no JSON.
    for (const char* content : {R"({"enabled": "yes"})", R"({"entries": [{"name": "x.exe", "nameType": 7}]})",
                                R"({"pid": -1})", "[1, 2]", "not json"}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(Platform::WriteFileAtomic(file, content));
        // The arguments are valid, so the answer is the general VYX_ERR and not
        // VYX_ERR_INVALID_PARAM: the stored file is what fails.
        EXPECT_EQ(Switch(1, 4321, 1), VYX_ERR);
        EXPECT_EQ(List(1, 1, good.get()), VYX_ERR);
        EXPECT_EQ(Platform::ReadFile(file), content);
        std::string shown;
        EXPECT_EQ(KxTest::RunTool("kxdriver", {"interception"}, &shown), 1);
    }
}

// Only starts of listed applications while interception is on, and ends of
// processes reported started, are queued, each with the driver's event
// (15 start, 16 end); the host takes them oldest first, and its answer to
// a start is journalled.
TEST_F(VyxInterceptionTest, ReportedStartsAndEndsQueueInOrder)
{
    const auto list = Records({Record(u"Racer.exe", VYX_APP_NAME_EXECUTABLE),
                               Record(u"steamappid=570", VYX_APP_NAME_STORE_KEY)});
    // The list is set while interception is still off; the two calls do not depend on each other's
    // order.
    ASSERT_EQ(List(1, 2, list.get()), VYX_OK);
    const std::string longName(300, 'n');
    struct Step {
        std::vector<std::string> args;
        std::string output;
    };
    // Executable names match without regard to case, so racer.EXE matches Racer.exe, while store
    // keys must match exactly. An end is reported once per reported start: the second stop of 100
    // finds nothing, and 999 was never started.
    const std::vector<Step> steps = {
        {{"app-start", "racer.EXE", "100"}, "not reported\n"}, // interception off
        {{"on"}, ""},
        {{"app-start", "racer.EXE", "100"}, ""},
        {{"app-start", "Other.exe", "101"}, "not reported\n"},
        {{"app-start", "steamappid=570", "102", "--store"}, ""},
        {{"app-start", "steamappid=570", "103"}, "not reported\n"}, // a store key, not a file
        {{"app-start", "STEAMAPPID=570", "104", "--store"}, "not reported\n"},
        {{"app-start", "", "105"}, "not reported\n"},
        {{"app-start", longName, "106"}, "not reported\n"},
        {{"app-stop", "999"}, "not reported\n"},
        {{"app-stop", "100"}, ""},
        {{"app-stop", "100"}, "not reported\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.front() + " " + (step.args.size() > 1 ? step.args[1] : ""));
        // "on" is no kxdriver command; it stands for the host's call, made in this process between
        // two runs of the tool.
        if (step.args.front() == "on") {
            ASSERT_EQ(Switch(1, 4321, 1), VYX_OK);
            continue;
        }
        std::string shown;
        // A start or end that is not reported is still a success for the tool; the output alone
        // tells the two apart.
        EXPECT_EQ(KxTest::RunTool("kxdriver", step.args, &shown), 0);
        EXPECT_EQ(shown, step.output);
    }
    // Starts of 100 and 102, then the end of 100, give two lines of 15 and one of 16.
    EXPECT_EQ(Platform::ReadFile(VyxSim::EventFile()).value_or(""), "15\n15\n16\n");
    EXPECT_EQ(VyxSim::QueuedAppStartStops(), 3);

    struct Expected {
        std::u16string name;
        int pid, nameType, state;
    };
    // Names come back as the start spelled them, racer.EXE, not as the list does. The end was
    // given by pid alone, so its name and kind come from the start it belongs to.
    for (const Expected& expected : {Expected{u"racer.EXE", 100, VYX_APP_NAME_EXECUTABLE, VYX_APP_CREATED},
                                     Expected{u"steamappid=570", 102, VYX_APP_NAME_STORE_KEY, VYX_APP_CREATED},
                                     Expected{u"racer.EXE", 100, VYX_APP_NAME_EXECUTABLE, VYX_APP_ENDED}}) {
        VyxAppStartStopInfo info;
        // Filled with a non-zero pattern, so a field or part of the name the library leaves
        // unwritten shows up below.
        std::fill_n(reinterpret_cast<unsigned char*>(&info), sizeof(info), 0xAB);
        ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStopInfo_Get, 1, &info), VYX_OK);
        EXPECT_EQ(std::u16string(info.name), expected.name);
        // The field must be zero to its end, not just terminated: after the 9 units of racer.EXE,
        // the remaining VYX_APP_NAME_SIZE - 9 are checked.
        EXPECT_EQ(std::vector<VyxWideChar>(info.name + expected.name.size(), std::end(info.name)),
                  std::vector<VyxWideChar>(VYX_APP_NAME_SIZE - expected.name.size(), 0));
        EXPECT_EQ(info.pid, expected.pid);
        EXPECT_EQ(info.nameType, expected.nameType);
        EXPECT_EQ(info.state, expected.state);
    }
    // The queue is now empty, which gives VYX_ERR. The two calls after it still get their own
    // codes, so wrong arguments are told apart from an empty queue.
    VyxAppStartStopInfo info{};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStopInfo_Get, 1, &info), VYX_ERR);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStopInfo_Get, 2, &info),
              VYX_ERR_INVALID_PARAM);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStopInfo_Get, 1, nullptr),
              VYX_ERR_NULL_POINTER);

    VyxLibControl control;
    control.ClearJournal();
    // Process 100 has already been taken as ended, and resuming it is still answered with success.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_AppStartStop_Resume, 1, 100), VYX_OK);
    EXPECT_EQ(control.CountCalls("Vyx2_ApplicationProfiles_AppStartStop_Resume"), 1);
}

// A name of 255 characters is reported whole; a longer one is cut to 255
// and matched as cut. A queue is whole after a writer left half a record.
TEST_F(VyxInterceptionTest, LongNamesAndTornRecords)
{
    const std::u16string name255(255, u'g');
    const auto list = Records({Record(name255, VYX_APP_NAME_EXECUTABLE)});
    ASSERT_EQ(List(1, 1, list.get()), VYX_OK);
    ASSERT_EQ(Switch(1, 4321, 1), VYX_OK);
    ASSERT_EQ(VyxSim::ReportAppStart(std::string(255, 'g'), 7, InterceptedName::Executable), VyxSim::Report::Queued);
    // The list holds exactly 255 letters, so this name of 400 can match only if it is cut before
    // the comparison.
    ASSERT_EQ(VyxSim::ReportAppStart(std::string(400, 'g'), 8, InterceptedName::Executable), VyxSim::Report::Queued);
    // Half a record, as a killed writer leaves it, is not handed out.
    const auto queue = machine_.Root() / "driver" / "appstartstop.queue";
    std::string bytes = Platform::ReadFile(queue).value_or("");
    // 100 bytes are less than one record, whose name alone takes more than 510. The two whole
    // records stay in front of them.
    ASSERT_TRUE(Platform::WriteFileAtomic(queue, bytes + std::string(100, 'x')));
    // Both names are equal after the cut, so the pid is what proves the order.
    for (int pid : {7, 8}) {
        const auto record = VyxSim::TakeAppStartStop();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->pid, pid);
        EXPECT_EQ(std::u16string(record->name), name255);
    }
    // The leftover bytes must count as an empty queue, both for taking and for counting.
    EXPECT_FALSE(VyxSim::TakeAppStartStop());
    EXPECT_EQ(VyxSim::QueuedAppStartStops(), 0);
}

} // namespace
