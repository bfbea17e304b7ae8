// The entry of the user-interface module: the UI thread with the common
// documents. The areas' shells and pages are in the module too, each area's
// behind an entry of its own.
#include "sorvek/HostUserInterface.h"

#include "core/host/UIThread.h"
#include "ui/common/UIFoundation.h"

namespace {

Core::IUIThreadRunner* CreateUIThread(Core::Lifecycle* lifecycle)
{
    return new Core::UIThread(lifecycle, UI_Common::UIThreadFoundation());
}

constexpr HostUserInterface kUserInterface{&CreateUIThread};

} // namespace

extern "C" const HostUserInterface* KxHostUserInterface()
{
    return &kUserInterface;
}
