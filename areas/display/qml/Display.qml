// The display page: the application panel with its description, "Identify
// All" and the advanced-settings button, the no-display dialog, and one row
// per display (number, label, Identify) with its variable-refresh, virtual
// resolution and scaling cells beside it. Reads and writes the page model
// "displayui"; every feature cell stands on the row of its own display.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import QtQuick.Dialogs 1.2
import KXQml 1.0
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

KXApplicationItem {
    id: displayApp
    objectName: "displayApp"
    width: parent ? parent.width : 800
    height: parent ? parent.height : 800
    enabled: displayui ? displayui.visible : false
    applicationId: KXApplicationItem.DisplayUi
    // Flies in and out with its page model.
    showsItself: true

    Component.onCompleted: NotifyLifecyclePreloadComplete()

    readonly property var displayList: displayui ? displayui.displays : []

    // The no-display dialog follows the list.
    function funcDisplayDialog() {
        if (displayList.length === 0) {
            appPanel.dialogIcon = "qrc:/img/alert-icon.png"
            appPanel.dialogText = qsTr("No displays are currently connected to Ovrin products.")
            appPanel.showDialog()
        } else {
            appPanel.hideDialog()
        }
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    AppPageAnimation {
        viewModel: displayui
        viewTarget: displayApp
    }

    StandardAppPanel {
        id: appPanel
        objectName: "appPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        y: kxstyle.appTopMargin
        height: parent.height - kxstyle.appTopMargin
        appTitle: qsTr("Display")
        appDescription: typeof shell !== "undefined" && shell && shell.isWorkstation
            ? qsTr("Configure display settings to optimize your viewing experience.\n\nUse this page to control how your desktop, videos and applications appear on screen. For more display options, such as overscan/underscan, click Additional Settings.\n\n- Ovrin Glidra: Provides smooth and responsive interaction by updating the refresh rate of your display as new frames become available. Ovrin Glidra requires a Glidra-enabled Ovrin product and display.\n- Dravex: Allows applications to render at increased resolutions then rescales them back down for your display to provide enriched image detail and visual quality.\n- GPU Scaling: Provides a greater range of resolutions and scaling options that are not natively supported by your display. When enabled, image scaling is carried out by the GPU (versus display) when possible.\n- Scaling Mode: Resizes and repositions images to fit on your display.")
            : qsTr("Configure display settings to optimize your viewing experience.\n\nUse this page to control how your desktop, videos, games, and applications appear on screen. For more display options, such as overscan/underscan, click Additional Settings.\n\n- Ovrin Glidra: Provides smooth, responsive gameplay by updating the refresh rate of your display as new frames become available. Ovrin Glidra requires a Glidra-enabled Ovrin product and display.\n- Dravex: Allows games to render at increased resolutions then rescales them back down for your display to provide enriched image detail and visual quality.\n- GPU Scaling: Provides a greater range of resolutions and scaling options that are not natively supported by your display. When enabled, image scaling is carried out by the GPU (versus display) when possible.\n- Scaling Mode: Resizes and repositions images to fit on your display.")
        appIcon: "qrc:/img/monitor-icon.png"
        showPageSelector: false
        showApplyButton: false
        showDiscardButton: false
        showDefaultButton: false
        showCustomButton: {
            displayApp.funcDisplayDialog()
            return displayApp.displayList.length > 1
        }
        customButtonText: qsTr("Identify All")
        customButtonIcon: "qrc:/img/identify-icon.png"
        showCustomButton2: displayui ? displayui.advancesettingfound || displayui.driverupdateok : false
        customButton2Text: !displayui ? ""
            : displayui.advancesettingfound
              ? (typeof shell !== "undefined" && shell && shell.isWorkstation ? qsTr("Advanced Settings")
                                                                              : qsTr("Additional Settings"))
              : displayui.driverupdateok ? qsTr("Try Advanced Setup") : ""
        customButton2Icon: "qrc:/img/goto-icon.png"
        Accessible.name: "Display App - description - " + appDescription

        onCustomButtonClicked: {
            var list = displayApp.displayList
            for (var i = 0; i < list.length; ++i)
                list[i].showIdentity()
        }
        onCustomButton2Clicked: {
            if (displayui)
                displayui.runAdvanceDisplay()
        }

        ScrollView {
            id: scroll
            anchors.fill: parent
            style: kxstyle.scrollviewstyle
            horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
            flickableItem.interactive: true
            flickableItem.boundsBehavior: Flickable.StopAtBounds
            Accessible.name: "display app scrollbar"
            Accessible.role: Accessible.ScrollBar
            Accessible.onIncreaseAction: flickableItem.contentY += 10
            Accessible.onDecreaseAction: flickableItem.contentY -= 10

            // Each display's strip runs the whole width at the top of its
            // 112-high row; the feature cells stand below it, on the same row.
            Row {
                id: flow
                objectName: "displayFlow"
                width: scroll.viewport.width
                visible: displayApp.displayList.length > 0
                readonly property int columnWidth: width / 4
                // Tab walks the page display by display, across each row.
                readonly property bool focusReadingRows: true

                Column {
                    id: displayColumn
                    width: 1
                    spacing: 16

                    Repeater {
                        model: displayApp.displayList

                        Item {
                            width: 1
                            height: 112
                            clip: false
                            readonly property int focusRow: index

                            Item {
                                x: 1
                                width: flow.width - 1
                                height: 48

                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    color: kxstyle.controlBgColor

                                    Image {
                                        id: monitorImage
                                        x: 10
                                        width: 32
                                        height: 32
                                        anchors.verticalCenter: parent.verticalCenter
                                        source: "qrc:/img/monitor-icon-32.png"
                                    }

                                    Column {
                                        spacing: 5
                                        width: 2 * flow.columnWidth
                                        anchors.left: monitorImage.right
                                        anchors.leftMargin: 5
                                        anchors.verticalCenter: parent.verticalCenter
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: "Display: " + modelData.displayprefix
                                        Accessible.description: modelData.displayinfostr

                                        KXText {
                                            width: parent.width
                                            elide: Text.ElideRight
                                            text: qsTr("Display: ") + modelData.displayprefix
                                            font.bold: true
                                            font.pixelSize: kxstyle.defaultFontSize
                                            color: kxstyle.lightColor
                                            visible: text !== ""
                                        }
                                        KXText {
                                            width: parent.width
                                            elide: Text.ElideRight
                                            text: modelData.displayinfostr
                                            font.bold: false
                                            font.pixelSize: kxstyle.defaultFontSize
                                            color: kxstyle.lightGrayColor
                                            visible: text !== ""
                                        }
                                    }
                                }

                                SquareButton {
                                    id: identifyButton
                                    objectName: "identifyButton" + index
                                    y: 1
                                    height: 46
                                    width: desiredWidth
                                    anchors.right: parent.right
                                    caption: qsTr("Identify")
                                    icon: "qrc:/img/identify-icon.png"
                                    iconSize: 16
                                    showCaptionOnRight: true
                                    hideCaptionIfTooLong: true
                                    hasShadow: false
                                    rounded: false
                                    captionFont.pixelSize: kxstyle.defaultFontSize
                                    captionFont.bold: false
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "Glidra display " + index + " " + modelData.displayprefix
                                                     + " - identify button"
                                    Accessible.description: " Identify Monitor Sequnce Number"
                                    Accessible.onPressAction: if (KXAccess.reachable(identifyButton)) identifyButton.buttonClicked()
                                    onButtonClicked: modelData.showIdentity()
                                }
                            }
                        }
                    }
                }

                Column {
                    spacing: 16
                    width: flow.columnWidth
                    Glidra {
                        settingWidth: flow.columnWidth
                    }
                }

                Column {
                    spacing: 16
                    width: flow.columnWidth
                    VirtualResolution {
                        settingWidth: flow.columnWidth
                    }
                }

                Column {
                    spacing: 16
                    width: 2 * flow.columnWidth - 1
                    DisplayScaling {
                        settingWidth: flow.columnWidth
                    }
                }
            }
        }
    }
}
