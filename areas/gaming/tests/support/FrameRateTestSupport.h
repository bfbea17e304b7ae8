#pragma once
// What the frame-rate tests share: the four values a page and a game keep of
// a GPU's frame-rate state, the defaults of the frame-rate fixture, and the
// driver's state read through a library context of the test's own, and
// changed as another program changes it.
#include "core/base/VyxApi.h"
#include "core/host/FramerateSettings.h"
#include "standins/vyxlib/VyxFrameRate.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace FrameRateTest {

// Enable flags and targets: AC on, AC target, DC on, DC target.
struct Targets {
    int acEnabled = 0;
    int acCurrent = 0;
    int dcEnabled = 0;
    int dcCurrent = 0;
    bool operator==(const Targets&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Targets& t)
{
    return out << "AC " << (t.acEnabled ? "on " : "off ") << t.acCurrent << ", DC " << (t.dcEnabled ? "on " : "off ")
               << t.dcCurrent;
}

inline Targets Of(const FramerateSetting& r)
{
    return {r.acFPSEnabled_, r.acFPSCurrent_, r.dcFPSEnabled_, r.dcFPSCurrent_};
}

inline Targets Of(const VyxFpsSettings& b)
{
    return {b.iACFPSEnabled, b.iACFPSCurrent, b.iDCFPSEnabled, b.iDCFPSCurrent};
}

// The defaults of tests/support/fixtures/frame-rate.json: adapters 0 and 1
// support the feature, 2 reports it unsupported, 3 has no frame-rate caps.
constexpr Targets kDefaults0{0, 60, 1, 40};
constexpr Targets kDefaults1{1, 75, 0, 30};

// What the driver holds for an adapter, read through a context of its own:
// its kept state, not a map of the host's.
inline VyxFpsSettings DriverBlock(int adapterIndex)
{
    const VyxEntryPoints& vyx = VyxApi::Table;
    VyxContext context = nullptr;
    EXPECT_EQ(vyx.Vyx2_Main_ControlX2_Create(&VyxApi::MemoryAlloc, 1, &context, 1), VYX_OK);
    VyxFpsSettings block{};
    EXPECT_EQ(vyx.Vyx2_FPS_Settings_Get(context, adapterIndex, &block), VYX_OK);
    vyx.Vyx2_Main_Control_Destroy(context);
    return block;
}

inline Targets DriverTargets(int adapterIndex)
{
    return Of(DriverBlock(adapterIndex));
}

// Changes an adapter's targets as another program would (kxdriver does the
// same): a target switches its side on, 0 switches it off.
inline void ChangeBehindTheHost(int adapterIndex, std::optional<int> ac, std::optional<int> dc)
{
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    ASSERT_NE(machine.FindAdapter(adapterIndex), nullptr);
    ASSERT_EQ(VyxSim::SetFrameRateTargets(*machine.FindAdapter(adapterIndex), ac, dc), VyxSim::FrameRateChange::Done);
}

} // namespace FrameRateTest
