#pragma once
// The real host as a separate process, read and driven through kxaccess.
// The test runs under run-with-xvfb --accessibility (kx_add_test ... GUI
// ACCESSIBILITY) with a TempMachine of its own, and depends on sorvek,
// kxaccess and vyxlibxx.
//
//   KxTest::RunningHost host;          // "sorvek atlogon", until "sorvekready"
//   ASSERT_TRUE(host.Started());
//   ASSERT_TRUE(host.Post(WMKX_SHOW, 12, 0));
//   auto shown = KxTest::Access({"wait", "pref button", "--timeout", "60000"});
//   ASSERT_EQ(shown.code, 0) << shown.output;
#include "platform/Desktop.h"
#include "platform/NamedEvent.h"
#include "platform/Window.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KxTest {

struct AccessResult {
    int code = -1;              // kxaccess's exit code: 0, 1 failed, 2 bad usage
    std::string output;         // its standard output and error
};

// Runs build/bin/kxaccess with these arguments.
inline AccessResult Access(const std::vector<std::string>& args)
{
    AccessResult result;
    result.code = RunTool("kxaccess", args, &result.output);
    return result;
}

// "sorvek atlogon" on the current machine root, started and waited for
// until it has set "sorvekready"; asked to exit (and waited for) when the
// object goes, killed if it does not end.
class RunningHost {
public:
    static constexpr std::uint32_t kExitMessage = 0x8004; // WMKX_EXIT

    // errorFile: where the host's standard error (Qt's warnings among it)
    // goes; the test's own when empty.
    explicit RunningHost(int readyTimeoutMs = 60000, const std::string& errorFile = {})
    {
        auto ready = Platform::NamedEvent::Create("sorvekready");
        process_ = std::make_unique<PeerProcess>("sorvek", std::vector<std::string>{"atlogon"}, errorFile);
        started_ = process_->Started() && ready && ready->Wait(readyTimeoutMs);
    }

    ~RunningHost() { Exit(); }

    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;

    bool Started() const { return started_; }
    int Pid() const { return process_->Pid(); }

    // Posts a message to the host's event window (WMKX_SHOW 12 0: the launcher).
    static bool Post(std::uint32_t message, Platform::WParam wParam = 0, Platform::LParam lParam = 0)
    {
        auto window = Platform::FindWindow("KXEventWindowClass");
        return window && Platform::PostMessage(*window, message, wParam, lParam);
    }

    // Asks the host to exit; its exit code, nullopt when it did not end in time.
    std::optional<int> Exit(int timeoutMs = 60000)
    {
        if (exited_ || !process_->Started())
            return exitCode_;
        exited_ = true;
        if (Post(kExitMessage))
            exitCode_ = process_->Wait(timeoutMs);
        return exitCode_;
    }

private:
    std::unique_ptr<PeerProcess> process_;
    bool started_ = false;
    bool exited_ = false;
    std::optional<int> exitCode_;
};

} // namespace KxTest
