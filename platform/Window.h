#pragma once
// Message windows, per-thread message queues and timers.
//
// A window has a class name, a title, named integer properties and a handler,
// and belongs to the thread that created it. Each thread that owns windows
// has a queue; GetMessage blocks in poll() on the queue's eventfd, its timerfd
// and its Unix datagram socket, so an idle loop never wakes up. Every
// top-level window is published on the simulated desktop (Desktop.h) with the
// socket of its thread, so other processes can find it and post to it.
#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

using WindowProc = std::function<LResult(Hwnd, std::uint32_t message, WParam, LParam)>;

struct Msg {
    Hwnd hwnd = 0;
    std::uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// Creates a window owned by the calling thread. WM_CREATE is delivered to the
// handler before this returns (the handle is already valid then). Top-level
// windows are published on the desktop; the others (message-only) are not.
// Returns 0 when the class name is empty, no handler is given or the handler
// answers WM_CREATE with -1. The windows of a thread that ends go with it
// (without WM_DESTROY), and a process leaving through exit() takes its
// windows off the desktop.
Hwnd CreateMessageWindow(const std::string& className, const std::string& title, WindowProc proc,
                         bool topLevel = true);

// Delivers WM_DESTROY, kills the window's timers and removes it from the
// desktop. Only the owning thread may destroy a window. False for an unknown handle.
bool DestroyWindow(Hwnd hwnd);

// True for a live window of this process, or a published window of another one.
bool IsWindow(Hwnd hwnd);

// Properties are published with the window, so other processes read them.
bool SetWindowProperty(Hwnd hwnd, const std::string& name, std::int64_t value);
std::optional<std::int64_t> GetWindowProperty(Hwnd hwnd, const std::string& name);
bool RemoveWindowProperty(Hwnd hwnd, const std::string& name);
bool SetWindowTitle(Hwnd hwnd, const std::string& title);
// Visibility is a published flag: message windows are never shown, the Qt
// windows of the host mirror their own visibility here.
bool SetWindowVisible(Hwnd hwnd, bool visible);
bool IsWindowVisible(Hwnd hwnd);

// Queues a message for the window's thread, in this process or another one.
// Returns false for an unknown or dead window, or when the receiver's queue
// stays full for a second. WM_COPYDATA is never posted (false): its lParam
// points to a data block, which only SendData carries.
bool PostMessage(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam);

// Declares the messages of a window whose handler reads lParam as a pointer
// to a data block (a CopyData record), as it does for WM_COPYDATA; they come
// with their data, through SendData with the message in wParam. A plain post
// of one of them (or of WM_COPYDATA) that arrives from another process is
// dropped with a line in the debug output, whatever its parameters; posts
// from this process still arrive. Replaces the window's earlier declaration.
// The check is made when the owning thread takes the post from its socket:
// declare them in WM_CREATE or before that thread next takes messages.
// False for a window that is not one of this process.
bool SetDataMessages(Hwnd hwnd, const std::vector<std::uint32_t>& messages);

// The largest data block SendData carries; larger ones are refused.
constexpr std::uint32_t kMaxSendDataSize = 1u << 20;

// Sends a data block (the WM_COPYDATA case) and waits for the handler's
// result. The handler gets WM_COPYDATA with wParam and an lParam pointing to
// a CopyData record that is valid during the call. Works in the same thread
// (direct call), across threads and across processes. nullopt when the window
// is unknown, its owner ends before answering, or timeoutMs (>= 0) runs out.
std::optional<LResult> SendData(Hwnd hwnd, WParam wParam, const void* data, std::uint32_t size,
                                std::uint64_t dwData = 0, int timeoutMs = -1);

// The calling thread's message loop. GetMessage returns 1 with a message, 0
// when WM_QUIT was taken (after PostQuitMessage), -1 on failure.
int GetMessage(Msg& msg);
// Like GetMessage without blocking: false when nothing is queued.
bool PeekMessage(Msg& msg);
// Like GetMessage with a time-out in milliseconds (< 0: none): false on
// time-out (and then msg.message is WM_NULL), true with a message (WM_QUIT
// included). Data blocks sent to the thread are handled meanwhile, as in
// GetMessage, without ending the wait.
bool WaitMessage(Msg& msg, int timeoutMs);
// What WaitReadableOrPosted saw first.
enum class ReadyOrPosted { Readable, Posted, Timeout, Failed };
// Waits until fd turns readable or a message of the given number has been
// posted to the calling thread (timeoutMs < 0: no time-out). The message stays
// queued for the thread's loop; nothing else is taken or handled meanwhile
// (data blocks sent to the thread wait for its loop too). A thread without a
// queue only watches fd.
ReadyOrPosted WaitReadableOrPosted(int fd, std::uint32_t message, int timeoutMs);
// Calls the window's handler; 0 for a window that no longer exists.
LResult DispatchMessage(const Msg& msg);
// The default handling: 0 for everything.
LResult DefWindowProc(Hwnd hwnd, std::uint32_t message, WParam wParam, LParam lParam);
// Makes the calling thread's next GetMessage return 0 once its queue has been
// emptied of messages posted before this call.
void PostQuitMessage(int exitCode);

// A registered window message (RegisterWindowMessage): the same number, from
// 0xC000 to 0xFFFF, for the same name (compared case-blind) in every process
// of the machine. 0 for an empty name, one longer than 255 characters, or
// when the machine's table of them is full or cannot be written.
std::uint32_t RegisterWindowMessage(const std::string& name);

// Timers post WM_TIMER (wParam = id) to the window's queue every elapseMs
// until killed; at most one WM_TIMER per timer waits in the queue. Setting an
// existing id replaces its period. Callable from any thread of the owner process.
bool SetTimer(Hwnd hwnd, std::uint64_t id, unsigned elapseMs);
bool KillTimer(Hwnd hwnd, std::uint64_t id);

} // namespace Platform
