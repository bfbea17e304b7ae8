#include "sorvek/HostEntry.h"

#include "sorvek/HostModules.h"
#include "sorvek/HostUserInterface.h"
#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/DeferredUI.h"
#include "core/host/EventManager.h"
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

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace HostEntry {

namespace {

// Loads the user-interface module (on the first build, main thread), attaches
// each area's real shells and pages to those that stand for them and makes
// the UI thread's runner; null when the module cannot be loaded. An area
// whose half the module lacks keeps its pages unattached (they never show),
// with an error line; an area without a user interface has none to attach.
std::unique_ptr<Core::IUIThreadRunner> LoadUserInterface(Core::Lifecycle* lifecycle,
                                                         const std::vector<HostArea>& areas)
{
    void* module = Platform::LoadProgramModule(HostUserInterfaceModule::Name);
    using Entry = const HostUserInterface* (*)();
    auto entry = reinterpret_cast<Entry>(Platform::FindModuleSymbol(module, HostUserInterfaceModule::Entry));
    const HostUserInterface* ui = entry ? entry() : nullptr;
    if (!ui)
        return nullptr;
    for (const HostArea& area : areas) {
        const char* symbol = area.module->UserInterfaceEntry();
        if (!symbol)
            continue; // an area without a user interface
        auto areaEntry =
            reinterpret_cast<Core::AreaUserInterfaceEntry>(Platform::FindModuleSymbol(module, symbol));
        const Core::AreaUserInterface* pages = areaEntry ? areaEntry() : nullptr;
        if (!pages) {
            Log::ErrorF(ComponentId::Unknown, "The user interface has no pages of the %s area", area.module->Name());
            continue;
        }
        for (Core::DeferredShell* shell : area.shells)
            if (!shell->Attached() && pages->createShell)
                shell->Attach(pages->createShell(shell->GetShellId()), pages->destroyShell);
        for (Core::DeferredApplication* page : area.pages)
            if (!page->Attached() && pages->createApplication)
                page->Attach(pages->createApplication(page->GetApplicationId()), pages->destroyApplication);
    }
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
    if (!claim.TryClaim())
        return claim.Problem().empty() ? 0 : 1; // a claim that cannot be taken is reported
    if (HostEventWindowExists())
        return 0;

    HostComponents components;
    if (int result = HostStartup(components); result != 0)
        return result;
    components.lifecycle->Start();
    for (HostArea& area : components.areas)
        area.module->Started();
    // A host whose event window could not be made cannot be reached: it
    // ends, with 1, once torn down as after any run.
    const int ran = components.eventManager->Run();

    // The exit has ended the UI thread; one that outlived its end wait is
    // waited for here, before anything it uses is freed.
    TearDownStep("the UI thread");
    components.lifecycle->SetUIThreadRunner(nullptr);
    TearDownStep("the game manager UI");
    for (HostArea& area : components.areas)
        for (Core::DeferredApplication* page : area.pages)
            delete page;
    TearDownStep("the launcher");
    for (HostArea& area : components.areas)
        for (Core::DeferredShell* shell : area.shells)
            delete shell;
    TearDownStep("the singletons");
    for (HostArea& area : components.areas)
        area.module->Disconnect();
    ServiceLocator::DestroyAll();
    TearDownStep("the display-control library");
    VyxApi::Unload();
    TearDownStep("the log");
    Log::Close();
    return ran;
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
    //      The areas, in the order of the host's module list.
    for (auto& module : HostModules::Make())
        components.areas.push_back({std::move(module), {}, {}});

    // 6. The runtimes: the system services, then the areas' in their start order.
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
    std::vector<Core::IAreaModule*> modules;
    for (HostArea& area : components.areas)
        modules.push_back(area.module.get());
    for (const Core::AreaRuntime& runtime : Core::RuntimesInStartOrder(modules, HostModules::RuntimeStartOrder))
        lifecycle->AddRuntime(runtime.runtime);
    // The services the areas reach each other through.
    for (Core::IAreaModule* module : modules)
        module->Connect();

    // 7. The shells (the launcher), then 8-9. the pages, each area's in the
    //    module list's order; the entry owns what stands for them.
    for (HostArea& area : components.areas)
        for (const Core::AreaShell& shell : area.module->Shells()) {
            area.shells.push_back(new Core::DeferredShell(shell.shellId, shell.prerequisiteRuntimes));
            lifecycle->AddShellUI(area.shells.back());
        }
    for (HostArea& area : components.areas)
        for (const Core::AreaPage& page : area.module->Pages()) {
            area.pages.push_back(new Core::DeferredApplication(page.tile, page.prerequisiteRuntimes, page.hostShellIds));
            lifecycle->AddApplicationUI(area.pages.back());
        }
    //      The UI thread and the real shells and pages come with the
    //      user-interface module, which the first window that the host builds loads.
    const std::vector<HostArea>* areas = &components.areas;
    lifecycle->SetUIThreadRunner(std::make_unique<Core::DeferredUIThread>(
        [lifecycle, areas] { return LoadUserInterface(lifecycle, *areas); }));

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
