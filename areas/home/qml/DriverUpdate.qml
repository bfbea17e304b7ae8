// The driver-update page of the launcher's preference panel (page 1): the
// installed driver version, the builds on offer, each with a menu of its
// release notes and the hand-over to the installer, and a check for updates.
// Fades in while enabled and is visible only at full opacity.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0
import "../Common"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Item {
    id: driverUpdatePage

    property string defaultText: qsTr("Your software is up to date.")
    property string searchButtonText: qsTr("Check for Updates")
    property string updateButtonText: QT_TR_NOOP("Update Now")
    property string releaseNotesButtonText: QT_TR_NOOP("Release Notes")
    property string updateTextHead: qsTr("New Software Update Available")
    property string checkingForUpdate: qsTr("Checking for Updates...")

    opacity: enabled ? 1 : 0
    Behavior on opacity { QuickNumberAnimation {} }
    visible: opacity === 1

    Accessible.name: "Driver update page"
    Accessible.role: Accessible.Border

    readonly property QtObject kxstyle: KXEnvironment.styles

    BusyIndicator {
        id: busyIndication
        objectName: "busyIndication"
        anchors.centerIn: parent
        visible: false
    }

    Item {
        id: pageArea
        anchors.fill: parent

        KXText {
            id: driverText
            objectName: "driverText"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
            height: 48
            text: ""
            verticalAlignment: Text.AlignVCenter
            color: kxstyle.lightColor
            font.bold: false
            font.pixelSize: kxstyle.defaultFontSize
            Accessible.name: "Driver update Header Text"
            Accessible.role: Accessible.StaticText
            Accessible.description: text
        }

        Column {
            anchors.top: driverText.bottom
            width: pageArea.width

            FlexibleColumnFlow {
                id: flowControl
                objectName: "flowControl"

                // The build whose menu is open.
                property int currentItemIndex: -1

                width: parent.width
                spacing: 0

                ComboBoxButton {
                    id: currentDriverButton
                    objectName: "currentDriverButton"
                    width: flowControl.columnWidth
                    caption: qsTr("Currently Installed")
                    selectedItemString: driverUpdate.currentVersion
                    tooltip: caption + "\n" + selectedItemString
                    bgHoverColor: bgColor
                    Accessible.name: "driver update current version"
                    Accessible.description: driverUpdate.currentVersion
                    Accessible.role: Accessible.StaticText
                }

                Repeater {
                    id: itemRepeater
                    model: driverUpdate.buildDetailsList

                    ComboBoxButton {
                        id: newDriverButton
                        objectName: "newDriverButton" + index
                        width: flowControl.columnWidth
                        caption: qsTr("New")
                        selectedItemString: modelData.versionNumber + " (" + modelData.buildName + ")"
                        captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        captionMaxLineCount: 2
                        captionElide: Text.ElideRight
                        iconImage: "qrc:/img/chevrondown-icon.png"
                        tooltip: caption + "\n" + selectedItemString
                        Accessible.name: "new " + modelData.buildName + " driver button"
                        Accessible.role: Accessible.Button
                        Accessible.onPressAction: if (KXAccess.reachable(newDriverButton)) newDriverButton.buttonClicked()

                        // The menu opens below the button, its right edge at the button's.
                        onButtonClicked: {
                            flowControl.currentItemIndex = index
                            var pos = newDriverButton.mapToItem(null, width - driverUpdateMenu.menuItemMaxWidth, height)
                            driverUpdateMenu.popup(pos.x, pos.y, 0)
                        }
                    }
                }

                ComboBoxButton {
                    id: searchButtonID
                    objectName: "searchButtonID"
                    width: flowControl.columnWidth
                    caption: searchButtonText
                    iconImage: "qrc:/img/reset-icon.png"
                    Accessible.name: "driver check button"
                    Accessible.role: Accessible.Button
                    Accessible.description: "check for driver update"
                    Accessible.onPressAction: if (KXAccess.reachable(searchButtonID)) searchButtonID.buttonClicked()

                    onButtonClicked: {
                        driverText.text = checkingForUpdate
                        busyIndication.visible = true
                        driverUpdate.checkForUpdate()
                    }
                }
            }
        }
    }

    PopupMenu {
        id: driverUpdateMenu
        objectName: "driverUpdateMenu"
        window: typeof launcherWindow !== "undefined" ? launcherWindow : null
        model: [releaseNotesButtonText, updateButtonText]
        trContext: "DriverUpdate"
        accessibleName: "new driver menu"

        onActivated: {
            if (menuIndex === 0)
                driverUpdate.openReleaseNotes(flowControl.currentItemIndex)
            else if (menuIndex === 1)
                dialogBox.showDialog()
        }
    }

    DialogBox {
        id: dialogBox
        objectName: "dialogBox"
        background: pageArea
        dialogText: qsTr("Are you sure you want to exit Ovrin %1 and launch Installer?")
                    .arg(qsTranslate("KXStyles", kxstyle.kxProductName))
        dialogButton1Text: qsTr("Proceed")
        dialogButton1Icon: "qrc:/img/check-icon.png"
        dialogButton2Text: qsTr("Cancel")
        dialogButton2Icon: "qrc:/img/exit-icon.png"
        Accessible.name: "Driver update dialog"

        onDialogButton1Clicked: driverUpdate.updateDriver(flowControl.currentItemIndex)
    }

    function showAvailability() {
        busyIndication.visible = false
        driverText.text = driverUpdate.UpdateAvailable ? updateTextHead : defaultText
    }
    function showError() {
        busyIndication.visible = false
        driverText.text = driverUpdate.Error
    }

    // A page made after answers came shows the last of them, as a page that
    // was there shows it.
    Component.onCompleted: {
        if (driverUpdate.lastAnswer === 1)
            showAvailability()
        else if (driverUpdate.lastAnswer === 2)
            showError()
    }

    Connections {
        target: driverUpdate
        function onIsUpdateAvailable() { driverUpdatePage.showAvailability() }
        function onIsError() { driverUpdatePage.showError() }
    }
}
