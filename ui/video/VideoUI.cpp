#include "ui/video/VideoUI.h"

#include "core/ComponentId.h"

namespace UI_Video {

VideoUI::VideoUI()
    : BasicApplicationUI({ComponentId::VideoUi,
                          {ComponentId::VideoRuntime},
                          {ComponentId::LauncherUi},
                          QStringLiteral("qrc:/Qml/Video/Video.qml"),
                          QStringLiteral("Video"),
                          QStringLiteral("qrc:/img/video-icon.png"),
                          true})
{
}

} // namespace UI_Video
