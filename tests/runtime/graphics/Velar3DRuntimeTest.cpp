// The 3D runtime's quality presets over each GPU's driver values through the
// stand-in library, and the watch on the driver keys that refreshes them.
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "platform/Registry.h"
#include "runtime/graphics/Velar3DRuntime.h"
#include "tests/runtime/home/HomeTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Ends in a backslash so that an instance such as "0000" can be appended directly, giving
// "...\0000\UMD" once the last part follows.
constexpr const char* kClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\";
// Position ties these names to the columns of kPresets, so a key added or moved here needs the
// same change in all three rows. VSyncControl is column 4, where the rows hold "0", "1" and "2".
constexpr std::array<const char*, 7> kKeys = {"AntiAlias", "EQAA", "AntiAliasSamples", "AnisoDegree", "VSyncControl",
                                              "TFQ", "SurfaceFormatReplacements"};
constexpr std::array<std::array<const char*, 7>, 3> kPresets = {{{"1", "0", "0", "0", "0", "2", "1"},
                                                                 {"1", "0", "0", "0", "1", "1", "1"},
                                                                 {"2", "0", "4", "16", "2", "0", "0"}}};

// Driver values as the driver keeps them below "<class key>\<instance>\UMD".
void SetPreset(const char* instance, int preset)
{
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        Platform::Registry::SetValue(Platform::Hive::LocalMachine, std::string(kClassKey) + instance + "\\UMD", kKeys[i],
                                     Platform::RegValue::String(kPresets[preset][i]));
}

// Member order matters: machine is built before the constructor body runs and is destroyed after
// the destructor body, so it is there for the runtime's whole span from Initialize to Destroy.
struct Graphics {
    explicit Graphics(const char* fixture) : machine({KX_EVENT_GAME_MANAGER_PROFILE_CHANGED})
    {
        // The fixture has to be in place before the library is loaded again. Unload comes first
        // because the destructor leaves the library loaded, so an earlier Graphics may have done
        // so with another fixture.
        VyxTest::UseFixture(fixture);
        VyxApi::Unload();
        VyxApi::Load();
        // The first look at the GPUs brings their driver values to the defaults.
        ServiceLocator::GetSystemServices()->GetGPUs();
        runtime = ServiceLocator::GetVelar3DRuntime();
        runtime->Initialize();
    }
    ~Graphics() { runtime->Destroy(); }
    HomeTest::Machine machine;
    Runtime::Velar3DRuntime* runtime = nullptr;
};

TEST(SimpleProfile, TheGpusTogetherGiveOnePresetOrCustom)
{
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::pair<const char*, int>> presets;
        // A row number of kPresets when the GPUs agree on it, 3 when they differ or match no row,
        // and 4 when there is no GPU.
        int expected;
    };
    const Case cases[] = {
        {"one GPU balanced", "two-gpus.json", {{"0000", 1}, {"0002", 1}}, 1},
        {"both on image quality", "two-gpus.json", {{"0000", 2}, {"0002", 2}}, 2},
        {"performance and balanced", "two-gpus.json", {{"0000", 0}, {"0002", 1}}, 3},
        {"values the driver never had", "two-gpus.json", {}, 3},
        {"no GPU", "no-adapter.json", {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graphics g(c.fixture);
        for (const auto& [instance, preset] : c.presets)
            SetPreset(instance, preset);
        EXPECT_EQ(g.runtime->GetSimpleProfile(), c.expected);
    }
}

TEST(SimpleProfile, ApplyingWritesEveryGpuAndTellsTheGamePage)
{
    Graphics g("two-gpus.json");
    // Two different presets, neither of them 1, so reading 1 afterwards shows that both GPUs were
    // written.
    SetPreset("0000", 0);
    SetPreset("0002", 2);
    g.runtime->ApplySimpleProfile(1);
    EXPECT_EQ(g.runtime->GetSimpleProfile(), 1);
    for (const char* instance : {"0000", "0002"}) {
        auto value = Platform::Registry::GetValue(Platform::Hive::LocalMachine,
                                                  std::string(kClassKey) + instance + "\\UMD", "VSyncControl");
        ASSERT_TRUE(value) << instance;
        EXPECT_EQ(value->text, "1");
    }
    g.runtime->ApplySimpleProfile(7); // no preset: nothing written
    EXPECT_EQ(g.runtime->GetSimpleProfile(), 1);
    g.machine.Sync();
    EXPECT_EQ(g.machine.Log().Of(KX_EVENT_GAME_MANAGER_PROFILE_CHANGED).size(), 2u);
}

TEST(SimpleProfile, AChangedDriverKeyIsReadAgain)
{
    Graphics g("two-gpus.json");
    SetPreset("0000", 1);
    SetPreset("0002", 1);
    // Reading 1 here first proves that the later 2 comes from a new reading and not from the
    // start.
    g.runtime->Preload();
    g.machine.Sync();
    EXPECT_EQ(g.runtime->GetSimpleProfile(), 1);
    // Another program (the driver's own panel) changes the values.
    SetPreset("0000", 2);
    SetPreset("0002", 2);
    // Polled because the refresh follows the write at its own time. Between the two writes one GPU
    // holds preset 2 and the other preset 1, so a single early reading could be 1 or 3.
    EXPECT_TRUE(KxTest::WaitUntil([&] { return g.runtime->GetSimpleProfile() == 2; }));
}

} // namespace
