// kxgames list: the library as the host would load it, and an exit code
// that tells whether the file could be read.
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GamesTool, ListEndsWith2WhenTheLibraryCannotBeRead)
{
    struct Case {
        const char* what;
        const char* content; // null: no file
        int exitCode;
        const char* shown;
    } cases[] = {
        {"no library", nullptr, 0, "library: "},
        {"a library", R"({"lst_dtc_tsmp_high": 0, "lst_dtc_tsmp_low": 0, "lst_rsch_data_release": 1, "games": [],
                          "engines": []})",
         0, "library: "},
        {"not JSON", "gmdb", 2, "cannot be read"},
        {"no detection time", R"({"games": []})", 2, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const std::string path =
            ServiceLocator::GetPreferences()->GetLocalDataFolder().toStdString() + "/gmdb.blb";
        if (c.content)
            ASSERT_TRUE(Platform::WriteFileAtomic(path, c.content));
        std::string output;
        EXPECT_EQ(KxTest::RunTool("kxgames", {"list"}, &output), c.exitCode) << output;
        EXPECT_NE(output.find(c.shown), std::string::npos) << output;
        ServiceLocator::DestroyAll();
    }
}

} // namespace
