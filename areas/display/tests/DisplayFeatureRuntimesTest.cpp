// The per-display feature runtimes (GPU scaling and scaling mode, variable
// refresh, virtual resolution) over the stand-in driver: what each reads per
// display (registry against library, failing calls), what each setter does
// to its own display only (kxdriver show as the witness), refusals that
// store nothing, failed read-backs that keep the record (the failing calls
// scribble over their outputs), the once-only notices, the feature switch,
// the subscriptions across pause and resume, hot-plugs, and the list shared
// by two threads.
#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/HdmiUnderscanRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "areas/display/tests/support/WydexTestSupport.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "platform/SystemNotifications.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Runtime::DisplayScalingRuntime;
using Runtime::DisplayScalingState;
using Runtime::DravexDisplayState;
using Runtime::GlidraDisplayState;
using Runtime::GlidraRuntime;
using Runtime::VirtualResolutionRuntime;

// The machine most tests run on. The runtimes list displays 0 and 1 of adapter 0 and display 0 of
// adapter 1 on it. Display 2 of adapter 0 is known to the driver but stays off the list until the
// hot-plug test connects it.
constexpr const char* kFixture = "display-features.json";
// The registry keys of adapters 0 and 1. A display's GPU-scaling value lies in its own adapter's
// key, under a name ending in the adapter and display indexes: GPUScaling01 here for display 1 of
// adapter 0, GPUScaling10 in the other key for display 0 of adapter 1.
constexpr const char* kClassKey0 = "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";
constexpr const char* kClassKey1 = "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001";

// Logical and physical indexes are set alike, so the result can be compared with
// VyxDisplayID::Equals against listed ids whose adapter has been filled in, and can be passed to
// the setters as the display to act on.
VyxDisplayID Id(int adapter, int display)
{
    VyxDisplayID id;
    id.displayLogicalIndex = display;
    id.displayPhysicalIndex = display;
    id.logicalAdapterIndex = adapter;
    id.physicalAdapterIndex = adapter;
    return id;
}

// Uses the logical indexes alone: Id(0, 1) gives "a0d1". FeatureLines builds its keys in the same
// form, so a display's id leads straight to its printed line.
std::string Name(const VyxDisplayID& id)
{
    return "a" + std::to_string(id.logicalAdapterIndex) + "d" + std::to_string(id.displayLogicalIndex);
}

// "aAdD" -> the display's features as kxdriver show prints them.
std::map<std::string, std::string> FeatureLines()
{
    std::map<std::string, std::string> lines;
    std::istringstream in(WydexTest::Kxdriver({"show"}));
    // Both outlive the loop's single line: a features line names neither its adapter nor its
    // display, so it is filed under the last ones read above it.
    std::string adapter, display;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        // A features line is kept from ten characters after the start of the word "features":
        // eight for the word and two for the gap behind it. The expected strings in the tests
        // therefore begin directly with "gpuScaling=".
        if (first == "adapter")
            adapter = second;
        else if (first == "display")
            display = second;
        else if (first == "features")
            lines["a" + adapter + "d" + display] = line.substr(line.find("features") + 10);
    }
    return lines;
}

// The displays whose features line changed, with the new line.
std::map<std::string, std::string> Changed(const std::map<std::string, std::string>& before,
                                           const std::map<std::string, std::string>& after)
{
    // Walks the later map, so a display that appeared counts as changed, while one that vanished
    // is not reported. An empty result thus means that no display still present prints anything
    // new.
    std::map<std::string, std::string> changed;
    for (const auto& [name, line] : after)
        if (before.count(name) == 0 || before.at(name) != line)
            changed[name] = line;
    return changed;
}

// The journal lines of the entry point made for display d of adapter a.
int CallsFor(GpuRuntimeTest::DriverMachine& m, const std::string& entryPoint, int a, int d)
{
    const std::string suffix = " " + std::to_string(a) + " " + std::to_string(d);
    int n = 0;
    for (const std::string& line : m.CallsOf(entryPoint + " ")) {
        // The words are compared whole rather than as a prefix, so display 1 is not taken for
        // display 10. A line with too few words leaves the remaining strings empty, which match no
        // index, and it is not counted.
        std::istringstream words(line);
        std::string name, context, adapter, display;
        words >> name >> context >> adapter >> display;
        if (name == entryPoint && adapter == std::to_string(a) && display == std::to_string(d))
            ++n;
    }
    return n;
}

// A runtime of the service locator over a machine of the fixture; before
// runs once the fixture is written, before the runtime reads anything.
template <class R>
class FeatureMachine : public GpuRuntimeTest::RuntimeMachine<R> {
public:
    // The fixture is written first and the case's own preparation second, so the preparation may
    // add registry values to the fixture or replace the machine file altogether.
    FeatureMachine(R* (*locate)(), const std::function<void()>& before = {}, const char* fixture = kFixture)
        : GpuRuntimeTest::RuntimeMachine<R>(
              [&] {
                  // A null fixture leaves the default machine in place, which the notice test uses
                  // as a machine whose displays lack the announced features.
                  if (fixture)
                      VyxTest::UseFixture(fixture);
                  // Most cases pass an empty function here; calling one would throw
                  // std::bad_function_call.
                  if (before)
                      before();
              },
              locate, {KX_EVENT_ULVEK_EVENTID})
    {
    }
    // The notices posted so far.
    std::vector<int> Notices()
    {
        // Notices arrive as posted events, so the queue is drained before the log is read; without
        // this a notice still under way would be missed. The notice's number travels in lParam,
        // 105 or 106 in the tests below.
        this->machine.Sync();
        std::vector<int> ids;
        for (const auto& e : this->machine.Log().Of(KX_EVENT_ULVEK_EVENTID))
            ids.push_back(static_cast<int>(e.lParam));
        return ids;
    }
};

using ScalingMachine = FeatureMachine<DisplayScalingRuntime>;
using GlidraMachine = FeatureMachine<GlidraRuntime>;
using DravexMachine = FeatureMachine<VirtualResolutionRuntime>;

// Seeds a value as the runtime would find it at its first read. An empty vector stores a binary
// value of no bytes, which is a different case from a value that is absent.
void StoreBinary(const char* key, const char* name, std::vector<std::uint8_t> bytes)
{
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, key, name,
                                             Platform::RegValue::Binary(std::move(bytes))));
}

// The mode is taken unsigned because the registry holds a DWORD; a stored -1 is therefore written
// as 0xFFFFFFFF. The name carries the display: "CurrentImageScale,0,1" belongs to display 1 of
// adapter 0.
void StoreImageScale(const char* name, std::uint32_t mode)
{
    ASSERT_TRUE(RegistryAccess::WriteDword(DisplayScalingRuntime::ScalingModeKey, name, &mode));
}

// A failed read gives nullopt instead of 0, because 0 is itself a mode (preserve aspect ratio) and
// must not be confused with nothing stored.
std::optional<std::uint32_t> StoredImageScale(const char* name)
{
    std::uint32_t value = 0;
    if (!RegistryAccess::ReadDword(DisplayScalingRuntime::ScalingModeKey, name, &value))
        return std::nullopt;
    return value;
}

// Keeps the order of the ids, so comparing two name lists checks the order of the displays as well
// as their presence.
std::vector<std::string> Names(const std::vector<VyxDisplayID>& ids)
{
    std::vector<std::string> names;
    for (const VyxDisplayID& id : ids)
        names.push_back(Name(id));
    return names;
}

// Works for the records of the three runtimes alike, since each carries its display in a member
// called id.
template <class Record>
std::vector<VyxDisplayID> IdsOf(const std::vector<Record>& records)
{
    std::vector<VyxDisplayID> ids;
    for (const Record& r : records)
        ids.push_back(r.id);
    return ids;
}

// The order matters: adapter 0's displays come before adapter 1's, and GetDisplay's index counts
// through this same list.
const std::vector<std::string> kListedDisplays = {"a0d0", "a0d1", "a1d0"};

TEST(DisplayFeatureRuntimesTest, EachRuntimeListsTheDesktopsDisplaysWithTheAdapterCompleted)
{
    {
        // Each machine lives in a block of its own, so it is torn down before the next one writes
        // its fixture.
        ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
        EXPECT_EQ(Names(IdsOf(m.runtime->GetDisplays())), kListedDisplays);
        // Asked one by one, as the page walks them, until none.
        std::vector<VyxDisplayID> walked;
        for (int i = 0;; ++i) {
            // An empty answer is the sole way out of this loop, so GetDisplay has to report the
            // end of the list instead of repeating its last record.
            const auto record = m.runtime->GetDisplay(i);
            if (!record)
                break;
            walked.push_back(record->id);
        }
        EXPECT_EQ(Names(walked), kListedDisplays);
        // With three displays the valid indexes are 0 to 2. The values just outside, -1 and 3,
        // must give an empty answer and not reach into the list.
        EXPECT_FALSE(m.runtime->GetDisplay(-1));
        EXPECT_FALSE(m.runtime->GetDisplay(3));
        // The display whose library identity has no logical adapter carries its GPU's.
        const auto second = m.runtime->FindDisplay(Id(1, 0));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->id.logicalAdapterIndex, 1);
        EXPECT_EQ(m.runtime->GetComponentId(), ComponentId::DisplayScalingRuntime);
    }
    {
        GlidraMachine m(&ServiceLocator::GetGlidraRuntime);
        EXPECT_EQ(Names(IdsOf(m.runtime->GetDisplays())), kListedDisplays);
    }
    {
        DravexMachine m(&ServiceLocator::GetVirtualResolutionRuntime);
        EXPECT_EQ(Names(IdsOf(m.runtime->GetDisplays())), kListedDisplays);
    }
}

