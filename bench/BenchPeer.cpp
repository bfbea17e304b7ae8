// kx_bench_peer: the other process of the cross-process benchmarks.
//
//   kx_bench_peer echo
//
// echo: creates a window of class "KxBenchEcho", prints "ready <hwnd>" and
// answers every WM_USER + 1 (wParam: the window to answer, lParam: the
// sender's time stamp) with WM_USER + 2 (wParam: the time it arrived here,
// CLOCK_MONOTONIC nanoseconds; lParam: the sender's time stamp, unchanged).
// Ends at WM_CLOSE or when its parent ends.
#include "platform/Window.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <sys/prctl.h>

namespace {

constexpr std::uint32_t kPing = Platform::WM_USER + 1;
constexpr std::uint32_t kPong = Platform::WM_USER + 2;

std::int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int Echo()
{
    auto proc = [](Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam wParam,
                   Platform::LParam lParam) -> Platform::LResult {
        switch (message) {
        case kPing:
            Platform::PostMessage(static_cast<Platform::Hwnd>(wParam), kPong,
                                  static_cast<Platform::WParam>(MonotonicNs()), lParam);
            return 0;
        case Platform::WM_CLOSE:
            Platform::DestroyWindow(hwnd);
            return 0;
        case Platform::WM_DESTROY:
            Platform::PostQuitMessage(0);
            return 0;
        default:
            return Platform::DefWindowProc(hwnd, message, wParam, lParam);
        }
    };
    Platform::Hwnd hwnd = Platform::CreateMessageWindow("KxBenchEcho", "", proc);
    if (!hwnd)
        return 1;
    std::printf("ready 0x%016llx\n", static_cast<unsigned long long>(hwnd));
    std::fflush(stdout);
    Platform::Msg msg;
    while (Platform::GetMessage(msg) > 0)
        Platform::DispatchMessage(msg);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc == 2 && std::string_view(argv[1]) == "echo")
        return Echo();
    std::fputs("usage: kx_bench_peer echo\n", stderr);
    return 2;
}
