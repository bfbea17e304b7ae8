// The entry of the user-interface module: the composition root's half that
// needs Qt Quick, the UI thread with the common documents, the launcher and
// the application pages with models of their own.
#include "sorvek/HostUserInterface.h"

#include "core/host/UIThread.h"
#include "ui/common/UIFoundation.h"
#include "ui/display/DisplayUI.h"
#include "ui/games/GameManager.h"
#include "ui/info/InfoCenterUI.h"
#include "ui/launcher/Launcher.h"
#include "ui/video/VideoUI.h"
#include "ui/display/WydexUI.h"

namespace {

Core::IUIThreadRunner* CreateUIThread(Core::Lifecycle* lifecycle)
{
    return new Core::UIThread(lifecycle, UI_Common::UIThreadFoundation());
}

Foundations::IUIShellLifecycleParticipant* CreateLauncher()
{
    return new UI_Launcher::Launcher();
}

void DestroyLauncher(Foundations::IUIShellLifecycleParticipant* launcher)
{
    delete static_cast<UI_Launcher::Launcher*>(launcher);
}

Foundations::IUIApplicationLifecycleParticipant* CreateApplication(int applicationId)
{
    switch (applicationId) {
    case Foundations::GameManagerApplication: return new UI_GameManager::GameManager();
    case Foundations::VideoApplication: return new UI_Video::VideoUI();
    case Foundations::InfoCenterApplication: return new UI_InfoCenter::InfoCenterUI();
    case Foundations::DisplayApplication: return new UI_Display::DisplayUI();
    case Foundations::WydexApplication: return new UI_Wydex::WydexUI();
    default: return nullptr;
    }
}

void DestroyApplication(int applicationId, Foundations::IUIApplicationLifecycleParticipant* page)
{
    switch (applicationId) {
    case Foundations::GameManagerApplication: delete static_cast<UI_GameManager::GameManager*>(page); break;
    case Foundations::VideoApplication: delete static_cast<UI_Video::VideoUI*>(page); break;
    case Foundations::InfoCenterApplication: delete static_cast<UI_InfoCenter::InfoCenterUI*>(page); break;
    case Foundations::DisplayApplication: delete static_cast<UI_Display::DisplayUI*>(page); break;
    case Foundations::WydexApplication: delete static_cast<UI_Wydex::WydexUI*>(page); break;
    default: break;
    }
}

constexpr HostUserInterface kUserInterface{&CreateUIThread, &CreateLauncher, &DestroyLauncher, &CreateApplication,
                                           &DestroyApplication};

} // namespace

extern "C" const HostUserInterface* KxHostUserInterface()
{
    return &kUserInterface;
}
