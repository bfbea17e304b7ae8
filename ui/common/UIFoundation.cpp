#include "ui/common/UIFoundation.h"

#include "ui/common/HiddenPreloadWindow.h"
#include "ui/common/QmlResources.h"

namespace UI_Common {

Core::UIFoundation UIThreadFoundation()
{
    return {&InitQmlResources, &HiddenPreloadWindow::RegisterType};
}

} // namespace UI_Common
