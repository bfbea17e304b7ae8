/*
 * Checks the server for a newer feed, stores it, and turns the stored file into elements with
 * local pictures. Check has BeginTransfers make the clients and the deadline, DownloadJsonFile
 * decide whether the stored feed is current, and ParseJsonFile read it. The element map is filled
 * before ImageCacheManager fetches pictures, because each picture reported comes back through
 * ImageDownloadFinished and is looked up there. An element is signalled once both its pictures
 * have paths. mutex_ guards what other threads read or abort; geoId_, dataFolder_ and imageCache_
 * are used without it, so two checks must not overlap.
 */
#include "areas/home/runtime/NewsFeedDownloadManager.h"

#include "areas/home/runtime/NewsFeedDocument.h"
#include "areas/home/runtime/ServerSettings.h"
#include "core/base/ComponentId.h"
#include "core/base/DataFiles.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"
#include "platform/Http.h"
#include "platform/Thread.h"
#include "platform/UrlCache.h"
#include "platform/WindowsPath.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <utility>

namespace Runtime {

namespace {

// Whether a folder of the feed can be listed; one that is there but cannot
// is logged with the reason, since the files in it can then be neither found
// nor removed.
bool CanList(const QString& folder)
{
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing) {
        // A folder that does not exist is no fault: the caller just has nothing to list, and no
        // line is logged.
        if (errno != ENOENT)
            Log::ErrorF(ComponentId::NewsFeedRuntime, "The folder %s cannot be read: %s",
                        QFile::encodeName(folder).constData(), std::strerror(errno));
        return false;
    }
    ::closedir(listing);
    return true;
}

constexpr const char* kLogoPrefix = "KX_SMALL_IMAGE_";
constexpr const char* kBackgroundPrefix = "KX_LARGE_IMAGE_";
// Log lines told about the skipped items of one feed; the rest are counted.
constexpr int kMaxNoteLines = 20;

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// How loud a failed exchange is logged: no connection at all is a machine
// offline, a state of its own; a server that answers wrongly is worth a
// warning; a file the host cannot write is a fault.
int OutcomeLevel(Platform::HttpError error)
{
    switch (error) {
    case Platform::HttpError::Connect:
        return Log::PriorityDebug;
    case Platform::HttpError::File:
        return Log::PriorityError;
    default:
        return Log::PriorityWarning;
    }
}

// HTTP dates name days and months in English whatever the user's locale:
// "Wed, 21 Oct 2015 07:28:00 GMT". Invalid when the text is not one.
QDateTime ReadHttpDate(const std::string& header)
{
    QString text = QString::fromStdString(header).trimmed();
    const int zone = text.indexOf(QLatin1String(" GMT"));
    if (zone < 0)
        return {};
    // The format below has no zone, so the zone is cut off and put back with setTimeSpec. That
    // call relabels the time without shifting it: 07:28 stays 07:28 but now counts as UTC, as the
    // comparison with the feed file's time needs.
    text.truncate(zone);
    QDateTime time = QLocale::c().toDateTime(text, QStringLiteral("ddd, d MMM yyyy hh:mm:ss"));
    if (time.isValid())
        time.setTimeSpec(Qt::UTC);
    return time;
}

// The items the user is shown: the product's brand, whether parental
// control restricts them, the time now.
NewsFeedDocument::Filter NewsFeedUserFilter(const QDateTime& now)
{
    const bool restricted = ServiceLocator::GetPreferences()->IsParentalControlRestricted();
    Log::DebugF(ComponentId::NewsFeedRuntime, "GetUserParentalControlStatus %d", restricted ? 1 : 0);
    // The brand is lower-cased because Read compares it with a lower-cased tag.
    const NewsFeedDocument::Filter filter{ServiceLocator::GetPreferences()->GetProductTypeName().toLower(), restricted,
                                          now};
    Log::DebugF(ComponentId::NewsFeedRuntime, "Branding name - %s", Utf8(filter.brand).constData());
    return filter;
}

void LogNotes(const QStringList& notes)
{
    // With 25 notes, 20 are logged and the last line counts the other 5.
    for (int i = 0; i < notes.size() && i < kMaxNoteLines; ++i)
        Log::DebugF(ComponentId::NewsFeedRuntime, "%s", Utf8(notes[i]).constData());
    if (notes.size() > kMaxNoteLines)
        Log::DebugF(ComponentId::NewsFeedRuntime, "... and %d more items skipped",
                    static_cast<int>(notes.size() - kMaxNoteLines));
}

} // namespace

