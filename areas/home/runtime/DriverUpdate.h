#pragma once
// The driver-update runtime: finds out whether the maker offers a newer
// graphics driver than the installed release and hands the user over to the
// maker's installer.
//
// - On its schedule (Preload arms it) and on KX_EVENT_CHECK_DRIVER_UPDATE it
//   downloads the manifest package from the maker's server on a worker
//   thread, takes the manifest out of it (the package is never run), compares
//   the offered versions with the installed release and answers with exactly
//   one KX_EVENT_DRIVER_RESPONSE: (1, 0) builds are on offer (and notification
//   109 is raised), (0, 0) none is newer, (0, 404) the download failed, (0, 1)
//   no usable package or manifest, or the user may not check.
// - It accepts the installer's answer (WM_COPYDATA with KX_EVENT_DRIVER_UPDATE),
//   keeps it as SoftwareUpdateTemp.xml and answers the same way.
// - UpdateDriver starts the installer elevated for a chosen build and ends the
//   host; it tells its caller when the installer cannot be started.
//
// Lifecycle calls and events come on the main thread; GetUpdateList and
// UpdateDriver may come from any thread.
#include "areas/home/runtime/DriverUpdateXml.h"
#include "areas/home/runtime/HomeClock.h"
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Platform {
class HttpClient;
}

namespace Runtime {

class DriverUpdate final : public BasicRuntime {
public:
    // The server used unless the machine names another (KX_DriverUpdate_Server).
    static constexpr const char* DefaultServer = "http://drivers.ovrin.example";
    static constexpr const char* ManifestPath = "/drivers/tolvmanifestxml/TolvManifest.exe";
    static constexpr const char* TestManifestPath = "/drivers/test/manifest/TolvManifest.exe";
    // The longest body taken as a package.
    static constexpr std::size_t MaxPackageBytes = 2 * 1024 * 1024;
    // The longest installer answer taken, in bytes of its data block: room
    // for many times the builds kept from it (MaxAnswerBuilds).
    static constexpr std::uint32_t MaxAnswerBytes = 64 * 1024;

    DriverUpdate();
    ~DriverUpdate();

    int Initialize() override;
    int Preload() override;
    void Unload() override;
    // Also aborts a running check (its download or its reading of the
    // manifest) and waits for its thread.
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // The builds on offer, in the order found; when none is kept, those of
    // the installer's last answer (SoftwareUpdateTemp.xml).
    std::vector<DriverUpdateEntry> GetUpdateList();
    // What became of a request to start the installer.
    enum class InstallerStart {
        Started,     // the host exits
        NoSuchBuild, // an index outside the list or an unknown build name
        Unavailable, // the installer's folder is not known, or no installer starts there
        Refused,     // the user refused the elevation
    };
    // Starts the installer elevated for entry index of the list; once it has
    // started, the host exits. Every other outcome logs.
    InstallerStart UpdateDriver(int index);

    // Seconds until the next scheduled check, as the schedule stands now.
    std::int64_t GetCheckDelay();
    // When the armed schedule checks next; nothing while none is armed.
    std::optional<QDateTime> NextCheckDue() const;
    // The time source, read as UTC (tests).
    void SetClock(HomeClock clock);

    // Version comparison: whether the candidate is newer than the installed release.
    static bool StartComparingBuild(QStringView installed, QStringView candidate);
    // One dash-separated part; sets equal only when both are dotted.
    static bool Compare(QStringView installedPart, QStringView candidatePart, bool* equal);
    // One dotted item; always sets equal.
    static bool CompareItem(QStringView installedItem, QStringView candidateItem, bool first, bool* equal);
    // One date part ("160112a"); never sets equal.
    static bool CompareDate(QStringView installedPart, QStringView candidatePart);

private:
    enum class CheckOutcome { Update, NoUpdate, Unusable, DownloadFailed };

    static int OnEvent(const EventArgs* args);
    void SubscribeEvents();
    void UnsubscribeEvents();

    // Schedule.
    bool IsSameRelease();
    std::optional<QDateTime> ReadUpdateDriverTime();
    void SaveUpdateDriverTime();
    std::int64_t IntervalSeconds();
    void ArmCheckTimer(std::int64_t seconds);
    void ArmTimerStep();
    void StopTimer();
    void OnCheckTimer();

    // Check.
    void SearchForUpdate(bool requested);
    void ParseManifestXML(std::shared_ptr<Platform::HttpClient> http, std::string url);
    CheckOutcome DownloadAndReadPackage(Platform::HttpClient& http, const std::string& url);
    CheckOutcome ReadPackage(const std::string& package);
    void PostResponse(Platform::WParam wParam, Platform::LParam lParam);
    void PostOutcome(CheckOutcome outcome);

    // Installer.
    void OnInstallerAnswer(const Platform::CopyData* data);
    bool ReadUpdateFile();
    QString GetUpdateFilePath();
    QString GetInstallerPath();

    QDateTime Now() const;

    int checkTimerId_ = 0;
    mutable SemaphoreLock lock_; // the update list, the stored time and the paths
    QString updateFilePath_;
    std::vector<DriverUpdateEntry> updateList_;
    QString installerPath_;
    QString installedRelease_;
    bool is64BitOs_ = false;
    bool testMode_ = false;
    bool subscribed_ = false;
    std::optional<QDateTime> checkDue_; // main thread
    HomeClock clock_;

    std::thread worker_;
    std::shared_ptr<Platform::HttpClient> transfer_; // the running check's client (main thread)
    std::atomic<bool> checkRunning_{false};
    std::atomic<bool> stopping_{false}; // Destroy: the check thread ends its reading
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::DriverUpdate* GetDriverUpdate();
}
