// kx_test_peer: plays "another process" in the cross-process tests and
// benchmarks.
//
//   kx_test_peer COMMAND [ARGUMENTS...]
//
// Each command is one function below with a row in kCommands. It runs on the
// machine root of $KX_MACHINE_ROOT, like every program of the machine.
// Exit code: the command's, or 2 for an unknown command or bad arguments.
#include "platform/Desktop.h"
#include "platform/Event.h"
#include "platform/FileUtil.h"
#include "platform/InstanceClaim.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "tests/support/RawWindowSocket.h"

#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Args = std::vector<std::string>;

constexpr int kUsageError = 2;

std::optional<long> ToNumber(const std::string& text)
{
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 0)
        return std::nullopt;
    return n;
}

// registry-set KEY PREFIX COUNT: sets the REG_DWORD values PREFIX0 ..
// PREFIX<COUNT-1> of KEY (rooted, "HKCU\..."), each to its index, one write
// at a time. Exit 0 when every write succeeded.
int RegistrySet(const Args& args)
{
    if (args.size() != 3)
        return kUsageError;
    auto key = Platform::ParseRootedKey(args[0]);
    auto count = ToNumber(args[2]);
    if (!key || !count)
        return kUsageError;
    int failures = 0;
    for (long i = 0; i < *count; ++i) {
        auto value = Platform::RegValue::Dword(static_cast<std::uint32_t>(i));
        if (!Platform::Registry::SetValue(key->first, key->second, args[1] + std::to_string(i), value))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}

void EndWithParent();

// registry-swap KEY COUNT: sets the REG_DWORD values V0 .. V<COUNT-1> of KEY,
// each to its index, in one write, prints "ready", then until it is killed
// deletes the values of odd index in one write and sets them again in one
// write. Exit 1 when a write failed.
int RegistrySwap(const Args& args)
{
    if (args.size() != 2)
        return kUsageError;
    auto key = Platform::ParseRootedKey(args[0]);
    auto count = ToNumber(args[1]);
    if (!key || !count || *count < 2)
        return kUsageError;
    EndWithParent();
    std::vector<std::pair<std::string, Platform::RegValue>> all, odd;
    std::vector<std::string> oddNames;
    for (long i = 0; i < *count; ++i) {
        all.emplace_back(std::string("V").append(std::to_string(i)), Platform::RegValue::Dword(static_cast<std::uint32_t>(i)));
        if (i % 2) {
            odd.push_back(all.back());
            oddNames.push_back(all.back().first);
        }
    }
    if (!Platform::Registry::SetValues(key->first, key->second, all))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        if (Platform::Registry::DeleteValues(key->first, key->second, oddNames) != oddNames.size() ||
            !Platform::Registry::SetValues(key->first, key->second, odd))
            return 1;
    }
}

// registry-wait KEY TIMEOUT_MS [subtree]: watches KEY, prints "ready" once
// the watch is set up, then exits 0 at the first change of the key (or, with
// "subtree", of any key below it), 1 when none came within the time-out and
// 3 when the key cannot be watched.
int RegistryWait(const Args& args)
{
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "subtree"))
        return kUsageError;
    auto key = Platform::ParseRootedKey(args[0]);
    auto timeoutMs = ToNumber(args[1]);
    if (!key || !timeoutMs)
        return kUsageError;
    Platform::RegistryWatch watch(key->first, key->second, args.size() == 3);
    if (!watch.Valid())
        return 3;
    std::puts("ready");
    std::fflush(stdout);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 1;
        pollfd pfd{watch.Fd(), POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) > 0 && watch.Rearm())
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Windows, messages and events.

// A window handle, an unsigned number or a message: decimal or 0x-hex.
std::optional<std::uint64_t> ToUnsigned(const std::string& text)
{
    if (text.empty() || text[0] == '-')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0)
        return std::nullopt;
    return n;
}

// The peer's commands serve the test that started it: should that test
// die, the peer goes too.
void EndWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void Ready(const std::string& what)
{
    std::printf("ready %s\n", what.c_str());
    std::fflush(stdout);
}

std::string HexHandle(Platform::Hwnd hwnd)
{
    char buf[19];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(hwnd));
    return buf;
}

// The answer of a peer window to a data block: a position-weighted sum of
// its bytes plus wParam, so a test can tell the block arrived whole.
std::int64_t Checksum(const void* data, std::uint32_t size, Platform::WParam wParam)
{
    std::uint64_t sum = wParam;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::uint32_t i = 0; i < size; ++i)
        sum += static_cast<std::uint64_t>(i + 1) * bytes[i];
    return static_cast<std::int64_t>(sum);
}

// The echo window's question and answer (see WindowCommand).
constexpr std::uint32_t kPing = Platform::WM_USER + 1;
constexpr std::uint32_t kPong = Platform::WM_USER + 2;