// --- Files ---------------------------------------------------------------------

// Each is empty without a data folder: no name outside it.
QString NewsFeedFiles::Root(const QString& dataFolder)
{
    return dataFolder.isEmpty() ? QString() : dataFolder + QStringLiteral("/NewsFeed");
}

QString NewsFeedFiles::FeedFile(const QString& dataFolder, const QString& geo)
{
    // For the folder "/d" and region "7" this is "/d/NewsFeed/7/qorrad-7.json". Both values go
    // into one arg call, so a percent sign in the data folder is not taken for a placeholder.
    return dataFolder.isEmpty() ? QString() : QStringLiteral("%1/%2/qorrad-%2.json").arg(Root(dataFolder), geo);
}

QString NewsFeedFiles::ImageFolder(const QString& dataFolder, const QString& geo)
{
    // DownloadImage appends the file name directly, so the final slash has to stay.
    return dataFolder.isEmpty() ? QString() : QStringLiteral("%1/%2/NewsFeedImages/").arg(Root(dataFolder), geo);
}

// --- Picture cache -------------------------------------------------------------

ImageCacheManager::ImageCacheManager(QString imageFolder, bool purgeImages, Fetch fetch)
    : imageFolder_(std::move(imageFolder)), purgeImages_(purgeImages), fetch_(std::move(fetch))
{
}

void ImageCacheManager::AddDownload(const QString& id, const QString& logoAddress, const QString& backgroundAddress)
{
    // Only queues the item; nothing is fetched until DownloadImages runs.
    pendingDownloads_.append({id, logoAddress, backgroundAddress});
}

bool ImageCacheManager::DownloadImages()
{
    // Made through no link, and used only inside the machine: a folder
    // reached through a link would have the purge and the trim remove the
    // files where it leads.
    const std::filesystem::path folder = imageFolder_.toStdString();
    const bool linked = Platform::HasLinkBelowRoot(folder);
    if (linked || !Platform::CreateFolders(folder)) {
        Log::ErrorF(ComponentId::NewsFeedRuntime, "The picture folder %s is not used: %s", folder.c_str(),
                    linked ? "it is reached through a symbolic link" : "it cannot be made");
        // The queue is dropped and the answer is still true, because false is kept for a run that
        // was stopped.
        pendingDownloads_.clear();
        return true;
    }
    if (purgeImages_) {
        // The files are gone, so every picture is asked for again.
        RemoveOldImages();
        requestedImages_.clear();
        // One request purges once; later calls keep the files until SetPurgeImages asks again.
        purgeImages_ = false;
    }
    // The queue is emptied before the loop, so a stop leaves no old items behind; the next feed
    // read queues its own. A failed picture does not end the loop, only a stop does.
    const QList<Pending> pending = std::exchange(pendingDownloads_, {});
    for (const Pending& item : pending)
        for (const bool logo : {true, false})
            if (DownloadImage(logo ? item.logoAddress : item.backgroundAddress, item.id, logo) ==
                FetchResult::Stopped)
                return false;
    return true;
}

void ImageCacheManager::TrimFolder(const QString& kept)
{
    if (!CanList(imageFolder_))
        return;
    QDir folder(imageFolder_);
    // Oldest first.
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::System | QDir::Hidden,
                                                     QDir::Time | QDir::Reversed);
    // The whole folder is summed first, then files go from the oldest on. At 70 MiB with the
    // oldest files of 4 and 3 MiB, the total falls to 66 and then 63, which is under the limit of
    // 64, and the loop ends.
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    int removed = 0;
    for (const QFileInfo& file : files) {
        if (total <= MaxFolderBytes)
            break;
        // The kept picture is the one DownloadImage is about to report. A file that cannot be
        // removed still counts in the total, so the next oldest goes instead.
        if (file.fileName() == QFileInfo(kept).fileName() || !folder.remove(file.fileName()))
            continue;
        total -= file.size();
        ++removed;
        // Its key is "<prefix>_<id>", its name "<prefix><id>.<ext>".
        const QString name = file.completeBaseName();
        // "KX_SMALL_IMAGE_42.png" gives the key "KX_SMALL_IMAGE__42", with two underscores because
        // the prefix already ends in one. The key must go with the file, or DownloadImage would
        // take the missing picture for one that failed and not fetch it again.
        for (const QLatin1String prefix : {QLatin1String(kLogoPrefix), QLatin1String(kBackgroundPrefix)})
            if (name.startsWith(prefix))
                requestedImages_.remove(QStringLiteral("%1_%2").arg(prefix, name.mid(prefix.size())));
    }
    if (removed > 0)
        Log::WarningF(ComponentId::NewsFeedRuntime,
                      "The picture folder was over %lld MiB: its %d oldest pictures were removed",
                      static_cast<long long>(MaxFolderBytes / (1024 * 1024)), removed);
}

