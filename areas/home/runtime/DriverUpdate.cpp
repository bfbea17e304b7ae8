/*
 * Checks on a schedule or on request whether a newer driver release is on offer, and starts the
 * installer for a chosen build. A check runs on a worker thread: it downloads a package, extracts
 * the manifest, compares its versions with the installed release and fills updateList_. The result
 * is posted as an event, so nobody waits for it. The installer can also send builds of its own,
 * which are stored in a file and read back into the same list. lock_ guards that list and the
 * cached paths, and checkRunning_ allows one check at a time.
 */
#include "areas/home/runtime/DriverUpdate.h"

#include "areas/home/runtime/ManifestPackage.h"
#include "areas/home/runtime/ServerSettings.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/Http.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/WindowsPath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

// The host's own application manifest, compiled into this module.
static void LoadApplicationManifestResource()
{
    // The macro declares a function of the global namespace, so it has to be used outside Runtime;
    // that is why this helper stands up here.
    Q_INIT_RESOURCE(DriverUpdate);
}

namespace Runtime {

namespace {

using RegistryAccess::kHostKey;
constexpr const char* kReleaseKey = "SOFTWARE\\Brenn Technologies\\Nesk";
// Used when the preferences name no interval, and always for the first wait after a new release:
// 14 days are 1209600 seconds.
constexpr std::int64_t kDefaultDays = 14;
constexpr std::int64_t kSecondsPerDay = 86400;
// The wait for a new release, whatever the configured interval says.
constexpr std::int64_t kNewReleaseDelay = kDefaultDays * kSecondsPerDay;
// The wait when the interval has already passed.
constexpr std::int64_t kOverdueDelay = 30;
constexpr Platform::LParam kNotificationNewSoftwareUpdate = 109;
// lParam of a negative answer.
constexpr Platform::LParam kNoUsableManifest = 1;
// Stands for every check that got no package, including an empty body or a thread that could not
// be started. It does not repeat the status the server gave.
constexpr Platform::LParam kDownloadFailed = 404;

std::filesystem::path DataFile(const QString& folder, const char* name)
{
    return std::filesystem::path(folder.toStdString()) / name;
}

// The host's application manifest beside the package, as the package would
// expect it; skipped when the resource or the target is not available.
void CopyApplicationManifest(const QString& folder)
{
    // Must come before the open below: the resource path may not be found until the compiled-in
    // resource is registered.
    LoadApplicationManifestResource();
    QFile resource(QStringLiteral(":/sorvek.exe.manifest"));
    if (!resource.open(QIODevice::ReadOnly | QIODevice::Text) ||
        !Platform::WriteFileAtomic(DataFile(folder, "tolvmanifest.exe.manifest"), resource.readAll().toStdString()))
        Log::WarningF(ComponentId::DriverUpdateRuntime, "The application manifest was not copied beside the package");
}

} // namespace

// The clock is a replaceable function, so every time calculation here goes through Now() and can
// be driven by SetClock.
DriverUpdate::DriverUpdate()
    : BasicRuntime(ComponentId::DriverUpdateRuntime, "DRIVER UPDATE"),
      clock_([] { return QDateTime::currentDateTimeUtc(); })
{
}

DriverUpdate::~DriverUpdate()
{
    // Aborted before the join, or the destructor would wait for the whole download. The join
    // itself is required, since destroying a thread that is still joinable ends the process.
    if (transfer_)
        transfer_->Abort();
    if (worker_.joinable())
        worker_.join();
}

// --- Lifecycle -----------------------------------------------------------------

int DriverUpdate::Initialize()
{
    const int result = BasicRuntime::Initialize();
    if (result != 0)
        return result;
    // Subscribed before the test for a graphics processor, so requests are received on a machine
    // without one too. In that case installedRelease_ stays empty and testMode_ is not touched.
    SubscribeEvents();
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Initialize");

    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    if (system->GetGPUs().empty())
        return 0;
    is64BitOs_ = system->Is64bitOS();
    std::string release;
    // The mere presence of TestVersion switches to the test manifest and makes its value the
    // installed release. With neither value readable the release stays empty, and the start still
    // succeeds.
    if (RegistryAccess::ReadMachineString(kHostKey, "TestVersion", &release)) {
        testMode_ = true;
    } else {
        Log::DebugF(ComponentId::DriverUpdateRuntime, "Not able to read TestVersion Registry ");
        if (!RegistryAccess::ReadMachineString(kReleaseKey, "ReleaseVersion", &release))
            Log::ErrorF(ComponentId::DriverUpdateRuntime, "Not able to read ReleaseVersion Registry");
    }
    installedRelease_ = QString::fromStdString(release);
    return 0;
}

int DriverUpdate::Preload()
{
    bool benchmark = false;
    const bool benchmarkSet = ServiceLocator::GetPreferences()->GetBenchmark(&benchmark);
    // A benchmark run gets no scheduled check. A due time that is already set is left alone, so a
    // second call does not push the check further away.
    if (!(benchmarkSet && benchmark) && !checkDue_)
        ArmCheckTimer(GetCheckDelay());
    return 1;
}

void DriverUpdate::Unload()
{
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Unload");
}

void DriverUpdate::Pause()
{
    // The due time in checkDue_ is kept for Unpause, and a check already running goes on to its
    // end.
    UnsubscribeEvents();
    StopTimer();
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Pause: the events and the check timer are dropped");
}

void DriverUpdate::Unpause()
{
    SubscribeEvents();
    // The schedule goes on towards the same due time.
    if (checkDue_)
        ArmTimerStep();
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Unpause: the events and the check timer are back");
}

void DriverUpdate::Destroy()
{
    // The order matters. Without events or a timer no new check can begin; then the flag and the
    // abort bring the running one to an end, and the join waits for it. Clearing checkDue_ lets a
    // later Preload set up a new schedule.
    UnsubscribeEvents();
    StopTimer();
    checkDue_.reset();
    stopping_ = true;
    if (transfer_)
        transfer_->Abort();
    if (worker_.joinable())
        worker_.join();
    // Lowered again only after the join, so the ending worker cannot miss it and a later check
    // does not begin as already stopped.
    stopping_ = false;
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Destroy");
}

void DriverUpdate::SubscribeEvents()
{
    // Makes repeated calls harmless: Unpause may come without a Pause before it, and a second
    // registration would have the handler called twice.
    if (subscribed_)
        return;
    for (std::uint32_t id : {KX_EVENT_CHECK_DRIVER_UPDATE, KX_EVENT_DRIVER_UPDATE})
        ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::DriverUpdateRuntime, static_cast<int>(id),
                                                                &DriverUpdate::OnEvent, this);
    subscribed_ = true;
}

