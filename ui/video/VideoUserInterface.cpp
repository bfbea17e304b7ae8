// The video area's half in the user-interface module: the video page.
#include "ui/video/VideoModule.h"
#include "ui/video/VideoUI.h"

extern "C" const Core::AreaUserInterface* KxVideoUserInterface()
{
    return &Core::OnePageUserInterface<Foundations::VideoApplication, UI_Video::VideoUI>;
}
