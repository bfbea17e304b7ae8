/*
 * Tells the host how to present the video page and whether to offer it, asking the preferences and
 * the video runtime once and answering from the stored result afterwards.
 */
#include "areas/video/pages/VideoTile.h"

#include "areas/video/runtime/VideoRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

namespace UI_Video {

bool VideoTile::IsAvailable() const
{
    // Held during the check as well, so a second caller waits for the result instead of checking
    // again.
    std::lock_guard guard(lock_);
    if (!checked_) {
        const int id = ComponentId::VideoUi;
        available_ = ServiceLocator::GetPreferences()->IsComponentAvailable(&id);
        Runtime::VideoRuntime* runtime = ServiceLocator::GetVideoRuntime();
        // Runs even if the preferences said no, and must come before IsVideoSupported is read.
        runtime->UpdateVideoSupport();
        available_ = available_ && runtime->IsVideoSupported();
        checked_ = true;
    }
    return available_;
}

QString VideoTile::GetIconUrl() const
{
    return QStringLiteral("qrc:/img/video-icon.png");
}

QString VideoTile::GetTitle() const
{
    return QStringLiteral("Video");
}

std::vector<int> VideoTile::PrerequisiteRuntimes()
{
    return {ComponentId::VideoRuntime};
}

} // namespace UI_Video

UI_Video::VideoTile* ServiceLocator::GetVideoUI()
{
    return Get<UI_Video::VideoTile, Place::VideoUI>();
}
