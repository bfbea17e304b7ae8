#pragma once
// Toast notifications of the simulated session. As on Windows, a toast is
// shown only under an application identity that a shortcut of the Start menu
// carries (the user's or the machine's Start menu, searched to any depth).
// Nothing is drawn: a shown toast is recorded in "<root>/shell/toasts.json"
// with its number, the identity, its title and text, and its state. When a
// user activates or dismisses it (kxtray does), the process that showed it
// runs the toast's handler on the notification platform's own thread, never
// on a thread of the program.
#include "platform/Types.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

// The Start menu's program folders that the shell searches for identities.
std::filesystem::path UserStartMenuPrograms();
std::filesystem::path CommonStartMenuPrograms();

struct ToastHandlers {
    std::function<void()> activated;
    std::function<void()> dismissed;
};

// Shows a toast; its number (from 1), or 0 when no shortcut carries the
// identity or the toast could not be stored, and nothing was shown.
int ShowToast(const std::string& appUserModelId, const std::string& title, const std::string& text,
              ToastHandlers handlers);

enum class ToastState { Shown, Activated, Dismissed };

struct ToastRecord {
    int number = 0;
    std::string identity;
    std::string title;
    std::string text;
    ToastState state = ToastState::Shown;
    Hwnd platform = 0; // the notification platform's window in the owning process
};
// Every toast of the session, oldest first.
std::vector<ToastRecord> Toasts();

enum class ToastAction { Activate, Dismiss };
// What a user does to a shown toast: it is activated or dismissed, and its
// process runs the handler. False for a toast that is not shown (any more)
// or whose process is gone, and when the toast's new state could not be
// stored (its process hears nothing then).
bool ActOnToast(int number, ToastAction action);

} // namespace Platform