void ImageCacheManager::RemoveOldImages()
{
    if (!CanList(imageFolder_))
        return;
    QDir folder(imageFolder_);
    // Takes every file in the folder whatever its name, but no subfolders. One that cannot be
    // removed is logged and the rest still go.
    for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden))
        if (!folder.remove(name))
            Log::WarningF(ComponentId::NewsFeedRuntime, "The old picture %s could not be removed",
                          Utf8(name).constData());
}

ImageCacheManager::FetchResult ImageCacheManager::DownloadImage(const QString& address, const QString& id, bool logo)
{
    const QString prefix = QLatin1String(logo ? kLogoPrefix : kBackgroundPrefix);
    // The key holds neither address nor extension, so a new address for the same id does not count
    // as a new picture while the key is kept.
    const QString key = QStringLiteral("%1_%2").arg(prefix, id);
    const QString extension = NewsFeedDocument::PictureExtension(address);
    // Tested before the path is built, since id and extension go into it unchanged. The first
    // reason that fits is the one logged; an empty address ends at the missing extension.
    const char* refusal = !NewsFeedDocument::IsSafeId(id)               ? "the id cannot name a file"
                          : extension.isEmpty()                         ? "its address has no picture extension"
                          : !NewsFeedDocument::IsWebAddress(address)    ? "it is not an http or https address"
                                                                        : nullptr;
    if (refusal) {
        // The key is recorded below, so the same refusal is not logged at every run.
        if (!requestedImages_.contains(key))
            Log::WarningF(ComponentId::NewsFeedRuntime, "The picture '%s' of item '%s' is skipped: %s",
                          Utf8(address.left(256)).constData(),
                          Utf8(id.left(NewsFeedDocument::MaxIdLength)).constData(), refusal);
        requestedImages_.insert(key);
        return FetchResult::Failed;
    }
    // A picture in the folder is reported at every run and never fetched again.
    const QString path = imageFolder_ + prefix + id + QLatin1Char('.') + extension;
    if (QFileInfo(path).isFile()) {
        // Read makes elements without picture paths, so a picture already on disk has to be
        // reported again after each read to make its element ready.
        emit downloadCompleated(id, path);
        return FetchResult::Done;
    }
    if (requestedImages_.contains(key))
        return FetchResult::Failed; // failed before: not asked for again
    const FetchResult result = fetch_(address, path);
    if (result == FetchResult::Stopped)
        return result; // asked for again by the next run
    // A failure is recorded as well as a success, so a dead address is not requested at every run;
    // a purge clears the record.
    requestedImages_.insert(key);
    if (result == FetchResult::Done) {
        Log::DebugF(ComponentId::NewsFeedRuntime, "Downloaded OK");
        TrimFolder(path);
        emit downloadCompleated(id, path);
    }
    return result;
}

// --- Manager -------------------------------------------------------------------

NewsFeedDownloadManager::NewsFeedDownloadManager(bool webContentAllowed, HomeClock clock)
    : webContentAllowed_(webContentAllowed), clock_(std::move(clock))
{
    // Lets the signal carry the element through a queued connection to a receiver on another
    // thread.
    qRegisterMetaType<NewsFeedElement>("NewsFeedElement");
}

NewsFeedDownloadManager::~NewsFeedDownloadManager()
{
    // The run uses this object's members, so the thread has to end before they are destroyed.
    // Asking for the stop first keeps the wait short.
    RequestStop();
    wait();
}

QDateTime NewsFeedDownloadManager::GetLastCheckTime() const
{
    std::lock_guard lock(mutex_);
    return lastCheckTime_;
}

NewsFeedElementMap NewsFeedDownloadManager::GetElementMap() const
{
    // The caller gets a copy taken under the lock, which later runs do not change.
    std::lock_guard lock(mutex_);
    return elementMap_;
}

void NewsFeedDownloadManager::StartRun()
{
    if (isRunning())
        return;
    // Cleared before the thread starts, because BeginTransfers refuses a run while the flag of an
    // earlier stop is set. CheckForNewJSONFile does not clear it.
    stop_ = false;
    start();
}