TEST(DisplayFeatureRuntimesTest, NoDisplayMeansAnEmptyListAskedAgainEachTime)
{
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime, {}, "no-display.json");
    EXPECT_FALSE(m.runtime->GetDisplay(0));
    // Forgets the calls of the first lookup, so the count below can come only from the second one.
    // A runtime that took an empty list for a finished one would make no call here.
    m.control.ClearJournal();
    EXPECT_TRUE(m.runtime->GetDisplays().empty());
    EXPECT_GT(m.Calls("Vyx2_Display_DisplayInfo_Get"), 0) << "an empty list is read again";
}

// One display read on a freshly prepared machine: what is stored beforehand, which driver call
// fails, and the record the runtime should then hold.
struct ScalingReadCase {
    const char* name;
    std::function<void()> before;
    const char* failing; // entry point made to fail, or null
    VyxDisplayID display;
    bool supported;
    bool on;
    // 0 preserves the aspect ratio, 1 fills the panel and 2 centers, the numbers SetScalingMode
    // takes too.
    int mode;
    bool libraryAsked; // the library's GPU-scaling query was made for the display
};

// Untouched, the fixture gives display a0d0 supported, off, mode 0; a0d1 unsupported, mode 1; a1d0
// supported, on, mode 2. Each case alters one source and shows which one wins. A kept binary of
// one or four bytes decides without the library; no bytes, eight bytes or another type send the
// read on to the library.
TEST(DisplayScalingRuntimeTest, ReadsTheClassKeyElseTheLibraryAndTheModeElseTheStoredOne)
{
    // In the four-byte case {0, 1, 1, 1} the first byte alone is the state, so the display reads
    // as off. It also reads as supported although the library has no GPU scaling for it, because a
    // usable kept value settles both answers.
    const std::vector<ScalingReadCase> cases = {
        {"library: supported, off, aspect kept", {}, nullptr, Id(0, 0), true, false, 0, true},
        {"library: no GPU scaling, expansion only", {}, nullptr, Id(0, 1), false, false, 1, true},
        {"library: second GPU, no expansion", {}, nullptr, Id(1, 0), true, true, 2, true},
        {"class key 01 wins", [] { StoreBinary(kClassKey0, "GPUScaling00", {1}); }, nullptr, Id(0, 0), true, true, 0,
         false},
        {"class key 4 bytes 00 on a display the library lacks",
         [] { StoreBinary(kClassKey0, "GPUScaling01", {0, 1, 1, 1}); }, nullptr, Id(0, 1), true, false, 1, false},
        {"class key empty binary", [] { StoreBinary(kClassKey0, "GPUScaling00", {}); }, nullptr, Id(0, 0), true,
         false, 0, true},
        {"class key 8 bytes", [] { StoreBinary(kClassKey0, "GPUScaling00", {1, 1, 1, 1, 1, 1, 1, 1}); }, nullptr,
         Id(0, 0), true, false, 0, true},
        {"class key DWORD",
         [] {
             // The value is 1 under the right name, yet its type is wrong: only a binary value is
             // taken, so the display still reads as off from the library.
             ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, kClassKey0, "GPUScaling00",
                                                      Platform::RegValue::Dword(1)));
         },
         nullptr, Id(0, 0), true, false, 0, true},
        {"another GPU's class key", [] { StoreBinary(kClassKey1, "GPUScaling00", {1}); }, nullptr, Id(0, 0), true,
         false, 0, true},
        {"failed GPU-scaling query", {}, "Vyx2_DFP_GPUScalingEnable_Get", Id(1, 0), false, false, 2, true},
        {"stored mode without aspect support", [] { StoreImageScale("CurrentImageScale,0,1", 2); }, nullptr, Id(0, 1),
         false, false, 2, true},
        {"stored mode 5 ignored", [] { StoreImageScale("CurrentImageScale,0,1", 5); }, nullptr, Id(0, 1), false,
         false, 1, true},
        {"stored mode -1 ignored", [] { StoreImageScale("CurrentImageScale,0,1", 0xFFFFFFFF); }, nullptr, Id(0, 1),
         false, false, 1, true},
        {"stored mode as a string ignored",
         [] { ASSERT_TRUE(RegistryAccess::WriteString(DisplayScalingRuntime::ScalingModeKey, "CurrentImageScale,0,1", "2")); },
         nullptr, Id(0, 1), false, false, 1, true},
        {"stored mode ignored where the library answers", [] { StoreImageScale("CurrentImageScale,0,0", 2); },
         nullptr, Id(0, 0), true, false, 0, true},
    };
    for (const ScalingReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime, c.before);
        // Armed before the first FindDisplay, which is what builds the list. The failing call also
        // writes its outputs, so a runtime that used them without looking at the result would show
        // a wrong state or mode here.
        if (c.failing)
            m.control.FailCallWritingOutputs(c.failing, -1);
        const auto record = m.runtime->FindDisplay(c.display);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->gpuScalingSupported, c.supported);
        EXPECT_EQ(record->gpuScalingOn, c.on);
        EXPECT_EQ(record->scalingMode, c.mode);
        // Counted for this display alone: building the list queries the other displays as well,
        // and their calls would hide that this one was answered from its class key.
        EXPECT_EQ(CallsFor(m, "Vyx2_DFP_GPUScalingEnable_Get", c.display.logicalAdapterIndex,
                           c.display.displayLogicalIndex) > 0,
                  c.libraryAsked);
    }
}

// Each display offers the modes its driver supports: preserve aspect ratio
// with the aspect-ratio switch, full panel and center with image expansion.
TEST(DisplayScalingRuntimeTest, OffersTheModesTheDisplaySupports)
{
    // The three displays cover the combinations: a0d0 has both switches, a0d1 image expansion
    // only, and a1d0 neither. The last offers an empty list even though its current mode reads as
    // 2, so a mode in force does not prove that it can be chosen.
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
    const struct {
        VyxDisplayID display;
        std::vector<int> modes;
    } cases[] = {{Id(0, 0), {0, 1, 2}}, {Id(0, 1), {1, 2}}, {Id(1, 0), {}}};
    for (const auto& c : cases) {
        // Labels a failure with adapter times ten plus display: 0, 1 and 10 for the three cases.
        SCOPED_TRACE(c.display.logicalAdapterIndex * 10 + c.display.displayLogicalIndex);
        const auto record = m.runtime->FindDisplay(c.display);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->scalingModes, c.modes);
    }
}

// A centred display reports no image expansion, yet it keeps full panel and
// center on offer and names its mode: after the user chose Center and the
// displays changed, and when the runtime starts on it. Full panel can be
// chosen again from there. A display without the aspect-ratio switch shows
// its expansion only through the mode chosen for it, and a mode it does not
// offer stored for it counts for nothing.
TEST(DisplayScalingRuntimeTest, ACentredDisplayKeepsFullPanelAndCenterOnOffer)
{
    const auto center = [](const char* display) {
        // Returns the preparation instead of running it, so the driver is changed only once the
        // case's fixture has been written. The pointer is captured as it is, which holds because
        // the callers pass string literals. It acts on adapter 0.
        return [display] { WydexTest::Kxdriver({"feature", "0", display, "scalingMode", "center"}); };
    };
    const struct {
        const char* name;
        std::function<void()> before; // the machine as the runtime starts
        VyxDisplayID display;
        bool chooseCenter; // the user chooses Center, then the displays change
        std::vector<int> modes;
        int mode;
    } cases[] = {
        {"center chosen, both switches", {}, Id(0, 0), true, {0, 1, 2}, 2},
        {"center chosen, expansion only", {}, Id(0, 1), true, {1, 2}, 2},
        {"centred at start, both switches", center("0"), Id(0, 0), false, {0, 1, 2}, 2},
        {"centred at start, center chosen before",
         [center] {
             // Both halves are needed for a display without the aspect-ratio switch. The driver is
             // centred, and the stored mode 2 is what tells the runtime that the display has image
             // expansion at all.
             center("1")();
             StoreImageScale("CurrentImageScale,0,1", 2);
         },
         Id(0, 1), false, {1, 2}, 2},
        {"aspect stored where the display lacks it", [] { StoreImageScale("CurrentImageScale,0,1", 0); }, Id(0, 1),
         false, {1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime, c.before);
        // The runtime has to be started before the display change is posted below, since it
        // listens for that event only while preloaded.
        m.Start();
        if (c.chooseCenter) {
            // The change that follows makes the runtime read the display again. The record checked
            // afterwards therefore comes from a driver that reports no image expansion, not from
            // what the setter left in memory.
            ASSERT_TRUE(m.runtime->SetScalingMode(c.display, 2));
            m.Post(WM_DISPLAYCHANGE_GROUPED);
        }
        const auto record = m.runtime->FindDisplay(c.display);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->scalingModes, c.modes);
        EXPECT_EQ(record->scalingMode, c.mode);
        // In the first four cases this leads from center back to full panel. In the last one the
        // display is on full panel already, so the call has nothing to switch and still has to
        // succeed.
        EXPECT_TRUE(m.runtime->SetScalingMode(c.display, 1));
        EXPECT_NE(FeatureLines().at(Name(c.display)).find("scalingMode=full"), std::string::npos)
            << FeatureLines().at(Name(c.display));
    }
}

