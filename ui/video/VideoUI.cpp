/*
 * Gives the shared application base the fixed descriptor of the Video page, with its component
 * ids, QML document, name and icon. Behaviour comes from the base, and the locator function
 * fetches the page by type and rank.
 */
#include "ui/video/VideoUI.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"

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

UI_Video::VideoUI* ServiceLocator::GetVideoUI()
{
    return Get<UI_Video::VideoUI, Rank::VideoUI>();
}
