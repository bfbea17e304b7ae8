/*
 * Keeps the list of news items the banner shows in step with the news-feed runtime. Each runtime
 * signal leads to one of three slots, which add one element, reload them all or empty the list.
 * While the model is hidden an arriving element is not listed, only noted in fetchPending_, and
 * the next show reloads everything. The getters read one item by index, and listeners learn of
 * changes through newsfeedListChanged.
 */
#include "areas/home/pages/NewsFeedModel.h"

#include "areas/home/runtime/NewsFeed.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

#include <utility>

namespace UI_NewsFeed {

NewsFeedItemModel::NewsFeedItemModel(QString title, QString description, QString link, QString imageSource,
                                     QString logoSource)
    : title_(std::move(title)), description_(std::move(description)), link_(std::move(link)),
      imageSource_(std::move(imageSource)), logoSource_(std::move(logoSource))
{
}

NewsFeedModel::NewsFeedModel(QObject* parent) : UI_Common::BaseUiModel(parent)
{
    // The runtime emits on its download thread: these arrive queued.
    Runtime::NewsFeed* runtime = ServiceLocator::GetNewsFeed();
    connect(runtime, &Runtime::NewsFeed::NewsFeedElementCreated, this, &NewsFeedModel::AddNewsFeedItem);
    connect(runtime, &Runtime::NewsFeed::NewsFeedElementsCreated, this, &NewsFeedModel::FetchNewsFeedFromRuntime);
    connect(runtime, &Runtime::NewsFeed::NewsFeedOldImagesRemoved, this, &NewsFeedModel::clearItemList);
}

NewsFeedModel::~NewsFeedModel()
{
    // No event loop may be left to delete them later.
    qDeleteAll(items_);
}

const NewsFeedItemModel* NewsFeedModel::ItemAt(int itemAt) const
{
    // The one bounds check behind the text getters. A view may still ask for an old index after
    // the list has shrunk, and then gets an empty string.
    return itemAt >= 0 && itemAt < items_.size() ? items_.at(itemAt) : nullptr;
}

int NewsFeedModel::ListCount() const
{
    return static_cast<int>(items_.size());
}

QString NewsFeedModel::GetTitle(int itemAt) const
{
    const NewsFeedItemModel* item = ItemAt(itemAt);
    return item ? item->title() : QString();
}

QString NewsFeedModel::GetDescription(int itemAt) const
{
    const NewsFeedItemModel* item = ItemAt(itemAt);
    return item ? item->description() : QString();
}

QString NewsFeedModel::GetLink(int itemAt) const
{
    const NewsFeedItemModel* item = ItemAt(itemAt);
    return item ? item->link() : QString();
}

QString NewsFeedModel::GetBackgroundImageSource(int itemAt) const
{
    const NewsFeedItemModel* item = ItemAt(itemAt);
    return item ? item->imageSource() : QString();
}

QString NewsFeedModel::GetLogoSource(int itemAt) const
{
    const NewsFeedItemModel* item = ItemAt(itemAt);
    return item ? item->logoSource() : QString();
}

int NewsFeedModel::GetNavigationTime() const
{
    // Read from the preferences at each call, so a changed setting counts from the next question
    // on.
    return ServiceLocator::GetPreferences()->GetNewsfeedNavigation();
}

void NewsFeedModel::setVisible(bool value)
{
    if (value == visible())
        return;
    // The base is told first because AddNewsFeedItem tests visible(). Fetching before this call
    // would list nothing and only set fetchPending_ again.
    UI_Common::BaseUiModel::setVisible(value);
    if (value && fetchPending_)
        FetchNewsFeedFromRuntime();
}

void NewsFeedModel::clearItemList()
{
    // The list is emptied before its items are let go, so a listener called by the signal below
    // finds no old item. Deletion waits for the event loop, since the caller may still be using
    // one.
    for (NewsFeedItemModel* item : std::exchange(items_, {}))
        item->deleteLater();
    shownIds_.clear();
    emit newsfeedListChanged();
}

void NewsFeedModel::AddNewsFeedItem(NewsFeedElement newsFeedElement_)
{
    if (!visible()) {
        fetchPending_ = true;
        return;
    }
    const NewsFeedElement& e = newsFeedElement_;
    // An element without its pictures is passed over without recording its id, so it can be listed
    // when it arrives again with them.
    if (!e.imagesReady || shownIds_.contains(e.id) || e.backgroundImagePath.isEmpty() || e.logoImagePath.isEmpty() ||
        e.title.isEmpty())
        return;
    items_.append(new NewsFeedItemModel(e.title, e.text, e.link, e.backgroundImagePath, e.logoImagePath));
    shownIds_.append(e.id);
    emit newsfeedListChanged();
}

void NewsFeedModel::FetchNewsFeedFromRuntime()
{
    // Cleared first, because AddNewsFeedItem sets it again if the model is hidden and an element
    // comes up. When visible, three listable elements with different ids give four change signals:
    // one for the clearing and one for each item.
    fetchPending_ = false;
    clearItemList();
    for (const NewsFeedElement& element : ServiceLocator::GetNewsFeed()->GetElements())
        AddNewsFeedItem(element);
}

} // namespace UI_NewsFeed
