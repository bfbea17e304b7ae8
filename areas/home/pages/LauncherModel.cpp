/*
 * Holds the settings and branding data the launcher's page shows, and carries out the page's
 * commands. The constructor fills it from the preferences and the registry. After that the set
 * methods change a value in memory and emit its signal, while the toggle methods build on them
 * and, except for help, also store the preference. Commands that concern the rest of the host are
 * posted as events or as a show request, so their effect comes later.
 */
#include "areas/home/pages/LauncherModel.h"

#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Lifecycle.h"
#include "core/host/Preferences.h"
#include "platform/Process.h"

#include <QDesktopServices>
#include <QUrl>

#include <string>
#include <vector>

namespace UI_Launcher {
namespace {

// The registry's string buffer holds 520 bytes: 259 UTF-16 units and the
// terminating null.
constexpr int kMaxVersionLength = 520 / 2 - 1;

// A version text of the registry; empty when missing or empty.
QString ReadVersion(const char* subKey, const char* valueName)
{
    std::string text;
    if (!RegistryAccess::ReadString(subKey, valueName, &text))
        return {};
    // Counted in UTF-16 units: a text of 300 is cut to its first 259, and a shorter one is
    // returned unchanged.
    return QString::fromStdString(text).left(kMaxVersionLength);
}

bool ComponentAvailable(int id)
{
    return ServiceLocator::GetPreferences()->IsComponentAvailable(&id);
}

bool IsWorkstationProduct()
{
    return ServiceLocator::GetPreferences()->GetProductType() == Preferences::ProductTypeWorkstation;
}

} // namespace

LauncherModel::LauncherModel(QObject* parent) : UI_Common::BaseUiModel(parent)
{
    Preferences* preferences = ServiceLocator::GetPreferences();
    // These setters do not write the preferences, so loading the stored values does not store them
    // again.
    setAllowWebBanner(preferences->GetAllowWebContent());
    setAlwaysOnTop(preferences->GetLauncherAlwaysOnTop());
    setShowSystemTray(preferences->GetSystemTray());
    showSocials_ = preferences->GetShowSocials();
    companyName_ = preferences->GetCompanyName();
    logoUrl_ = preferences->GetLogoUrl();
    problemReportUrl_ = preferences->GetProblemReportUrl();
    // Installed means here that the preferences give a path; whether the file exists is not
    // checked.
    isQorrInstalled_ = !preferences->GetPellorPath().isEmpty();
    isInstallVisible_ = IsDriverUpdateVisible();
    oemLogoUrl_ = preferences->GetOEMLogoUrl();
    oemLogo_ = preferences->GetOEMLogo();
    staticBannerUrl_ = preferences->GetStaticBannerUrl();
    // The addresses are fetched only when the socials are shown; otherwise they keep their initial
    // values.
    if (showSocials_) {
        facebookUrl_ = preferences->GetFaceBookUrl();
        twitterUrl_ = preferences->GetTwitterUrl();
        googleUrl_ = preferences->GetGoogleUrl();
        youtubeUrl_ = preferences->GetYoutubeUrl();
        pinterestUrl_ = preferences->GetPinterestUrl();
        instagramUrl_ = preferences->GetInstagramUrl();
    }
    sorvekVersion_ = ReadVersion("SOFTWARE\\Brenn Technologies\\Install\\sorvek", "ProductVersion");
    brandingVersion_ = ReadVersion(RegistryAccess::kHostKey, "BrandingVersion");
    isWorkstation_ = IsWorkstationProduct();
    emit isWorkstationChanged(isWorkstation_);
}

void LauncherModel::setShowSystemTray(bool value)
{
    // Emits without comparing, so an unchanged value is announced again. That happens after
    // toggleShowSystemTray, whose event comes back through Launcher::OnEvent to this setter.
    showSystemTray_ = value;
    emit showSystemTrayChanged(value);
}

void LauncherModel::setAlwaysOnTop(bool value)
{
    alwaysOnTop_ = value;
    emit alwaysOnTopChanged(value);
}

void LauncherModel::setAllowWebBanner(bool value)
{
    allowWebBanner_ = value;
    emit allowWebBannerChanged(value);
}

void LauncherModel::setShowHelp(bool value)
{
    showHelp_ = value;
    emit showHelpChanged(value);
}

void LauncherModel::LaunchPellorDashboard()
{
    std::vector<std::string> args = {"start", "dashboard"};
    if (IsWorkstationProduct())
        args.emplace_back("LeafName=Leaf_WorkstationConfig2");
    StartAdvancedSettings(args);
}

void LauncherModel::StartAdvancedSettings(const std::vector<std::string>& args)
{
    // An empty path means there is no program to start, and the call ends without an error.
    const QString path = ServiceLocator::GetPreferences()->GetPellorPath();
    if (!path.isEmpty())
        Platform::StartProcess(path.toStdString(), args);
}

bool LauncherModel::IsDriverUpdateVisible()
{
    // Both conditions must hold; for a user who is not an administrator the component is not even
    // asked about.
    return ServiceLocator::GetPreferences()->IsUserAdmin() && ComponentAvailable(ComponentId::DriverUpdateUi);
}

bool LauncherModel::IsDriverUpdateRuntimeAvailable()
{
    return ComponentAvailable(ComponentId::DriverUpdateRuntime);
}

bool LauncherModel::IsNotificationUIComponentSupported()
{
    return ComponentAvailable(ComponentId::NotificationsUi);
}

void LauncherModel::goHome()
{
    ServiceLocator::GetLifecycle()->PostShowRequest(ComponentId::LauncherUi, 0);
}

void LauncherModel::launchInstallDownloadQorr()
{
    // The first case that applies wins: the dashboard, then the driver-update page, then the
    // support address in the browser. A user who is not an administrator and lacks the program
    // gets the browser, because IsDriverUpdateVisible gave false.
    if (isQorrInstalled_)
        LaunchPellorDashboard();
    else if (isInstallVisible_)
        emit navigateToPrefPage(PrefPageDriverUpdate);
    else
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(SupportUrl)));
}

void LauncherModel::reportIssue()
{
    Log::Debug(ComponentId::LauncherUi, QStringLiteral("Launch Report Wizard"));
}

void LauncherModel::toggleShowSystemTray(bool value)
{
    setShowSystemTray(value);
    // Stored before the event is posted, so a handler that reads the preference finds the new
    // value.
    ServiceLocator::GetPreferences()->SetSystemTray(&value);
    // The tray and this shell's own handler both follow the event.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, value ? 1 : 0);
}

void LauncherModel::toggleAlwaysOnTop(bool value)
{
    // No event follows, unlike for the tray switch; the model's own signal is what announces the
    // change.
    setAlwaysOnTop(value);
    ServiceLocator::GetPreferences()->SetLauncherAlwaysOnTop(&value);
}

void LauncherModel::toggleAllowWebBanner(bool value)
{
    setAllowWebBanner(value);
    ServiceLocator::GetPreferences()->SetAllowWebContent(value);
}

void LauncherModel::toggleShowHelp(bool value)
{
    // Whether help is shown is kept in memory only, so no preference is written.
    setShowHelp(value);
}

void LauncherModel::restoreFactory()
{
    // Only posts the request. The launcher's share comes back through Launcher::OnEvent, where
    // RestoreFactorySettings reads the defaults into this model.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_RESTORE_FACTORY_DEFAULTS, 0, 0);
}

} // namespace UI_Launcher
