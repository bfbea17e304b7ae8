// The launcher window: the launcher shell's one top-level window. Home: the
// tile bar (40 units) on top, the news banner, the menu bar (32 units) at the
// bottom. Application: the page fills the canvas "kxAppArea", the tile bar
// moves to the bottom edge over the menu bar and the banner fades out. Over
// either layout the preference panel slides up with one of its three pages.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0
import QtQuick.Window 2.0
import KXQml 1.0
import "../Common"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

KXApplicationWindow {
    id: launcherWindow

    property alias showTopShadow: uiRoot.showTopShadow
    property int headerMargin: 40
    property int footerMargin: 32
    // 0 none, 1 driver update, 2 preferences, 3 notifications.
    property int showPrefPage: 0
    property int showAppId: -1

    width: 1000
    height: 480
    minimumWidth: 500 * dpi
    minimumHeight: 450 * dpi
    initialPosition: KXApplicationWindow.Center
    visible: shell.visible
    uiId: KXApplicationWindow.Launcher
    title: qsTranslate("KXStyles", kxstyle.kxProductName).toUpperCase()
    topMost: shell.alwaysOnTop
    color: "transparent"
    // The shared controls of the window and of its pop-ups read the model here.
    KXEnvironment.shell: shell

    Component.onCompleted: launcherWindow.NotifyLifecyclePreloadComplete()
    onShowPrefPageChanged: {
        prefMenu.markPage(showPrefPage)
        if (showPrefPage === 1 && !driverPageLoader.item)
            driverPageLoader.setSource("DriverUpdate.qml", {"objectName": "driverPage", "enabled": false})
        else if (showPrefPage === 2 && !prefPageLoader.item)
            prefPageLoader.setSource("Preferences.qml", {"objectName": "prefPage", "enabled": false})
    }

    Connections {
        target: shell
        function onDoClose() { launcherWindow.close() }
        function onNavigateToDefault() {
            uiRoot.state = "showMain"
            showAppId = -1
            showPrefPage = 0
        }
        function onNavigateToApp(appId_) {
            uiRoot.state = "showApp"
            showAppId = appId_
            showPrefPage = 0
        }
        function onShow() {
            openAnimation.start()
            showPrefPage = 0
        }
        function onHide() { showPrefPage = 0 }
        function onNavigateToPrefPage(value) { showPrefPage = value }
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    WindowChrome {
        id: uiRoot
        objectName: "uiRoot"
        window: launcherWindow
        dpi: launcherWindow.dpi
        title: qsTranslate("KXStyles", kxstyle.kxProductName).toUpperCase()
        oemIcon: "image://branding/OEMLogo"
        Accessible.name: "kx-launcher"

        onCloseButtonClicked: launcherWindow.NotifyLifecycleClose()
        onMinButtonClicked: launcherWindow.showMinimized()
        onMaxButtonClicked: {
            if (uiRoot.isWindowMaximzied)
                launcherWindow.showNormal()
            else
                launcherWindow.showMaximized()
        }

        clientContents: Item {
            anchors.fill: parent

            Rectangle {
                id: appArea
                objectName: "kxAppArea"
                x: 0
                y: 0
                width: parent.width
                height: parent.height - Math.max(footerMargin, headerMargin)
                color: "transparent"
            }
        }

        LongNumberAnimation {
            id: openAnimation
            target: uiRoot
            property: "opacity"
            from: 0
            to: 1
            easing.type: Easing.OutCubic
        }

        Banner {
            id: bannerArea
            objectName: "bannerArea"
            y: headerMargin
            width: parent.width
            height: parent.height - y - footerMargin
            rounded: false
            enabled: uiRoot.state === "showMain" && showPrefPage === 0
            visible: opacity !== 0 ? launcherWindow.visible : false
        }

        RoundedPanel {
            id: prefPanel
            objectName: "prefPanel"
            x: 0
            y: headerMargin
            width: parent.width
            height: parent.height - footerMargin - headerMargin
            rounded: false
            hasShadow: false
            enabled: showPrefPage !== 0
            opacity: enabled ? 1 : 0
            // Faded out, the panel and its "Done" are not on the screen.
            visible: opacity !== 0

            Behavior on opacity { LongNumberAnimation {} }

            onEnabledChanged: {
                if (enabled)
                    flyIn.start()
                else
                    flyOut.start()
            }

            LongNumberAnimation {
                id: flyIn
                target: prefPanel
                property: "y"
                from: uiRoot.height
                to: headerMargin
            }
            LongNumberAnimation {
                id: flyOut
                target: prefPanel
                property: "y"
                from: headerMargin
                to: uiRoot.height
            }

            Rectangle {
                anchors.fill: parent
                color: "#f0080808"
            }

            // "Done" heads the page: it comes first in its Tab order, above
            // the page's controls as it stands above them, and is drawn over
            // the page.
            SquareButton {
                id: backButton
                z: 1
                objectName: "backButton"
                anchors.top: parent.top
                anchors.right: parent.right
                height: 48
                caption: qsTr("Done")
                captionFont.bold: false
                captionFont.pixelSize: kxstyle.defaultFontSize
                showCaptionOnRight: true
                hideCaptionIfTooLong: true
                rounded: false
                visible: true
                icon: "qrc:/img/check-icon.png"
                iconColorOverlay: false
                iconSize: 16
                bgImage: ""
                hasShadow: false
                Accessible.name: "Done - button"
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (KXAccess.reachable(backButton)) backButton.buttonClicked()

                onButtonClicked: {
                    if (showPrefPage === 3)
                        notificationModel.visible = false
                    showPrefPage = 0
                }
            }

            // The driver-update and preferences pages are made when they are
            // first opened, and kept: the window comes up without them, and
            // without reading their documents. Each is made disabled and then
            // enabled, so that it fades in as a page made with the window does.
            Loader {
                id: driverPageLoader
                anchors.fill: parent
                onLoaded: item.enabled = Qt.binding(function() { return showPrefPage === 1 })
            }

            Loader {
                id: prefPageLoader
                anchors.fill: parent
                onLoaded: item.enabled = Qt.binding(function() { return showPrefPage === 2 })
            }

            NotificationMain {
                id: notificationPage
                objectName: "notificationPage"
                anchors.fill: parent
                enabled: showPrefPage === 3
                closeButtonWidth: backButton.width
            }
        }

        RoundedPanel {
            id: footerPanel
            objectName: "footerPanel"
            width: parent.width
            height: footerMargin
            y: parent.height - footerMargin
            rounded: false
            hasShadow: false
            // Under an application page the tile bar lies over the whole menu
            // bar: its buttons are not on the screen then.
            visible: !(appListPanel.y <= y && appListPanel.y + appListPanel.height >= y + height)

            PrefMenu {
                id: prefMenu
                objectName: "prefMenu"
                anchors.fill: parent
                shownPage: showPrefPage

                onDriverButtonClicked: {
                    if (shell.IsDriverUpdateRuntimeAvailable())
                        showPrefPage = 1
                }
                onPrefButtonClicked: showPrefPage = 2
                onNotifyButtonClicked: showPrefPage = 3
            }
        }

        RoundedPanel {
            id: appListPanel
            objectName: "appListPanel"
            width: parent.width
            height: headerMargin
            y: 0
            rounded: false
            hasShadow: true

            Image {
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                source: kxstyle.silverGradient
            }

            AppView {
                id: appList
                objectName: "appList"
                anchors.fill: parent
                showHome: uiRoot.state === "showApp"
                smallIcon: true
                smallIconHeight: headerMargin
                fgColor: kxstyle.darkColor
                fgHoverColor: kxstyle.darkColorHover
                selectedApp: showAppId
                Accessible.name: "main app list"
            }
        }

        states: [
            State {
                name: "showMain"
                PropertyChanges { target: footerPanel; enabled: true }
                PropertyChanges { target: appListPanel; y: 0 }
                PropertyChanges { target: bannerArea; opacity: 1 }
            },
            State {
                name: "showApp"
                PropertyChanges { target: footerPanel; enabled: false }
                PropertyChanges { target: appListPanel; y: parent.height - height }
                PropertyChanges { target: bannerArea; opacity: 0 }
            }
        ]

        transitions: Transition {
            ParallelAnimation {
                LongNumberAnimation { targets: [footerPanel, appListPanel, bannerArea]; properties: "opacity, y" }
            }
        }
    }
}