void DriverUpdate::UnsubscribeEvents()
{
    if (!subscribed_)
        return;
    // The same two ids as in SubscribeEvents; keep the lists alike. The timer's handler is
    // registered and removed apart from them, in ArmTimerStep and StopTimer.
    for (std::uint32_t id : {KX_EVENT_CHECK_DRIVER_UPDATE, KX_EVENT_DRIVER_UPDATE})
        ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::DriverUpdateRuntime,
                                                                  static_cast<int>(id), this);
    subscribed_ = false;
}

int DriverUpdate::OnEvent(const EventArgs* args)
{
    // One static handler serves both fixed events and the timer. The context is the object pointer
    // given at registration.
    auto* self = static_cast<DriverUpdate*>(args->context);
    if (args->eventId == KX_EVENT_CHECK_DRIVER_UPDATE) {
        Log::DebugF(ComponentId::DriverUpdateRuntime, "KX_EVENT_CHECK_DRIVER_UPDATE Event Received");
        self->SearchForUpdate(true);
    } else if (args->eventId == KX_EVENT_DRIVER_UPDATE) {
        // For this event lParam is the address of the installer's data block, which is read during
        // the call and not kept.
        self->OnInstallerAnswer(reinterpret_cast<const Platform::CopyData*>(args->lParam));
    } else if (self->checkTimerId_ != 0 && static_cast<int>(args->eventId) == self->checkTimerId_) {
        self->OnCheckTimer();
    }
    return 0;
}

// --- Schedule ------------------------------------------------------------------

QDateTime DriverUpdate::Now() const
{
    // Turned into UTC whatever the clock delivers, because the stored text is written from it and
    // ReadUpdateDriverTime accepts UTC only.
    return clock_().toUTC();
}

void DriverUpdate::SetClock(HomeClock clock)
{
    clock_ = std::move(clock);
}

std::optional<QDateTime> DriverUpdate::NextCheckDue() const
{
    return checkDue_;
}