// One setter call on a fresh machine. An empty map of changes states that the driver must be left
// as it was, which goes for refusals and for setting what is already in force.
struct SetCase {
    const char* name;
    const char* failing;
    std::function<bool(DisplayScalingRuntime*)> set;
    bool result;
    std::map<std::string, std::string> changed; // kxdriver show lines that change
    const char* setCall;                         // entry point expected (or not) to be called
    bool called;
};

TEST(DisplayScalingRuntimeTest, SettersActOnTheirOwnDisplayAndStoreNothingWhenRefused)
{
    // Builds a setter call that owns copies of the display and the wanted state, so it can be
    // stored in the table and run later against that case's runtime.
    const auto gpuScaling = [](VyxDisplayID id, bool on) {
        return [id, on](DisplayScalingRuntime* r) {
            // The setter takes its flag by reference and may write to it, so a local copy is
            // handed over. It is compared after refusals too, where it must still hold the value
            // that was passed in.
            bool state = on;
            const bool ok = r->SetGPUScaling(id, state);
            EXPECT_EQ(state, on) << "the flag holds the state read back";
            return ok;
        };
    };
    const auto mode = [](VyxDisplayID id, int m) { return [id, m](DisplayScalingRuntime* r) { return r->SetScalingMode(id, m); }; };
    // The line a0d0 starts from, checked before each case so that a changed fixture fails here and
    // not in some unrelated expectation. Features are separated by two spaces, and the expected
    // lines for this display differ from it in one feature.
    const std::string a0d0 = "gpuScaling=off  scalingMode=preserve  glidra=off(48000000-144000000)  "
                             "virtualResolution=off  underscan=supported";
    // Refusals come from two places. GPU scaling on a0d1 is sent to the driver, which declines it,
    // while an unlisted display, an unknown mode or a mode the display does not offer is turned
    // down before any driver call. Setting the present state or mode succeeds without a call.
    const std::vector<SetCase> cases = {
        {"GPU scaling on", nullptr, gpuScaling(Id(0, 0), true), true,
         {{"a0d0", "gpuScaling=on  scalingMode=preserve  glidra=off(48000000-144000000)  virtualResolution=off  "
                   "underscan=supported"}},
         "Vyx2_DFP_GPUScalingEnable_Set", true},
        {"GPU scaling off on the second GPU", nullptr, gpuScaling(Id(1, 0), false), true,
         {{"a1d0", "gpuScaling=off  scalingMode=center  glidra=unsupported  virtualResolution=on  underscan=unsupported"}},
         "Vyx2_DFP_GPUScalingEnable_Set", true},
        {"GPU scaling as it is", nullptr, gpuScaling(Id(0, 0), false), true, {}, "Vyx2_DFP_GPUScalingEnable_Set", false},
        {"GPU scaling where there is none", nullptr, gpuScaling(Id(0, 1), true), false, {},
         "Vyx2_DFP_GPUScalingEnable_Set", true},
        {"GPU scaling refused", "Vyx2_DFP_GPUScalingEnable_Set", gpuScaling(Id(0, 0), true), false, {},
         "Vyx2_DFP_GPUScalingEnable_Set", true},
        {"GPU scaling on a display not listed", nullptr, gpuScaling(Id(0, 2), true), false, {},
         "Vyx2_DFP_GPUScalingEnable_Set", false},
        {"full panel", nullptr, mode(Id(0, 0), 1), true,
         {{"a0d0", "gpuScaling=off  scalingMode=full  glidra=off(48000000-144000000)  virtualResolution=off  "
                   "underscan=supported"}},
         "Vyx2_Display_ImageExpansion_Set", true},
        {"center on the TV", nullptr, mode(Id(0, 1), 2), true,
         {{"a0d1", "gpuScaling=unsupported  scalingMode=center  glidra=on(40000000-60000000)  "
                   "virtualResolution=unsupported  underscan=unsupported"}},
         "Vyx2_Display_ImageExpansion_Set", true},
        {"the mode it has", nullptr, mode(Id(0, 0), 0), true, {}, "Vyx2_Display_PreservedAspectRatio_Set", false},
        {"mode 7", nullptr, mode(Id(0, 0), 7), false, {}, "Vyx2_Display_ImageExpansion_Set", false},
        {"mode -1", nullptr, mode(Id(0, 0), -1), false, {}, "Vyx2_Display_ImageExpansion_Set", false},
        {"aspect kept where the driver cannot", nullptr, mode(Id(1, 0), 0), false, {},
         "Vyx2_Display_PreservedAspectRatio_Set", false},
        {"aspect on the TV, which lacks it", nullptr, mode(Id(0, 1), 0), false, {},
         "Vyx2_Display_PreservedAspectRatio_Set", false},
        {"full panel refused", "Vyx2_Display_ImageExpansion_Set", mode(Id(0, 0), 1), false, {},
         "Vyx2_Display_ImageExpansion_Set", true},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
        // Read while the driver still answers, and kept as copies. This both fills the runtime's
        // list before a failure is armed and gives the values that a refusal must leave alone.
        const std::vector<DisplayScalingState> records = m.runtime->GetDisplays();
        const auto before = FeatureLines();
        ASSERT_EQ(before.at("a0d0"), a0d0);
        if (c.failing)
            m.control.FailCall(c.failing, -1);
        // From here on the journal holds what the setter caused, so a call made while the list was
        // read cannot pass for the setter's own.
        m.control.ClearJournal();
        EXPECT_EQ(c.set(m.runtime), c.result);
        EXPECT_EQ(Changed(before, FeatureLines()), c.changed);
        EXPECT_EQ(m.Calls(c.setCall) > 0, c.called);
        // A refusal leaves every record and stores no mode.
        if (!c.result) {
            const std::vector<DisplayScalingState> after = m.runtime->GetDisplays();
            // The loop indexes both lists with the same i, so unequal lengths have to end the test
            // before it.
            ASSERT_EQ(after.size(), records.size());
            for (size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].gpuScalingOn, records[i].gpuScalingOn);
                EXPECT_EQ(after[i].scalingMode, records[i].scalingMode);
            }
            // Looks under the names of all three displays, not just the one addressed, so a mode
            // stored for the wrong display is caught as well.
            for (const char* name : {"CurrentImageScale,0,0", "CurrentImageScale,0,1", "CurrentImageScale,1,0"})
                EXPECT_FALSE(StoredImageScale(name)) << name;
            for (const char* name : {"GPUScaling00", "GPUScaling01"})
                EXPECT_FALSE(Platform::Registry::GetValue(Platform::Hive::LocalMachine, kClassKey0, name)) << name;
            EXPECT_FALSE(Platform::Registry::GetValue(Platform::Hive::LocalMachine, kClassKey1, "GPUScaling10"));
        }
    }
}

TEST(DisplayScalingRuntimeTest, ASetIsRememberedWhereTheNextReadLooks)
{
    // Follows a set through its whole round: into the registry, past a restore of factory
    // defaults, and back out through a list built anew.
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
    m.Start();
    // A named variable is needed because SetGPUScaling takes its flag by reference.
    bool on = true;
    ASSERT_TRUE(m.runtime->SetGPUScaling(Id(0, 0), on));
    // Kept in the GPU's class key where the read looks first: four bytes, the
    // first one the state.
    const auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, kClassKey0, "GPUScaling00");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, Platform::RegType::Binary);
    EXPECT_EQ(stored->bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    ASSERT_TRUE(m.runtime->SetScalingMode(Id(0, 1), 2));
    EXPECT_EQ(StoredImageScale("CurrentImageScale,0,1"), 2u);
    // Display a0d0 had its GPU scaling switched but no mode chosen, so no mode may be stored for
    // it.
    EXPECT_FALSE(StoredImageScale("CurrentImageScale,0,0"));
    // Restoring factory defaults leaves the chosen modes.
    m.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
    EXPECT_EQ(StoredImageScale("CurrentImageScale,0,1"), 2u);

    // A fresh list (after a display change) reads the same.
    m.Post(WM_DISPLAYCHANGE_GROUPED);
    m.runtime->MarkDirty();
    // Clears the calls of the earlier reads and sets; what is counted below belongs to the fresh
    // list.
    m.control.ClearJournal();
    const auto first = m.runtime->FindDisplay(Id(0, 0));
    const auto tv = m.runtime->FindDisplay(Id(0, 1));
    ASSERT_TRUE(first && tv);
    EXPECT_TRUE(first->gpuScalingOn);
    // No library query at all for this display: the four bytes kept by the setter answer first.
    // The other displays are still asked, which is why the count is taken per display.
    EXPECT_EQ(CallsFor(m, "Vyx2_DFP_GPUScalingEnable_Get", 0, 0), 0);
    EXPECT_EQ(tv->scalingMode, 2);
}

