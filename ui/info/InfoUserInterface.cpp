// The info area's half in the user-interface module: the system page.
#include "ui/info/InfoCenterUI.h"
#include "ui/info/InfoModule.h"

namespace {

Foundations::IUIApplicationLifecycleParticipant* CreateApplication(int applicationId)
{
    return applicationId == Foundations::InfoCenterApplication ? new UI_InfoCenter::InfoCenterUI() : nullptr;
}

void DestroyApplication(int, Foundations::IUIApplicationLifecycleParticipant* page)
{
    delete static_cast<UI_InfoCenter::InfoCenterUI*>(page);
}

constexpr Core::AreaUserInterface kUserInterface{nullptr, nullptr, &CreateApplication, &DestroyApplication};

} // namespace

extern "C" const Core::AreaUserInterface* KxInfoUserInterface()
{
    return &kUserInterface;
}