bool DriverUpdate::IsSameRelease()
{
    // Asking also records the answer. After a change from release 10 to 11 the first call returns
    // false and stores 11, and the next one returns true. If the write fails, the release counts
    // as new again next time.
    std::string release;
    std::string oldRelease;
    if (!RegistryAccess::ReadMachineString(kReleaseKey, "ReleaseVersion", &release))
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Not able to read ReleaseVersion Registry");
    if (!RegistryAccess::ReadString(kHostKey, "OldReleaseVersion", &oldRelease))
        Log::DebugF(ComponentId::DriverUpdateRuntime, "Not able to read OldReleaseVersion Registry ");
    // Two values that could not be read are both empty and therefore count as the same release.
    if (release == oldRelease)
        return true;
    if (RegistryAccess::WriteString(kHostKey, "OldReleaseVersion", release.c_str()))
        Log::DebugF(ComponentId::DriverUpdateRuntime, "OldReleaseVersion registry is create successfully");
    else
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Failed to create OldReleaseVersion registry");
    return false;
}

std::optional<QDateTime> DriverUpdate::ReadUpdateDriverTime()
{
    std::string text;
    if (!RegistryAccess::ReadString(kHostKey, "UpdateDriverTime", &text))
        return std::nullopt;
    const QDateTime stored = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    // A time in the future would make the elapsed time negative and stretch the wait beyond the
    // interval. A text without the UTC mark is read as local time and is turned down too.
    if (!stored.isValid() || stored.timeSpec() != Qt::UTC || stored > Now()) {
        Log::WarningF(ComponentId::DriverUpdateRuntime,
                      "UpdateDriverTime '%s' is not a UTC time of the past; counted as missing", text.c_str());
        return std::nullopt;
    }
    return stored;
}

void DriverUpdate::SaveUpdateDriverTime()
{
    const std::string text = Now().toString(Qt::ISODate).toStdString();
    SemaphoreLockGuard guard(lock_);
    if (RegistryAccess::WriteString(kHostKey, "UpdateDriverTime", text.c_str()))
        Log::DebugF(ComponentId::DriverUpdateRuntime, "UpdateDriverTime registry is create successfully");
    else
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Failed to create UpdateDriverTime registry");
}

std::int64_t DriverUpdate::IntervalSeconds()
{
    const double days = ServiceLocator::GetPreferences()->GetSoftwareUpdateDays();
    // 0 stands for no setting. Fractions are allowed: 0.5 days gives 43200 seconds.
    if (days == 0)
        return kDefaultDays * kSecondsPerDay;
    return static_cast<std::int64_t>(days * kSecondsPerDay);
}

std::int64_t DriverUpdate::GetCheckDelay()
{
    std::int64_t delay = kNewReleaseDelay;
    // Asked once and kept, since the call itself stores the release and a second one would answer
    // differently.
    const bool sameRelease = IsSameRelease();
    const std::optional<QDateTime> stored = sameRelease ? ReadUpdateDriverTime() : std::nullopt;
    if (stored) {
        const std::int64_t interval = IntervalSeconds();
        const std::int64_t elapsed = stored->secsTo(Now());
        // With an interval of 14 days, a time stored 10 days ago leaves 345600 seconds; one stored
        // 20 days ago gives the short overdue wait of 30 seconds.
        delay = elapsed > interval ? kOverdueDelay : interval - elapsed;
    } else {
        Log::DebugF(ComponentId::DriverUpdateRuntime, " UpdateDriverTime Registry is not available");
        // The new-release wait starts now. Storing the present time lets the next start of the
        // host count on from here instead of beginning again.
        SaveUpdateDriverTime();
    }
    Log::DebugF(ComponentId::DriverUpdateRuntime, " Driver will check for update after %lld sec",
                static_cast<long long>(delay));
    return delay;
}

void DriverUpdate::ArmCheckTimer(std::int64_t seconds)
{
    // Kept as a point in time and not as a duration, so the wait can be split into steps or
    // interrupted by a pause without losing its end.
    checkDue_ = Now().addSecs(seconds);
    ArmTimerStep();
}