TEST(DisplayScalingRuntimeTest, AFailedStoreOfTheClassKeyValueIsLogged)
{
    KxTest::CapturedLog log;
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
    // Fails the store alone. Switching the driver goes through another entry point, so the setter
    // still reports success, and the log line is the one sign that the state was not kept in the
    // class key.
    m.control.FailCall("Vyx2_Adapter_RegValueInt_Set", -1);
    bool on = true;
    EXPECT_TRUE(m.runtime->SetGPUScaling(Id(0, 0), on)) << "the driver still switched";
    const auto lines = log.Lines();
    // The whole line is compared: level, component and message with tabs between them. The message
    // names the value that could not be stored.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR\tdisplayscaling_runtime_component\tFailed to store GPUScaling00"),
              lines.end());
}

// What one display should read as. Without a successful query, queried is false and the three
// numbers are 0.
struct GlidraRead {
    VyxDisplayID display;
    bool queried;
    int current;
    int minimum;
    int maximum;
};

TEST(GlidraRuntimeTest, ReadsEachDisplaysStateAndRange)
{
    // The second case fails the query while its outputs are written to, and still expects zeros,
    // so outputs must reach a record only after a good result. In the first case a0d1 reports 2,
    // which is kept as it is and not reduced to 1.
    struct Case {
        const char* name;
        const char* failing;
        std::vector<GlidraRead> expected;
    } cases[] = {
        {"driver answers",
         nullptr,
         {{Id(0, 0), true, 0, 48000000, 144000000}, {Id(0, 1), true, 2, 40000000, 60000000}, {Id(1, 0), false, 0, 0, 0}}},
        {"state query fails", "Vyx2_Display_GlidraState_Get",
         {{Id(0, 0), false, 0, 0, 0}, {Id(0, 1), false, 0, 0, 0}, {Id(1, 0), false, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlidraMachine m(&ServiceLocator::GetGlidraRuntime);
        if (c.failing)
            m.control.FailCallWritingOutputs(c.failing, -1);
        const std::vector<GlidraDisplayState> records = m.runtime->GetDisplays();
        // Stops before the indexing below if the list is shorter or longer than expected.
        ASSERT_EQ(records.size(), c.expected.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(Name(c.expected[i].display));
            EXPECT_TRUE(VyxDisplayID::Equals(records[i].id, c.expected[i].display));
            EXPECT_EQ(records[i].queried, c.expected[i].queried);
            EXPECT_EQ(records[i].current, c.expected[i].current);
            EXPECT_EQ(records[i].minimumRefresh, c.expected[i].minimum);
            EXPECT_EQ(records[i].maximumRefresh, c.expected[i].maximum);
        }
    }
}

// The variable-refresh and virtual-resolution setters side by side: each
// case switches a display and names what kxdriver show then prints.
struct StateSetCase {
    // A refused set and a failed read-back both return false but differ in the driver: the first
    // changes nothing, while the second has already switched the display, so its map of changes is
    // not empty.
    const char* name;
    const char* failing;
    VyxDisplayID display;
    bool on;
    bool result;
    std::map<std::string, std::string> changed;
    const char* logLine; // expected error line, or null
    bool recordOn;       // the record's state afterwards
    // Needed where on or off says too little: it tells a 1 from a 2, and pins a record to 0 after
    // a failed read-back.
    std::optional<int> current = std::nullopt; // the record's current afterwards, exactly
    const char* machine = nullptr;             // a machine file of the case's own, else the fixture
};

// Runs the same table for two runtimes whose records share no type. The callers name both template
// arguments, because a lambda passed as isOn converts to the function pointer only once Record is
// known.
template <class R, class Record>
void RunStateSetCases(R* (*locate)(), const std::vector<StateSetCase>& cases, const char* component,
                      bool (*isOn)(const Record&))
{
    for (const StateSetCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxTest::CapturedLog log;
        // The case's own machine file is written after the fixture and replaces it, before the
        // runtime has read anything.
        FeatureMachine<R> m(locate, [&] {
            if (c.machine) {
                ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), c.machine));
            }
        });
        // Builds the list while the driver still works. The failed read-back cases depend on it:
        // they check that a record read earlier survives, which needs an earlier record.
        m.runtime->GetDisplays();
        const auto before = FeatureLines();
        if (c.failing)
            m.control.FailCallWritingOutputs(c.failing, -1);
        bool on = c.on;
        EXPECT_EQ(m.runtime->SetState(c.display, on), c.result);
        // After success the flag must hold the wanted state as on or off, even on displays where
        // the driver itself answers 2. After a refusal the table makes no claim about it.
        if (c.result) {
            EXPECT_EQ(on, c.on);
        }
        EXPECT_EQ(Changed(before, FeatureLines()), c.changed);
        const auto record = m.runtime->FindDisplay(c.display);
        // A display that is not listed has no record, so its expected state is not compared; the
        // call's result and the unchanged driver are what such a case checks.
        if (record) {
            EXPECT_EQ(isOn(*record), c.recordOn);
            if (c.current) {
                EXPECT_EQ(record->current, *c.current);
            }
        }
        // Keeps the exact comparison above from being skipped unnoticed: a case that names a
        // current value must find a record.
        EXPECT_TRUE(record || !c.current);
        const auto lines = log.Lines();
        const bool logged = c.logLine && std::find(lines.begin(), lines.end(),
                                                   std::string("ERROR\t") + component + "\t" + c.logLine) != lines.end();
        EXPECT_EQ(logged, c.logLine != nullptr);
    }
}

TEST(GlidraRuntimeTest, SetStateSwitchesItsOwnDisplayAndKeepsTheRecordOnAFailedReadBack)
{
    const std::string panel = "gpuScaling=off  scalingMode=preserve  glidra=%s(48000000-144000000)  "
                              "virtualResolution=off  underscan=supported";
    // Fills the state into the panel's line. The 2 is the length of the "%s" placeholder, so "on"
    // or "off" takes its place and the range behind it stays.
    const auto a0d0 = [&](const char* state) {
        std::string line = panel;
        line.replace(line.find("%s"), 2, state);
        return line;
    };
    // When the read-back fails, the driver shows "on" while the call returns false and the record
    // stays at 0. Switching a0d1 on, where the driver already answers 2, succeeds and leaves its
    // printed line as it was.
    const std::vector<StateSetCase> cases = {
        {"on", nullptr, Id(0, 0), true, true, {{"a0d0", a0d0("on")}}, nullptr, true},
        {"off where 2 counts as on", nullptr, Id(0, 1), false, true,
         {{"a0d1", "gpuScaling=unsupported  scalingMode=full  glidra=off(40000000-60000000)  "
                   "virtualResolution=unsupported  underscan=unsupported"}},
         nullptr, false},
        {"on where 2 is on already", nullptr, Id(0, 1), true, true, {}, nullptr, true},
        {"refused", "Vyx2_Display_GlidraState_Set", Id(0, 0), true, false, {}, "Failed to set Glidra", false},
        {"read-back fails", "Vyx2_Display_GlidraState_Get", Id(0, 0), true, false, {{"a0d0", a0d0("on")}},
         "not expected; something has failed ???", false, 0},
        {"display without it", nullptr, Id(1, 0), true, false, {}, "Failed to set Glidra", false},
        {"display not listed", nullptr, Id(0, 2), true, false, {}, nullptr, false},
    };
    // Any value above 0 counts as on, so the driver's 1 and 2 are treated alike.
    RunStateSetCases<GlidraRuntime, GlidraDisplayState>(&ServiceLocator::GetGlidraRuntime, cases, "glidra_runtime_component",
                                    [](const GlidraDisplayState& r) { return r.current > 0; });
}

