// The notifications the host understands: their texts, type words and the
// actions a click on them performs.
#include "areas/home/runtime/Notifications.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/FeatureServices.h"
#include "core/host/Lifecycle.h"
#include "core/host/Localization.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Session.h"

#include <QCoreApplication>

#include <charconv>
#include <string_view>

namespace Runtime {

namespace {

// The lookup context has to equal the first argument of the QT_TRANSLATE_NOOP marks. The macro
// leaves just the source text in the program, so Translate must supply the context again; with a
// different name the texts would be looked up under a context they were not extracted for.
constexpr const char* kContext = "Notifications";
constexpr int kWorkstationProduct = 2;

// The kind decides the title word and nothing else. Whether a popup appears depends on the id,
// through IsShown.
enum class Kind { Error, Warning, General };

// An entry with a null text needs a case of its own in TextWith, whose default branch hands the
// text straight to Translate. That is so for 59, 100, 101 and 102.
struct CatalogueEntry {
    int id;
    Kind kind;
    const char* text; // null: computed from the arguments or the machine
};

// The source texts are marked for translation here and translated where used.
const CatalogueEntry kCatalogue[] = {
    {29, Kind::Error,
     QT_TRANSLATE_NOOP("Notifications",
                       "The system has detected a link failure and cannot set the requested resolution and refresh "
                       "rate on your DisplayPort™ display. Your display might not support the requested resolution "
                       "or there may be an issue with the cable connecting the display to your computer.")},
    {30, Kind::Error,
     QT_TRANSLATE_NOOP("Notifications",
                       "The system was unable to maintain the requested resolution and refresh rate on your "
                       "DisplayPort™ display. This may be due to an issue with the cable connecting the display to "
                       "your computer.\nA lower refresh rate has been automatically selected.")},
    {31, Kind::Error,
     QT_TRANSLATE_NOOP("Notifications",
                       "The system has detected a problem with the connection between your computer and the "
                       "DisplayPort™ display that will prevent you from using the highest resolutions and/or refresh "
                       "rates.\nFor more information.")},
    {35, Kind::Warning,
     QT_TRANSLATE_NOOP("Notifications",
                       "The audio portion of HDMI is not working properly. The Ovrin DVI-HDMI dongle currently "
                       "attached is not designed for this display adapter. To enable audio, connect an audio cable "
                       "to the back of the \"audio-in\" panel found on your display.")},
    {50, Kind::Error,
     QT_TRANSLATE_NOOP("Notifications",
                       "The maximum number of displays that can be supported per DisplayPort connector has been "
                       "exceeded. To use the display you just plugged in, first disconnect another display or move "
                       "the current display to another connector.")},
    {51, Kind::Error,
     QT_TRANSLATE_NOOP("Notifications",
                       "A display capable of DisplayPort v1.2 data rates and multi-streaming is currently connected "
                       "to a connector that does not support DisplayPort v1.2. Therefore, only DisplayPort v1.1a "
                       "features are supported. For example, only the first display in a daisy chain will be "
                       "enabled.")},
    {59, Kind::Warning, nullptr},
    {60, Kind::General,
     QT_TRANSLATE_NOOP("Notifications", "Error correction has been enabled for all graphics processors in your "
                                        "Ovrin Tandra™ Pro configuration.")},
    {100, Kind::Error, nullptr},
    {101, Kind::Warning, nullptr},
    {102, Kind::Warning, nullptr},
    {103, Kind::Error,
     QT_TRANSLATE_NOOP("Notifications", "The custom resolution settings are not compatible with this display. "
                                        "Reconfigure your settings and try again.")},
    {104, Kind::Error, QT_TRANSLATE_NOOP("Notifications", "Invalid/Incomplete EDID selected. Please select a valid EDID.")},
    {105, Kind::General,
     QT_TRANSLATE_NOOP("Notifications",
                       "%1 has detected that one or more high-DPI panels are connected to your system. Enabling "
                       "Dravex, will increase your resolution and allow you to customize DPI settings.")},
    {106, Kind::General,
     QT_TRANSLATE_NOOP("Notifications",
                       "You have connected a Ovrin Glidra™ technology(or DP Adaptive-Sync) supported monitor. Use %1 "
                       "to enable Glidra™ technology (or DP Adaptive-Sync).")},
    {108, Kind::General,
     QT_TRANSLATE_NOOP("Notifications", "You must restart your computer before the new settings will take "
                                        "effect.\n\nDo you want to restart your computer now?")},
    {109, Kind::General, QT_TRANSLATE_NOOP("Notifications", "New Software Update is Available")},
    {501, Kind::General,
     QT_TRANSLATE_NOOP("Notifications", "For improved battery life, it is recommended that you update your Windows "
                                        "to the power saver mode")},
};

// A linear search, with null for an unknown id. TextWith and GetNotificationTitle turn that null
// into an empty string, and Raise drops a notification whose text is empty. A new id therefore
// needs an entry here as well as a place in IsShown or IsAccepted.
const CatalogueEntry* FindEntry(int id)
{
    for (const CatalogueEntry& entry : kCatalogue)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

QString Translate(const char* text)
{
    return ServiceLocator::GetLocalization()->Translate(kContext, text);
}

bool IsWorkstation()
{
    return ServiceLocator::GetPreferences()->GetProductType() == kWorkstationProduct;
}

// The product's name as the texts insert it (not translated).
QString SettingsProductName()
{
    return IsWorkstation() ? QStringLiteral("Stelo Settings") : QStringLiteral("Velar Settings");
}

// The first argument as 0 or 1 when it is one of them.
enum class Choice { Zero, One, OtherNumber, NotANumber };

// Reads the leading number and ignores what follows it: " +1x" gives One, "0" gives Zero, "7" and
// "-1" give OtherNumber, "abc" and a lone "+" give NotANumber. ArgumentChoiceText treats the last
// two results differently, so they are kept apart.
Choice ReadChoice(const std::string& argument)
{
    // Leading blanks and a sign are read as a number reader would.
    std::string_view text = argument;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed first. A
    // minus sign stays, because from_chars reads it itself.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // No character was consumed, so there was no digit to read. This is tested before the error
    // code, which is also set in this case.
    if (end == text.data())
        return Choice::NotANumber;
    // On overflow from_chars moves past the digits but leaves value at its initial 0. Without this
    // test "99999999999999999999" would be taken for Zero.
    if (error != std::errc())
        return Choice::OtherNumber; // out of range: any other number
    return value == 0 ? Choice::Zero : value == 1 ? Choice::One : Choice::OtherNumber;
}

// The click action of notification 101. Without a configured path the click does nothing.
void StartPellorSwitchableGraphics()
{
    const QString path = ServiceLocator::GetPreferences()->GetPellorPath();
    if (path.isEmpty())
        return;
    // The outcome is not examined: the program is not part of the host.
    Platform::StartProcess(path.toStdString(), {"start", "dashboard", "LeafName=Leaf_Swapra"});
}

} // namespace

// Makes the text from arguments_, which holds the fields of the driver message taken last. Raise
// and IsValidNotification call this with lock_ already held, so the lock must let the same thread
// enter again.
QString Notifications::GetNotificationText(int id)
{
    SemaphoreLockGuard guard(lock_);
    return TextWith(id, arguments_);
}

// These are the ids whose cases in TextWith read the arguments, and the two must agree. Raise uses
// the answer to store the arguments, Preload to drop a record whose text can no longer be made,
// and the delete methods to remove the stored arguments too.
bool Notifications::UsesArguments(int id)
{
    return id == 100 || id == 101 || id == 102;
}

// Works from the arguments passed in and not from arguments_, so that Preload can rebuild the text
// of a stored notification from its own stored arguments. An empty result means that there is
// nothing to show: the id is unknown, or its arguments do not fit.
QString Notifications::TextWith(int id, const std::vector<std::string>& arguments)
{
    const CatalogueEntry* entry = FindEntry(id);
    if (!entry)
        return {};
    switch (id) {
    case 59:
        return GpuErrorText();
    case 100:
        return ArgumentChoiceText(
            arguments,
            QT_TRANSLATE_NOOP("Notifications",
                              "Ovrin Tandra cannot be enabled because certain 3D applications are running or no "
                              "communication channel canbe established to the motherboard.\nMake sure that you close "
                              "all 3D applications or use another slot on themotherboard for your graphics card, if "
                              "possible."),
            QT_TRANSLATE_NOOP("Notifications",
                              "Ovrin Velar Dual Graphics cannot be enabled because certain 3D applications are running "
                              "or no communication channel can be established to the motherboard. Make sure that you "
                              "close all 3D applications or use another slot on the motherboard for your graphics "
                              "card, if possible."));
    case 101:
        // Exactly one argument is expected, the application. A message text such as "a.exe;b"
        // splits into two and yields no text.
        if (arguments.size() != 1)
            return {};
        // The two-argument form of arg() fills both places in one pass. With two chained calls, a
        // "%2" inside the application's name would be replaced as well.
        return Translate(QT_TRANSLATE_NOOP("Notifications",
                                           "The application %1 uses 3D graphics and/or video but is not currently "
                                           "associated with a specific graphics processor. Use %2 to select a "
                                           "processor for the application."))
            .arg(QString::fromUtf8(arguments.front().c_str()),
                 IsWorkstation() ? QStringLiteral("Stelo Advanced Settings") : QStringLiteral("Velar Additional Settings"));
    case 102:
        return ArgumentChoiceText(
            arguments,
            QT_TRANSLATE_NOOP("Notifications", "You have disabled a display that supports audio playback. Default "
                                               "audio and communication device settings may have changed."),
            QT_TRANSLATE_NOOP("Notifications", "You have enabled a display that supports audio playback. Default "
                                               "audio and communication device settings may have changed."));
    // Both texts have a single %1, which takes the product name. The translation comes first,
    // since the lookup needs the source text with its placeholder intact.
    case 105:
    case 106:
        return Translate(entry->text).arg(SettingsProductName());
    case 108:
        Log::ErrorF(ComponentId::NotificationsRuntime, "KX_EVENT_VESK_108 msg is received");
        return Translate(entry->text);
    default:
        return Translate(entry->text);
    }
}

// Picks one of two texts by the first argument and ignores further ones. No argument, or a number
// other than 0 and 1, gives an empty text and so no notification; an argument that is no number
// gives a fixed message that is shown untranslated.
QString Notifications::ArgumentChoiceText(const std::vector<std::string>& arguments, const char* zeroText,
                                          const char* oneText)
{
    if (arguments.empty())
        return {};
    switch (ReadChoice(arguments.front())) {
    case Choice::Zero: return Translate(zeroText);
    case Choice::One: return Translate(oneText);
    case Choice::OtherNumber: return {};
    case Choice::NotANumber: break;
    }
    Log::ErrorF(ComponentId::NotificationsRuntime, "Invalid argument has been passed in Ulvek Meaasge");
    return QStringLiteral("Invalid Vesk message from Qorr(Expected 0/1)");
}

// Names the primary adapter in the text of notification 59. With no GPU known the text is empty,
// and Raise then drops the notification.
QString Notifications::GpuErrorText()
{
    const auto gpus = ServiceLocator::GetSystemServices()->GetGPUs();
    if (gpus.empty())
        return QString();
    Core::GPURecord primaryGpu;
    int primary = -1;
    // The primary adapter's index is asked for only when the API has a context, and 0 means that
    // the call succeeded. The index is compared together with the vendor id, so a GPU of another
    // vendor with the same index is not picked.
    if (VyxApi::GetContext() && VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Primary_Get, &primary) == 0) {
        for (const auto& gpu : gpus) {
            if (gpu.vendorId == Core::SystemServices::OvrinVendorId && gpu.adapterIndex == primary) {
                primaryGpu = gpu;
                break;
            }
        }
    }
    // The second value is bits 8 to 15 of bdf: a bdf of 0x2500 is written as 37.
    return Translate(QT_TRANSLATE_NOOP("Notifications", "A new error has been detected for <%1 %2>."))
        .arg(QString::fromStdString(primaryGpu.GetAdapterName()))
        .arg((primaryGpu.bdf >> 8) & 0xFF);
}

// The title is the translated type word of the entry's kind, so unlike the text it does not depend
// on arguments. An unknown id gives an empty title.
QString Notifications::GetNotificationTitle(int id)
{
    SemaphoreLockGuard guard(lock_);
    const CatalogueEntry* entry = FindEntry(id);
    if (!entry)
        return {};
    switch (entry->kind) {
    case Kind::Error: return Translate(QT_TRANSLATE_NOOP("Notifications", "Error"));
    case Kind::Warning: return Translate(QT_TRANSLATE_NOOP("Notifications", "Warning"));
    case Kind::General: break;
    }
    return Translate(QT_TRANSLATE_NOOP("Notifications", "General"));
}

QString Notifications::GetNotificationLink(int)
{
    return {};
}

// Valid means both that the id is accepted and that a text can be made now. For 100, 101 and 102
// the answer therefore changes with the arguments received last.
bool Notifications::IsValidNotification(int id)
{
    SemaphoreLockGuard guard(lock_);
    return IsAccepted(id) && !GetNotificationText(id).isEmpty();
}

// Holds no lock of its own across the actions. Case 108 waits for the user's answer, and a guard
// here would block event handling and every other user of lock_ for that time.
void Notifications::OnNotificationActivated(int id)
{
    // An id of -1 stands for a click that does not say which notification was meant. The newest
    // shown one is taken and marked read; if there is none, id stays -1 and the switch does
    // nothing.
    if (id == -1) {
        NotificationRecord newest;
        if (GetNewestShown(newest, true))
            id = newest.id;
    }
    switch (id) {
    case 101:
        StartPellorSwitchableGraphics();
        break;
    case 105:
    case 106:
        ServiceLocator::GetLifecycle()->PostShowRequest(ComponentId::LauncherUi, ComponentId::DisplayUi);
        break;
    case 501:
        if (Core::IVideoPresets* video = Core::GetVideoPresets())
            video->SetBatteryVideoQuality(false);
        break;
    case 108:
        RestartSystem();
        break;
    case 109:
        // The launcher is asked to show itself before the section event is posted, so the two
        // requests are issued in that order.
        ServiceLocator::GetLifecycle()->PostShowRequest(ComponentId::LauncherUi, 0);
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_LAUNCHER_SECTION, 1, 0);
        break;
    default:
        break;
    }
}

// Three steps, each ending the method when it fails: the user's consent, the shutdown privilege,
// the restart itself. The box asks again even though the notification's text has already put the
// question, so a click on the popup alone restarts nothing.
void Notifications::RestartSystem()
{
    Log::ErrorF(ComponentId::NotificationsRuntime, "RestartSystem function is called");
    // Asked without the runtime's lock: the question waits for the user.
    const int answer = Platform::ShowMessageBox(
        "Restart!!!",
        "You must restart your computer before the new settings will take effect.\n\nDo you want to restart your "
        "computer now.",
        Platform::MB_ICONINFORMATION | Platform::MB_YESNO);
    if (answer != Platform::IDYES)
        return;
    // Windows keeps this privilege disabled in a process's token even where the user holds it, so
    // it has to be enabled before a shutdown can be requested.
    if (!Platform::EnablePrivilege("SeShutdownPrivilege")) {
        Log::ErrorF(ComponentId::NotificationsRuntime, "AdjustTokenPrivileges enable failed.");
        return;
    }
    Platform::InitiateShutdown(Platform::SHUTDOWN_RESTART, 0);
}

} // namespace Runtime
