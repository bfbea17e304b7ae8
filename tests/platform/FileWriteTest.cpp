// Replacing a file of the machine: never through a symbolic link. A link at
// the file's name is replaced; one among the folders between the machine
// root and the file refuses the write, and nothing is made outside.
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "tests/platform/MachineLinks.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A fresh machine and a folder beside it holding one file, kept: what a write
// must never reach.
struct MachineAndOutside {
    KxTest::TempMachine machine; // made first: the others are of its root
    const fs::path root;
    const fs::path outside;

    explicit MachineAndOutside(const char* kept, const char* content)
        : root(Platform::MachineRoot()), outside(root.parent_path() / ("outside-" + root.filename().string()))
    {
        fs::create_directories(outside);
        Platform::WriteFileAtomic(outside / kept, content);
    }
    ~MachineAndOutside() { fs::remove_all(outside); }
    MachineAndOutside(const MachineAndOutside&) = delete;
    MachineAndOutside& operator=(const MachineAndOutside&) = delete;
};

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
        const MachineAndOutside place("kept.json", "kept");
        const fs::path& root = place.root;
        const fs::path& outside = place.outside;
        c.make(root, outside);
        EXPECT_EQ(Platform::WriteFileAtomic(root / c.file, "new"), c.written);
        EXPECT_EQ(Platform::ReadFile(outside / "kept.json"), "kept");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing made outside";
        if (c.written) {
            EXPECT_EQ(fs::symlink_status(root / c.file).type(), fs::file_type::regular);
            EXPECT_EQ(Platform::ReadFile(root / c.file), "new");
        }
    }
}

// What an append meets at the file's name: only a regular file of the
// machine takes the line. Nothing waits on a FIFO (with or without a reader),
// nothing is written to a device or through a link, and the refusal says what
// was found.
TEST(FileWrite, AnAppendTakesOnlyARegularFileAndNeverWaits)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& outside)> make;
        const char* refused; // empty: written
    };
    int reader = -1;
    const Case cases[] = {
        {"missing", [](const fs::path&, const fs::path&) {}, ""},
        {"a regular file", [](const fs::path& file, const fs::path&) { ASSERT_TRUE(Platform::AppendLine(file, "a")); },
         ""},
        {"a FIFO without a reader", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "a FIFO"},
        {"a FIFO with a reader",
         [&reader](const fs::path& file, const fs::path&) {
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
             reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0);
         },
         "a FIFO"},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directories(file); }, "a folder"},
        {"a link to /dev/zero", [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); },
         "a symbolic link"},
        {"a link out of the machine",
         [](const fs::path& file, const fs::path& outside) { fs::create_symlink(outside / "kept.log", file); },
         "a symbolic link"},
        {"a hard link to a file outside the machine",
         [](const fs::path& file, const fs::path& outside) { fs::create_hard_link(outside / "kept.log", file); },
         "a file with 2 hard links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MachineAndOutside place("kept.log", "kept\n");
        const fs::path& root = place.root;
        const fs::path& outside = place.outside;
        const fs::path file = root / "records" / "a.log";
        fs::create_directories(file.parent_path());
        c.make(file, outside);
        const Platform::RegularFile opened = Platform::OpenRegularFileForWriting(file, O_WRONLY | O_APPEND);
        if (opened.fd >= 0)
            ::close(opened.fd);
        const bool appended = Platform::AppendLine(file, "b");
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LT(::read(reader, &byte, 1), 1) << "nothing reached the FIFO";
            ::close(reader);
            reader = -1;
        }
        if (*c.refused) {
            EXPECT_FALSE(appended);
            EXPECT_EQ(opened.fd, -1);
            EXPECT_EQ(opened.why, c.refused);
            EXPECT_NE(KxTest::DebugOutput().find("cannot append to " + file.string() + ": " + c.refused),
                      std::string::npos)
                << KxTest::DebugOutput();
        } else {
            EXPECT_TRUE(appended);
            EXPECT_TRUE(Platform::ReadFile(file).value_or("").ends_with("b\n"));
        }
        EXPECT_EQ(Platform::ReadFile(outside / "kept.log"), "kept\n");
    }
}