std::int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Runs the calling thread's message loop until WM_QUIT; its exit code.
int RunMessageLoop()
{
    Platform::Msg msg;
    int rc;
    while ((rc = Platform::GetMessage(msg)) > 0)
        Platform::DispatchMessage(msg);
    return rc == 0 ? static_cast<int>(msg.wParam) : 1;
}

// window CLASS [OPTION...]: creates a top-level window, prints "ready
// <hwnd>" and runs its message loop until the window gets WM_CLOSE. Options:
//   title=TEXT        the window's title
//   visible           publish it as visible
//   prop=NAME=VALUE   a property (any number of them)
//   record=FILE       keep every message from WM_USER up as a line
//                     "<message> <wParam> <lParam>" and write them to FILE at WM_CLOSE
//   die-on-data       end the process, unanswered, on WM_COPYDATA
//   on-thread         own the window on a second thread; at WM_CLOSE the
//                     main thread calls exit() with the window still alive
//   echo              answer every WM_USER + 1 (wParam: the window to answer,
//                     lParam: the sender's time stamp) with WM_USER + 2
//                     (wParam: the time it arrived here, CLOCK_MONOTONIC
//                     nanoseconds; lParam: the sender's time stamp, unchanged)
// WM_COPYDATA is otherwise answered with Checksum(data, wParam).
int WindowCommand(const Args& args)
{
    if (args.empty())
        return kUsageError;
    std::string title;
    bool visible = false;
    bool dieOnData = false;
    bool onThread = false;
    bool echo = false;
    std::optional<std::string> recordFile;
    std::vector<std::pair<std::string, std::int64_t>> properties;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("title=", 0) == 0) {
            title = a.substr(6);
        } else if (a == "visible") {
            visible = true;
        } else if (a == "die-on-data") {
            dieOnData = true;
        } else if (a == "on-thread") {
            onThread = true;
        } else if (a == "echo") {
            echo = true;
        } else if (a.rfind("record=", 0) == 0) {
            recordFile = a.substr(7);
        } else if (a.rfind("prop=", 0) == 0) {
            auto eq = a.find('=', 5);
            if (eq == std::string::npos)
                return kUsageError;
            char* end = nullptr;
            long long value = std::strtoll(a.c_str() + eq + 1, &end, 0);
            if (*end != '\0' || eq + 1 == a.size())
                return kUsageError;
            properties.emplace_back(a.substr(5, eq - 5), value);
        } else {
            return kUsageError;
        }
    }
    EndWithParent();
    std::string record;
    Platform::Event closing(true, false);
    auto proc = [&](Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam wParam,
                    Platform::LParam lParam) -> Platform::LResult {
        if (recordFile && message >= Platform::WM_USER)
            record += std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
        if (echo && message == kPing) {
            Platform::PostMessage(static_cast<Platform::Hwnd>(wParam), kPong,
                                  static_cast<Platform::WParam>(MonotonicNs()), lParam);
            return 0;
        }
        switch (message) {
        case Platform::WM_COPYDATA: {
            if (dieOnData)
                ::_exit(7);
            const auto* cd = reinterpret_cast<const Platform::CopyData*>(lParam);
            return Checksum(cd->lpData, cd->cbData, wParam);
        }
        case Platform::WM_CLOSE:
            if (recordFile && !Platform::WriteFileAtomic(*recordFile, record))
                std::exit(3);
            if (onThread)
                closing.Set();
            else
                Platform::DestroyWindow(hwnd);
            return 0;
        case Platform::WM_DESTROY:
            Platform::PostQuitMessage(0);
            return 0;
        default:
            return Platform::DefWindowProc(hwnd, message, wParam, lParam);
        }
    };
    auto run = [&] {
        Platform::Hwnd hwnd = Platform::CreateMessageWindow(args[0], title, proc);
        if (!hwnd)
            std::exit(1);
        for (const auto& [name, value] : properties)
            Platform::SetWindowProperty(hwnd, name, value);
        if (visible)
            Platform::SetWindowVisible(hwnd, true);
        Ready(HexHandle(hwnd));
        return RunMessageLoop();
    };
    if (!onThread)
        return run();
    std::thread(run).detach();
    closing.Wait();
    std::exit(0);
}

struct BurstArgs {
    Platform::Hwnd hwnd = 0;
    std::uint32_t message = 0;
    std::uint64_t count = 0;
};

// HWND MESSAGE COUNT
std::optional<BurstArgs> ParseBurstArgs(const Args& args)
{
    if (args.size() != 3)
        return std::nullopt;
    auto hwnd = ToUnsigned(args[0]);
    auto message = ToUnsigned(args[1]);
    auto count = ToUnsigned(args[2]);
    if (!hwnd || !message || *message > UINT32_MAX || !count)
        return std::nullopt;
    return BurstArgs{*hwnd, static_cast<std::uint32_t>(*message), *count};
}

