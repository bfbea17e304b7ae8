#pragma once
// The news banner's model, "newsfeedModel" to the launcher's documents: the
// news items the banner rotates through (title, link, background picture and
// logo by local path) and the time between two of them. It follows the
// news-feed runtime's signals, which arrive queued on the UI thread, and
// lists items only while it is visible: while hidden it only remembers to
// read them all from the runtime at its next show. UI thread only.
#include "areas/home/runtime/NewsFeedElement.h"
#include "ui/common/BaseUiModel.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace UI_NewsFeed {

// One listed item.
class NewsFeedItemModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString link READ link CONSTANT)
    Q_PROPERTY(QString imageSource READ imageSource CONSTANT)

public:
    NewsFeedItemModel(QString title, QString description, QString link, QString imageSource, QString logoSource);

    QString title() const { return title_; }
    QString description() const { return description_; }
    QString link() const { return link_; }
    QString imageSource() const { return imageSource_; }
    QString logoSource() const { return logoSource_; }

private:
    QString title_;
    QString description_;
    QString link_;
    QString imageSource_;
    QString logoSource_;
};

class NewsFeedModel : public UI_Common::BaseUiModel {
    Q_OBJECT

public:
    explicit NewsFeedModel(QObject* parent = nullptr);
    ~NewsFeedModel() override;

    // The item texts; empty for an index outside the list.
    Q_INVOKABLE int ListCount() const;
    Q_INVOKABLE QString GetTitle(int itemAt) const;
    Q_INVOKABLE QString GetDescription(int itemAt) const;
    Q_INVOKABLE QString GetLink(int itemAt) const;
    Q_INVOKABLE QString GetBackgroundImageSource(int itemAt) const;
    Q_INVOKABLE QString GetLogoSource(int itemAt) const;
    // Seconds between two banner pictures.
    Q_INVOKABLE int GetNavigationTime() const;

    // Showing the model reads every item from the runtime when some arrived
    // while it was hidden.
    void setVisible(bool value) override;

signals:
    void newsfeedListChanged();

public slots:
    void clearItemList();
    // Lists an element whose title and both pictures are there, once per id;
    // while hidden, only notes that the list must be read again.
    void AddNewsFeedItem(NewsFeedElement newsFeedElement_);
    // Lists every ready element of the runtime afresh.
    void FetchNewsFeedFromRuntime();

private:
    const NewsFeedItemModel* ItemAt(int itemAt) const;

    QList<NewsFeedItemModel*> items_;
    QStringList shownIds_;
    bool fetchPending_ = true;
};

} // namespace UI_NewsFeed
