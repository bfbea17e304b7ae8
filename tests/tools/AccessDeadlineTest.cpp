// kxaccess against peers that take its connection and never answer: a
// session bus and an accessibility bus (dbus-daemon, stopped), and an X
// server (Xvfb, stopped). Each command ends by its deadline with exit code 1
// and says which peer gave no answer.
#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 1;
// A deadline for a command that would hang, not the time its end takes.
constexpr int kHangMs = 120'000;

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A bus of the test's own (dbus-daemon), stopped once it is up: it still
// takes connections, and answers nothing.
class StoppedBus {
public:
    StoppedBus()
        : daemon_(KxTest::PeerProcess::ProgramPath{"/usr/bin/dbus-daemon"},
                  {"--session", "--nofork", "--nopidfile", "--nosyslog", "--print-address=1"})
    {
        if (auto address = daemon_.ReadLine(); address && !address->empty() && ::kill(daemon_.Pid(), SIGSTOP) == 0)
            address_ = *address;
    }
    const std::string& Address() const { return address_; }

private:
    KxTest::PeerProcess daemon_;
    std::string address_;
};

struct Outcome {
    std::optional<int> code;
    std::string errors;
};

Outcome RunAccess(const KxTest::TempMachine& machine, const std::vector<std::string>& args)
{
    const std::string errors = (machine.Root() / "kxaccess-errors.txt").string();
    KxTest::PeerProcess access("kxaccess", args, errors);
    EXPECT_TRUE(access.Started());
    Outcome outcome;
    outcome.code = access.Wait(kHangMs);
    outcome.errors = ReadFile(errors);
    return outcome;
}

class AccessDeadlineTest : public ::testing::Test {
protected:
    KxTest::TempMachine machine_;
};

TEST_F(AccessDeadlineTest, AStoppedBusEndsEachCommandWithTheReason)
{
    StoppedBus session;
    StoppedBus accessibility;
    ASSERT_FALSE(session.Address().empty()) << "dbus-daemon did not start (package dbus)";
    ASSERT_FALSE(accessibility.Address().empty());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool sessionStopped; // else the accessibility bus is
        std::string message;
    };
    const Case cases[] = {
        {"tree, the session bus stopped", {"tree"}, true,
         "kxaccess: cannot connect to the session bus \"" + session.Address() +
             "\": no answer within 10 s (is the bus stopped?)"},
        {"press, the accessibility bus stopped", {"press", "pref button"}, false,
         "kxaccess: cannot connect to the accessibility bus \"" + accessibility.Address() +
             "\": no answer within 10 s (is the bus stopped?)"},
        {"wait, the session bus stopped: no longer than its timeout", {"wait", "pref button", "--timeout", "500"}, true,
         "kxaccess: cannot connect to the session bus \"" + session.Address() +
             "\": no answer within 0.5 s (is the bus stopped?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<KxTest::ScopedEnv> sessionBus;
        std::optional<KxTest::ScopedEnv> accessibilityBus;
        if (c.sessionStopped) {
            sessionBus.emplace("DBUS_SESSION_BUS_ADDRESS", session.Address());
            ::unsetenv("AT_SPI_BUS_ADDRESS");
        } else {
            accessibilityBus.emplace("AT_SPI_BUS_ADDRESS", accessibility.Address());
        }
        const Outcome outcome = RunAccess(machine_, c.args);
        ASSERT_TRUE(outcome.code) << "kxaccess waited for the stopped bus";
        EXPECT_EQ(*outcome.code, kFailed) << outcome.errors;
        EXPECT_EQ(outcome.errors, c.message + "\n");
    }
}

TEST_F(AccessDeadlineTest, AStoppedXServerEndsClipboardWithTheReason)
{
    KxTest::PrivateXServer x;
    ASSERT_TRUE(x.Started()) << x.Error();
    KxTest::ScopedEnv display("DISPLAY", x.Name());
    x.Stop();
    const Outcome outcome = RunAccess(machine_, {"clipboard"});
    ASSERT_TRUE(outcome.code) << "kxaccess clipboard waited for the stopped X server";
    EXPECT_EQ(*outcome.code, kFailed) << outcome.errors;
    EXPECT_EQ(outcome.errors,
              "kxaccess: the X display \"" + x.Name() + "\" gave no answer within 10 s (is the X server stopped?)\n");
}

} // namespace
