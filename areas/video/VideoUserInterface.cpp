// The video area's half in the user-interface module: the video page.
#include "areas/video/VideoModule.h"
#include "areas/video/pages/VideoUI.h"

extern "C" const Core::AreaUserInterface* KxVideoUserInterface()
{
    return &Core::OnePageUserInterface<Foundations::VideoApplication, UI_Video::VideoUI>;
}
