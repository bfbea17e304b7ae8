// Replacing a file of the machine: never through a symbolic link. A link at
// the file's name is replaced; one among the folders between the machine
// root and the file refuses the write, and nothing is made outside.
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "tests/platform/MachineLinks.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;

TEST(FileWrite, NoWriteFollowsALinkOutOfTheMachine)
{
    struct Case {
        const char* what;
        fs::path file; // below the machine root
        std::function<void(const fs::path& root, const fs::path& outside)> make;
        bool written;
    };
    const Case cases[] = {
        {"the file itself a link outside", "Users/data.json",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directories(root / "Users");
             fs::create_symlink(outside / "kept.json", root / "Users" / "data.json");
         },
         true},
        {"its folder a link outside", "Users/Data/data.json", KxTest::LinkUsersDataOutside, false},
        {"a folder further up a link outside, the rest still to be made", "Users/Data/a/b/data.json",
         KxTest::LinkUsersDataOutside, false},
        {"a link inside the machine", "Linked/data.json", KxTest::LinkInsideTheMachine, false},
        {"plain folders", "Users/Plain/data.json", [](const fs::path&, const fs::path&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const fs::path root = Platform::MachineRoot();
        const fs::path outside = root.parent_path() / ("outside-" + root.filename().string());
        fs::create_directories(outside);
        ASSERT_TRUE(Platform::WriteFileAtomic(outside / "kept.json", "kept"));
        c.make(root, outside);
        EXPECT_EQ(Platform::WriteFileAtomic(root / c.file, "new"), c.written);
        EXPECT_EQ(Platform::ReadFile(outside / "kept.json"), "kept");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing made outside";
        if (c.written) {
            EXPECT_EQ(fs::symlink_status(root / c.file).type(), fs::file_type::regular);
            EXPECT_EQ(Platform::ReadFile(root / c.file), "new");
        }
        fs::remove_all(outside);
    }
}

} // namespace
