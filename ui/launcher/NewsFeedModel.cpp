/*
 * Answers the launcher's QML for the news banner. The list reports no items and the text getters
 * return empty strings whatever the index, while the time between pictures is read from the
 * preferences at each call.
 */
#include "ui/launcher/NewsFeedModel.h"

#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

namespace UI_NewsFeed {

NewsFeedModel::NewsFeedModel(QObject* parent) : UI_Common::BaseUiModel(parent) {}

int NewsFeedModel::ListCount() const
{
    return 0;
}

QString NewsFeedModel::GetTitle(int) const
{
    return {};
}

QString NewsFeedModel::GetDescription(int) const
{
    return {};
}

QString NewsFeedModel::GetLink(int) const
{
    return {};
}

QString NewsFeedModel::GetBackgroundImageSource(int) const
{
    return {};
}

QString NewsFeedModel::GetLogoSource(int) const
{
    return {};
}

int NewsFeedModel::GetNavigationTime() const
{
    return ServiceLocator::GetPreferences()->GetNewsfeedNavigation();
}

} // namespace UI_NewsFeed
