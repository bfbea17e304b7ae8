#include "sorvek/HostEntry.h"

#include "sorvek/HostUserInterface.h"
#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/DeferredUI.h"
#include "core/host/DisplayTopology.h"
#include "core/host/EventManager.h"
#include "core/host/FeatureServices.h"
#include "core/host/LauncherWindow.h"
#include "core/host/Lifecycle.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "core/host/UIThread.h"
#include "platform/Desktop.h"
#include "platform/InstanceClaim.h"
#include "platform/Process.h"
#include "platform/ProgramModule.h"
#include "platform/Window.h"
#include "runtime/display/DisplayScalingRuntime.h"
#include "runtime/display/DnDServices.h"
#include "runtime/display/GlidraRuntime.h"
#include "runtime/display/HdmiUnderscanRuntime.h"
#include "runtime/display/VirtualResolutionRuntime.h"
#include "runtime/games/GameManagerRuntime.h"
#include "runtime/graphics/FramerateRuntime.h"
#include "runtime/graphics/TunaraRuntime.h"
#include "runtime/graphics/Velar3DRuntime.h"
#include "runtime/home/DriverUpdate.h"
#include "runtime/home/NewsFeed.h"
#include "runtime/home/Notifications.h"
#include "runtime/home/SystemTray.h"
#include "runtime/info/InfoCenter.h"
#include "runtime/video/VideoRuntime.h"
#include "ui/display/DisplayTile.h"
#include "ui/display/WydexTile.h"
#include "ui/games/GamingTile.h"
#include "ui/info/InfoCenterTile.h"
#include "ui/launcher/Launcher.h"
#include "ui/video/VideoTile.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace HostEntry {

namespace {

// Loads the user-interface module (on the first build, main thread), attaches
// its launcher and application pages to those that stand for them and makes
// the UI thread's runner; null when the module cannot be loaded.
std::unique_ptr<Core::IUIThreadRunner> LoadUserInterface(Core::Lifecycle* lifecycle, Core::DeferredShell* launcher,
                                                         const std::vector<Core::DeferredApplication*>& pages)
{
    void* module = Platform::LoadProgramModule(HostUserInterfaceModule::Name);
    using Entry = const HostUserInterface* (*)();
    auto entry = reinterpret_cast<Entry>(Platform::FindModuleSymbol(module, HostUserInterfaceModule::Entry));
    const HostUserInterface* ui = entry ? entry() : nullptr;
    if (!ui)
        return nullptr;
    if (!launcher->Attached())
        launcher->Attach(ui->createLauncher(), ui->destroyLauncher);
    for (Core::DeferredApplication* page : pages)
        if (!page->Attached())
            page->Attach(ui->createApplication(page->GetApplicationId()), ui->destroyApplication);
    return std::unique_ptr<Core::IUIThreadRunner>(ui->createUIThread(lifecycle));
}

// The tear-down's own lines; the log is the last but one thing to go.
void TearDownStep(const char* step)
{
    Log::DebugF(ComponentId::Unknown, "Host tear-down: %s", step);
}

int RunForwarder()
{
    // Neither the log nor any singleton but the preferences (for the
    // program's folder) is touched here.
    if (auto launcher = Core::FindLauncherWindow(); launcher && Platform::IsWindowVisible(*launcher)) {
        Platform::ShowWindow(*launcher, Platform::SW_RESTORE);
        Platform::SetForegroundWindow(*launcher);
        return 0;
    }
    ShowLauncherThroughJxcmd();
    return 0;
}

int RunHost()
{
    // One host per desktop, whatever the timing of their starts: the claim is
    // taken atomically and held until this process ends. A host whose event
    // window is up without the claim is one all the same.
    Platform::InstanceClaim claim(HostClaimName);
    if (!claim.TryClaim() || HostEventWindowExists())
        return 0;

    HostComponents components;
    if (int result = HostStartup(components); result != 0)
        return result;
    components.lifecycle->Start();
    ServiceLocator::GetSystemTray()->SubscribeEvents();
    components.eventManager->Run();

    // The exit has ended the UI thread; one that outlived its end wait is
    // waited for here, before anything it uses is freed.
    TearDownStep("the UI thread");
    components.lifecycle->SetUIThreadRunner(nullptr);
    TearDownStep("the game manager UI");
    delete components.gameManager;
    delete components.video;
    delete components.infoCenter;
    delete components.display;
    delete components.wydex;
    TearDownStep("the launcher");
    delete components.launcher;
    TearDownStep("the singletons");
    Core::SetGraphicsPresets(nullptr);
    Core::SetVideoPresets(nullptr);
    Core::SetSingleSurface(nullptr);
    ServiceLocator::DestroyAll();
    TearDownStep("the display-control library");
    VyxApi::Unload();
    TearDownStep("the log");
    Log::Close();
    return 0;
}

} // namespace

int WinMain(const char* commandTail)
{
    const bool host = commandTail && std::strstr(commandTail, HostWord) != nullptr;
    return host ? RunHost() : RunForwarder();
}