TEST(GlidraRuntimeTest, AFailedReadBackKeepsTheRangeAndStateReadBefore)
{
    GlidraMachine m(&ServiceLocator::GetGlidraRuntime);
    const auto before = m.runtime->FindDisplay(Id(0, 0));
    ASSERT_TRUE(before);
    // Armed after the first read, so the failure meets only what SetState and later lookups ask.
    // The call still writes its outputs, and these must not replace the range or state kept from
    // before.
    m.control.FailCallWritingOutputs("Vyx2_Display_GlidraState_Get", -1);
    bool on = true;
    EXPECT_FALSE(m.runtime->SetState(Id(0, 0), on));
    const auto after = m.runtime->FindDisplay(Id(0, 0));
    ASSERT_TRUE(after);
    // The display must still count as queried: one failed read-back does not turn a known display
    // into one that never answered.
    EXPECT_TRUE(after->queried);
    EXPECT_EQ(after->current, before->current);
    EXPECT_EQ(after->minimumRefresh, 48000000);
    EXPECT_EQ(after->maximumRefresh, 144000000);
}

TEST(VirtualResolutionRuntimeTest, ReadsEachDisplay)
{
    struct Expected {
        VyxDisplayID display;
        bool supported;
        int current;
    };
    // NeverRead keeps a failed read apart from a display that answered. Display a0d1 answers that
    // it lacks the feature and has current 0, whereas after a failed call each display is
    // unsupported with NeverRead. Either of the two calls failing is enough for that.
    struct Case {
        const char* name;
        const char* failing;
        std::vector<Expected> expected;
    } cases[] = {
        {"driver answers", nullptr, {{Id(0, 0), true, 0}, {Id(0, 1), false, 0}, {Id(1, 0), true, 1}}},
        {"caps fail", "Vyx2_Display_Downscaling_Caps",
         {{Id(0, 0), false, DravexDisplayState::NeverRead},
          {Id(0, 1), false, DravexDisplayState::NeverRead},
          {Id(1, 0), false, DravexDisplayState::NeverRead}}},
        {"property fails", "Vyx2_Display_Property_Get",
         {{Id(0, 0), false, DravexDisplayState::NeverRead},
          {Id(0, 1), false, DravexDisplayState::NeverRead},
          {Id(1, 0), false, DravexDisplayState::NeverRead}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DravexMachine m(&ServiceLocator::GetVirtualResolutionRuntime);
        if (c.failing)
            m.control.FailCallWritingOutputs(c.failing, -1);
        const std::vector<DravexDisplayState> records = m.runtime->GetDisplays();
        ASSERT_EQ(records.size(), c.expected.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(Name(c.expected[i].display));
            EXPECT_EQ(records[i].supported, c.expected[i].supported);
            EXPECT_EQ(records[i].current, c.expected[i].current);
        }
    }
}

// One display whose virtual resolution the driver reports as 2.
constexpr const char* kVirtualResolutionAt2 = R"({ "primaryAdapter": 0, "adapters": [
    { "bus": 3, "vendorId": 1701, "name": "Ovrin Korvane RX 7900", "present": 1,
      "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\0000", "aspects": "DisplayDevice",
      "displays": [ { "name": "Panel", "type": 3, "connector": 12,
                      "virtualResolution": { "supported": true, "current": 2 } } ] } ] })";

TEST(VirtualResolutionRuntimeTest, SetStateSwitchesItsOwnDisplayAndKeepsTheRecordOnAFailedReadBack)
{
    // In the last case kxdriver prints the same line before and after, since it shows both 1 and 2
    // as on. The record's current value, expected to be exactly 1, is what proves that the switch
    // was made.
    const std::vector<StateSetCase> cases = {
        {"on", nullptr, Id(0, 0), true, true,
         {{"a0d0", "gpuScaling=off  scalingMode=preserve  glidra=off(48000000-144000000)  virtualResolution=on  "
                   "underscan=supported"}},
         nullptr, true},
        {"off on the second GPU", nullptr, Id(1, 0), false, true,
         {{"a1d0", "gpuScaling=on  scalingMode=center  glidra=unsupported  virtualResolution=off  underscan=unsupported"}},
         nullptr, false},
        {"as it is", nullptr, Id(1, 0), true, true, {}, nullptr, true},
        {"refused", "Vyx2_Display_Property_Set", Id(0, 0), true, false, {}, "Failed to set virtual resolution", false},
        {"read-back fails", "Vyx2_Display_Property_Get", Id(0, 0), true, false,
         {{"a0d0", "gpuScaling=off  scalingMode=preserve  glidra=off(48000000-144000000)  virtualResolution=on  "
                   "underscan=supported"}},
         "not expected; something has failed ???", false, 0},
        {"display without it", nullptr, Id(0, 1), true, false, {}, "Failed to set virtual resolution", false},
        // The driver answers 2, which the page shows as on: both ways are switched.
        {"off where the driver answers 2", nullptr, Id(0, 0), false, true,
         {{"a0d0", "gpuScaling=unsupported  scalingMode=center  glidra=unsupported  virtualResolution=off  "
                   "underscan=unsupported"}},
         nullptr, false, 0, kVirtualResolutionAt2},
        {"on where the driver answers 2", nullptr, Id(0, 0), true, true, {}, nullptr, true, 1, kVirtualResolutionAt2},
    };
    RunStateSetCases<VirtualResolutionRuntime, DravexDisplayState>(&ServiceLocator::GetVirtualResolutionRuntime, cases,
                                    "virtualresolution_runtime_component",
                                    [](const DravexDisplayState& r) { return r.current > 0; });
}

// The notices of both runtimes: once per user, again after a restore of
// factory defaults, never while the machine's hive holds the marker.
template <class R>
void CheckNoticeOnce(R* (*locate)(), int notice, const char* markerKey)
{
    {
        // The steps build on each other: told at the first rebuild, silent at a later one, silent
        // in a second runtime over the same registry, and told once more after the marker has been
        // removed.
        FeatureMachine<R> m(locate);
        m.Start();
        EXPECT_EQ(m.Notices(), std::vector<int>{notice}) << "the first rebuild tells the user";
        std::uint32_t marker = 0;
        EXPECT_TRUE(RegistryAccess::ReadDword(markerKey, "AlreadyNotified", &marker));
        EXPECT_EQ(marker, 1u);
        m.Post(WM_DISPLAYCHANGE_GROUPED);
        // The display change only marks the list stale; this read rebuilds it. Without it the next
        // check would prove nothing about later rebuilds.
        EXPECT_EQ(m.runtime->GetDisplays().size(), 3u);
        EXPECT_EQ(m.Notices(), std::vector<int>{notice}) << "a later rebuild does not";

        // The next host start: a runtime of its own over the same registry.
        R second;
        // Built directly and not fetched from the service locator, so it starts with empty memory
        // and can know of the earlier notice only through the registry. Initialize answers 0 and
        // Preload 1 on success.
        ASSERT_EQ(second.Initialize(), 0);
        ASSERT_EQ(second.Preload(), 1);
        EXPECT_EQ(m.Notices(), std::vector<int>{notice});
        // Ends its subscriptions before factory defaults are restored, so that a single runtime
        // reacts below and the expected count of two notices holds.
        second.Destroy();

        m.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
        EXPECT_FALSE(RegistryAccess::ReadDword(markerKey, "AlreadyNotified", &marker));
        // Restoring defaults removes the marker; the notice itself comes with the next reading of
        // the list, which this call brings about.
        m.runtime->GetDisplays();
        EXPECT_EQ(m.Notices(), (std::vector<int>{notice, notice})) << "told again after factory defaults";
        // A further read right after must stay silent, so telling the user has to set the marker
        // again.
        m.runtime->GetDisplays();
        EXPECT_EQ(m.Notices().size(), 2u);
    }
    {
        // The machine's owner set the marker: never told.
        FeatureMachine<R> m(locate, [&] {
            // Written to the machine's hive before the runtime starts. This marker counts as well
            // as the one the runtime writes for the user.
            ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, markerKey, "AlreadyNotified",
                                                     Platform::RegValue::Dword(1)));
        });
        m.Start();
        EXPECT_EQ(m.Notices(), std::vector<int>{});
    }
    {
        // The default machine has no such display.
        FeatureMachine<R> m(locate, {}, nullptr);
        m.Start();
        // Makes sure that the silence checked next has the right cause: displays are listed, but
        // none has the feature.
        EXPECT_FALSE(m.runtime->GetDisplays().empty());
        EXPECT_EQ(m.Notices(), std::vector<int>{});
    }
}

TEST(DisplayFeatureRuntimesTest, VariableRefreshIsAnnouncedOnce)
{
    // The number is the one Notices reads from the event's lParam; the marker key belongs to this
    // runtime, so the two announcements are remembered apart.
    CheckNoticeOnce(&ServiceLocator::GetGlidraRuntime, 106, GlidraRuntime::MarkerKey);
}

TEST(DisplayFeatureRuntimesTest, VirtualResolutionIsAnnouncedOnce)
{
    CheckNoticeOnce(&ServiceLocator::GetVirtualResolutionRuntime, 105, VirtualResolutionRuntime::MarkerKey);
}

