// The info area's half in the user-interface module: the system page.
#include "ui/info/InfoCenterUI.h"
#include "ui/info/InfoModule.h"

extern "C" const Core::AreaUserInterface* KxInfoUserInterface()
{
    return &Core::OnePageUserInterface<Foundations::InfoCenterApplication, UI_InfoCenter::InfoCenterUI>;
}
