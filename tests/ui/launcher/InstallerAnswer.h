#pragma once
// The installer's last answer on the machine, offering two newer builds:
// 16.2 (WHQL) and 16.3 (Beta), each with its release notes.
#include "platform/FileUtil.h"
#include "platform/Shell.h"

#include <gtest/gtest.h>

namespace LauncherFixtures {

inline void WriteInstallerAnswerWithTwoBuilds()
{
    ASSERT_TRUE(Platform::WriteFileAtomic(
        Platform::GetKnownFolder(Platform::KnownFolder::CommonAppData) / "SoftwareUpdateTemp.xml",
        R"(<DriverUpdate><Available>True</Available>
             <BuidInfo Name="WHQL"><HasUpdate>True</HasUpdate><Version>16.2</Version>
               <ReleaseNotes>https://example.com/16.2</ReleaseNotes></BuidInfo>
             <BuidInfo Name="Beta"><HasUpdate>True</HasUpdate><Version>16.3</Version>
               <ReleaseNotes>https://example.com/16.3</ReleaseNotes></BuidInfo></DriverUpdate>)"));
}

} // namespace LauncherFixtures
