#pragma once
// The installer's last answer on the machine, offering two newer builds:
// 16.2 (WHQL) and 16.3 (Beta), each with its release notes; kept in its
// file, or sent to the host's event window.
#include "core/base/EventIds.h"
#include "platform/FileUtil.h"
#include "platform/Shell.h"
#include "platform/Window.h"

#include <QString>

#include <gtest/gtest.h>

namespace LauncherFixtures {

inline constexpr const char* kTwoBuildsAnswer = R"(<DriverUpdate><Available>True</Available>
             <BuidInfo Name="WHQL"><HasUpdate>True</HasUpdate><Version>16.2</Version>
               <ReleaseNotes>https://example.com/16.2</ReleaseNotes></BuidInfo>
             <BuidInfo Name="Beta"><HasUpdate>True</HasUpdate><Version>16.3</Version>
               <ReleaseNotes>https://example.com/16.3</ReleaseNotes></BuidInfo></DriverUpdate>)";

inline void WriteInstallerAnswerWithTwoBuilds()
{
    ASSERT_TRUE(Platform::WriteFileAtomic(
        Platform::GetKnownFolder(Platform::KnownFolder::CommonAppData) / "SoftwareUpdateTemp.xml", kTwoBuildsAnswer));
}

// The answer as the installer sends it to a window: UTF-16 with its NUL.
inline void SendInstallerAnswerWithTwoBuilds(Platform::Hwnd window)
{
    const std::u16string units = QString::fromUtf8(kTwoBuildsAnswer).toStdU16String();
    ASSERT_TRUE(Platform::SendData(window, KX_EVENT_DRIVER_UPDATE, units.c_str(),
                                   static_cast<std::uint32_t>((units.size() + 1) * 2), 0, 20000));
}

} // namespace LauncherFixtures
