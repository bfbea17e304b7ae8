// The display-control binding against the stand-in library, loaded by name
// from the programs' folder as the host loads it: fall-backs and error flags,
// the context and its refresh, BDF packing, display identity, driver values,
// and driver events reaching the event manager.
#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/Diagnostics.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using VyxTest::UseFixture;

// Gives each test fresh services and the default simulated machine. The binding keeps its table
// and context in static state shared by the whole process, so every test has to end with the
// library unloaded.
class VyxApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Services left from an earlier test go first, so that an error flag raised there cannot
        // show up here.
        ServiceLocator::DestroyAll();
        VyxTest::UseProgramFolder();
        // A failed ASSERT in the helper returns only from the helper, but GoogleTest skips the
        // test body after a fatal failure during SetUp.
        UseDefaultMachine();
    }
    void TearDown() override
    {
        // Also runs after tests that have already unloaded, and after a Load that failed, so
        // Unload has to accept being called with nothing loaded.
        VyxApi::Unload();
        // The directory is process-wide; clearing it keeps a library folder chosen by this test
        // out of the next one.
        Platform::SetDriverLibraryDirectory({});
        ServiceLocator::DestroyAll();
    }
    // Overwrites the simulated machine's file with the default description, so a test starts from
    // the same adapters and displays whatever an earlier one did to them.
    static void UseDefaultMachine()
    {
        auto content = Platform::ReadFile(Platform::DefaultFixtureDir() / "driver" / "vyxlib.json");
        ASSERT_TRUE(content);
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), *content));
    }
};

// Counts the non-null pointers in the binding's table. The entry point list takes one macro for
// each of its two groups, required and optional; passing the same macro twice counts both
// together.
int CountResolved()
{
    int n = 0;
// The comparison binds tighter than the addition, so each entry point adds 1 when resolved and 0
// when not.
#define VYX_COUNT(name) n += VyxApi::Table.name != nullptr;
    VYX_ENTRY_POINTS(VYX_COUNT, VYX_COUNT)
#undef VYX_COUNT
    return n;
}

TEST_F(VyxApiTest, LoadsTheLibraryAndCreatesOneContext)
{
    // The environment outlives a test, so a value left by an earlier Load would make the check
    // below pass without this Load having set it.
    unsetenv("VYX_4KWORKAROUND_CANCEL");
    // Created before Load and kept until the end of the test, so the journal can still be read
    // once the binding has let go of the library.
    VyxLibControl control;
    ASSERT_TRUE(control.Valid());
    // Empties the journal so that its front entry is the first call made by Load.
    control.ClearJournal();

    ASSERT_TRUE(VyxApi::Load());
    EXPECT_NE(VyxApi::GetContext(), nullptr);
    EXPECT_EQ(CountResolved(), 120);
    EXPECT_EQ(control.LibraryName(), "vyxlibxx");
    EXPECT_EQ(control.ContextCount(), 1);
    // Standing at the front, this entry shows that creating the context comes before any other
    // journaled call.
    EXPECT_EQ(control.Journal().front(), "Vyx2_Main_ControlX2_Create \"callback\" 1 ptr 1");
    const char* env = std::getenv("VYX_4KWORKAROUND_CANCEL");
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(env, "true");
    EXPECT_FALSE(ServiceLocator::GetErrorFlags()->IsAnySet());

    // Entry points that nothing serves yet answer a plain failure.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Display_Modes_Get, 0), VYX_ERR);

    // Unload must destroy the one context exactly once and clear both the table and the context
    // pointer, so that no pointer into an unloaded library is left to call.
    VyxApi::Unload();
    EXPECT_EQ(control.ContextCount(), 0);
    EXPECT_EQ(control.CountCalls("Vyx2_Main_Control_Destroy"), 1);
    EXPECT_EQ(VyxApi::Table.Vyx2_Main_Control_Destroy, nullptr);
    EXPECT_EQ(VyxApi::GetContext(), nullptr);
}

