/*
 * Bundles the library's start-up steps into one function and hands it, with the preload window's
 * type registration, to the host as callbacks.
 */
#include "ui/common/UIFoundation.h"

#include "ui/common/AccessibleShowing.h"
#include "ui/common/HiddenPreloadWindow.h"
#include "ui/common/QmlResources.h"
#include "ui/common/ShellUrlHandler.h"

namespace UI_Common {

void InitApplication()
{
    InitQmlResources();
    ShellUrlHandler::Install();
    InstallAccessibleShowing();
}

Core::UIFoundation UIThreadFoundation()
{
    return {&InitApplication, &HiddenPreloadWindow::RegisterType};
}

} // namespace UI_Common
