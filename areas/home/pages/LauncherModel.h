#pragma once
// The launcher window's model, "shell" to its documents: the launcher's
// preferences, the home page's links and branding texts, navigation signals
// for the window, and the slots of the menu bar's and preference page's
// buttons. Built on the UI thread from the preferences; UI thread only.
#include "ui/common/BaseUiModel.h"

#include <QString>

#include <string>
#include <vector>

namespace UI_Launcher {

class LauncherModel : public UI_Common::BaseUiModel {
    Q_OBJECT
    // A write from QML stores a different value and emits its signal with it.
    Q_PROPERTY(bool showSystemTray MEMBER showSystemTray_ NOTIFY showSystemTrayChanged)
    Q_PROPERTY(bool alwaysOnTop MEMBER alwaysOnTop_ NOTIFY alwaysOnTopChanged)
    Q_PROPERTY(bool allowWebBanner MEMBER allowWebBanner_ NOTIFY allowWebBannerChanged)
    Q_PROPERTY(bool isWorkstation MEMBER isWorkstation_ NOTIFY isWorkstationChanged)
    Q_PROPERTY(bool showHelp MEMBER showHelp_ NOTIFY showHelpChanged)
    Q_PROPERTY(bool showSocials MEMBER showSocials_ NOTIFY showSocialsChanged)
    Q_PROPERTY(bool isQorrInstalled MEMBER isQorrInstalled_ NOTIFY isQorrInstalledChanged)
    Q_PROPERTY(bool isInstallVisible MEMBER isInstallVisible_ NOTIFY isInstallVisibleChanged)
    Q_PROPERTY(QString companyName MEMBER companyName_ NOTIFY companyNameChanged)
    Q_PROPERTY(QString facebookUrl MEMBER facebookUrl_ NOTIFY facebookUrlChanged)
    Q_PROPERTY(QString twitterUrl MEMBER twitterUrl_ NOTIFY twitterUrlChanged)
    Q_PROPERTY(QString googleUrl MEMBER googleUrl_ NOTIFY googleUrlChanged)
    Q_PROPERTY(QString youtubeUrl MEMBER youtubeUrl_ NOTIFY youtubeUrlChanged)
    Q_PROPERTY(QString pinterestUrl MEMBER pinterestUrl_ NOTIFY pinteresUrlChanged)
    Q_PROPERTY(QString instagramUrl MEMBER instagramUrl_ NOTIFY instagramUrlChanged)
    Q_PROPERTY(QString logoUrl MEMBER logoUrl_ NOTIFY logoUrlChanged)
    Q_PROPERTY(QString problemReportUrl MEMBER problemReportUrl_ NOTIFY problemReportUrlChanged)
    Q_PROPERTY(QString sorvekVersion READ sorvekVersion CONSTANT)
    Q_PROPERTY(QString brandingVersion READ brandingVersion CONSTANT)
    Q_PROPERTY(QString oemLogo MEMBER oemLogo_ NOTIFY oemLogoChanged)
    Q_PROPERTY(QString oemLogoUrl MEMBER oemLogoUrl_ NOTIFY oemLogoUrlChanged)
    Q_PROPERTY(QString staticBannerUrl MEMBER staticBannerUrl_ NOTIFY staticBannerUrlChanged)

public:
    // Preference pages carried by navigateToPrefPage: 0 closes the panel.
    enum PrefPage { PrefPageNone = 0, PrefPageDriverUpdate = 1, PrefPagePreferences = 2, PrefPageNotifications = 3 };

    // Where launchInstallDownloadQorr sends a user who can neither start nor
    // install the advanced-settings program.
    static constexpr const char* SupportUrl = "https://support.ovrin.com/";

    explicit LauncherModel(QObject* parent = nullptr);

    QString sorvekVersion() const { return sorvekVersion_; }
    QString brandingVersion() const { return brandingVersion_; }

    // For the native side: store without comparing and always emit.
    void setShowSystemTray(bool value);
    void setAlwaysOnTop(bool value);
    void setAllowWebBanner(bool value);
    void setShowHelp(bool value);

    // Starts the advanced-settings program's dashboard (its workstation page
    // on a workstation product); nothing when it is not installed.
    static void LaunchPellorDashboard();
    // Starts the advanced-settings program with the arguments; nothing when
    // it is not installed. A failed start is not reported.
    static void StartAdvancedSettings(const std::vector<std::string>& args);

    Q_INVOKABLE bool IsDriverUpdateVisible();
    Q_INVOKABLE bool IsDriverUpdateRuntimeAvailable();
    Q_INVOKABLE bool IsNotificationUIComponentSupported();

signals:
    void navigateToDefault();
    void navigateToApp(int appId_);
    void showSystemTrayChanged(bool value);
    void alwaysOnTopChanged(bool value);
    void allowWebBannerChanged(bool value);
    void isWorkstationChanged(bool value);
    void showHelpChanged(bool value);
    void showSocialsChanged(bool value);
    void isQorrInstalledChanged(bool value);
    void isInstallVisibleChanged(bool value);
    void companyNameChanged(QString value);
    void facebookUrlChanged(QString value);
    void twitterUrlChanged(QString value);
    void googleUrlChanged(QString value);
    void youtubeUrlChanged(QString value);
    void pinteresUrlChanged(QString value);
    void instagramUrlChanged(QString value);
    void logoUrlChanged(QString value);
    void problemReportUrlChanged(QString value);
    void navigateToPrefPage(int value);
    void oemLogoChanged(QString value);
    void oemLogoUrlChanged(QString value);
    void staticBannerUrlChanged(QString value);

public slots:
    void goHome();
    void launchInstallDownloadQorr();
    void reportIssue();
    void toggleShowSystemTray(bool value);
    void toggleAlwaysOnTop(bool value);
    void toggleAllowWebBanner(bool value);
    void toggleShowHelp(bool value);
    void restoreFactory();

private:
    bool showSystemTray_ = false;
    bool alwaysOnTop_ = false;
    bool allowWebBanner_ = false;
    bool isWorkstation_ = false;
    bool showHelp_ = false;
    bool showSocials_ = true;
    bool isQorrInstalled_ = false;
    bool isInstallVisible_ = false;
    QString companyName_ = QStringLiteral("Ovrin");
    QString facebookUrl_;
    QString twitterUrl_;
    QString googleUrl_;
    QString youtubeUrl_;
    QString pinterestUrl_;
    QString instagramUrl_;
    QString logoUrl_;
    QString problemReportUrl_;
    QString sorvekVersion_;
    QString brandingVersion_;
    QString oemLogo_;
    QString oemLogoUrl_;
    QString staticBannerUrl_;
};

} // namespace UI_Launcher
