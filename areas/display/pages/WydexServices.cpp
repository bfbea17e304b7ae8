/*
 * Answers the page's questions by passing each call to a host service or the platform layer, and
 * keeps no state of its own. The service is looked up through ServiceLocator at the moment of the
 * call, so making a WydexServices object touches none of them. Calls to the multi-display
 * services, the lifecycle and the event manager go through with their arguments as given, while a
 * few others adapt types on the way, such as the Qt strings of StartProgram.
 */
#include "areas/display/pages/WydexServices.h"

#include "areas/display/runtime/DnDServices.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Lifecycle.h"
#include "core/host/Preferences.h"
#include "platform/Desktop.h"
#include "platform/Process.h"
#include "platform/ScreenGrab.h"
#include "platform/Window.h"


namespace UI_Wydex {

bool WydexServices::IsWydexSupported()
{
    return ServiceLocator::GetDnDServices()->IsWydexSupported();
}

bool WydexServices::IsWydexEnabled()
{
    return ServiceLocator::GetDnDServices()->IsWydexEnabled();
}

bool WydexServices::IsEnoughDisplaysForWydex()
{
    return ServiceLocator::GetDnDServices()->IsEnoughDisplaysForWydex();
}

bool WydexServices::IsEasyWydexAvailable(int mode)
{
    return ServiceLocator::GetDnDServices()->IsEasyWydexAvailable(mode);
}

int WydexServices::EnableWydex(int mode, Runtime::WydexEnableResult* result)
{
    return ServiceLocator::GetDnDServices()->EnableWydex(mode, result);
}

bool WydexServices::DeleteWydex(int adapterIndex, int slsMapIndex)
{
    return ServiceLocator::GetDnDServices()->DeleteWydex(adapterIndex, slsMapIndex);
}

bool WydexServices::DisableWydex(int adapterIndex, int slsMapIndex)
{
    return ServiceLocator::GetDnDServices()->DisableWydex(adapterIndex, slsMapIndex);
}

bool WydexServices::DisableWydex()
{
    return ServiceLocator::GetDnDServices()->DisableWydex();
}

bool WydexServices::RearrangeWydex(int slsMapIndex, std::vector<Runtime::TopologyDisplay> order)
{
    // The list came in by value, so it can be moved on instead of copied again; it must not be
    // read after this call.
    return ServiceLocator::GetDnDServices()->RearrangeWydex(slsMapIndex, std::move(order));
}

bool WydexServices::WydexOK(int slsMapIndex)
{
    return ServiceLocator::GetDnDServices()->WydexOK(slsMapIndex);
}

std::vector<Runtime::DesktopTopology> WydexServices::GetTopology()
{
    return ServiceLocator::GetDnDServices()->GetTopology();
}

bool WydexServices::IsComponentAvailable(int componentId)
{
    // The preferences take the id by address. componentId is this call's own copy, so the pointer
    // is good only until the call returns.
    return ServiceLocator::GetPreferences()->IsComponentAvailable(&componentId);
}

bool WydexServices::IsDebug()
{
    // GetIsDebug answers twice, with its return value and with the flag it fills. Both must be
    // true: a false return gives false here whatever the flag holds, and a flag left untouched
    // still reads as off.
    bool debug = false;
    return ServiceLocator::GetPreferences()->GetIsDebug(&debug) && debug;
}

bool WydexServices::IsUserAdmin()
{
    return ServiceLocator::GetPreferences()->IsUserAdmin();
}

int WydexServices::GetProductType()
{
    return ServiceLocator::GetPreferences()->GetProductType();
}

QString WydexServices::GetPellorPath()
{
    return ServiceLocator::GetPreferences()->GetPellorPath();
}

QString WydexServices::GetWydexProPath()
{
    return ServiceLocator::GetPreferences()->GetWydexProPath();
}

void WydexServices::PostShowRequest(int shellId, int applicationId)
{
    ServiceLocator::GetLifecycle()->PostShowRequest(shellId, applicationId);
}

void WydexServices::PostEvent(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam)
{
    ServiceLocator::GetEventManager()->PostEvent(eventId, wParam, lParam);
}

bool WydexServices::StartProgram(const QString& path, const QStringList& arguments)
{
    // Each argument stays a separate entry, in the given order and converted to UTF-8; they are
    // not joined into one command line here.
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    // True says only that the process was started. What StartProcess hands back is dropped, so the
    // page can neither wait for the program nor learn how it ended.
    return Platform::StartProcess(path.toStdString(), args).has_value();
}

std::optional<Platform::Hwnd> WydexServices::FindTaskBar()
{
    // Searched anew at each call, with no handle kept here: a caller that hides the window has to
    // hold on to the handle to show the same one again.
    return Platform::FindWindow(Platform::kTaskBarClass, std::string());
}

void WydexServices::ShowTaskBar(Platform::Hwnd window, bool show)
{
    Platform::ShowWindow(window, show ? Platform::SW_SHOWNORMAL : Platform::SW_HIDE);
}

bool WydexServices::IsTaskBarVisible(Platform::Hwnd window)
{
    return Platform::IsWindowVisible(window);
}

QImage WydexServices::GrabScreen(int x, int y, int width, int height, QSize size)
{
    return Platform::GrabScreenArea(x, y, width, height, size);
}

void WydexServices::ReleaseScreenGrab()
{
    Platform::ReleaseScreenGrab();
}

} // namespace UI_Wydex