void NewsFeedDownloadManager::RequestStop()
{
    // The flag is set under the same lock in which BeginTransfers tests it and makes the clients.
    // So a stop either comes first and the run does not begin, or it finds the clients and aborts
    // them.
    std::lock_guard lock(mutex_);
    stop_ = true;
    for (const auto& client : {feedClient_, pictureClient_})
        if (client)
            client->Abort();
}

void NewsFeedDownloadManager::run()
{
    // An unchanged feed is read too, which fills the element map from the stored file after a
    // start and resumes pictures that an earlier run left.
    Check(true);
}

void NewsFeedDownloadManager::CheckForNewJSONFile()
{
    Check(false);
}

void NewsFeedDownloadManager::Check(bool readUnchanged)
{
    if (!BeginTransfers())
        return;
    const FeedOutcome outcome = DownloadJsonFile();
    // Only a newly downloaded feed purges the old pictures. After a failure nothing is read, and
    // the elements of the last read stay.
    if (!stop_ && outcome == FeedOutcome::Downloaded)
        ParseJsonFile(true);
    else if (!stop_ && outcome == FeedOutcome::UpToDate && readUnchanged)
        ParseJsonFile(false);
    EndTransfers();
}

bool NewsFeedDownloadManager::BeginTransfers()
{
    Platform::HttpOptions feedOptions;
    feedOptions.maxBodyBytes = NewsFeedDocument::MaxFeedBytes;
    const ServerSettings server =
        ReadServerSettings(ComponentId::NewsFeedRuntime, "KX_NewsFeed", DefaultServer, feedOptions);
    // Pictures get a client of their own because their size limit and referer differ from the
    // feed's.
    Platform::HttpOptions pictureOptions = server.http;
    pictureOptions.maxBodyBytes = MaxPictureBytes;
    pictureOptions.referer.clear(); // pictures may come from anywhere
    std::lock_guard lock(mutex_);
    if (stop_)
        return false;
    serverBase_ = server.baseAddress;
    feedClient_ = std::make_shared<Platform::HttpClient>(server.http);
    pictureClient_ = std::make_shared<Platform::HttpClient>(pictureOptions);
    // One deadline for the whole run.
    deadline_ = std::chrono::steady_clock::now() + runDuration_.load();
    deadlineTold_ = false;
    // Both clients share the one point in time: with ten minutes for the run, a feed that takes
    // four leaves six for the pictures.
    feedClient_->SetDeadline(deadline_);
    pictureClient_->SetDeadline(deadline_);
    return true;
}

void NewsFeedDownloadManager::EndTransfers()
{
    // From here RequestStop finds nothing to abort. A step that copied a client pointer keeps that
    // client alive until it is done.
    std::lock_guard lock(mutex_);
    feedClient_.reset();
    pictureClient_.reset();
}

void NewsFeedDownloadManager::RemoveLeftoverDownloads()
{
    // A download writes "<file>.part.<process>.<thread>" and renames it when
    // complete; one of a process that was killed stays behind. Those of a
    // running process may still be written.
    static const QRegularExpression leftover(QStringLiteral("\\.part\\.(\\d{1,9})\\.\\d+$"));
    // The two folders are the feed file's own and the picture folder below it.
    for (const QString& path : {QFileInfo(NewsFeedFiles::FeedFile(dataFolder_, geoId_)).path(),
                                NewsFeedFiles::ImageFolder(dataFolder_, geoId_)}) {
        // Nothing is removed where a link leads, out of the machine maybe.
        if (Platform::HasLinkBelowRoot(path.toStdString()) || !CanList(path))
            continue;
        QDir folder(path);
        for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
            // "qorrad-7.json.part.1234.5" gives process 1234. The pattern takes at most nine
            // digits, so the number always fits an int.
            const QRegularExpressionMatch match = leftover.match(name);
            if (!match.hasMatch() || Platform::ProcessAlive(match.captured(1).toInt()))
                continue;
            if (folder.remove(name))
                Log::WarningF(ComponentId::NewsFeedRuntime, "The unfinished download %s was removed",
                              Utf8(name).constData());
        }
    }
}

QString NewsFeedDownloadManager::FeedAddress() const
{
    // For region 7 the address ends in "/qorrads/qorrad-7.json". The arg call applies to the
    // literal only, so percent signs in the server base stay as they are.
    return serverBase_ + QStringLiteral("/qorrads/%1-%2.json").arg(QLatin1String("qorrad"), geoId_);
}