// post-burst HWND MESSAGE COUNT: posts COUNT messages to HWND, the i-th
// with wParam i and lParam -i. Exit 0 when every post succeeded.
int PostBurst(const Args& args)
{
    auto burst = ParseBurstArgs(args);
    if (!burst)
        return kUsageError;
    EndWithParent();
    for (std::uint64_t i = 0; i < burst->count; ++i)
        if (!Platform::PostMessage(burst->hwnd, burst->message, i, -static_cast<std::int64_t>(i)))
            return 1;
    return 0;
}

// post-flood HWND MESSAGE COUNT [IDS]: posts COUNT messages to HWND as fast
// as its queue takes them, the i-th with wParam i (lParam 0); a post refused
// because the queue stayed full is tried again. With IDS the i-th is message
// MESSAGE + i % IDS, else all are MESSAGE. Exit 0 when all went out, 1 when
// the window is gone.
int PostFlood(const Args& args)
{
    if (args.size() != 3 && args.size() != 4)
        return kUsageError;
    auto burst = ParseBurstArgs({args[0], args[1], args[2]});
    auto ids = args.size() == 4 ? ToUnsigned(args[3]) : std::optional<std::uint64_t>(1);
    if (!burst || !ids || *ids == 0 || *ids > UINT32_MAX)
        return kUsageError;
    EndWithParent();
    for (std::uint64_t i = 0; i < burst->count; ++i) {
        const auto message = burst->message + static_cast<std::uint32_t>(i % *ids);
        while (!Platform::PostMessage(burst->hwnd, message, i, 0)) {
            if (!Platform::IsWindow(burst->hwnd))
                return 1;
        }
    }
    return 0;
}

// An LPARAM: a signed decimal number, or 0x-hex.
std::optional<std::int64_t> ToSigned(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0)
        return std::nullopt;
    return n;
}

struct PostArgs {
    Platform::Hwnd hwnd = 0;
    std::uint32_t message = 0;
    Platform::WParam wParam = 0;
    std::vector<Platform::LParam> lParams;
};

// HWND MESSAGE WPARAM LPARAM...
std::optional<PostArgs> ParsePostArgs(const Args& args)
{
    if (args.size() < 4)
        return std::nullopt;
    auto hwnd = ToUnsigned(args[0]);
    auto message = ToUnsigned(args[1]);
    auto wParam = ToUnsigned(args[2]);
    if (!hwnd || !message || *message > UINT32_MAX || !wParam)
        return std::nullopt;
    PostArgs post{*hwnd, static_cast<std::uint32_t>(*message), *wParam, {}};
    for (size_t i = 3; i < args.size(); ++i) {
        auto lParam = ToSigned(args[i]);
        if (!lParam)
            return std::nullopt;
        post.lParams.push_back(*lParam);
    }
    return post;
}

// post HWND MESSAGE WPARAM LPARAM...: posts MESSAGE to HWND once for each
// LPARAM, with PostMessage. Exit 0 when every post succeeded, else 1.
int PostCommand(const Args& args)
{
    auto post = ParsePostArgs(args);
    if (!post)
        return kUsageError;
    EndWithParent();
    int failures = 0;
    for (Platform::LParam lParam : post->lParams)
        if (!Platform::PostMessage(post->hwnd, post->message, post->wParam, lParam))
            ++failures;
    return failures == 0 ? 0 : 1;
}

