// The display area's half in the user-interface module: the display page and
// the quick-setup page.
#include "areas/display/DisplayModule.h"
#include "areas/display/pages/DisplayUI.h"
#include "areas/display/pages/WydexUI.h"

namespace {

Foundations::IUIApplicationLifecycleParticipant* CreateApplication(int applicationId)
{
    // The caller owns the returned page and gives it back to DestroyApplication under the same id;
    // an id of another area yields null.
    switch (applicationId) {
    case Foundations::DisplayApplication: return new UI_Display::DisplayUI();
    case Foundations::WydexApplication: return new UI_Wydex::WydexUI();
    default: return nullptr;
    }
}

void DestroyApplication(int applicationId, Foundations::IUIApplicationLifecycleParticipant* page)
{
    // The id selects the concrete type for the cast, so it must be the one the page was created
    // with: static_cast checks nothing at run time.
    switch (applicationId) {
    case Foundations::DisplayApplication: delete static_cast<UI_Display::DisplayUI*>(page); break;
    case Foundations::WydexApplication: delete static_cast<UI_Wydex::WydexUI*>(page); break;
    default: break;
    }
}

constexpr Core::AreaUserInterface kUserInterface{nullptr, nullptr, &CreateApplication, &DestroyApplication};

} // namespace

extern "C" const Core::AreaUserInterface* KxDisplayUserInterface()
{
    // The table has static storage, so the caller must not free it.
    return &kUserInterface;
}