// Sorts the response into three results that the picture cache treats differently: Failed is
// remembered and not retried, while Stopped leaves no record, so the next run asks again.
ImageCacheManager::FetchResult NewsFeedDownloadManager::DownloadFile(Platform::HttpClient& client,
                                                                     const QString& address, const QString& path)
{
    // Every download reaches the server.
    ServiceLocator::GetPreferences()->DeleteUrlCacheEntry(address);
    const Platform::HttpResponse response = client.Download(address.toStdString(), path.toStdString());
    if (response.Ok()) {
        Platform::RecordUrlCacheEntry(address.toStdString());
        return ImageCacheManager::FetchResult::Done;
    }
    if (response.error == Platform::HttpError::Aborted)
        return ImageCacheManager::FetchResult::Stopped;
    // A timeout counts as a stop only once the run's deadline has passed. An earlier one concerns
    // a single slow transfer, which fails while the run goes on.
    if (response.error == Platform::HttpError::Timeout && std::chrono::steady_clock::now() >= deadline_) {
        // Warns once a run; BeginTransfers resets the flag.
        if (!std::exchange(deadlineTold_, true))
            Log::WarningF(ComponentId::NewsFeedRuntime,
                          "The news run reached its deadline of %lld s at %s: what is left waits for the next run",
                          static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::seconds>(runDuration_.load()).count()),
                          Utf8(address.left(256)).constData());
        return ImageCacheManager::FetchResult::Stopped;
    }
    Log::WriteF(OutcomeLevel(response.error), ComponentId::NewsFeedRuntime, "An error occured : %s downloading %s (%s)",
                Platform::HttpErrorName(response.error), Utf8(address.left(256)).constData(), response.detail.c_str());
    return ImageCacheManager::FetchResult::Failed;
}

NewsFeedDownloadManager::FeedOutcome NewsFeedDownloadManager::DownloadJsonFile()
{
    if (!webContentAllowed_)
        return FeedOutcome::Failed;
    {
        // Set before the outcome is known, so a failed attempt counts as a check too. With web
        // content off the time stays as it was.
        std::lock_guard lock(mutex_);
        lastCheckTime_ = clock_();
    }
    geoId_ = QString::number(ServiceLocator::GetPreferences()->GetUserGeoId());
    dataFolder_ = ServiceLocator::GetPreferences()->GetLocalDataFolder();
    if (dataFolder_.isEmpty()) {
        Log::ErrorF(ComponentId::NewsFeedRuntime, "No data folder for the news feed");
        return FeedOutcome::Failed;
    }
    RemoveLeftoverDownloads();
    const QString feedFile = NewsFeedFiles::FeedFile(dataFolder_, geoId_);
    const QFileInfo feed(feedFile);
    // With a stored feed the server's time decides. Without one there is nothing to compare, and
    // making the picture folder also makes its parent, where the feed file goes.
    if (feed.isFile()) {
        bool reached = false;
        const QDateTime serverTime = GetServerLastModified(&reached);
        // An unreachable server or an unusable date counts as up to date, so the stored feed still
        // serves offline. Otherwise the file's own time is the measure: stored at 12:00, a server
        // time of 11:00 keeps it, while 12:00 or 13:00 downloads again.
        if (!reached || !serverTime.isValid() || serverTime < feed.lastModified().toUTC())
            return FeedOutcome::UpToDate;
    } else if (!Platform::CreateFolders(NewsFeedFiles::ImageFolder(dataFolder_, geoId_).toStdString())) {
        Log::ErrorF(ComponentId::NewsFeedRuntime, "The picture folder of the news feed cannot be created");
        return FeedOutcome::Failed;
    }
    std::shared_ptr<Platform::HttpClient> client;
    {
        // Only the pointer is copied under the lock. Holding the lock through the transfer would
        // keep RequestStop from reaching the client to abort it.
        std::lock_guard lock(mutex_);
        client = feedClient_;
    }
    return DownloadFile(*client, FeedAddress(), feedFile) == ImageCacheManager::FetchResult::Done
               ? FeedOutcome::Downloaded
               : FeedOutcome::Failed;
}

