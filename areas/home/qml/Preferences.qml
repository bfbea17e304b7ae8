// The launcher's preferences page: the advanced-settings link, the tray icon,
// always-on-top and banner switches, "About", "Report Issue" and "Restore
// Factory Defaults", with the about box and the reset confirmation. Every
// setting goes through the launcher model; the page keeps no state.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0
import KXQml 1.0
import "../Common"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Item {
    id: prefRoot

    // The check boxes follow the model. A click has already turned the box
    // over when it arrives, an accessible action has not: the model gets the
    // opposite of its own value, and the box is bound to the model again.
    function toggle(box, value, setter) {
        box.checked = Qt.binding(function() { return shell[value] })
        setter(!shell[value])
    }

    Accessible.name: "Preference page"
    Accessible.role: Accessible.Border
    opacity: enabled ? 1 : 0

    Behavior on opacity { QuickNumberAnimation {} }

    onEnabledChanged: {
        aboutDialogBox.hideDialog()
        restoreFactoryDialogBox.hideDialog()
    }
    // Visible while it fades out, gone once the fade ends.
    visible: opacity !== 0

    readonly property QtObject kxstyle: KXEnvironment.styles

    Rectangle {
        id: prefPanel
        anchors.fill: parent
        color: "transparent"
        opacity: prefRoot.enabled ? 1 : 0

        Behavior on opacity { QuickNumberAnimation {} }

        Column {
            width: parent.width

            KXText {
                id: prefText
                x: 16
                height: 48
                width: parent.width - 32
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                color: kxstyle.lightColor
                font.pixelSize: kxstyle.defaultFontSize
                text: qsTr("Configure additional features for %1.").arg(qsTranslate("KXStyles", kxstyle.kxProductName))
            }

            FlexibleColumnFlow {
                id: flow
                width: parent.width

                ComboBoxButton {
                    id: advancedButton
                    objectName: "advancedButton"
                    width: flow.columnWidth
                    caption: qsTranslate("KXStyles", kxstyle.kxProductAdditionalName)
                    captionColor: kxstyle.lightColor
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    iconImage: "qrc:/img/goto-icon.png"
                    selectedItemString: shell.isQorrInstalled ? "" : shell.isInstallVisible ? qsTr("Install Now")
                                                                                            : qsTr("Visit the Ovrin support site")
                    Accessible.name: shell.isQorrInstalled ? "Other settings button"
                                     : shell.isInstallVisible ? "go to driver update button" : "support site button"
                    Accessible.description: shell.isQorrInstalled ? "open other settings"
                                            : shell.isInstallVisible ? "go to driver updates"
                                                                     : "open the Ovrin support web site"
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(advancedButton)) advancedButton.buttonClicked()
                    onButtonClicked: shell.launchInstallDownloadQorr()
                }

                ComboBoxToggle {
                    id: trayToggle
                    objectName: "trayToggle"
                    width: flow.columnWidth
                    isToggleStyle: false
                    text: qsTr("Enable System Tray")
                    checked: shell.showSystemTray
                    Accessible.name: "Enable System Tray"
                    Accessible.description: "toggle enable system tray"
                    Accessible.role: Accessible.CheckBox
                    Accessible.onPressAction: if (KXAccess.reachable(trayToggle)) trayToggle.buttonClicked()
                    Accessible.onToggleAction: if (KXAccess.reachable(trayToggle)) trayToggle.buttonClicked()
                    onButtonClicked: prefRoot.toggle(trayToggle, "showSystemTray", shell.toggleShowSystemTray)
                }

                ComboBoxToggle {
                    id: topToggle
                    objectName: "topToggle"
                    width: flow.columnWidth
                    isToggleStyle: false
                    text: qsTr("Always on Top")
                    checked: shell.alwaysOnTop
                    Accessible.name: "Always on Top"
                    Accessible.description: "toggle always on top"
                    Accessible.role: Accessible.CheckBox
                    Accessible.onPressAction: if (KXAccess.reachable(topToggle)) topToggle.buttonClicked()
                    Accessible.onToggleAction: if (KXAccess.reachable(topToggle)) topToggle.buttonClicked()
                    onButtonClicked: prefRoot.toggle(topToggle, "alwaysOnTop", shell.toggleAlwaysOnTop)
                }

                ComboBoxToggle {
                    id: bannerToggle
                    objectName: "bannerToggle"
                    width: flow.columnWidth
                    isToggleStyle: false
                    text: qsTr("Banner Advertisements")
                    checked: shell.allowWebBanner
                    Accessible.name: "Allow Banner Advertisements"
                    Accessible.description: "toggle allow banner advertisements"
                    Accessible.role: Accessible.CheckBox
                    Accessible.onPressAction: if (KXAccess.reachable(bannerToggle)) bannerToggle.buttonClicked()
                    Accessible.onToggleAction: if (KXAccess.reachable(bannerToggle)) bannerToggle.buttonClicked()
                    onButtonClicked: prefRoot.toggle(bannerToggle, "allowWebBanner", shell.toggleAllowWebBanner)
                }

                ComboBoxButton {
                    id: aboutButton
                    objectName: "aboutButton"
                    width: flow.columnWidth
                    caption: qsTr("About")
                    captionColor: kxstyle.lightColor
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    iconImage: "qrc:/img/info-icon.png"
                    Accessible.name: "About Button"
                    Accessible.description: "show about page"
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(aboutButton)) aboutButton.buttonClicked()
                    onButtonClicked: aboutDialogBox.showDialog()
                }

                ComboBoxButton {
                    id: reportButton
                    objectName: "reportButton"
                    width: flow.columnWidth
                    visible: shell.problemReportUrl !== ""
                    caption: qsTr("Report Issue")
                    captionColor: kxstyle.lightColor
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    iconImage: "qrc:/img/goto-icon.png"
                    Accessible.name: "Report issue button"
                    Accessible.description: "launch report issue wizard"
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(reportButton)) Qt.openUrlExternally(shell.problemReportUrl)
                    onButtonClicked: Qt.openUrlExternally(shell.problemReportUrl)
                }

                ComboBoxButton {
                    id: restoreButton
                    objectName: "restoreButton"
                    width: flow.columnWidth
                    caption: qsTr("Restore Factory Defaults")
                    captionColor: kxstyle.lightColor
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    iconImage: "qrc:/img/reset-icon.png"
                    Accessible.name: "Restore Factory Defaults"
                    Accessible.description: "restore all settings to factory default"
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(restoreButton)) restoreButton.buttonClicked()
                    onButtonClicked: restoreFactoryDialogBox.showDialog()
                }
            }
        }
    }

    DialogBox {
        id: restoreFactoryDialogBox
        objectName: "restoreFactoryDialogBox"
        background: prefPanel
        dialogIcon: "qrc:/img/alert-icon.png"
        dialogText: qsTr("Are you sure you want to restore all settings to their default values? This cannot be undone.")
        dialogButton1Icon: "qrc:/img/check-icon.png"
        dialogButton1Text: qsTr("Yes")
        dialogButton2Icon: "qrc:/img/exit-icon.png"
        dialogButton2Text: qsTr("No")
        Accessible.name: "restore factory default dialog"
        onDialogButton1Clicked: shell.restoreFactory()
    }

    DialogBox {
        id: aboutDialogBox
        objectName: "aboutDialogBox"
        background: prefPanel
        dialogIcon: "qrc:/img/icon_kx.ico"
        dialogText: qsTranslate("KXStyles", kxstyle.kxProductName) + "\n\n"
                    + qsTr("Version %1\n").arg(shell.sorvekVersion)
                    + (shell.brandingVersion !== "" ? shell.brandingVersion + "\n" : "\n")
                    + qsTr("Copyright \u00a9 Ovrin. Ovrin holds the rights to this software.\n")
                    + qsTr("All rights reserved.")
        dialogButton1Icon: "qrc:/img/check-icon.png"
        dialogButton1Text: qsTr("OK")
        dialogButton2Text: qsTr("")
        Accessible.name: "about dialog"
    }
}
