// The frame of a top-level window drawn in QML: background, a 32-unit title
// bar with the logo button, the title, the optional OEM logo button and the
// minimise, maximise/restore and close buttons, and two layers for the
// window's content. It tells the native window where its caption and caption
// buttons are, in window pixels. The window document acts on the buttons.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Window 2.0
import KXQml 1.0
import "Animation"
import "AccessibleActions.js" as KXAccess

DPIScale {
    id: dpiRoot

    default property alias contents: contentArea.data
    property alias clientContents: clientArea.data
    property string title: ""
    property string oemIcon: ""
    property bool showTopShadow: false

    signal closeButtonClicked()
    signal minButtonClicked()
    signal maxButtonClicked()

    // The window it frames (the one the document sets as `window`) and the
    // shell model of its environment.
    readonly property var hostWindow: window
    readonly property var shellModel: kxstyle.shellModel

    // A rectangle of the title bar in window pixels.
    function windowRect(item, offsetX, offsetY) {
        return Qt.rect(dpiRoot.x + (roundedPanel.x + offsetX) * dpi, dpiRoot.y + (roundedPanel.y + offsetY) * dpi,
                       item.width * dpi, item.height * dpi)
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    // The minimise or close button that sent the window away lets go of the
    // focus a click gave it: the window shows again with its buttons at rest.
    Connections {
        target: dpiRoot.hostWindow
        ignoreUnknownSignals: true
        function onVisibilityChanged() {
            var gone = !dpiRoot.hostWindow.visible || dpiRoot.hostWindow.visibility === Window.Minimized
            if (!gone)
                return
            if (minButton.focus)
                minButton.focus = false
            if (closeButton.focus)
                closeButton.focus = false
        }
    }

    RoundedPanel {
        id: roundedPanel

        property int shadowMargin: 0

        hasShadow: false
        rounded: false
        x: dpiRoot.isWindowMaximzied ? 0 : shadowMargin
        y: dpiRoot.isWindowMaximzied ? 0 : shadowMargin
        width: parent.width - (dpiRoot.isWindowMaximzied ? 0 : 2 * shadowMargin)
        height: parent.height - (dpiRoot.isWindowMaximzied ? 0 : 2 * shadowMargin)

        Rectangle {
            id: clientBg
            anchors.fill: parent
            color: dpiRoot.hostWindow && dpiRoot.hostWindow.isBlurSupported ? "#d0242c33" : "#f0242c33"
        }

        Item {
            id: clientArea
            y: titleBar.height
            width: contentArea.width
            height: contentArea.height
            clip: false
        }

        Item {
            id: titleBar
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 32

            Component.onCompleted: {
                if (!dpiRoot.hostWindow || dpiRoot.hostWindow.captionRect === undefined)
                    return
                dpiRoot.hostWindow.captionRect = Qt.binding(function() {
                    return dpiRoot.windowRect(titleBar, titleBar.x, titleBar.y)
                })
                dpiRoot.hostWindow.captionButtonRect = Qt.binding(function() {
                    return dpiRoot.windowRect(captionButtonRow, captionButtonRow.x, captionButtonRow.y)
                })
                dpiRoot.hostWindow.captionLogoRect = Qt.binding(function() {
                    return dpiRoot.windowRect(logoButton, logoButton.x, logoButton.y)
                })
            }

            SmallIconButton {
                id: logoButton
                anchors.left: parent.left
                anchors.leftMargin: 0
                anchors.verticalCenter: parent.verticalCenter
                width: 80
                height: titleBar.height
                icon: "qrc:/img/logo.png"
                iconWidth: 48
                iconHeight: 20
                colorOverlay: true
                overlayColor: kxstyle.lightColor
                bgColor: "transparent"
                bgHoverColor: "transparent"
                activeFocusOnTab: false
                cursorShape: Qt.PointingHandCursor
                tooltip: dpiRoot.shellModel ? dpiRoot.shellModel.logoUrl : ""
                onButtonClicked: {
                    if (dpiRoot.shellModel)
                        Qt.openUrlExternally(dpiRoot.shellModel.logoUrl)
                }
                Accessible.name: "logo link"
                Accessible.role: Accessible.Button
                Accessible.description: "Opens logo in browser"
                Accessible.onPressAction: if (KXAccess.reachable(logoButton)) logoButton.buttonClicked()
            }

            Rectangle {
                id: titleTextRect
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: logoButton.right
                anchors.leftMargin: -8
                width: titleText.width + 20
                height: titleBar.height - 20
                color: "transparent"
                Accessible.name: dpiRoot.title
                Accessible.role: Accessible.StaticText

                KXText {
                    id: titleText
                    anchors.centerIn: parent
                    text: dpiRoot.title
                    color: kxstyle.lightColor
                    font.bold: false
                    font.letterSpacing: 5
                }
            }

            Glow {
                anchors.fill: titleTextRect
                source: titleTextRect
                radius: 10
                samples: 16
                color: "#80000000"
            }

            Row {
                id: captionButtonRow
                anchors.right: parent.right
                anchors.rightMargin: 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                height: titleBar.height

                SmallIconButton {
                    id: oemIconImage
                    visible: !!dpiRoot.shellModel && dpiRoot.shellModel.oemLogo !== ""
                    width: captionButtonRow.height
                    height: captionButtonRow.height
                    icon: dpiRoot.oemIcon
                    iconWidth: 48
                    iconHeight: 20
                    bgColor: "transparent"
                    bgHoverColor: "transparent"
                    activeFocusOnTab: false
                    cursorShape: Qt.PointingHandCursor
                    tooltip: dpiRoot.shellModel ? dpiRoot.shellModel.oemLogoUrl : ""
                    onButtonClicked: {
                        if (dpiRoot.shellModel)
                            Qt.openUrlExternally(dpiRoot.shellModel.oemLogoUrl)
                    }
                    Accessible.name: "oem logo link"
                    Accessible.role: Accessible.Button
                    Accessible.description: "Opens logo in browser"
                    Accessible.onPressAction: if (KXAccess.reachable(oemIconImage)) oemIconImage.buttonClicked()
                }
                SmallIconButton {
                    id: minButton
                    width: captionButtonRow.height
                    height: captionButtonRow.height
                    icon: "qrc:/img/minimize-icon.png"
                    iconWidth: 16
                    colorOverlay: true
                    overlayColor: kxstyle.lightColor
                    bgColor: "transparent"
                    activeFocusOnTab: false
                    onButtonClicked: dpiRoot.minButtonClicked()
                    Accessible.name: "minimize button"
                    Accessible.role: Accessible.Button
                    Accessible.description: "minimizes the application"
                    Accessible.onPressAction: if (KXAccess.reachable(minButton)) minButton.buttonClicked()
                }
                SmallIconButton {
                    id: maxButton
                    width: captionButtonRow.height
                    height: captionButtonRow.height
                    icon: dpiRoot.isWindowMaximzied ? "qrc:/img/restore-icon.png" : "qrc:/img/maximize-icon.png"
                    iconWidth: 16
                    colorOverlay: true
                    overlayColor: kxstyle.lightColor
                    bgColor: "transparent"
                    activeFocusOnTab: false
                    onButtonClicked: dpiRoot.maxButtonClicked()
                    Accessible.name: "maximize/restore button"
                    Accessible.role: Accessible.Button
                    Accessible.description: "maximize/restore the application"
                    Accessible.onPressAction: if (KXAccess.reachable(maxButton)) maxButton.buttonClicked()
                }
                SmallIconButton {
                    id: closeButton
                    width: captionButtonRow.height
                    height: captionButtonRow.height
                    icon: "qrc:/img/exit-icon.png"
                    iconWidth: 16
                    colorOverlay: true
                    overlayColor: kxstyle.lightColor
                    bgColor: "transparent"
                    activeFocusOnTab: false
                    onButtonClicked: dpiRoot.closeButtonClicked()
                    Accessible.name: "close button"
                    Accessible.role: Accessible.Button
                    Accessible.description: "closes the application"
                    Accessible.onPressAction: if (KXAccess.reachable(closeButton)) closeButton.buttonClicked()
                }
            }
        }

        Item {
            id: contentArea
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Image {
                id: bottomshadow
                y: 0
                width: parent.width
                height: 4
                source: "qrc:/img/shadow_bottom.png"
                fillMode: Image.Stretch
                visible: dpiRoot.showTopShadow
            }
        }
    }
}
