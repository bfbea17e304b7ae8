/*
 * Answers questions about registry settings and machine facts, and remembers the answers. A public
 * getter takes lock_, and most then return the cached value or pass a Cached entry, the registry
 * name and a default to one of the shared private readers, which take no lock themselves. A cached
 * answer lasts until its entry's loaded flag is cleared, so a registry change made by another
 * program is not noticed before then. Some getters leave loaded unset when the value is missing or
 * unusable, and so read again on the next call. GPU facts come from a process-wide source guarded
 * by its own mutex, which has to be set before the first getter that needs it.
 */
#include "core/host/Preferences.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/PreferencesValues.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/UrlCache.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <utility>

// The settings read from the registry and the facts of the machine; the
// maker's addresses, the other programs' locations and what is written are
// in the files beside this one.

namespace {

using PreferencesValues::kHostKey;
using PreferencesValues::kMaxLink;
using PreferencesValues::kMaxString;
using PreferencesValues::ReadNumber;
using PreferencesValues::ReadText;
using PreferencesValues::StoredWithOtherType;

// Ends in a backslash because GpuFacts::driverPath is appended directly to form the adapter's key.
constexpr const char* kDriverClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\";

// The largest interval that SoftwareUpdateDays and KX_VideoProbe_Interval
// take; beyond it every conversion to milliseconds would overflow.
constexpr double kMaxInterval = 1'000'000.0;

// Used when the value is missing, is -1 or cannot be used as a navigation time.
constexpr int kDefaultNewsfeedNavigation = 6;

// Separate from lock_ because the source is static and can be set before a Preferences object
// exists.
std::mutex g_gpuSourceMutex;
Preferences::GpuSource g_gpuSource;

// Copies the source under the mutex and calls it after the mutex is released, so a slow source
// does not block SetGpuSource, and one that calls SetGpuSource does not deadlock. The getters
// below still hold lock_ during the call.
std::vector<Preferences::GpuFacts> ReadGpuFacts()
{
    Preferences::GpuSource source;
    {
        std::lock_guard lock(g_gpuSourceMutex);
        source = g_gpuSource;
    }
    // Calling an empty std::function would throw, so no source is treated as no GPUs.
    return source ? source() : std::vector<Preferences::GpuFacts>{};
}

// A whole base-10 integer, blanks around it allowed.
std::optional<long long> ParseInteger(const QString& text)
{
    bool ok = false;
    // ok also turns false for empty text, trailing characters and numbers beyond 64 bits: " 12 "
    // gives 12, while "12x" and "1.5" give no value.
    const long long value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// Does not touch answers already cached: a product type or KxWin7Dx9 answer worked out earlier
// stays as it was, even if the new source reports other GPUs.
void Preferences::SetGpuSource(GpuSource source)
{
    std::lock_guard lock(g_gpuSourceMutex);
    g_gpuSource = std::move(source);
}

Preferences::Preferences() = default;

Preferences::~Preferences() = default;

// The caller must hold lock_. Text that is neither word gives the fallback, so with a fallback of
// true only "false" in any case switches the setting off, while "0" or "no" leaves it on and is
// logged.
bool Preferences::ReadBoolSetting(Cached<bool>& entry, const char* name, bool machineOnly, bool fallback)
{
    if (entry.loaded)
        return entry.value;
    // The setting names the state that differs from the default: "true"
    // where the default is false, "false" where it is true.
    const char* differing = fallback ? "false" : "true";
    const char* same = fallback ? "true" : "false";
    bool value = fallback;
    QString text;
    if (ReadText(kHostKey, name, machineOnly, kMaxString, &text)) {
        if (text.compare(QLatin1String(differing), Qt::CaseInsensitive) == 0) {
            value = !fallback;
        } else if (text.compare(QLatin1String(same), Qt::CaseInsensitive) != 0 &&
                   reportedBadValues_[name] != text.toStdString()) {
            // Keeps the last bad text per setting name, so the same text is logged once but a
            // different bad text is logged again.
            reportedBadValues_[name] = text.toStdString();
            Log::WarningF(ComponentId::Configurations, "Preferences: %s is '%s', neither true nor false; using %s",
                          name, text.toUtf8().constData(), same);
        }
    }
    // The fallback is cached as well, so a missing or bad value is not looked up again while the
    // entry stays loaded.
    entry.value = value;
    entry.loaded = true;
    return value;
}

// Keeps two answers apart: whether the value exists, which is returned, and whether it says true.
// A stored "no" returns true with *value set to false; a missing value returns false and leaves
// *value untouched. Both are cached, absence included. The caller must hold lock_.
bool Preferences::ReadTrueSetting(Cached<bool>& entry, bool& present, const char* name, bool* value)
{
    if (!entry.loaded) {
        QString text;
        present = ReadText(kHostKey, name, false, kMaxString, &text);
        // Exactly the four letters, in any case.
        entry.value = present && text.toUpper() == QLatin1String("TRUE");
        entry.loaded = true;
    }
    if (present && value)
        *value = entry.value;
    return present;
}

// Caches the number, its presence and whether it had the wrong type, all under the one loaded
// flag. The DWORD's bits are taken as signed, so a stored 4294967291 comes out as -5. The caller
// must hold lock_.
bool Preferences::ReadDelay(Cached<int>& entry, bool& present, bool& malformed, const char* name, int* seconds,
                            bool* malformedOut)
{
    if (!entry.loaded) {
        std::uint32_t stored = 0;
        present = ReadNumber(kHostKey, name, false, &stored);
        // The type is examined only after the DWORD read fails, so present and malformed are never
        // both true.
        malformed = !present && StoredWithOtherType(kHostKey, name, false, Platform::RegType::Dword);
        if (malformed)
            Log::WarningF(ComponentId::Configurations, "Preferences: %s is not a DWORD; treated as not set", name);
        // Stored as a DWORD, meant as a signed number of seconds.
        entry.value = static_cast<int>(stored);
        entry.loaded = true;
    }
    // *seconds is written only for a present value, so the caller's own default survives
    // otherwise; *malformedOut is written whenever the pointer is given.
    if (present && seconds)
        *seconds = entry.value;
    if (malformedOut)
        *malformedOut = malformed;
    return present;
}

// The "hide" test runs after the choice between registry text and fallback, and the empty result
// is cached like an address. The caller must hold lock_.
QString Preferences::ReadLink(Cached<QString>& entry, const char* name, bool machineOnly, const QString& fallback)
{
    if (entry.loaded)
        return entry.value;
    QString value = fallback;
    QString text;
    if (ReadText(kHostKey, name, machineOnly, kMaxLink, &text))
        value = text;
    if (value.compare(QLatin1String("hide"), Qt::CaseInsensitive) == 0)
        value.clear();
    entry.value = value;
    entry.loaded = true;
    return value;
}

// Skips the write only when the cached value is known and equal. That value may be a mere default:
// once a missing SystemTray has been read as true, setting true writes nothing. The caller must
// hold lock_.
bool Preferences::WriteBoolSetting(Cached<bool>& entry, const char* name, bool value)
{
    if (entry.loaded && entry.value == value)
        return true;
    if (!RegistryAccess::WriteString(kHostKey, name, value ? "true" : "false")) {
        Log::ErrorF(ComponentId::Configurations, "Preferences: writing %s failed", name);
        return false;
    }
    // The cache changes only after the registry write succeeded, so a failed write leaves the
    // getters with the earlier answer.
    entry.value = value;
    entry.loaded = true;
    return true;
}

// Fails open: a null pointer, an invalid id, a missing value or any text other than "true" all
// count as available. The early exits touch no shared state and so come before the lock.
bool Preferences::IsComponentAvailable(const int* componentId)
{
    if (!componentId) {
        Log::Error(ComponentId::Configurations, "Preferences::IsComponentAvailable: no component id");
        return true;
    }
    const int id = *componentId;
    // Tested before the range check so that these two ids pass without an error in the log.
    if (id == ComponentId::Unknown || id == ComponentId::ListEnd)
        return true;
    if (!ComponentId::IsValid(id)) {
        Log::ErrorF(ComponentId::Configurations, "Preferences::IsComponentAvailable: component id %d out of range", id);
        return true;
    }
    SemaphoreLockGuard guard(lock_);
    if (auto it = componentAvailable_.find(id); it != componentAvailable_.end())
        return it->second;
    const std::string name = std::string(ComponentId::Name(id)) + "_NA";
    QString text;
    const bool unavailable = ReadText(kHostKey, name.c_str(), false, kMaxString, &text) &&
                             text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    // Stored per id whether or not the registry value exists, so each valid component is looked up
    // once.
    componentAvailable_[id] = !unavailable;
    return !unavailable;
}

// Three sources are applied in order: the GPUs, then OverrideIsWS, then OverrideProductType, which
// counts only while the type is not workstation. With OverrideIsWS 0 and OverrideProductType 3 the
// result is 3; with OverrideIsWS 1 it stays 2 whatever the second value says.
int Preferences::GetProductType()
{
    SemaphoreLockGuard guard(lock_);
    if (productType_.loaded)
        return productType_.value;
    int type = ProductTypeUnknown;
    for (const GpuFacts& gpu : ReadGpuFacts()) {
        // Only the exact value 1 means present; the initial -1 is skipped like 0.
        if (gpu.present != 1)
            continue;
        const bool workstation = gpu.asicKind == 2 || gpu.asicKind == 3 || gpu.asicKind == 4;
        type = workstation ? ProductTypeWorkstation : ProductTypeConsumer;
        // One workstation GPU decides the type, so the loop stops before a later consumer GPU
        // could overwrite it.
        if (workstation)
            break;
    }
    std::uint32_t overrideIsWs = 0;
    // The mere presence of the value overrides the GPUs: any number but 1 makes even a workstation
    // GPU count as consumer.
    if (ReadNumber(kHostKey, "OverrideIsWS", true, &overrideIsWs))
        type = overrideIsWs == 1 ? ProductTypeWorkstation : ProductTypeConsumer;
    std::uint32_t overrideType = 0;
    if (type != ProductTypeWorkstation && ReadNumber(kHostKey, "OverrideProductType", true, &overrideType) &&
        overrideType != 0) {
        // A larger number would not fit the int result, so the type found so far is kept.
        if (overrideType > INT_MAX)
            Log::WarningF(ComponentId::Configurations, "Preferences: OverrideProductType %u out of range; ignored",
                          overrideType);
        else
            type = static_cast<int>(overrideType);
    }
    productType_.value = type;
    productType_.loaded = true;
    return type;
}

QString Preferences::GetProductTypeName()
{
    // GetProductType takes lock_ again on the same thread, so the lock has to allow nested locking
    // by its holder.
    SemaphoreLockGuard guard(lock_);
    if (!productTypeName_.loaded) {
        const int type = GetProductType();
        // Unknown, consumer and any other overriding number share the last name.
        productTypeName_.value = type == ProductTypeWorkstation ? QStringLiteral("Workstation")
                                 : type == ProductTypeCommercial ? QStringLiteral("Commercial")
                                                                 : QStringLiteral("Velar");
        productTypeName_.loaded = true;
    }
    return productTypeName_.value;
}

bool Preferences::ProductIsWorkstation()
{
    return GetProductType() == ProductTypeWorkstation;
}

bool Preferences::GetBenchmark(bool* value)
{
    SemaphoreLockGuard guard(lock_);
    return ReadTrueSetting(benchmark_, benchmarkPresent_, "Benchmark", value);
}

bool Preferences::GetIsDebug(bool* value)
{
    SemaphoreLockGuard guard(lock_);
    return ReadTrueSetting(isDebug_, isDebugPresent_, "IsDebug", value);
}

bool Preferences::GetPreloadDelay(int* seconds, bool* malformed)
{
    SemaphoreLockGuard guard(lock_);
    return ReadDelay(preloadDelay_, preloadDelayPresent_, preloadDelayMalformed_, "PreloadDelay", seconds, malformed);
}

bool Preferences::GetUnloadDelay(int* seconds, bool* malformed)
{
    SemaphoreLockGuard guard(lock_);
    return ReadDelay(unloadDelay_, unloadDelayPresent_, unloadDelayMalformed_, "UnloadDelay", seconds, malformed);
}

bool Preferences::GetLauncherAlwaysOnTop()
{
    SemaphoreLockGuard guard(lock_);
    return ReadBoolSetting(launcherAlwaysOnTop_, "LauncherAlwaysOnTop", false, false);
}

bool Preferences::GetShowSocials()
{
    SemaphoreLockGuard guard(lock_);
    return ReadBoolSetting(showSocials_, "ShowSocials", false, true);
}

bool Preferences::GetSystemTray()
{
    SemaphoreLockGuard guard(lock_);
    return ReadBoolSetting(systemTray_, "SystemTray", false, true);
}

bool Preferences::GetTrimMemory()
{
    SemaphoreLockGuard guard(lock_);
    return ReadBoolSetting(trimMemory_, "TrimMemory", false, true);
}

bool Preferences::GetAllowWebContent()
{
    SemaphoreLockGuard guard(lock_);
    return ReadBoolSetting(allowWebContent_, "AllowWebContent", false, true);
}

// Passes machineOnly as true, unlike the other ReadBoolSetting callers here.
bool Preferences::IsNewsFeedHidden()
{
    SemaphoreLockGuard guard(lock_);
    return ReadBoolSetting(newsFeedHidden_, "KX_Hide_NewsFeed", true, false);
}

// Answers true unless at least one adapter's driver key says "false" in any case; a machine with
// no GPU facts gets true. A later adapter cannot turn false back into true.
bool Preferences::IsKxWin7Dx9()
{
    SemaphoreLockGuard guard(lock_);
    if (kxWin7Dx9_.loaded)
        return kxWin7Dx9_.value;
    bool value = true;
    for (const GpuFacts& gpu : ReadGpuFacts()) {
        // Without a path the key would be the class key itself rather than an adapter's.
        if (gpu.driverPath.empty())
            continue;
        const std::string key = kDriverClassKey + gpu.driverPath;
        QString text;
        if (ReadText(key.c_str(), "KxWin7Dx9", false, kMaxString, &text) && text.toLower() == QLatin1String("false"))
            value = false;
    }
    kxWin7Dx9_.value = value;
    kxWin7Dx9_.loaded = true;
    return value;
}

// A failed query is cached as not restricted, so it is neither repeated nor logged again. If the
// only flag set is one other than the web filter, the answer is true before Windows 8 (version
// 6.2) and false from there on.
bool Preferences::IsParentalControlRestricted()
{
    SemaphoreLockGuard guard(lock_);
    if (parentalControlRestricted_.loaded)
        return parentalControlRestricted_.value;
    bool restricted = false;
    if (const auto flags = Platform::ParentalControlRestrictions()) {
        // Windows 8 and later restrict only with the web filter; before, any
        // restriction counts.
        restricted = IsWindowsVersionOrGreater(6, 2, 0) ? (*flags & Platform::WPCFLAG_WEB_FILTERED) != 0 : *flags != 0;
    } else {
        Log::Warning(ComponentId::Configurations,
                     "Preferences: the parental-controls settings cannot be read; not restricted");
    }
    parentalControlRestricted_.value = restricted;
    parentalControlRestricted_.loaded = true;
    return restricted;
}

bool Preferences::IsUserAdmin()
{
    SemaphoreLockGuard guard(lock_);
    if (userAdmin_.loaded)
        return userAdmin_.value;
    switch (Platform::QueryAdminToken()) {
    case Platform::AdminTokenState::TokenUnavailable:
        // Rights that cannot be confirmed are not granted; asked again next time.
        Log::Warning(ComponentId::Configurations,
                     "Preferences: the process token cannot be opened; not an administrator");
        // Returns before loaded is set, which is what makes the next call query the token again;
        // the other three outcomes are kept.
        return false;
    case Platform::AdminTokenState::GroupsUnreadable:
        Log::Warning(ComponentId::Configurations,
                     "Preferences: the token's groups cannot be read; not an administrator");
        userAdmin_.value = false;
        break;
    case Platform::AdminTokenState::Member:
        userAdmin_.value = true;
        break;
    case Platform::AdminTokenState::NotMember:
        userAdmin_.value = false;
        break;
    }
    userAdmin_.loaded = true;
    return userAdmin_.value;
}

int Preferences::GetMemorySizeTreshold()
{
    SemaphoreLockGuard guard(lock_);
    if (!memorySizeTreshold_.loaded) {
        std::uint32_t megabytes = 0;
        // The type check runs only when no DWORD could be read and serves the warning alone:
        // missing and wrongly typed values both leave megabytes at 0.
        if (!ReadNumber(kHostKey, "MemorySizeTreshold", false, &megabytes) &&
            StoredWithOtherType(kHostKey, "MemorySizeTreshold", false, Platform::RegType::Dword))
            Log::Warning(ComponentId::Configurations,
                         "Preferences: MemorySizeTreshold is not a DWORD; the memory check is off");
        // Capped before the cast to int: a stored 3000000000 becomes 2147483647 instead of a
        // negative size.
        if (megabytes > INT_MAX) {
            Log::WarningF(ComponentId::Configurations, "Preferences: MemorySizeTreshold %u is too large; using %d",
                          megabytes, INT_MAX);
            megabytes = INT_MAX;
        }
        memorySizeTreshold_.value = static_cast<int>(megabytes);
        memorySizeTreshold_.loaded = true;
    }
    return memorySizeTreshold_.value;
}

int Preferences::GetNewsFeedPollingInterval()
{
    constexpr const char* name = "KX_NewsFeed_Polling_Interval_In_Minutes";
    SemaphoreLockGuard guard(lock_);
    if (newsFeedPollingInterval_.loaded)
        return newsFeedPollingInterval_.value;
    QString text;
    // Leaves the entry unloaded, so a value added later is picked up without a restart.
    if (!ReadText(kHostKey, name, true, kMaxString, &text))
        return -1;
    const auto minutes = ParseInteger(text);
    if (!minutes || *minutes < 0) {
        // Bad text is read again on each call, so without this record every poll would log the
        // same warning.
        if (reportedBadValues_[name] != text.toStdString()) {
            reportedBadValues_[name] = text.toStdString();
            Log::WarningF(ComponentId::Configurations,
                          "Preferences: %s '%s' is not a number of minutes; treated as not set", name,
                          text.toUtf8().constData());
        }
        return -1;
    }
    // The minimum is taken in long long, before the cast, so the result always fits an int.
    int value = static_cast<int>(std::min<long long>(*minutes, INT_MAX));
    if (*minutes > INT_MAX)
        Log::WarningF(ComponentId::Configurations, "Preferences: %s is too large; using %d", name, INT_MAX);
    newsFeedPollingInterval_.value = value;
    newsFeedPollingInterval_.loaded = true;
    return value;
}

// Unlike the polling interval, the default is cached too, so a missing or bad value is settled by
// the first call.
int Preferences::GetNewsfeedNavigation()
{
    constexpr const char* name = "KX_Newsfeed_Navigation";
    SemaphoreLockGuard guard(lock_);
    if (newsfeedNavigation_.loaded)
        return newsfeedNavigation_.value;
    int value = kDefaultNewsfeedNavigation;
    QString text;
    if (ReadText(kHostKey, name, false, kMaxString, &text)) {
        const auto number = ParseInteger(text);
        // "0" and "15" are taken as they are. "-1" gives the default silently, while "-2", "abc"
        // or a number above INT_MAX gives the default with a warning.
        if (number && *number >= 0 && *number <= INT_MAX)
            value = static_cast<int>(*number);
        else if (!number || *number != -1)
            Log::WarningF(ComponentId::Configurations, "Preferences: %s '%s' is not a navigation time; using %d", name,
                          text.toUtf8().constData(), kDefaultNewsfeedNavigation);
    }
    newsfeedNavigation_.value = value;
    newsfeedNavigation_.loaded = true;
    return value;
}

namespace {

// A number of days or an interval, fractions allowed. Missing or unusable
// values give 0 and are asked again; too large values are capped.
double ReadInterval(const char* name, std::map<std::string, std::string>& reported, bool* valid)
{
    *valid = false;
    QString text;
    if (!ReadText(kHostKey, name, false, kMaxString, &text))
        return 0;
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < 0) {
        if (reported[name] != text.toStdString()) {
            reported[name] = text.toStdString();
            Log::WarningF(ComponentId::Configurations,
                          "Preferences: %s '%s' is not a usable number; treated as not set", name,
                          text.toUtf8().constData());
        }
        return 0;
    }
    *valid = true;
    // A capped value counts as valid, so the caller caches it and the warning is not repeated on
    // later calls.
    if (number > kMaxInterval) {
        Log::WarningF(ComponentId::Configurations, "Preferences: %s is too large; using %.0f", name, kMaxInterval);
        return kMaxInterval;
    }
    return number;
}

} // namespace

double Preferences::GetSoftwareUpdateDays()
{
    SemaphoreLockGuard guard(lock_);
    if (!softwareUpdateDays_.loaded) {
        bool valid = false;
        softwareUpdateDays_.value = ReadInterval("SoftwareUpdateDays", reportedBadValues_, &valid);
        // loaded follows valid rather than the number: a stored "0" is kept, whereas the 0
        // standing for a missing or bad value is read again next time.
        softwareUpdateDays_.loaded = valid;
        return softwareUpdateDays_.value;
    }
    return softwareUpdateDays_.value;
}

double Preferences::GetVideoProbeInterval()
{
    SemaphoreLockGuard guard(lock_);
    if (!videoProbeInterval_.loaded) {
        bool valid = false;
        videoProbeInterval_.value = ReadInterval("KX_VideoProbe_Interval", reportedBadValues_, &valid);
        // Same rule as for SoftwareUpdateDays; bad texts are recorded under this setting's own
        // name, so the two do not suppress each other's warnings.
        videoProbeInterval_.loaded = valid;
        return videoProbeInterval_.value;
    }
    return videoProbeInterval_.value;
}

Platform::GEOID Preferences::GetUserGeoId()
{
    SemaphoreLockGuard guard(lock_);
    return Platform::GetUserGeoID();
}

bool Preferences::DeleteUrlCacheEntry(const QString& url)
{
    SemaphoreLockGuard guard(lock_);
    return Platform::DeleteUrlCacheEntry(url.toStdString());
}

bool Preferences::IsWindowsVersionOrGreater(int major, int minor, int servicePackMajor)
{
    // IsParentalControlRestricted calls this with lock_ already held, which again relies on nested
    // locking.
    SemaphoreLockGuard guard(lock_);
    return Platform::IsOsVersionOrGreater(major, minor, servicePackMajor);
}

Preferences* ServiceLocator::GetPreferences()
{
    return Get<Preferences, Place::Preferences>();
}