TEST(DisplayFeatureRuntimesTest, NoticesNeedADisplayThatHasTheFeature)
{
    {
        GlidraMachine m(&ServiceLocator::GetGlidraRuntime);
        // Set before Start, so the very first rebuild finds no display with the feature.
        m.control.FailCall("Vyx2_Display_GlidraState_Get", -1);
        m.Start();
        EXPECT_EQ(m.Notices(), std::vector<int>{});
        std::uint32_t marker = 0;
        // The marker must not be written when nothing was announced, or the user would not be told
        // once a display with variable refresh is found.
        EXPECT_FALSE(RegistryAccess::ReadDword(GlidraRuntime::MarkerKey, "AlreadyNotified", &marker));
    }
    {
        DravexMachine m(&ServiceLocator::GetVirtualResolutionRuntime);
        m.control.FailCall("Vyx2_Display_Downscaling_Caps", -1);
        m.Start();
        EXPECT_EQ(m.Notices(), std::vector<int>{});
    }
}

TEST(DisplayFeatureRuntimesTest, ASwitchedOffFeatureFailsInitializeYetAnswersQueries)
{
    struct Case {
        const char* naValue;
        const char* line;
        std::function<int()> initialize;
        std::function<size_t()> listed;
    };
    // These look the runtime up when called, not when the table is built, because the table is
    // made before any machine of the loop exists.
    auto scaling = [] { return ServiceLocator::GetDisplayScalingRuntime(); };
    auto glidra = [] { return ServiceLocator::GetGlidraRuntime(); };
    auto dravex = [] { return ServiceLocator::GetVirtualResolutionRuntime(); };
    const std::vector<Case> cases = {
        {"displayscaling_runtime_component_NA",
         "ERROR\tdisplayscaling_runtime_component\tInitialize (DISPLAYSCALING NOT SUPPORTED)",
         [&] { return scaling()->Initialize(); }, [&] { return scaling()->GetDisplays().size(); }},
        {"glidra_runtime_component_NA", "ERROR\tglidra_runtime_component\tInitialize (GLIDRA NOT SUPPORTED)",
         [&] { return glidra()->Initialize(); }, [&] { return glidra()->GetDisplays().size(); }},
        {"virtualresolution_runtime_component_NA",
         "ERROR\tvirtualresolution_runtime_component\tInitialize (VIRTUAL RESOLUTION NOT SUPPORTED)",
         [&] { return dravex()->Initialize(); }, [&] { return dravex()->GetDisplays().size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naValue);
        KxTest::CapturedLog log;
        // The scaling machine serves all three cases as the surroundings; which runtime is tested
        // is decided by the case's own functions. The preference has to be in the registry before
        // Initialize reads it.
        ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime,
                         [&] { ASSERT_TRUE(RegistryAccess::WriteString(RegistryAccess::kHostKey, c.naValue, "TRUE")); });
        EXPECT_EQ(c.initialize(), 1);
        const auto lines = log.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        // A failed Initialize does not empty the runtime: a caller that asks anyway still gets the
        // three displays.
        EXPECT_EQ(c.listed(), 3u);
    }
}

TEST(DisplayFeatureRuntimesTest, TheRuntimesListenWhilePreloadedAndNotWhilePaused)
{
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
    Core::EventManager* events = ServiceLocator::GetEventManager();
    Runtime::GlidraRuntime* glidra = ServiceLocator::GetGlidraRuntime();
    // Counts the handlers a component holds for one event, which makes a doubled subscription as
    // visible as a lost one.
    const auto count = [&](int component, std::uint32_t id) { return events->HandlerCount(component, static_cast<int>(id)); };
    m.Start();
    ASSERT_EQ(glidra->Preload(), 1);
    // The counts are read after the queue has been drained, here and after each later step, so
    // that they show the settled state.
    m.machine.Sync();
    EXPECT_EQ(count(ComponentId::DisplayScalingRuntime, WM_DISPLAYCHANGE_GROUPED), 1);
    // The scaling runtime has nothing to do when factory defaults are restored, as the chosen
    // modes stay; the variable-refresh runtime needs the event to forget its marker.
    EXPECT_EQ(count(ComponentId::DisplayScalingRuntime, KX_EVENT_RESTORE_FACTORY_DEFAULTS), 0);
    EXPECT_EQ(count(ComponentId::GlidraRuntime, WM_DISPLAYCHANGE_GROUPED), 1);
    EXPECT_EQ(count(ComponentId::GlidraRuntime, KX_EVENT_RESTORE_FACTORY_DEFAULTS), 1);
    m.runtime->Pause();
    glidra->Pause();
    m.machine.Sync();
    EXPECT_EQ(count(ComponentId::DisplayScalingRuntime, WM_DISPLAYCHANGE_GROUPED), 0);
    EXPECT_EQ(count(ComponentId::GlidraRuntime, KX_EVENT_RESTORE_FACTORY_DEFAULTS), 0);
    m.runtime->Unpause();
    glidra->Unpause();
    m.runtime->Unpause(); // twice: still one subscription
    m.machine.Sync();
    EXPECT_EQ(count(ComponentId::DisplayScalingRuntime, WM_DISPLAYCHANGE_GROUPED), 1);
    EXPECT_EQ(count(ComponentId::GlidraRuntime, WM_DISPLAYCHANGE_GROUPED), 1);
    // One runtime is unloaded and the other destroyed: either way has to end its subscriptions.
    m.runtime->Unload();
    glidra->Destroy();
    m.machine.Sync();
    EXPECT_EQ(count(ComponentId::DisplayScalingRuntime, WM_DISPLAYCHANGE_GROUPED), 0);
    EXPECT_EQ(count(ComponentId::GlidraRuntime, WM_DISPLAYCHANGE_GROUPED), 0);

    Runtime::HdmiUnderscanRuntime* underscan = ServiceLocator::GetHdmiUnderscanRuntime();
    EXPECT_EQ(underscan->Initialize(), 0);
    EXPECT_EQ(underscan->Preload(), 1);
    EXPECT_EQ(underscan->GetComponentId(), ComponentId::HdmiUnderscanRuntime);
}

// The lifecycle pauses and resumes every runtime it knows, whatever its
// state: a runtime that is not preloaded (its feature switched off, or
// unloaded) must come out of a resume listening to nothing, as nothing
// would ever remove that subscription.
TEST(DisplayFeatureRuntimesTest, AResumeSubscribesOnlyAPreloadedRuntime)
{
    // Reaches each runtime through the lifecycle's interface, so the same sequence of calls can be
    // run on all three.
    struct Subject {
        const char* name;
        int component;
        std::function<Foundations::IRuntimeLifecycleParticipant*()> locate;
        const char* markerKey; // where its once-only notice is remembered, or null
    };
    const std::vector<Subject> runtimes = {
        {"displayscaling_runtime_component", ComponentId::DisplayScalingRuntime,
         [] { return ServiceLocator::GetDisplayScalingRuntime(); }, nullptr},
        {"glidra_runtime_component", ComponentId::GlidraRuntime, [] { return ServiceLocator::GetGlidraRuntime(); },
         GlidraRuntime::MarkerKey},
        {"virtualresolution_runtime_component", ComponentId::VirtualResolutionRuntime,
         [] { return ServiceLocator::GetVirtualResolutionRuntime(); }, VirtualResolutionRuntime::MarkerKey},
    };
    struct Case {
        const char* name;
        bool switchedOff; // the "_NA" preference: Initialize fails
        std::vector<std::string> calls;
    };
    // Each sequence ends with a resume while the runtime is not preloaded. They differ in how it
    // got there: never preloaded, unloaded before the pause, or unloaded or destroyed during it.
    // The last two would catch a runtime that subscribes again merely because it was paused.
    const std::vector<Case> cases = {
        {"never preloaded", true, {"Pause", "Unpause"}},
        {"never preloaded, resumed twice", true, {"Pause", "Unpause", "Pause", "Unpause"}},
        {"unloaded, then paused and resumed", false, {"Preload", "Unload", "Pause", "Unpause"}},
        {"unloaded while paused", false, {"Preload", "Pause", "Unload", "Unpause"}},
        {"destroyed while paused", false, {"Preload", "Pause", "Destroy", "Unpause"}},
    };
    for (const Subject& r : runtimes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.name);
            ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime, [&] {
                if (c.switchedOff) {
                    ASSERT_TRUE(RegistryAccess::WriteString(RegistryAccess::kHostKey,
                                                            (std::string(r.name) + "_NA").c_str(), "TRUE"));
                }
            });
            Foundations::IRuntimeLifecycleParticipant* runtime = r.locate();
            EXPECT_EQ(runtime->Initialize(), c.switchedOff ? 1 : 0);
            for (const std::string& call : c.calls) {
                // Translates the words of the table into calls; a word that is none of the four
                // tested here counts as Unpause.
                if (call == "Preload")
                    ASSERT_EQ(runtime->Preload(), 1);
                else if (call == "Unload")
                    runtime->Unload();
                else if (call == "Destroy")
                    runtime->Destroy();
                else if (call == "Pause")
                    runtime->Pause();
                else
                    runtime->Unpause();
            }
            m.machine.Sync();
            Core::EventManager* events = ServiceLocator::GetEventManager();
            EXPECT_EQ(events->HandlerCount(r.component, static_cast<int>(WM_DISPLAYCHANGE_GROUPED)), 0);
            EXPECT_EQ(events->HandlerCount(r.component, static_cast<int>(KX_EVENT_RESTORE_FACTORY_DEFAULTS)), 0);
            if (r.markerKey) {
                // Restoring factory defaults does not reach it: the user is not told again.
                const std::uint32_t one = 1;
                // Planted by hand so that there is something to lose: a leftover subscription
                // would remove it when defaults are restored, and the read below would fail.
                ASSERT_TRUE(RegistryAccess::WriteDword(r.markerKey, "AlreadyNotified", &one));
                m.Post(KX_EVENT_RESTORE_FACTORY_DEFAULTS);
                std::uint32_t marker = 0;
                EXPECT_TRUE(RegistryAccess::ReadDword(r.markerKey, "AlreadyNotified", &marker));
            }
            // Preloaded again later, it listens as before.
            if (!c.switchedOff) {
                // Shows that the earlier calls left no lasting block: a new preload subscribes
                // exactly once, even after an unload or a destroy.
                ASSERT_EQ(runtime->Preload(), 1);
                m.machine.Sync();
                EXPECT_EQ(events->HandlerCount(r.component, static_cast<int>(WM_DISPLAYCHANGE_GROUPED)), 1);
            }
            // The runtime may be another one than the machine was built for, so it is ended here
            // before the next case starts.
            runtime->Destroy();
        }
    }
}

