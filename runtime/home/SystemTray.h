#pragma once
// The tray icon of the host. It subscribes its events once, before the
// message loop runs.
#include "core/base/EventIds.h"

class SystemTray {
public:
    SystemTray();
    ~SystemTray();
    SystemTray(const SystemTray&) = delete;
    SystemTray& operator=(const SystemTray&) = delete;

    // The event window's creation, WM_COMMAND, the icon's callback message
    // and the icon switch, in this order, under the tray's component id.
    void SubscribeEvents();
    // Drops the subscriptions.
    void Shutdown();

private:
    static int OnEvent(const EventArgs* args);
    int HandleEvent(const EventArgs& args);

    bool subscribed_ = false;
};

namespace ServiceLocator {
SystemTray* GetSystemTray();
}
