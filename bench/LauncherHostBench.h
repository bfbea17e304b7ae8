#pragma once
// The launcher as the host's entry composes it, in the benchmark's process:
// the runtimes it needs, the UI thread and the event manager's loop, nothing
// preloaded, in benchmark mode (no fly-in or fade), on a machine of its own.
// Needs an X server (make bench starts one).
#include "areas/home/pages/Launcher.h"
#include "areas/home/runtime/DriverUpdate.h"
#include "areas/home/runtime/NewsFeed.h"
#include "areas/home/runtime/Notifications.h"
#include "bench/HostBenchSupport.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/Lifecycle.h"
#include "core/host/UIThread.h"
#include "platform/DriverLibrary.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/support/LauncherWindowAccess.h"
#include "ui/common/UIFoundation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace KxBench {

class LauncherHost {
public:
    // server: the driver-update server the machine names, when not empty.
    explicit LauncherHost(const std::string& server = {})
    {
        UseHostMachine(machine_, -1);
        SetBenchmarkMode(true);
        if (!server.empty())
            Platform::Registry::SetValue(Platform::Hive::LocalMachine, kHostSettingsKey, "KX_DriverUpdate_Server",
                                         Platform::RegValue::String(server));
        Platform::SetDriverLibraryDirectory(Platform::ProgramDir());
        VyxApi::Load();
        lifecycle_ = ServiceLocator::GetLifecycle();
        lifecycle_->SetUIThreadRunner(std::make_unique<Core::UIThread>(lifecycle_, UI_Common::UIThreadFoundation()));
        lifecycle_->AddRuntime(ServiceLocator::GetNotifications());
        lifecycle_->AddRuntime(ServiceLocator::GetDriverUpdate());
        lifecycle_->AddRuntime(ServiceLocator::GetNewsFeed());
        lifecycle_->AddShellUI(launcher_.get());
        lifecycle_->Start();
        loop_ = std::thread([] { ServiceLocator::GetEventManager()->Run(); });
    }
    ~LauncherHost()
    {
        ServiceLocator::GetEventManager()->PostEvent(WMKX_EXIT, 0, 0);
        loop_.join();
        lifecycle_->SetUIThreadRunner(nullptr);
        launcher_.reset();
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
    }
    LauncherHost(const LauncherHost&) = delete;
    LauncherHost& operator=(const LauncherHost&) = delete;

    // Shows the launcher; false when it did not come up on the screen.
    bool Show()
    {
        Post(WMKX_SHOW, kLauncherId);
        if (!WaitForLauncher(1))
            return false;
        return WaitFor([this] {
            bool exposed = false;
            OnUi([&](UI_Common::KXApplicationWindow* window) { exposed = window->isExposed(); });
            return exposed;
        });
    }

    // Runs fn with the launcher window on the UI thread; false when there is none.
    bool OnUi(const std::function<void(UI_Common::KXApplicationWindow*)>& fn)
    {
        bool found = false;
        KxTest::OnUiThread(lifecycle_, [&] {
            if (UI_Common::KXApplicationWindow* window = KxTest::LauncherWindow()) {
                found = true;
                fn(window);
            }
        });
        return found;
    }

    // Posts to the event window, once it exists.
    static void Post(std::uint32_t id, Platform::WParam wParam)
    {
        WaitFor([&] { return ServiceLocator::GetEventManager()->PostEvent(id, wParam, 0); });
    }

private:
    BenchMachine machine_;
    Core::Lifecycle* lifecycle_ = nullptr;
    std::unique_ptr<UI_Launcher::Launcher> launcher_ = std::make_unique<UI_Launcher::Launcher>();
    std::thread loop_;
};

} // namespace KxBench