// Writes the records to the socket of hwnd's thread, as raw datagrams, each
// `times` times over. Exit 0 when every datagram was sent, else 1.
int SendRawPosts(Platform::Hwnd hwnd, const std::vector<Platform::WindowWire::Record>& records, std::uint64_t times)
{
    EndWithParent();
    KxTest::RawWindowSocket socket(hwnd);
    if (!socket.Valid())
        return 1;
    int failures = 0;
    for (const auto& record : records) {
        const std::string bytes = socket.Bytes(record);
        for (std::uint64_t i = 0; i < times; ++i)
            failures += socket.Send(bytes) ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

// post-raw HWND MESSAGE WPARAM LPARAM...: the same, each post written as a
// raw record straight to the socket of the window's thread, past every check
// of PostMessage. Exit 0 when every datagram was sent, else 1.
int PostRawCommand(const Args& args)
{
    auto post = ParsePostArgs(args);
    if (!post)
        return kUsageError;
    std::vector<Platform::WindowWire::Record> records;
    for (Platform::LParam lParam : post->lParams)
        records.push_back(KxTest::RawWindowSocket::Post(post->hwnd, post->message, post->wParam, lParam));
    return SendRawPosts(post->hwnd, records, 1);
}

// post-raw-burst HWND MESSAGE COUNT: writes COUNT identical raw post records
// of MESSAGE (wParam and lParam 0) to the socket of HWND's thread. Exit 0
// when every datagram was sent, else 1.
int PostRawBurst(const Args& args)
{
    auto burst = ParseBurstArgs(args);
    if (!burst)
        return kUsageError;
    return SendRawPosts(burst->hwnd, {KxTest::RawWindowSocket::Post(burst->hwnd, burst->message, 0, 0)}, burst->count);
}

// send-data HWND WPARAM TEXT: sends TEXT's bytes to HWND and prints the
// handler's result. Exit 1 when no answer came.
int SendDataCommand(const Args& args)
{
    if (args.size() != 3)
        return kUsageError;
    auto hwnd = ToUnsigned(args[0]);
    auto wParam = ToUnsigned(args[1]);
    if (!hwnd || !wParam)
        return kUsageError;
    EndWithParent();
    const std::string& text = args[2];
    auto result = Platform::SendData(*hwnd, *wParam, text.data(), static_cast<std::uint32_t>(text.size()), 0, 30'000);
    if (!result)
        return 1;
    std::printf("%lld\n", static_cast<long long>(*result));
    return 0;
}

// event-create NAME: creates the named event, prints "ready" and stays until
// the event is set (exit 0) or the peer is ended.
int EventCreate(const Args& args)
{
    if (args.size() != 1)
        return kUsageError;
    EndWithParent();
    auto event = Platform::NamedEvent::Create(args[0]);
    if (!event)
        return 1;
    Ready(args[0]);
    return event->Wait() ? 0 : 1;
}

// claim NAME [gate=EVENT] [then-exec]: takes the instance claim NAME and
// prints "claimed", or prints "refused" and exits 0. With gate=EVENT it
// first opens that named event, prints "ready EVENT" and waits until the
// event is set, so that several peers try at once. A holder keeps the claim
// until it is ended; with then-exec it turns itself into "event-create
// NAME-exec" (same process, another program) once it holds the claim.
int ClaimCommand(const Args& args)
{
    if (args.empty() || args.size() > 3)
        return kUsageError;
    std::optional<std::string> gateName;
    bool thenExec = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind("gate=", 0) == 0)
            gateName = args[i].substr(5);
        else if (args[i] == "then-exec")
            thenExec = true;
        else
            return kUsageError;
    }
    EndWithParent();
    if (gateName) {
        auto gate = Platform::NamedEvent::Open(*gateName);
        if (!gate)
            return 1;
        Ready(*gateName);
        if (!gate->Wait())
            return 1;
    }
    Platform::InstanceClaim claim(args[0]);
    const bool claimed = claim.TryClaim();
    std::puts(claimed ? "claimed" : "refused");
    std::fflush(stdout);
    if (!claimed)
        return 0;
    if (thenExec) {
        std::string self = "/proc/self/exe", command = "event-create", event = args[0] + "-exec";
        char* argv[] = {self.data(), command.data(), event.data(), nullptr};
        ::execv(self.c_str(), argv);
        return 1;
    }
    for (;;)
        ::pause();
}

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {"registry-set", "KEY PREFIX COUNT", RegistrySet},
    {"registry-swap", "KEY COUNT", RegistrySwap},
    {"registry-wait", "KEY TIMEOUT_MS [subtree]", RegistryWait},
    {"window", "CLASS [title=TEXT] [visible] [prop=NAME=VALUE]... [record=FILE] [die-on-data] [on-thread] [echo]",
     WindowCommand},
    {"post-burst", "HWND MESSAGE COUNT", PostBurst},
    {"post-flood", "HWND MESSAGE COUNT [IDS]", PostFlood},
    {"post", "HWND MESSAGE WPARAM LPARAM...", PostCommand},
    {"post-raw", "HWND MESSAGE WPARAM LPARAM...", PostRawCommand},
    {"post-raw-burst", "HWND MESSAGE COUNT", PostRawBurst},
    {"send-data", "HWND WPARAM TEXT", SendDataCommand},
    {"event-create", "NAME", EventCreate},
    {"claim", "NAME [gate=EVENT] [then-exec]", ClaimCommand},
};

int Usage()
{
    std::fputs("usage: kx_test_peer COMMAND [ARGUMENTS...]\ncommands:\n", stderr);
    for (const auto& c : kCommands)
        std::fprintf(stderr, "  %.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.usage.size()), c.usage.data());
    return kUsageError;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    for (const auto& c : kCommands) {
        if (c.name == argv[1]) {
            int rc = c.run(Args(argv + 2, argv + argc));
            return rc == kUsageError ? Usage() : rc;
        }
    }
    return Usage();
}