void DriverUpdate::ArmTimerStep()
{
    StopTimer();
    // checkDue_ must be set before this is called. A due time already past gives 0 instead of a
    // negative wait.
    const std::int64_t remainingMs = std::max<std::int64_t>(0, Now().msecsTo(*checkDue_));
    // Capped before the narrowing cast: 60 days are 5184000000 ms, more than a 32-bit unsigned
    // holds. What is left over is waited for in further steps, which OnCheckTimer arms.
    const auto stepMs = static_cast<unsigned>(std::min(remainingMs, Core::EventManager::MaxTimerMs));
    int id = 0;
    if (ServiceLocator::GetEventManager()->CreateTimerEvent(stepMs, &id) != 0) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Failed to create Driver Update time event");
        // The timer id stays 0 and the due time is kept, so Unpause can try again.
        return;
    }
    checkTimerId_ = id;
    ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::DriverUpdateRuntime, checkTimerId_,
                                                            &DriverUpdate::OnEvent, this);
}

void DriverUpdate::StopTimer()
{
    if (checkTimerId_ == 0)
        return;
    // The handler is taken away before the timer is killed. The id is cleared below even if the
    // kill fails, so a late event of the old timer no longer matches in OnEvent.
    ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::DriverUpdateRuntime, checkTimerId_, this);
    if (ServiceLocator::GetEventManager()->KillTimerEvent(checkTimerId_) == 0)
        Log::DebugF(ComponentId::DriverUpdateRuntime, "Timer event is killed Successfully ");
    checkTimerId_ = 0;
}

void DriverUpdate::OnCheckTimer()
{
    if (Now() < *checkDue_) {
        ArmTimerStep(); // one step of a wait longer than a timer takes
        return;
    }
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Timer event is generated ");
    SearchForUpdate(false);
    // The next interval counts from now, not from the old due time, and does not depend on how the
    // check just started turns out.
    ArmCheckTimer(IntervalSeconds());
}

// --- Check ---------------------------------------------------------------------

void DriverUpdate::SearchForUpdate(bool requested)
{
    Log::DebugF(ComponentId::DriverUpdateRuntime, "SearchForUpdate is called");
    if (checkRunning_)
        return; // the running check answers
    if (!ServiceLocator::GetPreferences()->IsUserAdmin()) {
        Log::WarningF(ComponentId::DriverUpdateRuntime, "Only an administrator checks for driver updates");
        // A request gets an answer even when no check is made; a refused scheduled check stays
        // silent.
        if (requested)
            PostResponse(0, kNoUsableManifest);
        return;
    }
    if (worker_.joinable())
        worker_.join(); // the last check has ended: checkRunning_ was cleared
    const ServerSettings server =
        ReadServerSettings(ComponentId::DriverUpdateRuntime, "KX_DriverUpdate", DefaultServer, [] {
            Platform::HttpOptions options;
            // Bounds what a server can make the host hold in memory, since the whole body is
            // received before it is read.
            options.maxBodyBytes = MaxPackageBytes;
            return options;
        }());
    const QString url = server.baseAddress + (testMode_ ? TestManifestPath : ManifestPath);
    // A new client for each check, shared with the worker: transfer_ lets Destroy and the
    // destructor abort it, while the worker's own reference keeps it alive.
    transfer_ = std::make_shared<Platform::HttpClient>(server.http);
    // Set before the thread exists. Set afterwards, it could overwrite the clearing done by a
    // worker that had already finished, and no later check would ever start.
    checkRunning_ = true;
    try {
        worker_ = std::thread(&DriverUpdate::ParseManifestXML, this, transfer_, url.toStdString());
    } catch (const std::system_error& error) {
        // No thread to be had: the check fails as a download that failed.
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Cannot start the thread of the driver-update check: %s",
                    error.what());
        // No worker will clear the flag in this case, so it is done here before the failure is
        // reported.
        checkRunning_ = false;
        PostOutcome(CheckOutcome::DownloadFailed);
        return;
    }
    Log::DebugF(ComponentId::DriverUpdateRuntime, "A new thread is created to parse Manifest XML file");
}

void DriverUpdate::ParseManifestXML(std::shared_ptr<Platform::HttpClient> http, std::string url)
{
    Log::DebugF(ComponentId::DriverUpdateRuntime, "ParseManifestXML function is called");
    // Runs on the worker thread. The download blocks here and not on the thread that handles the
    // events.
    const CheckOutcome outcome = DownloadAndReadPackage(*http, url);
    // Cleared before the answer goes out: a request that comes after the
    // answer starts a check of its own.
    checkRunning_ = false;
    PostOutcome(outcome);
}

