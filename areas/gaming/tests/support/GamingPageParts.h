#pragma once
// The gaming page over a PageMachine, taken down as the host does: the page
// unloaded and its deferred models released before the 3D runtime and the
// machine's runtimes end.
#include "areas/gaming/pages/GameManager.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "core/host/Foundations.h"

#include <memory>

namespace PageTest {

inline void CloseGamingPage(std::unique_ptr<UI_GameManager::GameManager>& ui, Runtime::Velar3DRuntime*& velar,
                            std::unique_ptr<PageMachine>& page)
{
    if (ui)
        ui->Unload(Foundations::LauncherShell);
    ReleaseDeferred();
    ui.reset();
    if (velar)
        velar->Destroy();
    velar = nullptr;
    page.reset();
}

} // namespace PageTest
