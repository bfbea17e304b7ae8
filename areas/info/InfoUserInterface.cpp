// The info area's half in the user-interface module: the system page.
#include "areas/info/InfoModule.h"
#include "areas/info/pages/InfoCenterUI.h"

extern "C" const Core::AreaUserInterface* KxInfoUserInterface()
{
    return &Core::OnePageUserInterface<Foundations::InfoCenterApplication, UI_InfoCenter::InfoCenterUI>;
}
