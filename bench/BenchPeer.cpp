// kx_bench_peer: the other process of the cross-process benchmarks.
//
//   kx_bench_peer echo
//   kx_bench_peer post HWND MESSAGE COUNT [IDS]
//
// echo: creates a window of class "KxBenchEcho", prints "ready <hwnd>" and
// answers every WM_USER + 1 (wParam: the window to answer, lParam: the
// sender's time stamp) with WM_USER + 2 (wParam: the time it arrived here,
// CLOCK_MONOTONIC nanoseconds; lParam: the sender's time stamp, unchanged).
// Ends at WM_CLOSE or when its parent ends.
//
// post: posts COUNT messages to the window HWND (decimal or 0x-hex), the
// i-th with wParam i, as fast as the receiver's queue takes them (a post
// refused because the queue stayed full is tried again). With IDS the i-th is
// message MESSAGE + i % IDS, else all are MESSAGE. Exit 0 when all went out,
// 1 when the window is gone.
#include "bench/BenchSupport.h"
#include "platform/Window.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <sys/prctl.h>

namespace {

constexpr std::uint32_t kPing = Platform::WM_USER + 1;
constexpr std::uint32_t kPong = Platform::WM_USER + 2;

int Echo()
{
    auto proc = [](Platform::Hwnd hwnd, std::uint32_t message, Platform::WParam wParam,
                   Platform::LParam lParam) -> Platform::LResult {
        switch (message) {
        case kPing:
            Platform::PostMessage(static_cast<Platform::Hwnd>(wParam), kPong,
                                  static_cast<Platform::WParam>(KxBench::MonotonicNs()), lParam);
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

int Post(const char* hwndText, const char* messageText, const char* countText, const char* idsText)
{
    const auto hwnd = static_cast<Platform::Hwnd>(std::strtoull(hwndText, nullptr, 0));
    const auto message = static_cast<std::uint32_t>(std::strtoul(messageText, nullptr, 0));
    const auto count = std::strtoull(countText, nullptr, 0);
    const auto ids = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::strtoul(idsText, nullptr, 0)));
    for (unsigned long long i = 0; i < count; ++i) {
        while (!Platform::PostMessage(hwnd, message + static_cast<std::uint32_t>(i % ids), i, 0)) {
            if (!Platform::IsWindow(hwnd))
                return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc == 2 && std::string_view(argv[1]) == "echo")
        return Echo();
    if ((argc == 5 || argc == 6) && std::string_view(argv[1]) == "post")
        return Post(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "1");
    std::fputs("usage: kx_bench_peer echo | post HWND MESSAGE COUNT [IDS]\n", stderr);
    return 2;
}
