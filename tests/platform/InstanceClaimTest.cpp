// The single-instance claim, within a process and between processes.
#include "platform/InstanceClaim.h"
#include "platform/NamedEvent.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>

using Platform::InstanceClaim;
using KxTest::PeerProcess;

namespace {

// Generous limits that only keep a broken build from hanging.
constexpr int kLongMs = 30'000;

// A peer process trying the claim (the "claim" command of kx_test_peer).
std::unique_ptr<PeerProcess> Claimant(const std::string& name, const std::vector<std::string>& options = {})
{
    // The command and the name come first and the options follow in the order given.
    std::vector<std::string> args{"claim", name};
    args.insert(args.end(), options.begin(), options.end());
    return std::make_unique<PeerProcess>("kx_test_peer", args);
}

class InstanceClaimTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so no lock file is carried over from
    // one to the next.
    KxTest::TempMachine machine_;
};

TEST_F(InstanceClaimTest, OneHolderWithinAProcess)
{
    // Two objects with the same name stand for two rivals in one process, where a lock owned by
    // the process as a whole would let both in.
    InstanceClaim first("KxHost"), second("KxHost"), other("KxOther");
    EXPECT_TRUE(first.TryClaim());
    EXPECT_TRUE(first.TryClaim()) << "held already";
    EXPECT_FALSE(second.TryClaim());
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(other.TryClaim()) << "names are claimed apart";
    EXPECT_TRUE(std::filesystem::exists(machine_.Root() / "locks" / "KxHost.lock"));

    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_TRUE(second.TryClaim());
    // The claim has moved on to the second object, so the first gets no favour for having held it
    // before.
    EXPECT_FALSE(first.TryClaim());
    {
        InstanceClaim scoped("KxScoped");
        ASSERT_TRUE(scoped.TryClaim());
    }
    EXPECT_TRUE(InstanceClaim("KxScoped").TryClaim()) << "the claim goes with its object";
}

TEST_F(InstanceClaimTest, NamesThatAreNotPlainAreRefused)
{
    // The last name is 201 characters long and otherwise plain, so its length alone must refuse
    // it.
    const std::string names[] = {"", ".hidden", "a/b", "../escape", "with space", "tab\t", std::string(201, 'x')};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        InstanceClaim claim(name);
        EXPECT_FALSE(claim.TryClaim());
        EXPECT_FALSE(claim.Held());
    }
    // Taken from the locks folder, "../escape" would land here, one level up.
    EXPECT_FALSE(std::filesystem::exists(machine_.Root() / "escape.lock"));
    EXPECT_TRUE(InstanceClaim("Kx-host_1.2").TryClaim());
}

TEST_F(InstanceClaimTest, TheHolderKeepsItUntilItEnds)
{
    auto holder = Claimant("KxHost");
    // Reading the answer first makes sure the peer holds the claim before this process tries.
    ASSERT_EQ(holder->ReadLine(), "claimed");
    InstanceClaim mine("KxHost");
    EXPECT_FALSE(mine.TryClaim());
    auto second = Claimant("KxHost");
    EXPECT_EQ(second->ReadLine(), "refused");
    EXPECT_EQ(second->Wait(kLongMs), 0);

    // Killed, the holder gives nothing up itself: the kernel does.
    holder->Kill();
    // The kernel lets go only once the process has ended, so trying before this wait would be a
    // race.
    ASSERT_TRUE(holder->Wait(kLongMs));
    EXPECT_TRUE(mine.TryClaim());
    auto third = Claimant("KxHost");
    // The claim freed by the kill is now held by this process, and a peer must see that too.
    EXPECT_EQ(third->ReadLine(), "refused");

    mine.Release();
    auto fourth = Claimant("KxHost");
    EXPECT_EQ(fourth->ReadLine(), "claimed");
}

TEST_F(InstanceClaimTest, AProgramTheHolderBecomesDoesNotKeepIt)
{
    auto holder = Claimant("KxHost", {"then-exec"});
    ASSERT_EQ(holder->ReadLine(), "claimed");
    // The same process, now running another program.
    ASSERT_EQ(holder->WaitReady(), "KxHost-exec");
    // An exec keeps the process and every descriptor not marked close-on-exec, so a claim tied to
    // either would still be held here. Waiting for the new program's signal above puts this try
    // after the change.
    EXPECT_TRUE(InstanceClaim("KxHost").TryClaim());
}

TEST_F(InstanceClaimTest, OfSixteenProcessesTryingAtOnceExactlyOneWins)
{
    auto gate = Platform::NamedEvent::Create("KxClaimGate");
    ASSERT_TRUE(gate);
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int i = 0; i < 16; ++i)
        peers.push_back(Claimant("KxRace", {"gate=KxClaimGate"}));
    // All sixteen must be waiting before the gate opens, or the early ones would try alone.
    for (auto& peer : peers)
        ASSERT_EQ(peer->WaitReady(), "KxClaimGate");
    ASSERT_TRUE(gate->Set());

    // The winner holds on until it is ended, so no one wins after it.
    int claimed = 0, refused = 0;
    for (auto& peer : peers) {
        auto answer = peer->ReadLine();
        // Each comparison adds 0 or 1, and an answer that is neither word shows up as a total
        // short of sixteen.
        claimed += answer == "claimed";
        refused += answer == "refused";
    }
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(refused, 15);
    // The peers are still in the vector, so the winner is alive and holds the name.
    EXPECT_FALSE(InstanceClaim("KxRace").TryClaim());
}

} // namespace

// Something other than a regular file in the lock file's place: the claim is
// refused with its reason (not taken for another holder's), nothing waits on
// a FIFO, and nothing is made through a link.
TEST_F(InstanceClaimTest, ALockFileThatIsNoRegularFileIsAProblemNotAHolder)
{
    namespace fs = std::filesystem;
    const fs::path locks = machine_.Root() / "locks";
    // This file is never created, so the link to it dangles and opening it with O_CREAT through
    // the link would make it.
    const fs::path outside = machine_.Root().parent_path() / (machine_.Root().filename().string() + "-outside.lock");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& path) { fs::create_directories(path); }, "a folder"},
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
        {"a link out of the machine", [&](const fs::path& path) { fs::create_symlink(outside, path); },
         "a symbolic link"},
        {"a link to a device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the last case left is cleared, whether a folder, a FIFO or a link; a link is
        // removed without touching its target.
        fs::remove_all(locks);
        fs::create_directories(locks);
        c.make(locks / "KxHost.lock");
        InstanceClaim claim("KxHost");
        EXPECT_FALSE(claim.TryClaim());
        EXPECT_FALSE(claim.Held());
        // The reason is searched for within the text, which may say more around it.
        EXPECT_NE(claim.Problem().find(c.why), std::string::npos) << claim.Problem();
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "made outside the machine";
    }
    fs::remove_all(locks);
    InstanceClaim claim("KxHost");
    EXPECT_TRUE(claim.TryClaim());
    EXPECT_TRUE(claim.Problem().empty());
    InstanceClaim second("KxHost");
    EXPECT_FALSE(second.TryClaim());
    // An empty problem beside a failed claim is how a caller knows that another instance is
    // running.
    EXPECT_TRUE(second.Problem().empty()) << "another holder is no problem";
}
