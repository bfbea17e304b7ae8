#pragma once
// The host's read-mostly view of its registry settings under
// "SOFTWARE\Ovrin\KX" and of a few facts about the machine (product type,
// administrator rights, folders of related programs). Every value is read on
// first use and kept; values that are still missing are asked again where
// noted. The host writes back only a few user choices, always into the
// current user's hive. One instance, from ServiceLocator::GetPreferences;
// every method takes the object's lock and may run on any thread.
#include "core/base/SemaphoreLock.h"
#include "platform/System.h"

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class Preferences {
public:
    // Product types.
    static constexpr int ProductTypeUnknown = 0;
    static constexpr int ProductTypeConsumer = 1;
    static constexpr int ProductTypeWorkstation = 2;
    static constexpr int ProductTypeCommercial = 3;

    // The facts of one GPU that the product type and the Windows 7 Direct3D 9
    // switch need. In the host they come from the system services.
    struct GpuFacts {
        int present = -1;       // 1 = present
        int asicKind = 0;       // 0-5
        std::string driverPath; // the adapter's key below "SYSTEM\ControlSet001\Control\Class\"
    };
    using GpuSource = std::function<std::vector<GpuFacts>()>;
    // Where the GPU facts come from; without a source the machine has no GPU.
    static void SetGpuSource(GpuSource source);

    Preferences();
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // Feature switches: a component is unavailable when the value named after
    // it with the suffix "_NA" is "true" in any case. Ids 0 and 48 are always
    // available; a null pointer or an id outside 0-48 counts as available.
    bool IsComponentAvailable(const int* componentId);

    // 0 unknown (no GPU), 1 consumer, 2 workstation, 3 commercial (override only).
    int GetProductType();
    // "Workstation", "Commercial", else "Velar".
    QString GetProductTypeName();

    // "present" getters: true when the value exists; the value is written
    // through the pointer only then.
    bool GetBenchmark(bool* value);
    bool GetIsDebug(bool* value);
    // Seconds, as stored (a negative number is a setting of its own). False
    // when there is none to use; *malformed then tells a value stored in
    // another form (a text, a QWORD) from one that is simply not there.
    bool GetPreloadDelay(int* seconds, bool* malformed = nullptr);
    bool GetUnloadDelay(int* seconds, bool* malformed = nullptr);

    QString GetCompanyName();
    // Web links: the maker's page unless the registry names another; "hide"
    // in any case gives the empty string (the link is hidden).
    QString GetFaceBookUrl();
    QString GetGoogleUrl();
    QString GetInstagramUrl();
    QString GetPinterestUrl();
    QString GetTwitterUrl();
    QString GetYoutubeUrl();
    QString GetLogoUrl();
    QString GetStaticBannerUrl();
    QString GetOEMLogo();
    QString GetOEMLogoUrl();
    // Empty on workstation products.
    QString GetProblemReportUrl();

    bool GetLauncherAlwaysOnTop();
    bool GetShowSocials();
    bool GetSystemTray();
    bool GetTrimMemory();
    bool GetAllowWebContent();
    bool IsNewsFeedHidden();
    bool IsKxWin7Dx9();
    bool IsParentalControlRestricted();
    // Whether the user belongs to the built-in Administrators group; no when
    // the process token cannot be read.
    bool IsUserAdmin();

    // Megabytes; 0 switches the memory check off.
    int GetMemorySizeTreshold();
    // Minutes; -1 while not set (asked again on the next call).
    int GetNewsFeedPollingInterval();
    // 6 unless set to another base-10 integer.
    int GetNewsfeedNavigation();
    // Days between driver-update checks; 0 while not set (asked again).
    double GetSoftwareUpdateDays();
    // 0 while not set (asked again).
    double GetVideoProbeInterval();
    // The user's nation, not cached.
    Platform::GEOID GetUserGeoId();

    // "<local application data>/Ovrin/KX", created when missing; empty when it
    // cannot be created (tried again on the next call).
    QString GetLocalDataFolder();
    // The file of that name in the data folder; empty while there is no data
    // folder, so that no caller reads or writes a name outside it.
    QString GetLocalDataFile(const QString& name);
    // The folder of the host's own programs: the running program's, unless
    // another was set.
    QString GetApplicationDirectory();
    void SetApplicationDirectory(const QString& folder);
    // The advanced-settings program: "<location>/Pellor.exe"; empty while its
    // location is unknown.
    QString GetPellorPath();
    QString GetWydexProPath();
    QString GetInstallerDirectory();
    // Loads the advanced-settings program's location; false while none is found.
    bool GetControlCentreLocation();
    bool IsWindowsVersionOrGreater(int major, int minor, int servicePackMajor);

    // Write "true" or "false" to the user's hive when the value differs from
    // the cached one (or was not loaded yet). False when the write failed; the
    // cache is then unchanged.
    bool SetLauncherAlwaysOnTop(const bool* value);
    bool SetSystemTray(const bool* value);
    bool SetAllowWebContent(bool value);

    // Drops the user's SystemTray, AllowWebContent and LauncherAlwaysOnTop;
    // when the tray answer changes, posts the tray switch event with it.
    void RestoreToFactory();
    // Writes the chosen UI language for the advanced-settings program.
    void SaveLanguage();
    // Writes TranscodeThreshold 65 to the user's hive when the machine has one.
    void EnsureTranscodeThreshold();
    // Removes the address from the machine's URL cache, so that the next
    // download of it reaches the server; false when it was not there.
    bool DeleteUrlCacheEntry(const QString& url);

private:
    template <class T>
    struct Cached {
        T value{};
        bool loaded = false;
    };

    bool ReadBoolSetting(Cached<bool>& entry, const char* name, bool machineOnly, bool fallback);
    bool ReadTrueSetting(Cached<bool>& entry, bool& present, const char* name, bool* value);
    bool ReadDelay(Cached<int>& entry, bool& present, bool& malformed, const char* name, int* seconds,
                   bool* malformedOut);
    QString ReadLink(Cached<QString>& entry, const char* name, bool machineOnly, const QString& fallback);
    bool WriteBoolSetting(Cached<bool>& entry, const char* name, bool value);
    bool ProductIsWorkstation();
    bool LoadControlCentreLocation();

    mutable SemaphoreLock lock_;

    std::map<int, bool> componentAvailable_;

    Cached<int> productType_;
    Cached<QString> productTypeName_;
    Cached<bool> benchmark_;
    bool benchmarkPresent_ = false;
    Cached<bool> isDebug_;
    bool isDebugPresent_ = false;
    Cached<int> preloadDelay_;
    bool preloadDelayPresent_ = false;
    bool preloadDelayMalformed_ = false;
    Cached<int> unloadDelay_;
    bool unloadDelayPresent_ = false;
    bool unloadDelayMalformed_ = false;

    Cached<QString> companyName_;
    Cached<QString> faceBookUrl_;
    Cached<QString> googleUrl_;
    Cached<QString> instagramUrl_;
    Cached<QString> pinterestUrl_;
    Cached<QString> twitterUrl_;
    Cached<QString> youtubeUrl_;
    Cached<QString> logoUrl_;
    Cached<QString> staticBannerUrl_;
    Cached<QString> oemLogo_;
    Cached<QString> oemLogoUrl_;

    Cached<bool> launcherAlwaysOnTop_;
    Cached<bool> showSocials_;
    Cached<bool> systemTray_;
    Cached<bool> trimMemory_;
    Cached<bool> allowWebContent_;
    Cached<bool> newsFeedHidden_;
    Cached<bool> kxWin7Dx9_;
    Cached<bool> parentalControlRestricted_;
    Cached<bool> userAdmin_;

    Cached<int> memorySizeTreshold_;
    Cached<int> newsFeedPollingInterval_;
    Cached<int> newsfeedNavigation_{-1, false};
    Cached<double> softwareUpdateDays_;
    Cached<double> videoProbeInterval_;

    Cached<QString> localDataFolder_;
    Cached<QString> applicationDirectory_;
    Cached<QString> controlCentreLocation_;
    Cached<QString> wydexProPath_;
    Cached<QString> installerDirectory_;

    Cached<bool> transcodeThresholdPresent_;

    // Bad texts already reported, so a value re-read on every call is logged once.
    std::map<std::string, std::string> reportedBadValues_;
};

namespace ServiceLocator {
Preferences* GetPreferences();
}
