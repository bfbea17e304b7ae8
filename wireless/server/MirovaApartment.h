#pragma once
// The server's apartment: the thread that runs the message loop, reached
// through a message-only window of its own, as COM reaches a
// single-threaded apartment. Work handed in from other threads runs there
// one piece at a time, between the loop's other messages.
#include "platform/Types.h"

#include <deque>
#include <functional>
#include <mutex>

class MirovaApartment {
public:
    static constexpr const char* kWindowClass = "OvrinMirovaApartment";
    static constexpr std::uint32_t kRunMessage = 0x8001; // WM_APP + 1
    static constexpr std::uint32_t kQuitMessage = 0x8002;

    // Made on the thread whose message loop serves it.
    MirovaApartment();
    ~MirovaApartment();
    MirovaApartment(const MirovaApartment&) = delete;
    MirovaApartment& operator=(const MirovaApartment&) = delete;

    // Queues the task for the apartment thread; callable from any thread.
    void Post(std::function<void()> task);
    // Ends the message loop from any thread: the apartment thread posts itself WM_QUIT.
    bool PostQuit();
    // Forgets the tasks that have not run.
    void Discard();

private:
    Platform::LResult OnMessage(Platform::Hwnd window, std::uint32_t message, Platform::WParam wParam,
                                Platform::LParam lParam);
    // Under lock_: asks the window to run the next task unless it is asked already.
    void WakeLocked();

    Platform::Hwnd window_ = 0;
    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool woken_ = false;
};
