#pragma once
// What the video runtime's and the video page's tests share: machine files
// of adapters with video features, and the values the stand-in driver holds.
#include "core/base/VyxApi.h"
#include "interfaces/VyxDriverNames.h"
#include "platform/FileUtil.h"
#include "standins/vyxlib/VyxMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace VideoTest {

// One adapter of the machine file: its bus, its "video" object and its
// driver values ("umd").
inline std::string AdapterJson(int bus, const std::string& video, const std::string& umd = "{}",
                        const std::string& aspects = "MMVideo")
{
    char path[8];
    std::snprintf(path, sizeof path, "%04d", bus);
    std::string json = R"({ "bus": )" + std::to_string(bus) + R"(, "vendorId": 1701, "name": "Ovrin Korvane", "present": 1,
      "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\)" + path + R"(", "aspects": ")" + aspects + R"(", "umd": )" + umd;
    if (!video.empty())
        json += R"(, "video": )" + video;
    return json + R"(, "displays": [] })";
}

inline std::string MachineJson(const std::vector<std::string>& adapters)
{
    std::string json = R"({ "primaryAdapter": 0, "adapters": [)";
    for (size_t i = 0; i < adapters.size(); ++i)
        json += (i ? "," : "") + adapters[i];
    return json + "]}";
}

inline void WriteMachine(const std::vector<std::string>& adapters)
{
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), MachineJson(adapters)));
}

// The value the adapter holds, as the driver answers it now.
inline int DriverValue(int adapter, const char* name)
{
    VyxMMDFeatureValue* list = nullptr;
    int count = 0;
    int value = std::numeric_limits<int>::min();
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_MMD_FeatureValues_Get, adapter, &list, &count) == 0)
        for (int i = 0; i < count; ++i)
            if (std::string(list[i].strFeatureName, strnlen(list[i].strFeatureName, 16)) == name) {
                const VyxMMDFeatureValue& v = list[i];
                const std::string n = name;
                if (n == VYX_MMD_PRESET)
                    value = v.iEnumValue;
                else if (n == VYX_MMD_BRIGHTNESS)
                    value = static_cast<int>(v.fFloatValue);
                else if (n == VYX_MMD_COLOR || n == VYX_MMD_SHARPNESS || n == VYX_MMD_VIDEO_PROBE)
                    value = v.iIntValue;
                else
                    value = v.iOn;
            }
    VyxApi::FreeBuffer(&list);
    return value;
}
// Reloads the machine file into the library's context, as a refresh does.
inline void DriverRefresh()
{
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Main_Control_Refresh), 0);
}

} // namespace VideoTest