DriverUpdate::CheckOutcome DriverUpdate::DownloadAndReadPackage(Platform::HttpClient& http, const std::string& url)
{
    Log::DebugF(ComponentId::DriverUpdateRuntime, "DownloadManifestFile function is called");
    const Platform::HttpResponse response = http.Get(url);
    // A successful answer without a body holds no package and counts as a failed download.
    if (!response.Ok() || response.body.empty()) {
        // A machine offline is a state of its own; a server that answers
        // wrongly is worth a warning; a fault of the host's own is an error.
        const int level = response.error == Platform::HttpError::Connect ? Log::PriorityDebug
                          : response.error == Platform::HttpError::File  ? Log::PriorityError
                                                                          : Log::PriorityWarning;
        Log::WriteF(level, ComponentId::DriverUpdateRuntime, "Failed check for updates: %s from %s (%s)",
                    response.Ok() ? "empty body" : Platform::HttpErrorName(response.error), url.c_str(),
                    response.detail.c_str());
        return CheckOutcome::DownloadFailed;
    }
    return ReadPackage(response.body);
}

DriverUpdate::CheckOutcome DriverUpdate::ReadPackage(const std::string& package)
{
    const QString folder = ServiceLocator::GetPreferences()->GetLocalDataFolder();
    // Without a data folder nothing could be stored, so the check ends before any file is touched.
    if (folder.isEmpty()) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "No data folder for the manifest package");
        return CheckOutcome::Unusable;
    }
    // The package is kept as received, never run: the host reads it itself.
    if (!Platform::WriteFileAtomic(DataFile(folder, "tolvmanifest.exe"), package, Platform::Durability::ProcessCrash))
        Log::WarningF(ComponentId::DriverUpdateRuntime, "The manifest package was not kept in the data folder");
    CopyApplicationManifest(folder);
    // Only this check's manifest counts. It is never removed through a
    // folder linked elsewhere (the file there is none of the machine's);
    // the write below refuses such a folder itself.
    const auto manifestFile = DataFile(folder, "tolvmanifest.xml");
    // Takes the result of the removal so that a failure does not throw. A manifest that is not
    // there is the normal case on the first check.
    std::error_code ec;
    if (!Platform::HasLinkBelowRoot(manifestFile.parent_path()))
        std::filesystem::remove(manifestFile, ec);

    std::string error;
    const auto manifest =
        ManifestPackage::Extract(package, ManifestPackage::ManifestName, &error);
    if (!manifest) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Unable to read tolvmanifest xml file: %s", error.c_str());
        return CheckOutcome::Unusable;
    }
    // The offer is read from the package itself; the copy is for the user.
    if (!Platform::WriteFileAtomic(manifestFile, *manifest, Platform::Durability::ProcessCrash)) {
        const int error = errno;
        Log::WarningF(ComponentId::DriverUpdateRuntime, "The manifest was not kept as %s: %s",
                      manifestFile.string().c_str(), std::strerror(error));
    }
    QString xmlError;
    // The reader is given the address of stopping_, the flag Destroy raises before it waits for
    // this thread.
    const auto offer = ReadManifest(QByteArray::fromStdString(*manifest), &xmlError, &stopping_);
    if (!offer) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "The manifest offers no version: %s",
                    xmlError.toUtf8().constData());
        return CheckOutcome::Unusable;
    }

    std::vector<DriverUpdateEntry> builds;
    // The order decides the index UpdateDriver expects: with both versions newer, WHQL is 0 and
    // Beta is 1; with only the beta newer, Beta is 0.
    if (StartComparingBuild(installedRelease_, offer->version))
        builds.push_back({QStringLiteral("WHQL"), offer->version, offer->releaseNotes});
    if (StartComparingBuild(installedRelease_, offer->betaVersion))
        builds.push_back({QStringLiteral("Beta"), offer->betaVersion, offer->betaReleaseNotes});
    // Decided before the move below, which leaves builds without its entries.
    const CheckOutcome outcome = builds.empty() ? CheckOutcome::NoUpdate : CheckOutcome::Update;
    SemaphoreLockGuard guard(lock_);
    // The list is replaced whole, also by an empty one, so an offer from an earlier check does not
    // outlive this one. The lock is held for the exchange only, not during the download or the
    // parsing.
    updateList_ = std::move(builds);
    return outcome;
}