int HostStartup(HostComponents& components)
{
    // 1. COM has no counterpart here.
    // 2. The log.
    Log::Init();
    // 3. The display-control library; a failure only sets the error flags.
    if (!VyxApi::Load())
        ServiceLocator::GetErrorFlags()->Set(ErrorFlags::VyxBindingFailed);
    // 4-5. The event manager, then the lifecycle, which reads its preload
    //      settings, with its UI thread.
    components.eventManager = ServiceLocator::GetEventManager();
    components.lifecycle = ServiceLocator::GetLifecycle();
    Core::Lifecycle* lifecycle = components.lifecycle;
    //      The UI thread and the launcher come with the user-interface module,
    //      which the first window that the host builds loads.
    auto* launcher = new Core::DeferredShell(Foundations::LauncherShell, &UI_Launcher::Launcher::PrerequisiteRuntimes);
    static UI_GameManager::GamingTile gamingTile;
    auto* gameManager = new Core::DeferredApplication(&gamingTile, UI_GameManager::GamingTile::PrerequisiteRuntimes(),
                                                      {Foundations::LauncherShell});
    auto* video = new Core::DeferredApplication(ServiceLocator::GetVideoUI(), UI_Video::VideoTile::PrerequisiteRuntimes(),
                                                {Foundations::LauncherShell});
    auto* infoCenter = new Core::DeferredApplication(ServiceLocator::GetInfoCenterUI(),
                                                     UI_InfoCenter::InfoCenterTile::PrerequisiteRuntimes(),
                                                     {Foundations::LauncherShell});
    auto* display = new Core::DeferredApplication(ServiceLocator::GetDisplayUI(),
                                                  UI_Display::DisplayTile::PrerequisiteRuntimes(),
                                                  {Foundations::LauncherShell});
    auto* wydex = new Core::DeferredApplication(ServiceLocator::GetWydexUI(), UI_Wydex::WydexTile::PrerequisiteRuntimes(),
                                                {Foundations::LauncherShell});
    const std::vector<Core::DeferredApplication*> modulePages{gameManager, video, infoCenter, display, wydex};
    lifecycle->SetUIThreadRunner(std::make_unique<Core::DeferredUIThread>(
        [lifecycle, launcher, modulePages] { return LoadUserInterface(lifecycle, launcher, modulePages); }));

    // 6. The runtimes, in this order.
    components.systemServices = ServiceLocator::GetSystemServices();
    // The product type and the Windows 7 Direct3D 9 switch of the preferences
    // follow the GPUs that the system services report.
    Preferences::SetGpuSource([] {
        std::vector<Preferences::GpuFacts> facts;
        for (const auto& gpu : ServiceLocator::GetSystemServices()->GetGPUs())
            facts.push_back({gpu.present, gpu.asicKind, gpu.driverPath});
        return facts;
    });
    lifecycle->AddRuntime(components.systemServices);
    lifecycle->AddRuntime(ServiceLocator::GetDnDServices());
    // The game library switches the single large surface through this.
    Core::SetSingleSurface(ServiceLocator::GetDnDServices());
    // The identify windows find their display through the multi-display services.
    Core::SetDisplayTopologyLookup([](const VyxDisplayID& display, DisplayTopologyInfo& info) {
        return ServiceLocator::GetDnDServices()->GetDisplayTopologyInfo(display, info);
    });
    lifecycle->AddRuntime(ServiceLocator::GetGameManagerRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetTunaraRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetVelar3DRuntime());
    // The tray and the notifications reach the 3D and video presets through these.
    Core::SetGraphicsPresets(ServiceLocator::GetVelar3DRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetDisplayScalingRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetFramerateRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetGlidraRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetVirtualResolutionRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetInfoCenter());
    lifecycle->AddRuntime(ServiceLocator::GetNotifications());
    lifecycle->AddRuntime(ServiceLocator::GetHdmiUnderscanRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetVideoRuntime());
    Core::SetVideoPresets(ServiceLocator::GetVideoRuntime());
    lifecycle->AddRuntime(ServiceLocator::GetDriverUpdate());
    Runtime::NewsFeed* newsFeed = ServiceLocator::GetNewsFeed();
    lifecycle->AddRuntime(newsFeed ? static_cast<Foundations::IRuntimeLifecycleParticipant*>(newsFeed) : nullptr);

    // 7. The launcher shell and 8. the gaming page, owned by the entry.
    components.launcher = launcher;
    lifecycle->AddShellUI(components.launcher);
    components.gameManager = gameManager;
    lifecycle->AddApplicationUI(components.gameManager);

    // 9. The other pages.
    components.video = video;
    lifecycle->AddApplicationUI(components.video);
    components.infoCenter = infoCenter;
    lifecycle->AddApplicationUI(components.infoCenter);
    components.display = display;
    lifecycle->AddApplicationUI(components.display);
    components.wydex = wydex;
    lifecycle->AddApplicationUI(components.wydex);

    // 10. The UI thread's environment, before the lifecycle starts any thread.
    Core::UIThread::PrepareEnvironment();
    return 0;
}

bool HostEventWindowExists()
{
    return Platform::FindWindow(Core::EventManager::WindowClassName).has_value();
}

void ShowLauncherThroughJxcmd()
{
    const QString folder = ServiceLocator::GetPreferences()->GetApplicationDirectory();
    if (folder.isEmpty())
        return;
    const std::filesystem::path path = std::filesystem::path(folder.toStdString()) / CompanionProgram;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return;
    // The outcome is not examined.
    Platform::ShellOpen(path.string(), "show launcher");
}

} // namespace HostEntry
