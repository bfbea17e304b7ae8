// The video area's half in the user-interface module: the video page.
#include "ui/video/VideoModule.h"
#include "ui/video/VideoUI.h"

namespace {

Foundations::IUIApplicationLifecycleParticipant* CreateApplication(int applicationId)
{
    return applicationId == Foundations::VideoApplication ? new UI_Video::VideoUI() : nullptr;
}

void DestroyApplication(int, Foundations::IUIApplicationLifecycleParticipant* page)
{
    delete static_cast<UI_Video::VideoUI*>(page);
}

constexpr Core::AreaUserInterface kUserInterface{nullptr, nullptr, &CreateApplication, &DestroyApplication};

} // namespace

extern "C" const Core::AreaUserInterface* KxVideoUserInterface()
{
    return &kUserInterface;
}