// Which library files are there decides the result, the flags and the table.
TEST_F(VyxApiTest, LoadFallbacksAndErrorFlags)
{
    // The libraries map goes from the file name the binding looks for to the build placed under
    // that name. An entry such as vyxlibxx with vyxlibxx_norequired puts a defective build where
    // the normal one is expected.
    struct Case {
        const char* what;
        std::map<std::string, std::string> libraries;
        bool result;
        bool flag1;
        const char* loaded; // the build's name, null when none is loaded
        int resolved;
        bool context;
    };
    // With both files there, the first name wins. The full table has 120 entries; one missing
    // required entry leaves 119, and the build without the optional ones leaves 109, so 11 are
    // optional. Only a missing library raises the flag: the missing entry point fails Load without
    // it.
    const Case cases[] = {
        {"both", {{"vyxlibxx", "vyxlibxx"}, {"vyxlibxy", "vyxlibxy"}}, true, false, "vyxlibxx", 120, true},
        {"only the second", {{"vyxlibxy", "vyxlibxy"}}, true, false, "vyxlibxy", 120, true},
        {"none", {}, false, true, nullptr, 0, false},
        // Stops at the missing last required entry point; optional ones are still resolved.
        {"a required entry point missing", {{"vyxlibxx", "vyxlibxx_norequired"}}, false, false, "vyxlibxx", 119, false},
        {"the optional entry points missing", {{"vyxlibxx", "vyxlibxx_nooptional"}}, true, false, "vyxlibxx", 109,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case new error flags; otherwise the flag raised by the case without libraries
        // would still be set in the two after it.
        ServiceLocator::DestroyAll();
        unsetenv("VYX_4KWORKAROUND_CANCEL");
        VyxTest::UseLibraryFolder(c.libraries);
        // Keeps the library loaded past the binding's unload, to read its journal.
        std::unique_ptr<VyxLibControl> control;
        // With no library in the folder there is nothing to attach to, so control stays null and
        // the journal checks below are skipped. Otherwise it must name the file that the binding
        // is going to pick.
        if (c.loaded)
            control = std::make_unique<VyxLibControl>(c.libraries.count("vyxlibxx") ? "vyxlibxx" : "vyxlibxy");

        EXPECT_EQ(VyxApi::Load(), c.result);
        EXPECT_EQ(ServiceLocator::GetErrorFlags()->IsSet(ErrorFlags::VyxLibraryNotFound), c.flag1);
        EXPECT_EQ(CountResolved(), c.resolved);
        EXPECT_EQ(VyxApi::GetContext() != nullptr, c.context);
        // The variable depends on a library being found, not on Load succeeding: the case with the
        // missing required entry point returns false and still has it set.
        EXPECT_EQ(std::getenv("VYX_4KWORKAROUND_CANCEL") != nullptr, c.loaded != nullptr);
        // Only one case expects 119. Here the test pins down which pointer stayed null, as the
        // count alone would not tell.
        if (c.resolved == 119) {
            EXPECT_EQ(VyxApi::Table.Vyx2_Adapter_RegValueInt_Get, nullptr);
            EXPECT_NE(VyxApi::Table.Vyx2_RegisterEventX2, nullptr);
        }
        if (control) {
            EXPECT_EQ(control->LibraryName(), c.loaded);
            // Drops what Load journaled, so the destroy calls counted below come from Unload
            // alone.
            control->ClearJournal();
        }
        VyxApi::Unload();
        // Only a context that was created is destroyed.
        if (control) {
            EXPECT_EQ(control->CountCalls("Vyx2_Main_Control_Destroy"), c.context ? 1 : 0);
        }
    }
}

// Only the library's success result counts as a created context.
TEST_F(VyxApiTest, ContextCreationFailureIsAFailure)
{
    // The value 1 is there because it is positive: a check that only rejects negative results
    // would take it for success.
    for (int failure : {-1, -2, 1}) {
        SCOPED_TRACE(failure);
        // The failure must be set before Load, since the context is created during Load. The
        // object lives for one round, so each round attaches anew.
        VyxLibControl control;
        control.FailCall("Vyx2_Main_ControlX2_Create", failure);
        EXPECT_FALSE(VyxApi::Load());
        EXPECT_EQ(VyxApi::GetContext(), nullptr);
        // A null name lifts the failure again. With that done, a destroy call made by Unload would
        // go through normally and be seen in the journal.
        control.FailCall(nullptr, 0);
        control.ClearJournal();
        VyxApi::Unload();
        EXPECT_EQ(control.CountCalls("Vyx2_Main_Control_Destroy"), 0);
        EXPECT_EQ(control.ContextCount(), 0);
    }
}

// The bus goes into bits 8 to 15, the device into bits 3 to 7 and the function into bits 0 to 2.
TEST(VyxApiHelpers, PackBDF)
{
    struct Case {
        int bus, device, function, bdf;
    };
    // For example, bus 3 gives 3 * 256 = 768, and device 31 with function 7 gives 31 * 8 + 7 =
    // 255. The last case passes values too wide for their fields: they are cut to 0xFF, 0x1F and
    // 7, so nothing spills into a neighbouring field.
    const Case cases[] = {
        {1, 0, 0, 256}, {0, 31, 7, 255}, {3, 0, 0, 768}, {255, 31, 7, 0xFFFF}, {0x1FF, 0x3F, 0xF, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VyxApi::PackBDF(c.bus, c.device, c.function), c.bdf) << c.bus << " " << c.device << " " << c.function;
}

// Adapters 0 and 1 of the two-GPU machine belong to one GPU, adapter 2 to another.
TEST_F(VyxApiTest, DisplayIdentityEquals)
{
    // Must come before Load, because a context keeps the machine as it was when created until it
    // is refreshed.
    UseFixture("two-gpus.json");
    ASSERT_TRUE(VyxApi::Load());
    struct Case {
        VyxDisplayID a, b;
        bool equal;
    };
    // Two unknown indices do not match each other, although -1 equals -1. The first pair is equal
    // while its third numbers are 7 and 9, so that field does not decide the result. Adapter 5
    // does not exist, and a failed lookup counts as a different GPU.
    const Case cases[] = {
        {{3, -1, 7, 0}, {-1, 3, 9, 0}, true},  // one logical index unknown, the physical one matches
        {{-1, 2, 7, 0}, {-1, 2, 9, 0}, false}, // both unknown
        {{1, 1, 0, 0}, {1, 1, 0, 0}, true},
        {{1, 1, 0, 0}, {2, 1, 0, 0}, false},
        {{-1, 4, 0, 0}, {3, 3, 0, 0}, false},
        {{1, 1, 0, 0}, {1, 1, 1, 1}, true},  // other adapter of the same GPU
        {{1, 1, 0, 0}, {1, 1, 2, 2}, false}, // another GPU
        {{1, 1, 0, 0}, {1, 1, 5, 5}, false}, // no such adapter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VyxDisplayID::Equals(c.a, c.b), c.equal)
            << c.a.displayLogicalIndex << "," << c.a.displayPhysicalIndex << "," << c.a.physicalAdapterIndex << " vs "
            << c.b.displayLogicalIndex << "," << c.b.displayPhysicalIndex << "," << c.b.physicalAdapterIndex;
        // The comparison has to be symmetric, so each pair is also tried the other way round.
        EXPECT_EQ(VyxDisplayID::Equals(c.b, c.a), c.equal);
    }
    // Without the optional entry point, different adapters never match.
    VyxApi::Unload();
    // Swaps the build only after Unload, so that the next Load resolves the table again from the
    // new folder. The first pair below matched with the full library; the second needs no lookup,
    // as both sides name the same adapter.
    VyxTest::UseLibraryFolder({{"vyxlibxx", "vyxlibxx_nooptional"}});
    ASSERT_TRUE(VyxApi::Load());
    EXPECT_FALSE(VyxDisplayID::Equals({1, 1, 0, 0}, {1, 1, 1, 1}));
    EXPECT_TRUE(VyxDisplayID::Equals({1, 1, 0, 0}, {1, 1, 0, 0}));
}

// Any number of changes before the next refreshed use cost one refresh, and
// the refresh makes the library see the machine as it is now.
TEST_F(VyxApiTest, DirtyContextRefreshesOnceOnNextUse)
{
    // Guards output between the hook and the final check, in case a trace arrives on another
    // thread.
    std::mutex mutex;
    std::vector<std::string> output;
    auto previous = Platform::SetDebugOutputHook([&](const std::string& text) {
        std::lock_guard lock(mutex);
        output.push_back(text);
    });
    ASSERT_TRUE(VyxApi::Load());
    VyxLibControl control;
    // Starts the journal after Load, so the refresh counts below cover only what this test does.
    control.ClearJournal();

    // Asks the library directly through the current context, without refreshing it, and so shows
    // what the library believes at that moment. The list is allocated by the library and must go
    // back through FreeBuffer, which also nulls the pointer.
    auto connectedDisplays = [] {
        int count = 0;
        VyxDisplayInfo* list = nullptr;
        EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Display_DisplayInfo_Get, 0, &count, &list, 1), VYX_OK);
        int connected = 0;
        // The masked bit itself is added, which gives a count of displays only because the
        // connected flag has the value 1.
        for (int i = 0; i < count; ++i)
            connected += list[i].iDisplayInfoValue & VYX_DISPLAY_CONNECTED;
        VyxApi::FreeBuffer(&list);
        EXPECT_EQ(list, nullptr);
        return connected;
    };
    EXPECT_EQ(connectedDisplays(), 2);
    // Unplugs display 1 of adapter 0 from outside the binding, so nothing tells the loaded library
    // that the machine has changed.
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"unplug", "0", "1"}), 0);
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"show"}, &shown), 0);
    EXPECT_NE(shown.find("adapter 0  bus 3 device 0 function 0 (BDF 768)  vendor 1701  present  primary"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("display 1  \"LG ULTRAGEAR\"  type 3  connector 10  not connected"), std::string::npos);
    // The tool separates its failures by exit code: 1 for a display that is not there, 2 for
    // arguments it cannot use. Neither call may change the machine, or the count after the refresh
    // would be off.
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"unplug", "0", "7"}), 1);
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"plug", "x"}), 2);
    EXPECT_EQ(connectedDisplays(), 2) << "seen only after a refresh";

    // Getting the refreshed context while nothing is marked dirty must not reach the library.
    VyxApi::GetRefreshedContext();
    EXPECT_EQ(control.CountCalls("Vyx2_Main_Control_Refresh"), 0) << "not dirty";
    // Two marks are followed by two uses. The first use refreshes and clears the mark, the second
    // finds nothing to do, so the journal shows one refresh.
    VyxApi::SetDirty();
    VyxApi::SetDirty();
    // A refresh keeps the same context, so pointers obtained earlier stay equal to the current
    // one.
    EXPECT_EQ(VyxApi::GetRefreshedContext(), VyxApi::GetContext());
    VyxApi::GetRefreshedContext();
    EXPECT_EQ(control.CountCalls("Vyx2_Main_Control_Refresh"), 1);
    EXPECT_EQ(connectedDisplays(), 1);
    Platform::SetDebugOutputHook(previous); // the count of a pending run goes out first
    // Taken only after the hook has been replaced. Replacing it can still send a pending count
    // through the old hook, which locks this same non-recursive mutex, so locking earlier would
    // deadlock.
    std::lock_guard lock(mutex);
    // Each change is traced: a run of equal traces counts each of them.
    std::vector<std::string> debug;
    // Repeated traces arrive folded into one text and a count, so they are expanded first.
    // Searching backwards from position 0 tests only the start of the text, and output from other
    // sources is dropped.
    for (const auto& text : KxTest::Unfolded(output))
        if (text.rfind("VyxDirty", 0) == 0)
            debug.push_back(text);
    // Both marks are traced although the second changes nothing; the single false comes from the
    // one refresh.
    EXPECT_EQ(debug, (std::vector<std::string>{"VyxDirty = true\n", "VyxDirty = true\n", "VyxDirty = false\n"}));
}

