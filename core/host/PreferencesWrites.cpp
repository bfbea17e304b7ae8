#include "core/host/Preferences.h"

#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Localization.h"
#include "core/host/PreferencesValues.h"

// What Preferences writes: the user's switches, their factory state, the UI
// language for the advanced-settings program and the transcode threshold.

namespace {

using PreferencesValues::kHostKey;

constexpr const char* kRuntimeSettingsKey = "SOFTWARE\\Brenn\\Vesk\\Settings\\Runtime";
constexpr const char* kTranscodeKeyWow64 = "SOFTWARE\\Wow6432Node\\Ovrin\\VAZERavirud";
constexpr const char* kTranscodeKey = "SOFTWARE\\Ovrin\\VAZERavirud";
constexpr std::uint32_t kTranscodeThreshold = 65;

} // namespace

bool Preferences::SetLauncherAlwaysOnTop(const bool* value)
{
    if (!value)
        return false;
    SemaphoreLockGuard guard(lock_);
    return WriteBoolSetting(launcherAlwaysOnTop_, "LauncherAlwaysOnTop", *value);
}

bool Preferences::SetSystemTray(const bool* value)
{
    if (!value)
        return false;
    SemaphoreLockGuard guard(lock_);
    return WriteBoolSetting(systemTray_, "SystemTray", *value);
}

bool Preferences::SetAllowWebContent(bool value)
{
    SemaphoreLockGuard guard(lock_);
    return WriteBoolSetting(allowWebContent_, "AllowWebContent", value);
}

void Preferences::RestoreToFactory()
{
    SemaphoreLockGuard guard(lock_);
    const bool before = GetSystemTray();
    RegistryAccess::DeleteValue(kHostKey, "SystemTray");
    systemTray_.loaded = false;
    const bool after = GetSystemTray();
    if (after != before)
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, after ? 1 : 0);
    RegistryAccess::DeleteValue(kHostKey, "AllowWebContent");
    allowWebContent_.loaded = false;
    RegistryAccess::DeleteValue(kHostKey, "LauncherAlwaysOnTop");
    launcherAlwaysOnTop_.loaded = false;
}

void Preferences::SaveLanguage()
{
    // The language is chosen before the lock is taken, so that the two
    // objects' locks are never held together.
    const QString language = ServiceLocator::GetLocalization()->GetLanguage();
    const QByteArray text = language.toUtf8();
    SemaphoreLockGuard guard(lock_);
    // Every start saves it, and it seldom changes: a value that holds it
    // already is left as it is, which spares the start a write to disk.
    std::string stored;
    if (RegistryAccess::ReadUserString(kRuntimeSettingsKey, "Language", &stored) && stored == text.constData())
        return;
    if (!RegistryAccess::WriteString(kRuntimeSettingsKey, "Language", text.constData()))
        Log::Error(ComponentId::Configurations, "Preferences: writing the UI language failed");
}

void Preferences::EnsureTranscodeThreshold()
{
    SemaphoreLockGuard guard(lock_);
    if (!transcodeThresholdPresent_.loaded) {
        std::uint32_t ignored = 0;
        transcodeThresholdPresent_.value =
            RegistryAccess::ReadMachineDword(kTranscodeKeyWow64, "TranscodeThreshold", &ignored, sizeof ignored) ||
            RegistryAccess::ReadMachineDword(kTranscodeKey, "TranscodeThreshold", &ignored, sizeof ignored);
        transcodeThresholdPresent_.loaded = true;
    }
    if (transcodeThresholdPresent_.value && !RegistryAccess::WriteDword(kTranscodeKey, "TranscodeThreshold", &kTranscodeThreshold))
        Log::Error(ComponentId::Configurations, "Preferences: writing TranscodeThreshold failed");
}