QDateTime NewsFeedDownloadManager::GetServerLastModified(bool* reached)
{
    std::shared_ptr<Platform::HttpClient> client;
    {
        std::lock_guard lock(mutex_);
        client = feedClient_;
    }
    const Platform::HttpResponse response = client->Head(FeedAddress().toStdString());
    // Only a 2xx answer tells the feed's time.
    *reached = response.Ok();
    if (!response.Ok()) {
        Log::WriteF(OutcomeLevel(response.error), ComponentId::NewsFeedRuntime,
                    "The news-feed server gave no time: %s (%s)", Platform::HttpErrorName(response.error),
                    response.detail.c_str());
        return {};
    }
    const auto header = response.headers.find("last-modified");
    const QDateTime time = header == response.headers.end() ? QDateTime() : ReadHttpDate(header->second);
    // The server was reached but its date is missing or unreadable; the invalid time makes
    // DownloadJsonFile keep the stored feed.
    if (!time.isValid())
        Log::WarningF(ComponentId::NewsFeedRuntime, "The news-feed server gave no usable Last-Modified '%s'",
                      header == response.headers.end() ? "" : header->second.substr(0, 64).c_str());
    return time;
}

void NewsFeedDownloadManager::PrepareImageCache(bool purge)
{
    // The cache outlives the run, and with it the record of pictures already asked for.
    if (imageCache_) {
        imageCache_->SetPurgeImages(purge);
        return;
    }
    imageCache_ = std::make_unique<ImageCacheManager>(
        NewsFeedFiles::ImageFolder(dataFolder_, geoId_), purge, [this](const QString& address, const QString& path) {
            std::shared_ptr<Platform::HttpClient> client;
            {
                // The client is looked up at each fetch, because every run makes a new one and
                // this function lives as long as the cache.
                std::lock_guard lock(mutex_);
                client = pictureClient_;
            }
            return DownloadFile(*client, address, path);
        });
    // The manager belongs to the thread that created it, not to the one it runs. A default
    // connection would queue the call to that other thread; a direct one updates the element at
    // once on the download thread.
    connect(imageCache_.get(), &ImageCacheManager::downloadCompleated, this,
            &NewsFeedDownloadManager::ImageDownloadFinished, Qt::DirectConnection);
}

void NewsFeedDownloadManager::ParseJsonFile(bool purge)
{
    const DataFiles::Read feed = DataFiles::ReadFile(NewsFeedFiles::FeedFile(dataFolder_, geoId_),
                                                   static_cast<qint64>(NewsFeedDocument::MaxFeedBytes),
                                                   ComponentId::NewsFeedRuntime);
    // An unreadable or empty file ends here, with the old elements and pictures untouched.
    if (!feed.Ok() || feed.bytes.isEmpty())
        return;
    const QByteArray& json = feed.bytes;
    PrepareImageCache(purge);
    const NewsFeedDocument::Filter filter = NewsFeedUserFilter(clock_());

    QString error;
    QStringList notes;
    const auto items = NewsFeedDocument::Read(json, filter, &error, &notes);
    LogNotes(notes);
    // The map has not been cleared yet, so a feed that cannot be parsed leaves the last good
    // elements in place.
    if (!items) {
        Log::ErrorF(ComponentId::NewsFeedRuntime, "The news feed is not read: %s", Utf8(error).constData());
        return;
    }
    {
        // Cleared and refilled under one lock, so GetElementMap does not see a half-filled map.
        // For a repeated id the later insert replaces the earlier one.
        std::lock_guard lock(mutex_);
        elementMap_.clear();
        for (const NewsFeedDocument::Item& item : *items)
            elementMap_.insert(Utf8(item.element.id), item.element);
    }
    for (const NewsFeedDocument::Item& item : *items)
        imageCache_->AddDownload(item.element.id, item.logoAddress, item.backgroundAddress);
    imageCache_->DownloadImages();
    if (purge)
        emit NewsFeedOldImagesRemoved();
}

void NewsFeedDownloadManager::ImageDownloadFinished(QString id_, QString fileName_)
{
    NewsFeedElement element;
    {
        std::lock_guard lock(mutex_);
        // A picture whose id is not in the current map is ignored.
        const auto it = elementMap_.find(Utf8(id_));
        if (it == elementMap_.end())
            return;
        const QString path = fileName_.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The prefix in the file name tells the two kinds apart; whatever is not a logo is taken
        // as the background.
        if (QFileInfo(path).fileName().startsWith(QLatin1String(kLogoPrefix)))
            it->logoImagePath = path;
        else
            it->backgroundImagePath = path;
        // An item with only one picture stays in the map as not ready and is not signalled.
        it->imagesReady = !it->logoImagePath.isEmpty() && !it->backgroundImagePath.isEmpty();
        // Copied so that the signal goes out after the lock is released: a directly connected
        // receiver that calls GetElementMap would otherwise wait for a mutex its own thread holds.
        element = *it;
    }
    if (element.imagesReady)
        emit newsfeedElementDownloaded(element);
}

} // namespace Runtime
