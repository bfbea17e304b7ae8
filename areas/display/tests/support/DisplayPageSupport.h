#pragma once
// What the display page's tests share: machine files of adapters with
// displays and their features, and a display's features as the stand-in
// driver holds them ("kxdriver show").
#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Foundations.h"
#include "core/host/SystemServices.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace DisplayPageTest {

// Every feature a display can have, supported, off, preserve aspect ratio.
inline constexpr const char* kAllFeatures =
    R"("gpuScaling": { "supported": true, "current": 0 },
       "preservedAspectRatio": { "supported": true, "current": 1 },
       "imageExpansion": { "supported": true, "current": 1 },
       "glidra": { "supported": true, "current": 0, "minimumRefresh": 48000000, "maximumRefresh": 144000000 },
       "virtualResolution": { "supported": true, "current": 0 })";

// One display: name, display type, connector type, then more fields (JSON
// members without braces).
inline std::string DisplayJson(const std::string& name, int type, int connector, const std::string& more = kAllFeatures)
{
    std::string json = R"({ "name": ")" + name + R"(", "type": )" + std::to_string(type) +
                       R"(, "connector": )" + std::to_string(connector);
    if (!more.empty())
        json += ", " + more;
    return json + " }";
}

// One adapter of the maker on that bus with the displays.
inline std::string AdapterJson(int bus, const std::string& name, const std::vector<std::string>& displays,
                               const std::string& aspects = "MMVideo;DisplayDevice")
{
    char path[8];
    std::snprintf(path, sizeof path, "%04d", bus);
    std::string json = R"({ "bus": )" + std::to_string(bus) + R"(, "vendorId": 1701, "name": ")" + name +
                       R"(", "present": 1, "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\)" + path +
                       R"(", "aspects": ")" + aspects + R"(", "displays": [)";
    for (size_t i = 0; i < displays.size(); ++i)
        json += (i ? "," : "") + displays[i];
    return json + "] }";
}

inline std::string MachineJson(const std::vector<std::string>& adapters)
{
    std::string json = R"({ "primaryAdapter": 0, "adapters": [)";
    for (size_t i = 0; i < adapters.size(); ++i)
        json += (i ? "," : "") + adapters[i];
    return json + "]}";
}

// Three displays of one adapter whose features start in other states than
// off: "Glide" with GPU scaling, virtual resolution (current 2) and variable
// refresh on (48.999999 to 144.999999 Hz), preserving the aspect ratio;
// "Full" with variable refresh supported but off (40 to 60 Hz), virtual
// resolution on (current 1), full panel; "Centre" without GPU scaling or
// variable refresh, virtual resolution off, centred (no image expansion).
inline std::string OnStatesMachine()
{
    return MachineJson({AdapterJson(
        3, "A",
        {DisplayJson("Glide", 3, 15,
                     R"("gpuScaling": { "supported": true, "current": 1 },
                        "preservedAspectRatio": { "supported": true, "current": 1 },
                        "imageExpansion": { "supported": true, "current": 1 },
                        "glidra": { "supported": true, "current": 1, "minimumRefresh": 48999999,
                                    "maximumRefresh": 144999999 },
                        "virtualResolution": { "supported": true, "current": 2 })"),
         DisplayJson("Full", 3, 15,
                     R"("gpuScaling": { "supported": true, "current": 0 },
                        "preservedAspectRatio": { "supported": true, "current": 0 },
                        "imageExpansion": { "supported": true, "current": 1 },
                        "glidra": { "supported": true, "current": 0, "minimumRefresh": 40000000,
                                    "maximumRefresh": 60000000 },
                        "virtualResolution": { "supported": true, "current": 1 })"),
         DisplayJson("Centre", 3, 15, R"("virtualResolution": { "supported": true, "current": 0 })")})});
}

// The features line "kxdriver show" prints for the display at that place of
// the adapter ("gpuScaling=off  scalingMode=preserve  ..."); empty when
// there is none.
inline std::string Features(int adapter, int display)
{
    std::string out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"show"}, &out), 0) << out;
    std::istringstream in(out);
    int currentAdapter = -1;
    int currentDisplay = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("adapter ", 0) == 0) {
            currentAdapter = std::stoi(line.substr(8));
            currentDisplay = -1;
        } else if (line.rfind("  display ", 0) == 0) {
            currentDisplay = std::stoi(line.substr(10));
        } else if (line.rfind("    features  ", 0) == 0 && currentAdapter == adapter && currentDisplay == display) {
            return line.substr(14);
        }
    }
    return {};
}

// Whether the display's features line holds the text ("glidra=on").
inline bool Holds(int adapter, int display, const std::string& text)
{
    return Features(adapter, display).find(text) != std::string::npos;
}

// The system services, the multi-display services and the three display
// runtimes initialised and preloaded as the host does; those that started,
// for StopRuntimes.
inline std::vector<Foundations::IRuntimeLifecycleParticipant*> StartRuntimes()
{
    std::vector<Foundations::IRuntimeLifecycleParticipant*> started;
    for (Foundations::IRuntimeLifecycleParticipant* runtime :
         std::vector<Foundations::IRuntimeLifecycleParticipant*>{
             ServiceLocator::GetSystemServices(), ServiceLocator::GetDnDServices(),
             ServiceLocator::GetDisplayScalingRuntime(), ServiceLocator::GetGlidraRuntime(),
             ServiceLocator::GetVirtualResolutionRuntime()}) {
        if (runtime->Initialize() == 0) {
            runtime->Preload();
            started.push_back(runtime);
        }
    }
    return started;
}

inline void StopRuntimes(std::vector<Foundations::IRuntimeLifecycleParticipant*>& started)
{
    for (auto* runtime : started)
        runtime->Unload();
    started.clear();
}

} // namespace DisplayPageTest
