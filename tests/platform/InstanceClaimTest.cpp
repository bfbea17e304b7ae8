// The single-instance claim, within a process and between processes.
#include "platform/InstanceClaim.h"
#include "platform/NamedEvent.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using Platform::InstanceClaim;
using KxTest::PeerProcess;

namespace {

// Generous limits that only keep a broken build from hanging.
constexpr int kLongMs = 30'000;

// A peer process trying the claim (the "claim" command of kx_test_peer).
std::unique_ptr<PeerProcess> Claimant(const std::string& name, const std::vector<std::string>& options = {})
{
    std::vector<std::string> args{"claim", name};
    args.insert(args.end(), options.begin(), options.end());
    return std::make_unique<PeerProcess>("kx_test_peer", args);
}

class InstanceClaimTest : public ::testing::Test {
protected:
    KxTest::TempMachine machine_;
};

TEST_F(InstanceClaimTest, OneHolderWithinAProcess)
{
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
    EXPECT_FALSE(first.TryClaim());
    {
        InstanceClaim scoped("KxScoped");
        ASSERT_TRUE(scoped.TryClaim());
    }
    EXPECT_TRUE(InstanceClaim("KxScoped").TryClaim()) << "the claim goes with its object";
}

TEST_F(InstanceClaimTest, NamesThatAreNotPlainAreRefused)
{
    const std::string names[] = {"", ".hidden", "a/b", "../escape", "with space", "tab\t", std::string(201, 'x')};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        InstanceClaim claim(name);
        EXPECT_FALSE(claim.TryClaim());
        EXPECT_FALSE(claim.Held());
    }
    EXPECT_FALSE(std::filesystem::exists(machine_.Root() / "escape.lock"));
    EXPECT_TRUE(InstanceClaim("Kx-host_1.2").TryClaim());
}

TEST_F(InstanceClaimTest, TheHolderKeepsItUntilItEnds)
{
    auto holder = Claimant("KxHost");
    ASSERT_EQ(holder->ReadLine(), "claimed");
    InstanceClaim mine("KxHost");
    EXPECT_FALSE(mine.TryClaim());
    auto second = Claimant("KxHost");
    EXPECT_EQ(second->ReadLine(), "refused");
    EXPECT_EQ(second->Wait(kLongMs), 0);

    // Killed, the holder gives nothing up itself: the kernel does.
    holder->Kill();
    ASSERT_TRUE(holder->Wait(kLongMs));
    EXPECT_TRUE(mine.TryClaim());
    auto third = Claimant("KxHost");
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
    EXPECT_TRUE(InstanceClaim("KxHost").TryClaim());
}

TEST_F(InstanceClaimTest, OfSixteenProcessesTryingAtOnceExactlyOneWins)
{
    auto gate = Platform::NamedEvent::Create("KxClaimGate");
    ASSERT_TRUE(gate);
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int i = 0; i < 16; ++i)
        peers.push_back(Claimant("KxRace", {"gate=KxClaimGate"}));
    for (auto& peer : peers)
        ASSERT_EQ(peer->WaitReady(), "KxClaimGate");
    ASSERT_TRUE(gate->Set());

    // The winner holds on until it is ended, so no one wins after it.
    int claimed = 0, refused = 0;
    for (auto& peer : peers) {
        auto answer = peer->ReadLine();
        claimed += answer == "claimed";
        refused += answer == "refused";
    }
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(refused, 15);
    EXPECT_FALSE(InstanceClaim("KxRace").TryClaim());
}

} // namespace