TEST(DisplayFeatureRuntimesTest, OddDisplaysAreListedAsTheyAreAndSwitchAlone)
{
    // Names empty, 1 KiB long and broken; connectors 0, 9, 18 and -1;
    // refresh ranges 0, negative, upside down and INT_MAX.
    GlidraMachine m(&ServiceLocator::GetGlidraRuntime, {}, "display-features-bad.json");
    struct Range {
        int minimum;
        int maximum;
    };
    // In display order, passed through unaltered: a minimum above the maximum is neither swapped
    // nor rejected, and negative bounds are not raised to 0.
    const std::vector<Range> expected = {{0, 0}, {-5, -1}, {144000000, 48000000}, {2147483647, 2147483647}};
    const std::vector<GlidraDisplayState> records = m.runtime->GetDisplays();
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(VyxDisplayID::Equals(records[i].id, Id(0, static_cast<int>(i))));
        EXPECT_TRUE(records[i].queried);
        EXPECT_EQ(records[i].minimumRefresh, expected[i].minimum);
        EXPECT_EQ(records[i].maximumRefresh, expected[i].maximum);
    }
    // The same four displays must come out of the other two runtimes, so an odd name or connector
    // drops a display from none of the lists.
    EXPECT_EQ(ServiceLocator::GetDisplayScalingRuntime()->GetDisplays().size(), expected.size());
    EXPECT_EQ(ServiceLocator::GetVirtualResolutionRuntime()->GetDisplays().size(), expected.size());

    const auto before = FeatureLines();
    ASSERT_EQ(before.size(), expected.size());
    bool on = true;
    // Four sets through three runtimes, each on a different display. A set that landed on the
    // wrong display would change a second feature on one line and leave another line out of the
    // result.
    ASSERT_TRUE(m.runtime->SetState(Id(0, 3), on));
    ASSERT_TRUE(ServiceLocator::GetDisplayScalingRuntime()->SetGPUScaling(Id(0, 1), on));
    ASSERT_TRUE(ServiceLocator::GetVirtualResolutionRuntime()->SetState(Id(0, 2), on));
    ASSERT_TRUE(ServiceLocator::GetDisplayScalingRuntime()->SetScalingMode(Id(0, 0), 2));
    // The range is printed as minimum, hyphen, maximum, so "-5--1" is the range from -5 to -1.
    EXPECT_EQ(Changed(before, FeatureLines()),
              (std::map<std::string, std::string>{
                  {"a0d0", "gpuScaling=off  scalingMode=center  glidra=off(0-0)  virtualResolution=off  "
                           "underscan=unsupported"},
                  {"a0d1", "gpuScaling=on  scalingMode=full  glidra=off(-5--1)  virtualResolution=off  "
                           "underscan=unsupported"},
                  {"a0d2", "gpuScaling=off  scalingMode=full  glidra=off(144000000-48000000)  virtualResolution=on  "
                           "underscan=unsupported"},
                  {"a0d3", "gpuScaling=off  scalingMode=full  glidra=on(2147483647-2147483647)  "
                           "virtualResolution=off  underscan=unsupported"}}));
    // The machine was built around the variable-refresh runtime; the two others used beside it are
    // ended here.
    ServiceLocator::GetDisplayScalingRuntime()->Destroy();
    ServiceLocator::GetVirtualResolutionRuntime()->Destroy();
}

TEST(DisplayFeatureRuntimesTest, KxdriverSetsAFeatureTheRuntimesThenRead)
{
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
    // The exit code tells two kinds of failure apart: 1 when the driver has no such display or the
    // display lacks the feature, 2 when the arguments themselves are not valid. Neither may change
    // a display.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::map<std::string, std::string> changed;
    };
    const std::vector<Case> cases = {
        {{"feature", "0", "1", "scalingMode", "center"}, 0,
         {{"a0d1", "gpuScaling=unsupported  scalingMode=center  glidra=on(40000000-60000000)  "
                   "virtualResolution=unsupported  underscan=unsupported"}}},
        {{"feature", "1", "0", "gpuScaling", "0"}, 0,
         {{"a1d0", "gpuScaling=off  scalingMode=center  glidra=unsupported  virtualResolution=on  underscan=unsupported"}}},
        {{"feature", "0", "1", "gpuScaling", "1"}, 1, {}},     // the display has none
        {{"feature", "1", "0", "glidra", "7"}, 1, {}},         // nor variable refresh
        {{"feature", "0", "9", "glidra", "7"}, 1, {}},         // no such display
        {{"feature", "0", "0", "glidra", "8"}, 2, {}},         // beyond the state bits
        {{"feature", "0", "0", "scalingMode", "zoom"}, 2, {}}, // no such mode
        {{"feature", "0", "0", "brightness", "1"}, 2, {}},     // no such feature
        {{"feature", "0", "0", "glidra"}, 2, {}},
    };
    for (const Case& c : cases) {
        // The last case leaves out the value and has four arguments, so the fifth is read only
        // when it is there.
        SCOPED_TRACE(c.args[3] + " " + (c.args.size() > 4 ? c.args[4] : ""));
        const auto before = FeatureLines();
        std::string output;
        EXPECT_EQ(KxTest::RunTool("kxdriver", c.args, &output), c.exitCode) << output;
        EXPECT_EQ(Changed(before, FeatureLines()), c.changed);
    }
    // The runtime reads what kxdriver set once the display changes.
    m.Post(WM_DISPLAYCHANGE_GROUPED);
    // The list is marked stale directly as well, so the lookups below read the driver again
    // whether or not this runtime, which was not started here, hears the event.
    m.runtime->MarkDirty();
    const auto tv = m.runtime->FindDisplay(Id(0, 1));
    const auto second = m.runtime->FindDisplay(Id(1, 0));
    ASSERT_TRUE(tv && second);
    EXPECT_EQ(tv->scalingMode, 2);
    EXPECT_FALSE(second->gpuScalingOn);
}

