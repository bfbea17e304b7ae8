// Reading a file of the machine: a regular file only, never waited on, never
// past the caller's bound; and folders made through no symbolic link.
#include "platform/FileUtil.h"
#include "platform/MachineJson.h"
#include "platform/MachineRoot.h"
#include "tests/platform/MachineLinks.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using Platform::FollowLink;
using Platform::ReadProblem;

// The stream is a temporary, so it is flushed and closed when the statement ends and the bytes are
// in the file on return. An existing file is cut to nothing first. The parent folder must be there
// already, since nothing is reported when the open fails.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A listening Unix socket bound at path, for the test's lifetime.
class BoundSocket {
public:
    // Binding is what creates the socket's name in the file system, and that name is all the read
    // needs to meet.
    explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The struct starts zeroed and at most its size less one is copied, so the path stays
        // terminated. A longer path would be cut and the socket bound under another name, so
        // callers pass a short one.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor does not remove the socket's name from its folder; the test removes
    // the folder itself.
    ~BoundSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

TEST(FileRead, OnlyARegularFileWithinItsBoundIsRead)
{
    KxTest::TempMachine machine;
    const fs::path dir = machine.Root() / "reads";
    fs::create_directories(dir);
    WriteText(dir / "ten", "0123456789");
    WriteText(dir / "empty", "");
    // With no writer, an ordinary open for reading would block here, so a reader that waits shows
    // up as a hanging test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // An endless source of bytes with no end of file: only a look at the file's type can refuse it
    // as what it is.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "ten", dir / "link");
    fs::create_symlink(dir / "absent", dir / "dangling");
    fs::create_directories(dir / "folder");
    // A Unix socket's address is short: the socket lies in a short folder.
    const fs::path socketDir = fs::temp_directory_path() / ("kxsock" + std::to_string(::getpid()));
    // The process id in the folder's name keeps test runs going on side by side apart.
    fs::create_directories(socketDir);
    BoundSocket socket(socketDir / "s");
    ASSERT_TRUE(socket.Bound());

    struct Case {
        const char* what;
        fs::path path;
        size_t bound;
        FollowLink follow;
        ReadProblem problem;
        // The bytes expected when the problem is None, otherwise the exact reason expected.
        std::string bytesOrWhy;
    };
    // The ten-byte file marks the edge of the bound: with 10 it is read whole, with 9 it is
    // TooLarge and no part of it is handed back. Each link appears once followed and once not, so
    // that the problem reported is the target's in the first case and Link in the second.
    const Case cases[] = {
        {"a regular file", dir / "ten", 10, FollowLink::Yes, ReadProblem::None, "0123456789"},
        {"an empty file", dir / "empty", 10, FollowLink::Yes, ReadProblem::None, ""},
        {"one byte over the bound", dir / "ten", 9, FollowLink::Yes, ReadProblem::TooLarge, "larger than 9 bytes"},
        {"missing", dir / "absent", 10, FollowLink::Yes, ReadProblem::Missing, "no such file"},
        {"a folder on the way is a file", dir / "ten" / "x", 10, FollowLink::Yes, ReadProblem::Missing, "no such file"},
        {"a FIFO without a writer", dir / "fifo", 10, FollowLink::Yes, ReadProblem::NotRegular, "a FIFO"},
        {"a link to /dev/zero", dir / "zero", 10, FollowLink::Yes, ReadProblem::NotRegular, "a character device"},
        {"a socket", socketDir / "s", 10, FollowLink::Yes, ReadProblem::NotRegular, "a socket"},
        {"a folder", dir / "folder", 10, FollowLink::Yes, ReadProblem::NotRegular, "a folder"},
        {"a link followed", dir / "link", 10, FollowLink::Yes, ReadProblem::None, "0123456789"},
        {"a link not followed", dir / "link", 10, FollowLink::No, ReadProblem::Link, "a symbolic link"},
        {"a link to /dev/zero not followed", dir / "zero", 10, FollowLink::No, ReadProblem::Link, "a symbolic link"},
        {"a dangling link followed", dir / "dangling", 10, FollowLink::Yes, ReadProblem::Missing, "no such file"},
        {"a dangling link not followed", dir / "dangling", 10, FollowLink::No, ReadProblem::Link, "a symbolic link"},
        // A file of /proc claims size 0: the bound holds on what is read.
        {"a file that claims less than it holds", "/proc/self/status", 16, FollowLink::Yes, ReadProblem::TooLarge,
         "larger than 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Platform::FileRead read = Platform::ReadRegularFile(c.path, c.bound, c.follow);
        EXPECT_EQ(read.problem, c.problem);
        // One column serves both outcomes, so the side compared depends on the expected problem,
        // not on the one returned.
        EXPECT_EQ(c.problem == ReadProblem::None ? read.bytes : read.why, c.bytesOrWhy);
        if (c.problem != ReadProblem::None)
            EXPECT_TRUE(read.bytes.empty());

        // The same file opened for a reader that streams it.
        const Platform::RegularFile open = Platform::OpenRegularFile(c.path, c.follow);
        // Opening takes no bound, so a file too large for the read still opens: "ten" with a bound
        // of 9 is refused above but gives a descriptor here.
        const bool opens = c.problem == ReadProblem::None || c.problem == ReadProblem::TooLarge;
        EXPECT_EQ(open.fd >= 0, opens);
        if (open.fd >= 0) {
            // F_GETFL reads the flags of the open file. A descriptor left with O_NONBLOCK set
            // would pass that mode on to the code that streams from it.
            EXPECT_EQ(::fcntl(open.fd, F_GETFL) & O_NONBLOCK, 0) << "a stream reader gets a blocking file";
            ::close(open.fd);
        } else {
            // Both ways in must give the same reason for the same file, so the table's text is
            // used again.
            EXPECT_EQ(open.why, c.bytesOrWhy);
        }
    }
    // This has to follow the loop, because several cases read "ten" and would fail once its
    // permissions are gone.
    if (::geteuid() != 0) { // the superuser reads every file
        ::chmod((dir / "ten").c_str(), 0);
        EXPECT_EQ(Platform::ReadRegularFile(dir / "ten", 10).problem, ReadProblem::Unreadable);
    }
    // The folder lies directly in the system's temporary folder rather than below the machine
    // root, so the test removes it by name.
    fs::remove_all(socketDir);
}

TEST(FileRead, AFifoWithAWriterIsRefusedToo)
{
    // A writer that holds the FIFO open (and has written) does not make it a file.
    KxTest::TempMachine machine;
    const fs::path fifo = machine.Root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader is opened first because a non-blocking open for writing fails on a FIFO that
    // nobody reads.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Four bytes now wait in the pipe, so a read would succeed at once. The refusal must therefore
    // come from the file's type and not from finding nothing to read.
    ASSERT_EQ(::write(writer, "data", 4), 4);
    const Platform::FileRead read = Platform::ReadRegularFile(fifo, 100);
    EXPECT_EQ(read.problem, ReadProblem::NotRegular);
    EXPECT_EQ(read.why, "a FIFO");
    ::close(writer);
    ::close(reader);
}

TEST(FileRead, TheMachinesReadersSayWhatTheyRefusedAndStayQuietOnAMissingFile)
{
    KxTest::TempMachine machine;
    KxTest::DebugOutputCapture output;
    const fs::path fifo = machine.Root() / "state.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Two refusals of the same FIFO through different readers, then a missing file: together they
    // may leave one message.
    EXPECT_EQ(Platform::ReadFile(fifo), std::nullopt);
    EXPECT_EQ(Platform::ReadFileBelow(machine.Root(), fifo), std::nullopt);
    EXPECT_EQ(Platform::ReadFile(machine.Root() / "absent"), std::nullopt);
    const auto texts = output.Texts();
    // This stops the test on a wrong count, so the index below cannot run past the end.
    ASSERT_EQ(texts.size(), 1u) << "a repeat is folded; a missing file says nothing";
    EXPECT_NE(texts[0].find(fifo.string() + " is not read: a FIFO"), std::string::npos) << texts[0];
}

// The device tree and the installed products: a missing file is an empty
// list; anything else that is no regular file is no list at all.
TEST(FileRead, AMachineStateFileThatIsNoRegularFileCannotBeRead)
{
    struct Case {
        const char* what;
        // Puts the thing under test at the given path, whose folder already exists and whose name
        // is free.
        std::function<void(const fs::path&)> make;
        bool readable;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, true},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, false},
        {"a link to a good file",
         [](const fs::path& file) {
             WriteText(file.parent_path() / "real.json", R"({"devices": []})");
             fs::create_symlink(file.parent_path() / "real.json", file);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const fs::path file = machine.Root() / "devices" / "devices.json";
        fs::create_directories(file.parent_path());
        fs::remove(file);
        // A failed ASSERT inside the lambda leaves only the lambda, so the rest of the case would
        // still run.
        c.make(file);
        // The capture starts after the set-up, so it holds what the read and the update say.
        KxTest::DebugOutputCapture output;
        const auto root = Platform::ReadMachineJson("devices/devices.json");
        EXPECT_EQ(root.has_value(), c.readable);
        // A missing file gives an object without members, which differs from no value at all:
        // callers can tell "nothing there" from "could not be read".
        if (root)
            EXPECT_TRUE(root->Members().empty());
        // The change is offered in every case. Without the refusal, the update would start from
        // nothing and replace a state that was never seen.
        const bool written = Platform::UpdateMachineJson("devices/devices.json", [](Platform::JsonValue& object) {
            object.MutableMembers()["devices"] = Platform::JsonValue::Array{};
            return true;
        });
        EXPECT_EQ(written, c.readable) << "nothing is written over what could not be read";
        if (!c.readable) {
            // symlink_status looks at the link itself. Plain status would follow the link to
            // real.json and report a regular file even though nothing had changed.
            EXPECT_NE(fs::symlink_status(file).type(), fs::file_type::regular) << "left as it was";
            bool told = false;
            // The read and the update may both speak, so every message is searched rather than a
            // fixed one.
            for (const auto& text : output.Texts())
                told = told || text.find("devices.json cannot be read") != std::string::npos;
            EXPECT_TRUE(told);
        }
    }
}

TEST(CreateFolders, NothingIsMadeThroughALinkAmongTheMachinesFolders)
{
    struct Case {
        const char* what;
        fs::path folder; // below the machine root
        std::function<void(const fs::path& root, const fs::path& outside)> make;
        // Whether the call must succeed. It is also true for folders that exist already, so asking
        // twice is no error.
        bool made;
    };
    const Case cases[] = {
        {"plain folders", "Users/a/b/c", [](const fs::path&, const fs::path&) {}, true},
        {"already there", "Users",
         [](const fs::path& root, const fs::path&) { fs::create_directories(root / "Users"); }, true},
        {"the folder itself a link outside", "Users/Data", KxTest::LinkUsersDataOutside, false},
        {"a folder further up a link outside, the rest still to be made", "Users/Data/244/NewsFeedImages/",
         KxTest::LinkUsersDataOutside, false},
        {"a link inside the machine", "Linked/a", KxTest::LinkInsideTheMachine, false},
        {"a dangling link", "Dangling/a",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directory_symlink(outside / "absent", root / "Dangling");
         },
         false},
        {"a file in the way", "File/a",
         [](const fs::path& root, const fs::path&) { WriteText(root / "File", "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const fs::path root = Platform::MachineRoot();
        // A sibling of the root, named after it: a root called m1 gets outside-m1 beside it, so
        // two machines do not share one.
        const fs::path outside = root.parent_path() / ("outside-" + root.filename().string());
        fs::create_directories(outside);
        c.make(root, outside);
        // The return value alone would not show a folder made before the refusal, hence the look
        // at the disk below.
        EXPECT_EQ(Platform::CreateFolders(root / c.folder), c.made);
        if (c.made)
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / c.folder)));
        EXPECT_TRUE(fs::is_empty(outside)) << "nothing made outside";
        // For the link that stays inside the machine, an empty outside folder proves nothing, so
        // the root is checked as well.
        EXPECT_FALSE(fs::exists(root / "Real" / "a"));
        // The folder is not below the machine root, so it is removed here by hand.
        fs::remove_all(outside);
    }
}

TEST(CreateFolders, AFolderOutsideTheMachineIsMadeAsAsked)
{
    KxTest::TempMachine machine;
    const fs::path elsewhere = machine.Root().parent_path() / ("elsewhere-" + machine.Root().filename().string());
    // Neither the outer folder nor "a" exists yet, so three levels are made in one call.
    EXPECT_TRUE(Platform::CreateFolders(elsewhere / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(elsewhere / "a" / "b"));
    fs::remove_all(elsewhere);
}

} // namespace