// A file opened for writing below the machine root is reached through no
// linked folder: an append, or a lock file made there, would land outside.
// The refusal says why; a file outside the machine is written as it is.
TEST(FileWrite, AnAppendGoesThroughNoLinkedFolder)
{
    struct Case {
        const char* what;
        fs::path file; // below the machine root; "outside/" for a file outside it
        std::function<void(const fs::path& root, const fs::path& outside)> make;
        bool written;
    };
    const Case cases[] = {
        {"its folder a link outside", "Users/Data/kept.log", KxTest::LinkUsersDataOutside, false},
        {"its folder a link outside, the file still to be made", "Users/Data/new.log", KxTest::LinkUsersDataOutside,
         false},
        {"a link inside the machine", "Linked/new.log", KxTest::LinkInsideTheMachine, false},
        {"plain folders", "Users/Plain/new.log",
         [](const fs::path& root, const fs::path&) { fs::create_directories(root / "Users" / "Plain"); }, true},
        {"a file outside the machine", "outside/new.log", [](const fs::path&, const fs::path&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MachineAndOutside place("kept.log", "kept\n");
        const fs::path& root = place.root;
        const fs::path& outside = place.outside;
        c.make(root, outside);
        const bool outsideFile = *c.file.begin() == "outside";
        const fs::path file = outsideFile ? outside / c.file.filename() : root / c.file;
        const Platform::RegularFile opened = Platform::OpenRegularFileForWriting(file, O_WRONLY | O_CREAT);
        if (opened.fd >= 0)
            ::close(opened.fd);
        EXPECT_EQ(Platform::AppendLine(file, "b"), c.written);
        EXPECT_EQ(Platform::ReadFile(outside / "kept.log"), "kept\n");
        if (c.written) {
            EXPECT_EQ(Platform::ReadFile(file), "b\n");
        } else {
            EXPECT_EQ(opened.fd, -1);
            EXPECT_EQ(opened.why, "reached through a symbolic link");
            EXPECT_NE(KxTest::DebugOutput().find("cannot append to " + file.string() +
                                                 ": reached through a symbolic link"),
                      std::string::npos)
                << KxTest::DebugOutput();
            EXPECT_FALSE(fs::exists(outside / "new.log")) << "nothing made outside";
            EXPECT_FALSE(fs::exists(root / "Real" / "new.log")) << "nothing made through a link";
        }
    }
}

// A lock another holder keeps is waited for within a bound: taken when it is
// let go in time, else refused and said, never waited on for ever.
TEST(FileWrite, ALockHeldElsewhereIsWaitedForWithinABound)
{
    KxTest::TempMachine machine;
    const fs::path lockFile = Platform::MachineRoot() / "locks" / "held.lock";
    fs::create_directories(lockFile.parent_path());
    // Another open of the file is another holder, as another process is.
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        const Platform::FileLock lock(lockFile, std::chrono::milliseconds(200));
        EXPECT_FALSE(lock.Locked());
        const std::string said = "cannot lock " + lockFile.string() + ": another process held it for 200 ms";
        EXPECT_NE(KxTest::DebugOutput().find(said), std::string::npos) << KxTest::DebugOutput();
    }
    std::thread letGo([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::flock(holder, LOCK_UN);
    });
    {
        const Platform::FileLock lock(lockFile, std::chrono::minutes(5));
        EXPECT_TRUE(lock.Locked()) << "taken once let go";
    }
    letGo.join();
    ::close(holder);
}

// An append never grows a file past what the machine's readers take.
TEST(FileWrite, AnAppendStopsAtTheReadersBound)
{
    KxTest::TempMachine machine;
    const fs::path file = Platform::MachineRoot() / "full.log";
    ASSERT_TRUE(Platform::AppendLine(file, "first"));
    fs::resize_file(file, Platform::kMaxMachineFileBytes - 3);
    EXPECT_TRUE(Platform::AppendLine(file, "ab")); // exactly the bound
    EXPECT_EQ(fs::file_size(file), Platform::kMaxMachineFileBytes);
    EXPECT_FALSE(Platform::AppendLine(file, ""));
    EXPECT_EQ(fs::file_size(file), Platform::kMaxMachineFileBytes);
    EXPECT_NE(KxTest::DebugOutput().find("it would grow past"), std::string::npos);
}

} // namespace