// Values written through the library land below the adapter's driver key in
// the machine's registry and outlive the library.
TEST_F(VyxApiTest, DriverValuesPersistInTheMachine)
{
    ASSERT_TRUE(VyxApi::Load());
    // The size 2 covers the digit and its terminating zero. UMD names a subkey, while the null in
    // the next call puts the value directly into the adapter's driver key.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, 0, 1, "UMD", "AntiAlias", 2, "4"), VYX_OK);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueInt_Set, 0, 1, nullptr, "GPUScaling01", 1), VYX_OK);
    // Bad arguments are refused.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, 7, 1, "UMD", "AntiAlias", 2, "4"),
              VYX_ERR_INVALID_ADAPTER_INDEX);
    // The adapter is valid here and only the argument after it is wrong, so the answer differs
    // from the one for a missing adapter.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, 0, 2, "UMD", "AntiAlias", 2, "4"),
              VYX_ERR_INVALID_PARAM);
    // Unloaded before the registry is read, so the values found there cannot depend on a live
    // library.
    VyxApi::Unload();

    // The class key for display adapters; its subkey 0000 holds the driver values of adapter 0.
    const std::string key = "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";
    auto text = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key + "\\UMD", "AntiAlias");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, Platform::RegValue::String("4"));
    auto number = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, "GPUScaling01");
    ASSERT_TRUE(number);
    // Integers are stored as four binary bytes, lowest first, and not as a DWORD: 1 becomes 01 00
    // 00 00. Reading the value as a number type would not match.
    EXPECT_EQ(*number, Platform::RegValue::Binary({1, 0, 0, 0}));

    // A newly loaded library has to find the values again, which closes the round trip from write
    // to registry to read.
    ASSERT_TRUE(VyxApi::Load());
    char value[8] = {};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, 0, 1, "UMD", "AntiAlias", 8, value),
              VYX_OK);
    EXPECT_STREQ(value, "4");
    int scaling = 0;
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueInt_Get, 0, 1, nullptr, "GPUScaling01", &scaling),
              VYX_OK);
    EXPECT_EQ(scaling, 1);
    // A value that does not exist gives the plain failure, not the invalid parameter result.
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, 0, 1, "UMD", "Missing", 8, value),
              VYX_ERR);
}

