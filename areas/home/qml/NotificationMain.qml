// The notification page of the launcher's preference panel (page 3): the
// notifications newest first, each with its unread dot, type word, message
// (one line, expandable) and delete button; a click performs its action.
// Closing the page marks every notification read. Reads the window's style
// sheet through the id kxstyle.
import QtQuick 2.7
import QtQuick.Controls 1.2
import "../Common"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Item {
    property int closeButtonWidth: 16
    property var selectedNotificationItem
    // The page was closed with notifications: the next opening re-reads them.
    property bool refreshOnNextVisibility: false

    function select(index) {
        notificationList.currentIndex = index
        selectedNotificationItem = notificationModel.notificationList[notificationList.currentIndex]
    }
    function removeButtonClicked(index) {
        select(index)
        notificationModel.DeleteNotification(selectedNotificationItem.msgId)
    }
    function goToApp(index) {
        select(index)
        notificationModel.GoToApp(selectedNotificationItem.msgId)
    }

    opacity: enabled ? 1 : 0
    Behavior on opacity { QuickNumberAnimation {} }
    visible: enabled

    Accessible.name: "Notification page"
    Accessible.role: Accessible.Border

    onVisibleChanged: {
        if (notificationModel.visible !== visible)
            notificationModel.visible = visible
        if (visible && refreshOnNextVisibility)
            notificationModel.RefreshUI()
        if (!visible)
            refreshOnNextVisibility = notificationModel.MarkAllAsRead()
    }

    Connections {
        target: notificationModel
        function onNotificationListChanged() {
            notificationList.model = notificationModel.notificationList
            notificationList.positionViewAtBeginning()
        }
    }

    Item {
        anchors.fill: parent

        Rectangle {
            id: bgRect
            anchors.fill: parent
            color: "transparent"

            Rectangle {
                id: headerRect
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.rightMargin: closeButtonWidth
                height: 48
                color: "transparent"

                KXText {
                    id: headerText
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    width: parent.width - 32
                    text: qsTr("View and hide notifications.")
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                }

                SquareButton {
                    id: clearAllButton
                    objectName: "clearAllButton"
                    anchors.right: parent.right
                    height: parent.height
                    width: 100
                    caption: qsTr("Clear All")
                    captionFont.bold: false
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    showCaptionOnRight: true
                    hideCaptionIfTooLong: true
                    rounded: false
                    visible: true
                    icon: "qrc:/img/discard-icon.png"
                    iconColorOverlay: false
                    iconSize: 16
                    bgImage: ""
                    hasShadow: false
                    Accessible.name: caption + " - button"
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(clearAllButton)) clearAllButton.buttonClicked()
                    onButtonClicked: notificationModel.DeleteAllNotification()
                }
            }

            Rectangle {
                id: emptyRectId
                objectName: "emptyRectId"
                anchors.top: headerRect.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                color: "transparent"
                visible: !(notificationList.count > 0)

                KXText {
                    anchors.centerIn: parent
                    text: qsTr("You have no notifications.")
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                    Accessible.name: "Notification empty"
                    Accessible.role: Accessible.StaticText
                    Accessible.description: "Notification empty"
                }
            }

            ScrollView {
                id: driverChangeScroll
                objectName: "driverChangeScroll"
                anchors.top: headerRect.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                style: kxstyle.scrollviewstyle
                visible: !emptyRectId.visible
                Accessible.name: "notification list scrollbar"
                Accessible.role: Accessible.ScrollBar
                Accessible.onIncreaseAction: flickableItem.contentY += 10
                Accessible.onDecreaseAction: flickableItem.contentY -= 10

                ListView {
                    id: notificationList
                    objectName: "notificationList"
                    anchors.fill: parent
                    model: notificationModel.notificationList
                    delegate: notificationDelegate
                    // The arrow keys scroll the list, as they scroll every
                    // page; Tab moves the keyboard from entry to entry.
                    keyNavigationEnabled: false
                }
            }
        }
    }

    Component {
        id: notificationDelegate

        Item {
            width: notificationList.width
            height: errorText.implicitHeight + descriptionText.implicitHeight + descriptionText.anchors.topMargin
                    + descriptionText.anchors.bottomMargin + 32

            Rectangle {
                id: delegateRect
                objectName: "notification" + index
                anchors.fill: parent
                anchors.margins: 1
                color: kxstyle.controlBgColor
                // The keyboard reaches each entry as the pointer does: Tab
                // frames it, Return or Space acts.
                activeFocusOnTab: true
                border.width: activeFocus ? 1 : 0
                border.color: kxstyle.lightColor
                Keys.onReturnPressed: goToApp(index)
                Keys.onSpacePressed: goToApp(index)
                Accessible.name: "Go to App - " + index
                Accessible.role: Accessible.Button
                Accessible.description: "Go to App - action"
                Accessible.onPressAction: if (KXAccess.reachable(delegateRect)) goToApp(index)

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: 1
                    propagateComposedEvents: true
                    hoverEnabled: true
                    onEntered: delegateRect.color = kxstyle.hoverColor
                    onExited: delegateRect.color = kxstyle.controlBgColor
                    onClicked: goToApp(index)
                }

                Rectangle {
                    id: unreadindicationRect
                    objectName: "unread" + index
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    width: visible ? 10 : 0
                    height: 10
                    radius: 5
                    color: kxstyle.redColor
                    visible: !modelData.isRead
                    Accessible.name: "read status " + index
                    Accessible.role: Accessible.StaticText
                    Accessible.description: modelData.isRead ? "false" : "true"
                }

                KXText {
                    id: descriptionTextHidden
                    visible: false
                    font: descriptionText.font
                    text: descriptionText.text
                }

                Column {
                    id: textColumn
                    spacing: 4
                    anchors.left: unreadindicationRect.right
                    anchors.leftMargin: 10
                    anchors.right: descriptionMoreButton.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter

                    KXText {
                        id: errorText
                        width: textColumn.width
                        text: modelData.title
                        color: kxstyle.lightGrayColor
                        font.pixelSize: kxstyle.defaultFontSize
                        Accessible.name: text + index
                        Accessible.role: Accessible.StaticText
                        Accessible.description: descriptionText.text
                    }

                    KXText {
                        id: descriptionText

                        property bool fullText: false

                        objectName: "description" + index
                        width: textColumn.width
                        text: modelData.description
                        color: kxstyle.lightColor
                        font.pixelSize: kxstyle.defaultFontSize
                        verticalAlignment: Text.AlignTop
                        wrapMode: Text.WordWrap
                        elide: Text.ElideRight
                        maximumLineCount: fullText ? 2147483647 : 1
                        textFormat: modelData.isLinkAvailable && fullText ? Text.RichText : Text.PlainText
                        onLinkActivated: Qt.openUrlExternally(link)

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.NoButton
                            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                    }
                }

                TextButton {
                    id: descriptionMoreButton
                    objectName: "more" + index
                    anchors.bottom: parent.bottom
                    anchors.right: deleteButton.left
                    height: descriptionText.fullText ? 40 : parent.height
                    visible: descriptionText.fullText || descriptionTextHidden.paintedWidth > descriptionText.width
                             || descriptionTextHidden.lineCount > 1
                    bgColor: "transparent"
                    bgHoverColor: kxstyle.hoverColor
                    hasBorder: false
                    caption: descriptionText.fullText ? qsTr("less...") : qsTr("more...")
                    Accessible.name: "moreButton - " + index
                    Accessible.role: Accessible.Button
                    Accessible.description: "more/less text- action"
                    Accessible.onPressAction: if (KXAccess.reachable(descriptionMoreButton)) descriptionMoreButton.buttonClicked()
                    onButtonClicked: descriptionText.fullText = !descriptionText.fullText
                }

                SmallIconButton {
                    id: deleteButton
                    objectName: "delete" + index
                    anchors.right: parent.right
                    anchors.rightMargin: 0
                    anchors.bottom: parent.bottom
                    height: descriptionText.fullText ? 40 : parent.height
                    width: 40
                    icon: "qrc:/img/discard-icon.png"
                    iconWidth: 16
                    iconHeight: 16
                    bgColor: "transparent"
                    Accessible.name: "delete button" + index
                    Accessible.role: Accessible.Button
                    Accessible.description: "delete button"
                    Accessible.onPressAction: if (KXAccess.reachable(deleteButton)) deleteButton.buttonClicked()
                    onButtonClicked: removeButtonClicked(index)
                }
            }
        }
    }
}
