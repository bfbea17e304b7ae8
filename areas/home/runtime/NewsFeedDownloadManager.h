#pragma once
// The worker side of the news feed: a thread whose run asks the maker's
// server whether the feed of the user's region changed (HEAD and its
// Last-Modified), downloads it when it did, reads and filters its items and
// fetches their pictures into a local folder (ImageCacheManager). Finished
// items go out by signals emitted on this thread.
//
// Files, below the data folder: NewsFeed/<geo>/qorrad-<geo>.json and the
// pictures NewsFeed/<geo>/NewsFeedImages/KX_SMALL_IMAGE_<id>.<ext> (logo) and
// KX_LARGE_IMAGE_<id>.<ext> (background). Every download writes a temporary
// file renamed only when complete, and is removed from the machine's URL
// cache first. Feed text names a picture file only when its id and extension
// are safe (NewsFeedDocument); other pictures are skipped with a log line.
//
// Stopping is cooperative: RequestStop raises a flag the run looks at
// between steps and aborts the transfer in progress, so the thread ends
// quickly and leaves no file half written. A run also ends at its deadline
// (MaxRunDuration): the pictures it did not fetch are asked for by the next
// run. A temporary file that a killed process left is removed by the next run.
#include "areas/home/runtime/HomeClock.h"
#include "areas/home/runtime/NewsFeedElement.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform {
class HttpClient;
}

namespace Runtime {

// Where the news feed keeps its files, below the data folder.
namespace NewsFeedFiles {
// "<data>/NewsFeed": every region's feed and pictures.
QString Root(const QString& dataFolder);
QString FeedFile(const QString& dataFolder, const QString& geo);
// Ends with a separator.
QString ImageFolder(const QString& dataFolder, const QString& geo);
} // namespace NewsFeedFiles

using NewsFeedElementMap = QHash<QByteArray, NewsFeedElement>;

// The picture cache of one region's folder. Runs on the download thread.
class ImageCacheManager final : public QObject {
    Q_OBJECT

public:
    // The most bytes the picture folder keeps: the oldest pictures go when a
    // new one brings it over. A feed shows a few dozen pictures at most.
    static constexpr qint64 MaxFolderBytes = 64 * 1024 * 1024;

    enum class FetchResult { Done, Failed, Stopped };
    // Downloads an address to a file; supplied by the owner.
    using Fetch = std::function<FetchResult(const QString& address, const QString& path)>;

    ImageCacheManager(QString imageFolder, bool purgeImages, Fetch fetch);

    void SetPurgeImages(bool purge) { purgeImages_ = purge; }
    void AddDownload(const QString& id, const QString& logoAddress, const QString& backgroundAddress);
    // Purges the folder when asked to (and forgets what was requested), then
    // reports the pictures of every pending item that are in the folder and
    // fetches those never asked for. Pending items are dropped afterwards.
    // False when a stop cut it short.
    bool DownloadImages();

signals:
    // A picture of the item is in the folder (fileName its path).
    void downloadCompleated(QString id_, QString fileName_);

private:
    struct Pending {
        QString id;
        QString logoAddress;
        QString backgroundAddress;
    };
    void RemoveOldImages();
    // Removes the oldest pictures, never the one kept, until the folder holds
    // at most MaxFolderBytes; they are asked for again when an item needs them.
    void TrimFolder(const QString& kept);
    FetchResult DownloadImage(const QString& address, const QString& id, bool logo);

    QList<Pending> pendingDownloads_;
    QSet<QString> requestedImages_; // "<prefix>_<id>" of every picture asked for
    QString imageFolder_;
    bool purgeImages_;
    Fetch fetch_;
};

class NewsFeedDownloadManager final : public QThread {
    Q_OBJECT

public:
    // The server used unless the machine names another (KX_NewsFeed_Server).
    static constexpr const char* DefaultServer = "http://news.ovrin.example";
    // The largest picture taken, in bytes.
    static constexpr std::size_t MaxPictureBytes = 8 * 1024 * 1024;
    // The longest a run takes, its feed and every picture together, so that a
    // slow server never holds off the next feed for long.
    static constexpr std::chrono::minutes MaxRunDuration{10};
    NewsFeedDownloadManager(bool webContentAllowed, HomeClock clock);
    // Stops the run and waits for the thread.
    ~NewsFeedDownloadManager() override;

    // One check on the calling thread: downloads a newer feed and reads it.
    void CheckForNewJSONFile();
    // When the last download attempt began; invalid before the first.
    QDateTime GetLastCheckTime() const;
    // The items of the last feed read, ready or not.
    NewsFeedElementMap GetElementMap() const;

    // Starts a run unless one is going.
    void StartRun();
    // Any thread: the run ends as soon as it can (the transfer in progress is
    // aborted). Does not wait.
    void RequestStop();
    // The deadline of the runs that start later, from their start (tests).
    void SetRunDuration(std::chrono::milliseconds duration) { runDuration_ = duration; }

signals:
    void newsfeedElementDownloaded(const NewsFeedElement& element);
    void NewsFeedOldImagesRemoved();

public slots:
    void ImageDownloadFinished(QString id_, QString fileName_);

protected:
    void run() override;

private:
    enum class FeedOutcome { Downloaded, UpToDate, Failed };
    FeedOutcome DownloadJsonFile();
    QDateTime GetServerLastModified(bool* reached);
    void ParseJsonFile(bool purge);
    // The picture cache of the feed, made with the first read.
    void PrepareImageCache(bool purge);
    void Check(bool readUnchanged);

    bool BeginTransfers();
    void EndTransfers();
    ImageCacheManager::FetchResult DownloadFile(Platform::HttpClient& client, const QString& address,
                                                const QString& path);
    QString FeedAddress() const;
    void RemoveLeftoverDownloads();

    const bool webContentAllowed_;
    const HomeClock clock_;
    QString geoId_;
    QString dataFolder_;
    QString serverBase_;
    std::unique_ptr<ImageCacheManager> imageCache_;
    std::atomic<std::chrono::milliseconds> runDuration_{MaxRunDuration};
    std::chrono::steady_clock::time_point deadline_; // of the current run
    bool deadlineTold_ = false;

    mutable std::mutex mutex_; // lastCheckTime_, elementMap_, the clients, stop_
    QDateTime lastCheckTime_;
    NewsFeedElementMap elementMap_;
    std::shared_ptr<Platform::HttpClient> feedClient_;
    std::shared_ptr<Platform::HttpClient> pictureClient_;
    std::atomic<bool> stop_{false};
};

} // namespace Runtime