void DriverUpdate::PostResponse(Platform::WParam wParam, Platform::LParam lParam)
{
    // wParam is 1 when an update is on offer and 0 otherwise. lParam then tells why: 0 for no
    // newer build, or one of the failure codes.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_DRIVER_RESPONSE, wParam, lParam);
}

void DriverUpdate::PostOutcome(CheckOutcome outcome)
{
    // Every outcome posts exactly one response. Only a found update also raises the notification
    // for the user.
    switch (outcome) {
    case CheckOutcome::Update:
        PostResponse(1, 0);
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_EVENTID, 0, kNotificationNewSoftwareUpdate);
        break;
    case CheckOutcome::NoUpdate:
        PostResponse(0, 0);
        break;
    case CheckOutcome::Unusable:
        PostResponse(0, kNoUsableManifest);
        break;
    case CheckOutcome::DownloadFailed:
        PostResponse(0, kDownloadFailed);
        break;
    }
}

// --- Installer -----------------------------------------------------------------

QString DriverUpdate::GetUpdateFilePath()
{
    // ReadUpdateFile calls this while its callers hold lock_, so the lock has to let the same
    // thread in again. The path is worked out once and then kept.
    SemaphoreLockGuard guard(lock_);
    if (updateFilePath_.isEmpty()) {
        const auto folder = Platform::GetKnownFolder(Platform::KnownFolder::CommonAppData);
        Log::DebugF(ComponentId::DriverUpdateRuntime, "Successfully Locate CommonAPPDataFolder");
        updateFilePath_ = QString::fromStdString((folder / "SoftwareUpdateTemp.xml").string());
    }
    return updateFilePath_;
}

void DriverUpdate::OnInstallerAnswer(const Platform::CopyData* data)
{
    // The size is tested before the block is read, and a missing block is answered like one that
    // is too large.
    if (!data || data->cbData > MaxAnswerBytes) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "The installer's answer of %u bytes is refused (at most %u)",
                    data ? data->cbData : 0, MaxAnswerBytes);
        PostResponse(0, 0);
        return;
    }
    const QString text = TextOfDataBlock(data->lpData, data->cbData);
    if (!Platform::WriteFileAtomic(GetUpdateFilePath().toStdString(), text.toUtf8().toStdString(),
                                   Platform::Durability::ProcessCrash)) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Not able to write file at CommonAPPDataFolder");
        return;
    }
    Log::DebugF(ComponentId::DriverUpdateRuntime, "Successfully write file at CommonAPPDataFolder");
    bool offered = false;
    {
        // Cleared and refilled under one hold of the lock, so a caller of GetUpdateList on another
        // thread sees the old list or the new one, never the gap between them.
        SemaphoreLockGuard guard(lock_);
        updateList_.clear();
        offered = ReadUpdateFile() && !updateList_.empty();
    }
    // Posted after the lock is released, so it is not held while the event goes out.
    PostOutcome(offered ? CheckOutcome::Update : CheckOutcome::NoUpdate);
}

bool DriverUpdate::ReadUpdateFile()
{
    // Twice the limit of the answer, because text can grow when stored as UTF-8: an accented
    // letter of one byte in Latin-1 takes two there.
    const auto content = Platform::ReadFileAtMost(GetUpdateFilePath().toStdString(), 2 * MaxAnswerBytes);
    if (!content) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Unable to read xml file from CommonAPPDataFolder");
        return false;
    }
    // Written as UTF-8 by the host, whatever its declaration says.
    QString error;
    std::size_t left = 0;
    auto builds =
        ReadInstallerAnswer(QString::fromUtf8(content->data(), static_cast<int>(content->size())), &error, &left);
    if (!builds) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "The installer's answer offers nothing: %s",
                    error.toUtf8().constData());
        return false;
    }
    // Too many builds are no failure. With 10 kept and 2 left out, the message speaks of 12 on
    // offer and the 10 are used.
    if (left > 0)
        Log::WarningF(ComponentId::DriverUpdateRuntime,
                      "The installer's answer offers %zu builds: the first %zu are kept, %zu are left out",
                      builds->size() + left, builds->size(), left);
    SemaphoreLockGuard guard(lock_);
    // Appends and does not replace, so the list has to be empty beforehand: OnInstallerAnswer
    // clears it and GetUpdateList calls only when it is empty. Otherwise builds would be listed
    // twice.
    updateList_.insert(updateList_.end(), builds->begin(), builds->end());
    return true;
}

