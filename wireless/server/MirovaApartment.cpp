/*
 * Runs queued functions on the thread that owns a message window, one per run message. Post queues
 * a task and posts that message; OnMessage takes the front task, asks for another message if more
 * wait, then runs it. woken_ is true while a run message is outstanding.
 */
#include "wireless/server/MirovaApartment.h"

#include "platform/Window.h"
#include "wireless/server/MirovaDebug.h"

MirovaApartment::MirovaApartment()
{
    window_ = Platform::CreateMessageWindow(
        kWindowClass, "",
        [this](Platform::Hwnd window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) {
            return OnMessage(window, message, wParam, lParam);
        },
        false);
}

MirovaApartment::~MirovaApartment()
{
    Discard();
    if (window_)
        Platform::DestroyWindow(window_);
}

void MirovaApartment::Post(std::function<void()> task)
{
    std::lock_guard lock(lock_);
    tasks_.push_back(std::move(task));
    WakeLocked();
}

bool MirovaApartment::PostQuit()
{
    return window_ && Platform::PostMessage(window_, kQuitMessage, 0, 0);
}

void MirovaApartment::Discard()
{
    // Declared before the guard, so the dropped tasks are destroyed after the unlock and what they
    // own may call Post.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(lock_);
    dropped.swap(tasks_);
}

void MirovaApartment::WakeLocked()
{
    if (woken_ || tasks_.empty())
        return;
    // A failed post leaves woken_ false, so the next Post tries again.
    woken_ = window_ && Platform::PostMessage(window_, kRunMessage, 0, 0);
    if (!woken_)
        MirovaDebugLine("MirovaApartment: the message loop cannot be reached (%zu calls wait)", tasks_.size());
}

Platform::LResult MirovaApartment::OnMessage(Platform::Hwnd window, std::uint32_t message, Platform::WParam wParam,
                                             Platform::LParam lParam)
{
    if (message == kQuitMessage) {
        Platform::PostQuitMessage(0);
        return 0;
    }
    if (message != kRunMessage)
        return Platform::DefWindowProc(window, message, wParam, lParam);
    std::function<void()> task;
    {
        std::lock_guard lock(lock_);
        woken_ = false;
        // Discard can empty the queue while a run message is on its way.
        if (tasks_.empty())
            return 0;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        WakeLocked();
    }
    // Runs unlocked, so the task can itself call Post.
    task();
    return 0;
}
