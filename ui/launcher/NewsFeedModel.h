#pragma once
// The news banner's model, "newsfeedModel" to the launcher's documents: the
// news items the banner rotates through (title, link, background picture and
// logo by local path) and the time between two of them. UI thread only.
#include "ui/common/BaseUiModel.h"

#include <QString>

namespace UI_NewsFeed {

class NewsFeedModel : public UI_Common::BaseUiModel {
    Q_OBJECT

public:
    explicit NewsFeedModel(QObject* parent = nullptr);

    // The item texts; empty for an index outside the list.
    Q_INVOKABLE int ListCount() const;
    Q_INVOKABLE QString GetTitle(int itemAt) const;
    Q_INVOKABLE QString GetDescription(int itemAt) const;
    Q_INVOKABLE QString GetLink(int itemAt) const;
    Q_INVOKABLE QString GetBackgroundImageSource(int itemAt) const;
    Q_INVOKABLE QString GetLogoSource(int itemAt) const;
    // Seconds between two banner pictures.
    Q_INVOKABLE int GetNavigationTime() const;

signals:
    void newsfeedListChanged();
};

} // namespace UI_NewsFeed