std::vector<DriverUpdateEntry> DriverUpdate::GetUpdateList()
{
    SemaphoreLockGuard guard(lock_);
    // An empty list is filled from the installer's last stored answer, which may date from an
    // earlier run of the host. If that cannot be read, the list returned is empty.
    if (updateList_.empty())
        ReadUpdateFile();
    // Returned as a copy made under the lock, so a check that ends meanwhile cannot change it in
    // the caller's hands.
    return updateList_;
}

QString DriverUpdate::GetInstallerPath()
{
    SemaphoreLockGuard guard(lock_);
    if (installerPath_.isEmpty()) {
        QString folder = ServiceLocator::GetPreferences()->GetInstallerDirectory();
        // The empty result is not kept, so a folder that becomes known later is found by the next
        // call.
        if (folder.isEmpty())
            return {};
        if (!folder.endsWith('\\') && !folder.endsWith('/'))
            folder += '\\';
        installerPath_ = folder + (is64BitOs_ ? "Bin64" : "bin") + "\\SetoraAPP";
    }
    return installerPath_;
}

DriverUpdate::InstallerStart DriverUpdate::UpdateDriver(int index)
{
    DriverUpdateEntry entry;
    {
        SemaphoreLockGuard guard(lock_);
        // The test for a negative index comes first, because the cast would turn -1 into a huge
        // number.
        if (index < 0 || static_cast<std::size_t>(index) >= updateList_.size()) {
            Log::ErrorF(ComponentId::DriverUpdateRuntime, "UpdateDriver: no build %d among the %zu on offer", index,
                        updateList_.size());
            return InstallerStart::NoSuchBuild;
        }
        // Copied out so that the lock is free while the user answers the elevation prompt, and a
        // new check can replace the list without touching this entry.
        entry = updateList_[static_cast<std::size_t>(index)];
    }
    // The list may hold builds named by the installer's answer, so the name is tested again here
    // before it decides the parameters.
    if (entry.buildName != QLatin1String("WHQL") && entry.buildName != QLatin1String("Beta")) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "Wrong Build name was sent from Setora");
        return InstallerStart::NoSuchBuild;
    }
    const QString installer = GetInstallerPath();
    if (installer.isEmpty()) {
        Log::ErrorF(ComponentId::DriverUpdateRuntime, "The installer's folder is not known (InstallDir)");
        return InstallerStart::Unavailable;
    }
    // WHQL gives " /UPDATEDWNLDFRMKX" and Beta adds " /BETA" to it. The leading space also
    // separates the parameters from the word before them in the log line below.
    const std::string parameters =
        std::string(" /UPDATEDWNLDFRMKX") + (entry.buildName == QLatin1String("Beta") ? " /BETA" : "");
    const std::string program = Platform::HostPath(installer.toStdString()).string();
    switch (Platform::ShellRunAs(program, parameters)) {
    case Platform::RunAsOutcome::Started:
        Log::DebugF(ComponentId::DriverUpdateRuntime, "The installer %s was started with%s; the host exits",
                    program.c_str(), parameters.c_str());
        // The exit is posted, not carried out here, so the caller still receives Started. The host
        // is asked to leave only once the installer has really been started.
        ServiceLocator::GetEventManager()->PostEvent(WMKX_EXIT, 0, 0);
        return InstallerStart::Started;
    case Platform::RunAsOutcome::Refused:
        // Kept apart from a failure: the program was there but elevation was turned down, so the
        // host keeps running and the user may try again.
        Log::WarningF(ComponentId::DriverUpdateRuntime, "The installer was not started: elevation was refused");
        return InstallerStart::Refused;
    case Platform::RunAsOutcome::Failed:
        break;
    }
    Log::ErrorF(ComponentId::DriverUpdateRuntime, "The installer %s could not be started", program.c_str());
    return InstallerStart::Unavailable;
}

} // namespace Runtime

Runtime::DriverUpdate* ServiceLocator::GetDriverUpdate()
{
    // Defined here, where the class is a complete type.
    return Get<Runtime::DriverUpdate, Place::DriverUpdate>();
}
