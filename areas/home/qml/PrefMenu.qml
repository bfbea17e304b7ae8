// The launcher's menu bar: the three page buttons (the last with the badge of
// unread notifications) and, with the social links on, a "Follow" text and the
// social buttons. It opens nothing itself: the window opens the pages on its
// signals. Reads the window's style sheet through the id kxstyle.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0
import "../Common"
import "../Common/AccessibleActions.js" as KXAccess

Item {
    id: menuBar

    property int buttonWidth: Math.min(width / 6, 200)
    property int notificationUnreadItemCount: 0
    // The page the window shows (1 driver update, 2 preferences, 3
    // notifications, 0 none): its button is marked, wherever the focus is.
    property int shownPage: 0

    signal prefButtonClicked()
    signal notifyButtonClicked()
    signal driverButtonClicked()

    onNotificationUnreadItemCountChanged: indicatorText.text = notificationUnreadItemCount

    // When another way than its own button opened a page (1 driver update,
    // 2 preferences, 3 notifications; the preferences' "Install Now" opens
    // the updates), the focus that a button of the bar holds moves to the
    // page's button.
    function markPage(page) {
        var buttons = [driverUpdateButton, prefButton, notifyButton]
        var shown = page >= 1 && page <= 3 ? buttons[page - 1] : null
        if (!shown || !shown.visible || shown.activeFocus)
            return
        for (var i = 0; i < buttons.length; ++i) {
            if (buttons[i].activeFocus) {
                shown.forceActiveFocus()
                return
            }
        }
    }

    Connections {
        target: notificationModel
        function onUnreadItemCountChanged() {
            menuBar.notificationUnreadItemCount = notificationModel.unreaditemCount
        }
    }

    Connections {
        target: driverUpdate
        function onIsUpdateAvailable() {
            if (driverUpdate.UpdateAvailable) {
                driverUpdateButton.icon = "qrc:/img/warning-icon.png"
                driverUpdateButton.caption = qsTr("New Update")
            } else {
                driverUpdateButton.caption = qsTr("Updates")
            }
        }
    }

    Row {
        id: row
        anchors.fill: parent

        // Hides the follow text when the row overflows, and brings it back
        // once the row and the text fit again.
        onWidthChanged: {
            if (!shell.showSocials)
                return
            // The positions follow the buttons' new widths only at the next
            // layout: take them now.
            row.forceLayout()
            if (rightmost.x > row.width && followtext.visible)
                followtext.visible = false
            else if (!followtext.visible && rightmost.x + followtext.width < row.width)
                followtext.visible = true
        }

        MenuBarButton {
            id: driverUpdateButton
            objectName: "driverUpdateButton"
            marked: menuBar.shownPage === 1
            width: buttonWidth
            height: menuBar.height
            visible: shell.IsDriverUpdateVisible()
            caption: qsTr("Updates")
            icon: "qrc:/img/check-icon.png"
            Accessible.name: "driver update button"
            Accessible.description: "open the driver update"
            onButtonClicked: menuBar.driverButtonClicked()
        }

        MenuBarDivider { source: kxstyle.brownDivider }

        MenuBarButton {
            id: prefButton
            objectName: "prefButton"
            marked: menuBar.shownPage === 2
            width: buttonWidth
            height: menuBar.height
            caption: qsTr("Preferences")
            icon: "qrc:/img/preferences-icon.png"
            Accessible.name: "pref button"
            Accessible.description: "open the preference menu"
            onButtonClicked: menuBar.prefButtonClicked()
        }

        MenuBarDivider { source: kxstyle.brownDivider }

        MenuBarButton {
            id: notifyButton
            objectName: "notifyButton"
            marked: menuBar.shownPage === 3
            width: buttonWidth
            height: menuBar.height
            visible: shell.IsNotificationUIComponentSupported()
            caption: qsTr("Notifications")
            icon: "qrc:/img/notification-icon.png"
            Accessible.name: "notify button"
            Accessible.description: "open the notification"
            onButtonClicked: menuBar.notifyButtonClicked()

            Rectangle {
                id: indicatorRect
                objectName: "indicatorRect"
                width: 12
                height: width
                radius: width
                x: notifyButton.iconXLocation - width / 2
                y: 2
                color: "red"
                visible: notificationUnreadItemCount > 0

                KXText {
                    id: indicatorText
                    objectName: "indicatorText"
                    anchors.centerIn: parent
                    font.pixelSize: 9
                    color: "white"
                    text: notificationUnreadItemCount
                }
            }
        }

        MenuBarDivider { source: kxstyle.brownDivider }

        Item {
            width: 15
            height: menuBar.height
            visible: shell.showSocials
        }

        KXText {
            id: followtext
            objectName: "followtext"
            height: menuBar.height
            visible: shell.showSocials
            text: qsTr("Follow %1").arg(shell.companyName)
            color: kxstyle.lightColor
            font.pixelSize: kxstyle.defaultFontSize
            font.bold: false
            verticalAlignment: Text.AlignVCenter
        }

        Item {
            width: 15
            height: menuBar.height
            visible: shell.showSocials
        }

        Repeater {
            model: [
                { icon: "qrc:/img/facebook-icon.png", tip: QT_TR_NOOP("Facebook"), key: "facebookUrl",
                  onWorkstation: true, name: "facebook link", description: "Opens facebook in browser" },
                { icon: "qrc:/img/twitter-icon.png", tip: QT_TR_NOOP("Twitter"), key: "twitterUrl",
                  onWorkstation: false, name: "twitter link", description: "Opens twitter in browser" },
                { icon: "qrc:/img/google-icon.png", tip: QT_TR_NOOP("Google+"), key: "googleUrl",
                  onWorkstation: true, name: "google+ link", description: "Opens google+ in browser" },
                { icon: "qrc:/img/youtube-icon.png", tip: QT_TR_NOOP("YouTube"), key: "youtubeUrl",
                  onWorkstation: true, name: "youtube link", description: "Opens youtube in browser" },
                { icon: "qrc:/img/insta-icon.png", tip: QT_TR_NOOP("Instagram"), key: "instagramUrl",
                  onWorkstation: false, name: "instagram link", description: "Opens instagram in browser" },
                { icon: "qrc:/img/pin-icon.png", tip: QT_TR_NOOP("Pinterest"), key: "pinterestUrl",
                  onWorkstation: true, name: "pinterest link", description: "Opens pinterest in browser" }
            ]

            delegate: SmallIconButton {
                id: socialButton

                readonly property string url: shell[modelData.key]

                objectName: modelData.key
                y: 3
                width: menuBar.height - 6
                height: width
                visible: url !== "" && (modelData.onWorkstation || !shell.isWorkstation)
                icon: modelData.icon
                tooltip: qsTr(modelData.tip)
                cursorShape: Qt.PointingHandCursor
                Accessible.name: modelData.name
                Accessible.description: modelData.description
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (KXAccess.reachable(socialButton)) Qt.openUrlExternally(socialButton.url)
                onButtonClicked: Qt.openUrlExternally(socialButton.url)
            }
        }

        Item {
            id: rightmost
            objectName: "rightmost"
            width: 1
            height: menuBar.height
        }
    }
}