// kxdriver, the library and the host share one GPU-scaling state: once the
// host has kept a display's state in the GPU's class key, kxdriver changes
// that value, and show prints what the host reads.
TEST(DisplayScalingRuntimeTest, KxdriverAndTheHostShareOneGpuScalingState)
{
    // Cuts the printed line at its first double space, which leaves the leading feature:
    // "gpuScaling=on" for a display that is switched on.
    const auto shown = [](const std::string& display) {
        const std::string line = FeatureLines().at(display);
        return line.substr(0, line.find("  "));
    };
    // Puts the host's record into the same words, so both sides can be compared as text. Without
    // support the state is not looked at.
    const auto read = [](const DisplayScalingState& r) {
        return std::string("gpuScaling=") + (r.gpuScalingSupported ? (r.gpuScalingOn ? "on" : "off") : "unsupported");
    };
    {
        ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
        m.Start();
        bool on = true;
        ASSERT_TRUE(m.runtime->SetGPUScaling(Id(0, 0), on));
        ASSERT_EQ(shown("a0d0"), "gpuScaling=on");
        // The host has just switched the display on, so starting with 0 makes each of the three
        // steps a real change; a value that was not rewritten would show at once.
        for (const char* state : {"0", "1", "0"}) {
            SCOPED_TRACE(std::string("kxdriver sets ") + state);
            std::string output;
            ASSERT_EQ(KxTest::RunTool("kxdriver", {"feature", "0", "0", "gpuScaling", state}, &output), 0) << output;
            const std::string expected = std::string("gpuScaling=") + (state[0] == '1' ? "on" : "off");
            EXPECT_EQ(shown("a0d0"), expected);
            const auto kept = Platform::Registry::GetValue(Platform::Hive::LocalMachine, kClassKey0, "GPUScaling00");
            ASSERT_TRUE(kept);
            // The digit's character less '0' gives the first byte, 1 for "1" and 0 for "0". The
            // value keeps its length of four bytes, the form the host itself stores and reads.
            EXPECT_EQ(kept->bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(state[0] - '0'), 0, 0, 0}));
            // The display change marks the list stale; the runtime reads the new state.
            m.Post(WM_DISPLAYCHANGE_GROUPED);
            const auto record = m.runtime->FindDisplay(Id(0, 0));
            ASSERT_TRUE(record);
            EXPECT_EQ(read(*record), expected);
        }
        // The other displays' states stay where they were.
        EXPECT_FALSE(Platform::Registry::GetValue(Platform::Hive::LocalMachine, kClassKey1, "GPUScaling10"));
        EXPECT_EQ(shown("a1d0"), "gpuScaling=on");
    }

    // Whatever the class key holds, show and the host agree.
    struct Case {
        const char* name;
        std::function<void()> before;
        VyxDisplayID display;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"nothing kept", {}, Id(0, 0), "gpuScaling=off"},
        {"kept on", [] { StoreBinary(kClassKey0, "GPUScaling00", {1}); }, Id(0, 0), "gpuScaling=on"},
        {"kept off where the library says on", [] { StoreBinary(kClassKey1, "GPUScaling10", {0, 0, 0, 0}); },
         Id(1, 0), "gpuScaling=off"},
        {"kept on a display the library lacks", [] { StoreBinary(kClassKey0, "GPUScaling01", {1, 0, 0, 0}); },
         Id(0, 1), "gpuScaling=on"},
        {"8 bytes are not read", [] { StoreBinary(kClassKey0, "GPUScaling00", {1, 1, 1, 1, 1, 1, 1, 1}); }, Id(0, 0),
         "gpuScaling=off"},
        {"an empty binary is not read", [] { StoreBinary(kClassKey0, "GPUScaling00", {}); }, Id(0, 0),
         "gpuScaling=off"},
        {"a DWORD is not read",
         [] {
             ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, kClassKey0, "GPUScaling00",
                                                      Platform::RegValue::Dword(1)));
         },
         Id(0, 0), "gpuScaling=off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case, so no value kept by an earlier one remains. The record
        // and the printed line are then held against the same expected text, which also catches
        // both sides being wrong together.
        ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime, c.before);
        const auto record = m.runtime->FindDisplay(c.display);
        ASSERT_TRUE(record);
        EXPECT_EQ(read(*record), c.expected);
        EXPECT_EQ(shown(Name(c.display)), c.expected);
    }
}

// The driver's display connected and disconnected, as a hot-plug announces it.
void Plug(GpuRuntimeTest::DriverMachine& m, int adapter, int position, bool connected)
{
    std::string error;
    // The driver changes before the messages go out, as the runtimes read it again in answer to
    // them; the other way round they could list the old displays.
    ASSERT_TRUE(VyxSim::SetDisplayConnected(adapter, position, connected, &error)) << error;
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(Platform::WM_DEVICECHANGE, Platform::DBT_DEVNODES_CHANGED, 0));
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(Platform::WM_DISPLAYCHANGE, 32, 0));
    ASSERT_TRUE(ServiceLocator::GetEventManager()->PostEvent(WM_DISPLAYCHANGE_GROUPED, 0, 0));
    // Waits until the messages have been handled, so that the caller can look at the lists
    // straight away.
    m.machine.Sync();
}

TEST(DisplayFeatureRuntimesTest, PlugsAndUnplugsInARowKeepEverySetOnItsOwnDisplay)
{
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
    ASSERT_EQ(ServiceLocator::GetSystemServices()->Initialize(), 0);
    m.Start();
    GlidraRuntime* glidra = ServiceLocator::GetGlidraRuntime();
    ASSERT_EQ(glidra->Preload(), 1);
    constexpr int kRounds = 1000;
    for (int i = 0; i < kRounds; ++i) {
        // Even rounds connect and odd ones disconnect. The last round, 999, leaves the display
        // unplugged, which is why it is connected again before the switching below.
        const bool connected = i % 2 == 0;
        Plug(m, 0, 2, connected);
        // The list follows the plug at once: the unplugged display comes and goes.
        const auto listed = Names(IdsOf(glidra->GetDisplays()));
        // The plugged display takes its place among those of its own adapter, which moves a1d0
        // from index 2 to 3. A set that went by position and not by id would then reach the wrong
        // display.
        const std::vector<std::string> expected =
            connected ? std::vector<std::string>{"a0d0", "a0d1", "a0d2", "a1d0"} : kListedDisplays;
        // Ends the test at the first wrong round, which the message names, instead of failing
        // again in each round that follows.
        ASSERT_EQ(listed, expected) << "round " << i;
        ASSERT_EQ(Names(IdsOf(m.runtime->GetDisplays())), expected) << "round " << i;
    }
    // The plugged display switches, and only it.
    Plug(m, 0, 2, true);
    const auto before = FeatureLines();
    bool on = true;
    ASSERT_TRUE(glidra->SetState(Id(0, 2), on));
    ASSERT_TRUE(m.runtime->SetGPUScaling(Id(0, 2), on));
    EXPECT_EQ(Changed(before, FeatureLines()),
              (std::map<std::string, std::string>{{"a0d2", "gpuScaling=on  scalingMode=center  glidra=on(30000000-75000000)  "
                                                           "virtualResolution=unsupported  underscan=unsupported"}}));
    // Unplugged again, it takes no set.
    Plug(m, 0, 2, false);
    on = false;
    // The display was switched successfully a moment ago, so a stale record would let this
    // through; it has to be refused because the display is no longer listed.
    EXPECT_FALSE(glidra->SetState(Id(0, 2), on));
    glidra->Destroy();
}

TEST(DisplayFeatureRuntimesTest, RebuildsOnTheMainThreadWhileThePageReadsAndSets)
{
    ScalingMachine m(&ServiceLocator::GetDisplayScalingRuntime);
    GlidraRuntime* glidra = ServiceLocator::GetGlidraRuntime();
    VirtualResolutionRuntime* dravex = ServiceLocator::GetVirtualResolutionRuntime();
    constexpr int kRounds = 60;
    std::atomic<bool> wrongDisplay{false};
    // The displays themselves do not change during this test, so any other list would mean that a
    // rebuild was seen half done.
    const auto check = [&](const std::vector<VyxDisplayID>& ids) {
        if (Names(ids) != kListedDisplays)
            wrongDisplay = true;
    };
    // The main thread: a display change after each preload, as the lifecycle
    // and the event window would make them.
    std::thread mainThread([&] {
        // Marks the three lists stale and then rebuilds them, over and over, while the other
        // thread reads and sets; the records are shared between the two.
        for (int i = 0; i < kRounds; ++i) {
            m.runtime->MarkDirty();
            glidra->MarkDirty();
            dravex->MarkDirty();
            m.runtime->Refresh();
            glidra->Refresh();
            dravex->Refresh();
        }
    });
    // The page on the UI thread: reads every record and switches back and forth.
    for (int i = 0; i < kRounds; ++i) {
        check(IdsOf(m.runtime->GetDisplays()));
        check(IdsOf(glidra->GetDisplays()));
        check(IdsOf(dravex->GetDisplays()));
        // Alternates, ending with off: round 59 is odd, so the last calls switch GPU scaling,
        // variable refresh and virtual resolution off and choose mode 0. The line expected at the
        // end follows from that.
        bool on = i % 2 == 0;
        EXPECT_TRUE(m.runtime->SetGPUScaling(Id(0, 0), on));
        EXPECT_TRUE(m.runtime->SetScalingMode(Id(0, 0), on ? 1 : 0));
        EXPECT_TRUE(glidra->SetState(Id(0, 0), on));
        EXPECT_TRUE(dravex->SetState(Id(0, 0), on));
        // Index 3 lies one past the three displays, so the end of the list is tested during
        // rebuilds too. A negative adapter would be a record handed out before its adapter had
        // been filled in.
        for (int index = 0; index < 4; ++index)
            if (const auto record = glidra->GetDisplay(index); record && record->id.logicalAdapterIndex < 0)
                wrongDisplay = true;
    }
    // Waits for the last rebuild, so that the driver state read below is final and the runtimes
    // are not torn down under a running thread.
    mainThread.join();
    EXPECT_FALSE(wrongDisplay);
    // The last switches hold after the rebuilds.
    const auto lines = FeatureLines();
    // A rebuild reads the driver and must not write an older state back, so the last round's
    // switches have to stand.
    EXPECT_EQ(lines.at("a0d0"), "gpuScaling=off  scalingMode=preserve  glidra=off(48000000-144000000)  "
                                "virtualResolution=off  underscan=supported");
}

} // namespace
