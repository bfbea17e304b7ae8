/*
 * Registers one static callback for four event ids and finds the tray object again through the
 * context pointer given at registration. The flag subscribed_ pairs SubscribeEvents with Shutdown,
 * so repeating either does nothing. The destructor runs Shutdown because a handler left registered
 * would still carry a pointer to the destroyed object.
 */
#include "runtime/home/SystemTray.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"

namespace {

constexpr int kComponent = ComponentId::SystemTrayRuntime;
constexpr std::uint32_t kEvents[] = {Platform::WM_CREATE, Platform::WM_COMMAND, WM_SYSTEM_TRAY_MSG,
                                     KX_EVENT_TRAY_ICON_SWITCH};

} // namespace

SystemTray::SystemTray() = default;

SystemTray::~SystemTray()
{
    Shutdown();
}

void SystemTray::SubscribeEvents()
{
    if (subscribed_)
        return;
    for (std::uint32_t id : kEvents)
        ServiceLocator::GetEventManager()->RegisterEventHandler(kComponent, static_cast<int>(id), &OnEvent, this);
    subscribed_ = true;
}

void SystemTray::Shutdown()
{
    // Leaving here also means that destroying a tray that never subscribed does not ask for the
    // event manager.
    if (!subscribed_)
        return;
    for (std::uint32_t id : kEvents)
        ServiceLocator::GetEventManager()->UnregisterEventHandler(kComponent, static_cast<int>(id), this);
    subscribed_ = false;
}

int SystemTray::OnEvent(const EventArgs* args)
{
    return args && args->context ? static_cast<SystemTray*>(args->context)->HandleEvent(*args) : 0;
}

int SystemTray::HandleEvent(const EventArgs& args)
{
    if (args.eventId == Platform::WM_CREATE && !ServiceLocator::GetPreferences()->GetSystemTray())
        Log::DebugF(kComponent, "System Tray is disabled from Preference in KX");
    // The icon itself is not shown yet.
    return 0;
}

SystemTray* ServiceLocator::GetSystemTray()
{
    return Get<SystemTray, Rank::SystemTray>();
}