// Every entry point with a fixed call opens alike: a failure set for it wins
// and is journaled, an unknown context answers not-initialised, and an
// adapter-level call refuses an adapter that is not there.
TEST_F(VyxApiTest, EntryPointsCheckContextAndAdapter)
{
    ASSERT_TRUE(VyxApi::Load());
    // The calls go straight through the table and not through VyxApi::Call, because the test has
    // to choose the context itself.
    const VyxEntryPoints& vyx = VyxApi::Table;
    VyxLibControl control;
    int number = 0;
    char text[8] = {};
    VyxAdapterInfo info[1];
    VyxAdapterInfo* infoList = nullptr;
    VyxDisplayInfo* displays = nullptr;
    VyxAncillaryDevice* devices = nullptr;
    VyxTandraStatus status;
    VyxVersionsInfo versions;
    VyxMemoryInfo2 memory;
    VyxAppStartStopInfo startStop{};
    VyxTunaraRange range;
    VyxApplicationRecord* applications = nullptr;
    VyxPropertyList* properties = nullptr;
    const VyxWideChar* release = nullptr;
    const VyxWideChar* area = u"3D_User";
    const VyxWideChar* file = u"game.exe";
    // The name is used to set the failure and to count journal entries, so it must match the
    // called entry point exactly. adapterLevel adds the bad adapter check and with it one more
    // expected call.
    struct Case {
        const char* name;
        bool adapterLevel;
        std::function<int(VyxContext, int adapterIndex)> call;
    };
    // Each call is made only in ways that must be refused, so null output pointers are enough for
    // many of them. Calls not marked as adapter-level never receive the real context, which is why
    // refresh and destroy can be in the list. A new row must keep to this, or it would act on the
    // live context.
    const Case cases[] = {
        {"Vyx2_Main_Control_Refresh", false, [&](VyxContext c, int) { return vyx.Vyx2_Main_Control_Refresh(c); }},
        {"Vyx2_Adapter_NumberOfAdapters_Get", false,
         [&](VyxContext c, int) { return vyx.Vyx2_Adapter_NumberOfAdapters_Get(c, &number); }},
        {"Vyx2_Adapter_AdapterInfo_Get", false,
         [&](VyxContext c, int) { return vyx.Vyx2_Adapter_AdapterInfo_Get(c, info, sizeof info); }},
        {"Vyx2_Adapter_AdapterInfoX3_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_AdapterInfoX3_Get(c, a, &number, &infoList); }},
        {"Vyx2_Adapter_Aspects_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_Aspects_Get(c, a, text, sizeof text); }},
        {"Vyx2_Adapter_TandraX2_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_TandraX2_Get(c, a, nullptr, &status); }},
        {"Vyx2_Swapra_AncillaryDevices_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Swapra_AncillaryDevices_Get(c, a, &number, &devices); }},
        {"Vyx2_Adapter_ASICFamilyType_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_ASICFamilyType_Get(c, a, &number, &number); }},
        {"Vyx2_Adapter_Primary_Get", false,
         [&](VyxContext c, int) { return vyx.Vyx2_Adapter_Primary_Get(c, &number); }},
        {"Vyx2_Tunara_Caps", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara_Caps(c, a, &number, &number, &number); }},
        {"Vyx2_Tunara5_TNParameters_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_TNParameters_Get(c, a, nullptr); }},
        {"Vyx2_Tunara5_TNPerformanceLevels_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_TNPerformanceLevels_Get(c, a, 0, nullptr); }},
        {"Vyx2_Tunara5_TNPerformanceLevels_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_TNPerformanceLevels_Set(c, a, nullptr); }},
        {"Vyx2_Tunara5_CurrentActivity_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_CurrentActivity_Get(c, a, nullptr); }},
        {"Vyx2_Tunara5_PowerControl_Caps", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_PowerControl_Caps(c, a, &number); }},
        {"Vyx2_Tunara5_PowerControlInfo_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_PowerControlInfo_Get(c, a, &range); }},
        {"Vyx2_Tunara5_PowerControl_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_PowerControl_Get(c, a, &number, &number); }},
        {"Vyx2_Tunara5_PowerControl_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_PowerControl_Set(c, a, 0); }},
        {"Vyx2_Tunara5_FanSpeedInfo_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_FanSpeedInfo_Get(c, a, 0, nullptr); }},
        {"Vyx2_Tunara5_FanSpeed_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_FanSpeed_Get(c, a, 0, nullptr); }},
        {"Vyx2_Tunara5_FanSpeed_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_FanSpeed_Set(c, a, 0, nullptr); }},
        {"Vyx2_Tunara5_FanSpeedToDefault_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_FanSpeedToDefault_Set(c, a, 0); }},
        {"Vyx2_Tunara5_Temperature_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara5_Temperature_Get(c, a, 0, nullptr); }},
        {"Vyx2_Tunara6_CurrentStatus_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_CurrentStatus_Get(c, a, nullptr); }},
        {"Vyx2_Tunara6_CapabilitiesEx_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_CapabilitiesEx_Get(c, a, nullptr); }},
        {"Vyx2_Tunara6_StateEx_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_StateEx_Get(c, a, 1, nullptr); }},
        {"Vyx2_Tunara6_StateEx_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_StateEx_Set(c, a, 1, nullptr); }},
        {"Vyx2_Tunara6_Capabilities_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_Capabilities_Get(c, a, nullptr); }},
        {"Vyx2_Tunara6_StateInfo_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_StateInfo_Get(c, a, 4, nullptr); }},
        {"Vyx2_Tunara6_State_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_State_Set(c, a, 1, nullptr); }},
        {"Vyx2_Tunara6_State_Reset", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_State_Reset(c, a, 1); }},
        {"Vyx2_Tunara6_Temperature_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_Temperature_Get(c, a, &number); }},
        {"Vyx2_Tunara6_TargetTemperatureRangeInfo_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_TargetTemperatureRangeInfo_Get(c, a, &range); }},
        {"Vyx2_Tunara6_TargetTemperatureData_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_TargetTemperatureData_Get(c, a, &number, &number); }},
        {"Vyx2_Tunara6_TargetTemperatureData_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_TargetTemperatureData_Set(c, a, 75); }},
        {"Vyx2_Tunara6_PowerControlInfo_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_PowerControlInfo_Get(c, a, &range); }},
        {"Vyx2_Tunara6_PowerControl_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_PowerControl_Get(c, a, &number, &number); }},
        {"Vyx2_Tunara6_PowerControl_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_PowerControl_Set(c, a, 0); }},
        {"Vyx2_Tunara6_FuzzyController_Caps", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_FuzzyController_Caps(c, a, &number); }},
        {"Vyx2_Tunara6_FanPWMLimitRangeInfo_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_FanPWMLimitRangeInfo_Get(c, a, &range); }},
        {"Vyx2_Tunara6_FanPWMLimitData_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_FanPWMLimitData_Get(c, a, &number, &number); }},
        {"Vyx2_Tunara6_FanPWMLimitData_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_FanPWMLimitData_Set(c, a, 60); }},
        {"Vyx2_Tunara6_ThermalController_Caps", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_ThermalController_Caps(c, a, nullptr); }},
        {"Vyx2_Tunara6_FanSpeed_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_FanSpeed_Get(c, a, nullptr); }},
        {"Vyx2_Tunara6_FanSpeed_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_FanSpeed_Set(c, a, nullptr); }},
        {"Vyx2_Tunara6_FanSpeed_Reset", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_FanSpeed_Reset(c, a); }},
        {"Vyx2_Tunara6_ThermalLimitUnlock_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Tunara6_ThermalLimitUnlock_Set(c, a, 1, 1); }},
        {"Vyx2_Adapter_VeskDefaults_Restore", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_VeskDefaults_Restore(c, a); }},
        {"Vyx2_Adapter_RegValueString_Get", true,
         [&](VyxContext c, int a) {
             return vyx.Vyx2_Adapter_RegValueString_Get(c, a, 1, "UMD", "AntiAlias", sizeof text, text);
         }},
        {"Vyx2_Adapter_RegValueString_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_RegValueString_Set(c, a, 1, "UMD", "AntiAlias", 2, "4"); }},
        {"Vyx2_Adapter_RegValueInt_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_RegValueInt_Get(c, a, 1, nullptr, "Scaling", &number); }},
        {"Vyx2_Adapter_RegValueInt_Set", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_RegValueInt_Set(c, a, 1, nullptr, "Scaling", 1); }},
        {"Vyx2_Display_DisplayInfo_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Display_DisplayInfo_Get(c, a, &number, &displays, 1); }},
        {"Vyx2_Graphics_Versions_Get", false,
         [&](VyxContext c, int) { return vyx.Vyx2_Graphics_Versions_Get(c, &versions); }},
        {"Vyx2_RegisterEventX2", false,
         [&](VyxContext c, int) { return vyx.Vyx2_RegisterEventX2(c, 0, 0, VYX_EVENT_HOTPLUG, 0); }},
        {"Vyx2_UnRegisterEventX2", false,
         [&](VyxContext c, int) { return vyx.Vyx2_UnRegisterEventX2(c, 0, 0, VYX_EVENT_HOTPLUG, 0); }},
        {"Vyx2_Adapter_MemoryInfo2_Get", true,
         [&](VyxContext c, int a) { return vyx.Vyx2_Adapter_MemoryInfo2_Get(c, a, &memory); }},
        {"Vyx2_ApplicationProfiles_Applications_Get", false,
         [&](VyxContext c, int) {
             return vyx.Vyx2_ApplicationProfiles_Applications_Get(c, area, &number, &applications);
         }},
        {"Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search", false,
         [&](VyxContext c, int) {
             return vyx.Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search(c, file, u"", nullptr, area,
                                                                                 &properties);
         }},
        {"Vyx2_ApplicationProfiles_Profile_Create", false,
         [&](VyxContext c, int) { return vyx.Vyx2_ApplicationProfiles_Profile_Create(c, area, u"{p}", 0, nullptr); }},
        {"Vyx2_ApplicationProfiles_ProfileApplication_Assign", false,
         [&](VyxContext c, int) {
             return vyx.Vyx2_ApplicationProfiles_ProfileApplication_Assign(c, file, u"", u"", area, u"{p}");
         }},
        {"Vyx2_ApplicationProfiles_RemoveApplication", false,
         [&](VyxContext c, int) { return vyx.Vyx2_ApplicationProfiles_RemoveApplication(c, file, u"", u"", area); }},
        {"Vyx2_ApplicationProfiles_Release_Get", false,
         [&](VyxContext c, int) { return vyx.Vyx2_ApplicationProfiles_Release_Get(c, &release); }},
        {"Vyx2_ApplicationProfiles_AppInterception_Set", false,
         [&](VyxContext c, int) { return vyx.Vyx2_ApplicationProfiles_AppInterception_Set(c, 1, 4321, 1); }},
        {"Vyx2_ApplicationProfiles_AppInterceptionList_Set", false,
         [&](VyxContext c, int) { return vyx.Vyx2_ApplicationProfiles_AppInterceptionList_Set(c, 1, 0, nullptr); }},
        {"Vyx2_ApplicationProfiles_AppStartStopInfo_Get", false,
         [&](VyxContext c, int) { return vyx.Vyx2_ApplicationProfiles_AppStartStopInfo_Get(c, 1, &startStop); }},
        {"Vyx2_ApplicationProfiles_AppStartStop_Resume", false,
         [&](VyxContext c, int) { return vyx.Vyx2_ApplicationProfiles_AppStartStop_Resume(c, 1, 4321); }},
        {"Vyx2_Main_Control_Destroy", false, [&](VyxContext c, int) { return vyx.Vyx2_Main_Control_Destroy(c); }},
    };
    // Its address is a non-null pointer that the library never handed out as a context, so the
    // library has to look contexts up and not just test for null.
    int unknown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.ClearJournal();
        EXPECT_EQ(c.call(&unknown, 0), VYX_ERR_NOT_INIT);
        if (c.adapterLevel) {
            // Uses the real context, so that the refusal can only come from adapter 7 not being
            // there.
            EXPECT_EQ(c.call(VyxApi::GetContext(), 7), VYX_ERR_INVALID_ADAPTER_INDEX);
        }
        control.FailCall(c.name, VYX_ERR_NOT_SUPPORTED);
        // The same arguments gave not-initialised a few lines above; the set failure now wins, so
        // it is looked at before the context is.
        EXPECT_EQ(c.call(&unknown, 0), VYX_ERR_NOT_SUPPORTED);
        // Lifted before the next row, whose first call expects the ordinary answer.
        control.FailCall(nullptr, 0);
        // Adapter-level rows make three calls: unknown context, bad adapter and set failure. The
        // others make two. The count also shows that refused calls are journaled.
        EXPECT_EQ(control.CountCalls(c.name), c.adapterLevel ? 3 : 2);
    }
    // The real context must have survived, even though the last row called destroy with an unknown
    // one.
    EXPECT_EQ(control.ContextCount(), 1);
}

// Counts the events that reach one handler. The counter is atomic because the test polls it while
// the event manager may be delivering on another thread.
struct EventProbe {
    std::atomic<int> count{0};
};

// The context pointer given at registration comes back in the arguments, so a handler registered
// with this function must pass an EventProbe there.
int CountEvent(const EventArgs* args)
{
    ++static_cast<EventProbe*>(args->context)->count;
    return 0;
}

// A driver event fired by the library, directly or from kxdriver through the
// machine root, reaches the event manager's handlers.
TEST_F(VyxApiTest, DriverEventsReachTheEventManager)
{
    // The library has to be loaded before handlers are registered, since registering one also
    // registers the event with the library.
    ASSERT_TRUE(VyxApi::Load());
    VyxLibControl control;
    EventProbe hotplug;
    EventProbe qorrStart;
    {
        // The inner scope ends the running manager while both probes still exist, so a late
        // delivery cannot write to a destroyed counter.
        VyxTest::RunningEventManager running;
        Core::EventManager* events = ServiceLocator::GetEventManager();
        // The first handler for a driver event makes the manager register that event with the
        // library. Two handlers for two events therefore give exactly two register calls, checked
        // below.
        events->RegisterEventHandler(ComponentId::DisplayUi, KX_EVENT_GD_HOTPLUG, &CountEvent, &hotplug);
        events->RegisterEventHandler(ComponentId::GameManagerRuntime, KX_EVENT_GD_QORRSTART, &CountEvent, &qorrStart);
        EXPECT_EQ(control.RegisteredEvents(VYX_EVENT_HOTPLUG), 1);
        EXPECT_EQ(control.RegisteredEvents(VYX_EVENT_QORRSTART), 1);
        EXPECT_EQ(control.CountCalls("Vyx2_RegisterEventX2"), 2);

        // The result is the number of registrations reached: 1 here, and 0 once the handler is
        // gone.
        EXPECT_EQ(control.FireEvent(VYX_EVENT_HOTPLUG), 1);
        // Delivery is asynchronous, so the count is waited for and not read at once.
        ASSERT_TRUE(VyxTest::WaitUntil([&] { return hotplug.count == 1; }));
        // The second event takes the outside route, from the tool through the machine root, and
        // must end in the same handler path.
        ASSERT_EQ(KxTest::RunTool("kxdriver", {"event", std::to_string(VYX_EVENT_QORRSTART)}), 0);
        ASSERT_TRUE(VyxTest::WaitUntil([&] { return qorrStart.count == 1; }));
        // The other event must not have reached the hotplug handler, so its count is still 1.
        EXPECT_EQ(hotplug.count, 1);

        // The handler is identified by component, event and context pointer, so the same probe
        // must be passed as at registration. Removing the only handler also withdraws the event
        // from the library.
        events->UnregisterEventHandler(ComponentId::DisplayUi, KX_EVENT_GD_HOTPLUG, &hotplug);
        EXPECT_EQ(control.RegisteredEvents(VYX_EVENT_HOTPLUG), 0);
        EXPECT_EQ(control.FireEvent(VYX_EVENT_HOTPLUG), 0);
        events->UnregisterEventHandler(ComponentId::GameManagerRuntime, KX_EVENT_GD_QORRSTART, &qorrStart);
    }
}

} // namespace
