#pragma once
// A client window of another process (kx_test_peer's "window"): it carries
// a property the server can find it by, and once closed hands back every
// message from WM_USER up that reached it, in order of arrival.
#include "platform/Window.h"
#include "tests/support/PeerProcess.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace WDTest {

class PeerWindow {
public:
    PeerWindow(const std::filesystem::path& record, const std::string& property)
        : record_(record),
          process_("kx_test_peer", {"window", "WDPeerClient", "prop=" + property + "=1", "record=" + record.string()})
    {
        if (const auto ready = process_.WaitReady())
            hwnd_ = std::stoull(*ready, nullptr, 16);
    }

    Platform::Hwnd Hwnd() const { return hwnd_; }

    // Closes the window; what it received (nothing when the peer failed).
    std::vector<Platform::Msg> Close()
    {
        std::vector<Platform::Msg> received;
        if (!hwnd_ || !Platform::PostMessage(hwnd_, Platform::WM_CLOSE, 0, 0) || process_.Wait() != 0)
            return received;
        std::ifstream in(record_);
        std::uint64_t message = 0, wParam = 0;
        std::int64_t lParam = 0;
        while (in >> message >> wParam >> lParam)
            received.push_back({hwnd_, static_cast<std::uint32_t>(message), wParam, lParam});
        return received;
    }

private:
    std::filesystem::path record_;
    KxTest::PeerProcess process_;
    Platform::Hwnd hwnd_ = 0;
};

} // namespace WDTest
