// The frame of every application page: a page selector (when there is more
// than one page), a description bar that expands with the shell's help
// switch, up to five buttons, the page's own content, and an in-page dialog.
// The panel emits signals and leaves every action to the page.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0
import "Animation"
import "ModelEntries.js" as Entries
import "AccessibleActions.js" as KXAccess

RoundedPanel {
    id: rootPanel

    property string fgColor: kxstyle.lightGrayColor
    property string bgImage: ""
    property string trContext: ""
    property string appIcon: ""
    property string appTitle: ""
    property string appDescription: ""
    property bool appIconColor: false
    property int titleBarHeight: 44
    property bool showPageSelector: pageModel !== undefined && pageModel !== null
    property bool showHelp: !!(shellModel && shellModel.showHelp)
    property alias showDefaultButton: defaultButton.visible
    property alias showApplyButton: applyButton.visible
    property alias showDiscardButton: discardButton.visible
    property alias showCustomButton: customButton.visible
    property alias customButtonIcon: customButton.icon
    property string customButtonText: ""
    property alias showCustomButton2: customButton2.visible
    property alias customButton2Icon: customButton2.icon
    property string customButton2Text: ""
    property alias defaultButton: defaultButton
    property alias applyButton: applyButton
    property alias discardButton: discardButton
    property alias customButton: customButton
    property alias customButton2: customButton2
    property alias pageModel: pageMenuDropDown.model
    property alias pageModelTextRole: pageMenuDropDown.textRole
    property alias currentPageIdx: pageMenuDropDown.currentIndex
    property alias dialogText: dialogBox.dialogText
    property alias dialogIcon: dialogBox.dialogIcon
    property alias dialogButton1Text: dialogBox.dialogButton1Text
    property alias dialogButton1Icon: dialogBox.dialogButton1Icon
    property alias dialogButton2Text: dialogBox.dialogButton2Text
    property alias dialogButton2Icon: dialogBox.dialogButton2Icon
    property alias dialogColor: dialogBox.color
    default property alias contents: pageArea.children

    // The shell model and the window of the panel's environment.
    readonly property var shellModel: kxstyle.shellModel
    readonly property var hostWindow: kxstyle.window

    signal expandButtonClicked()
    signal defaultButtonClicked()
    signal applyButtonClicked()
    signal discardButtonClicked()
    signal customButtonClicked()
    signal customButton2Clicked()
    signal pageIndexChanged(int pageIndex)
    signal pageMenuClicked(int index)
    signal dialogButton1Clicked()
    signal dialogButton2Clicked()

    function showDialog() {
        dialogBox.showDialog()
    }

    function hideDialog() {
        dialogBox.hideDialog()
    }

    function toggleHelp(show) {
        if (shellModel && shellModel.toggleShowHelp)
            shellModel.toggleShowHelp(show)
    }

    // The height the description may take: the window less 300 units for
    // the rest, never below the collapsed bar.
    function descriptionLimit() {
        if (!hostWindow || !(hostWindow.dpi > 0))
            return Number.MAX_VALUE
        return Math.max(titleBarHeight, hostWindow.height / hostWindow.dpi - 300)
    }

    rounded: false
    hasShadow: false
    contentClip: false

    onExpandButtonClicked: toggleHelp(!showHelp)

    Rectangle {
        id: pageBg
        anchors.fill: parent
        color: "transparent"
        Image {
            anchors.fill: parent
            source: rootPanel.bgImage
            fillMode: Image.PreserveAspectCrop
            opacity: 0.2
        }
    }

    HorizontalScrollPanel {
        id: pageBox
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: visible ? 4 : 0
        height: visible ? 40 : 0
        contentHeight: height
        contentWidth: pageRow.childrenRect.width
        arrowBgColor: "#f0000000"
        arrowBgHoverColor: "#e0000000"
        arrowBgImage: ""
        visible: rootPanel.showPageSelector && pageMenuDropDown.count > 1
        Accessible.name: rootPanel.Accessible.name + " - page button scroll panel"

        Row {
            id: pageRow
            height: pageBox.height

            Repeater {
                id: pageMenuDropDown

                property string textRole: ""
                property int currentIndex: 0

                function getModelText(index) {
                    return Entries.text(model, textRole, index)
                }

                delegate: Item {
                    width: pageButton.width + 2
                    height: pageBox.height

                    TextButton {
                        id: pageButton
                        x: 1
                        height: pageBox.height
                        // An equal share of the row, but never narrower than
                        // its caption: the row scrolls rather than cut a word.
                        width: Math.max(100, rootPanel.width / Math.max(1, Entries.count(pageMenuDropDown.model)) - 2,
                                        implicitWidth)
                        caption: qsTranslate(rootPanel.trContext, pageMenuDropDown.getModelText(index))
                        captionWrapMode: Text.WordWrap
                        captionMaxLineCount: 2
                        captionElide: Text.ElideRight
                        rounded: false
                        hasShadow: false
                        hasBorder: false
                        fgColor: kxstyle.lightColor
                        fgHoverColor: kxstyle.lightColor
                        bgColor: index == pageMenuDropDown.currentIndex ? kxstyle.redColor : kxstyle.hoverColorAlt
                        bgHoverColor: index == pageMenuDropDown.currentIndex ? kxstyle.redColor : kxstyle.controlBgColor
                        Accessible.name: rootPanel.Accessible.name + " page button - " + index
                        Accessible.description: pageMenuDropDown.getModelText(index)
                        Accessible.role: Accessible.Button
                        Accessible.onPressAction: if (KXAccess.reachable(pageButton)) pageButton.buttonClicked()
                        onButtonClicked: {
                            rootPanel.toggleHelp(false)
                            pageMenuDropDown.currentIndex = index
                            rootPanel.pageIndexChanged(index)
                            rootPanel.pageMenuClicked(index)
                        }
                    }
                }
            }
        }
    }

    Item {
        id: mainArea
        anchors.top: pageBox.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        Rectangle {
            id: descriptionBox
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            color: "transparent"
            height: {
                var h = rootPanel.showHelp
                        ? 16 + descriptionText.height + descriptionMoreButton.height + 8
                        : rootPanel.titleBarHeight
                return Math.min(h, rootPanel.descriptionLimit())
            }
            Behavior on height { LongNumberAnimation {} }

            KXText {
                id: descriptionTextHidden
                visible: false
                font: descriptionText.font
                text: descriptionText.text
            }

            ScrollView {
                id: descriptionScroll
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: rootPanel.showHelp ? parent.right : descriptionMoreButton.left
                anchors.rightMargin: 8
                anchors.top: parent.top
                anchors.topMargin: rootPanel.showHelp ? 16 : 0
                anchors.bottom: rootPanel.showHelp ? descriptionMoreButton.top : parent.bottom
                style: kxstyle.scrollviewstyle
                horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
                flickableItem.interactive: true
                flickableItem.boundsBehavior: Flickable.StopAtBounds
                Accessible.name: rootPanel.Accessible.name + " - description scrollbar"
                Accessible.role: Accessible.ScrollBar
                Accessible.onIncreaseAction: descriptionScroll.flickableItem.contentY += 10
                Accessible.onDecreaseAction: descriptionScroll.flickableItem.contentY -= 10

                KXText {
                    id: descriptionText

                    property bool fullText: rootPanel.showHelp

                    width: descriptionScroll.viewport.width
                    height: fullText ? implicitHeight : rootPanel.titleBarHeight
                    verticalAlignment: fullText ? Text.AlignTop : Text.AlignVCenter
                    lineHeight: 1.1
                    color: rootPanel.fgColor
                    text: rootPanel.appDescription
                    wrapMode: Text.WordWrap
                    maximumLineCount: fullText ? 2147483647 : 1
                    elide: Text.ElideRight
                    font.pixelSize: kxstyle.defaultFontSize
                    Accessible.name: rootPanel.Accessible.name + " - description - " + rootPanel.appDescription
                    Accessible.description: text
                }
            }

            TextButton {
                id: descriptionMoreButton
                anchors.top: buttonRow.top
                anchors.right: buttonRow.left
                height: rootPanel.titleBarHeight
                bgColor: "transparent"
                bgHoverColor: kxstyle.hoverColor
                hasBorder: false
                caption: rootPanel.showHelp ? qsTr("less...") : qsTr("more...")
                visible: rootPanel.showHelp || descriptionTextHidden.paintedWidth > descriptionText.width
                         || descriptionTextHidden.lineCount > 1
                onButtonClicked: rootPanel.expandButtonClicked()
                Accessible.name: rootPanel.Accessible.name + " - description more/less button"
                Accessible.description: caption
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (KXAccess.reachable(descriptionMoreButton)) descriptionMoreButton.buttonClicked()
            }

            Row {
                id: buttonRow

                // The room for the buttons; never below 0.
                property int maxWidth: Math.max(0, descriptionBox.width - descriptionMoreButton.width - 250)
                property int desiredWidth: {
                    var sum = 0
                    for (var i = 0; i < children.length; ++i)
                        if (children[i].visible)
                            sum += children[i].implicitWidth
                    return sum
                }
                property bool shrinkButtons: maxWidth < desiredWidth
                // The width of each button while they shrink, else undefined (natural width).
                property var shrunkWidth: {
                    if (!shrinkButtons)
                        return undefined
                    var shown = 0
                    for (var i = 0; i < children.length; ++i)
                        if (children[i].visible)
                            ++shown
                    return shown > 0 ? width / shown : undefined
                }

                anchors.right: parent.right
                y: rootPanel.showHelp ? descriptionBox.height - height : 0
                height: rootPanel.titleBarHeight
                width: Math.min(maxWidth, desiredWidth)

                PanelButton {
                    id: customButton2
                    caption: qsTranslate(rootPanel.trContext, rootPanel.customButton2Text)
                    icon: "qrc:/img/info-icon.png"
                    onButtonClicked: rootPanel.customButton2Clicked()
                    Accessible.name: rootPanel.Accessible.name + " - custom button - " + rootPanel.customButton2Text
                }
                PanelButton {
                    id: customButton
                    caption: qsTranslate(rootPanel.trContext, rootPanel.customButtonText)
                    icon: "qrc:/img/info-icon.png"
                    onButtonClicked: rootPanel.customButtonClicked()
                    Accessible.name: rootPanel.Accessible.name + " - custom button - " + rootPanel.customButtonText
                }
                PanelButton {
                    id: applyButton
                    caption: qsTr("Apply")
                    icon: "qrc:/img/check-icon.png"
                    onButtonClicked: rootPanel.applyButtonClicked()
                    Accessible.name: rootPanel.Accessible.name + " - apply button"
                }
                PanelButton {
                    id: discardButton
                    caption: qsTr("Discard")
                    icon: "qrc:/img/discard-icon.png"
                    bgImage: ""
                    onButtonClicked: rootPanel.discardButtonClicked()
                    Accessible.name: rootPanel.Accessible.name + " - discard button"
                }
                PanelButton {
                    id: defaultButton
                    caption: qsTr("Reset")
                    icon: "qrc:/img/reset-icon.png"
                    bgImage: ""
                    onButtonClicked: rootPanel.defaultButtonClicked()
                    Accessible.name: rootPanel.Accessible.name + " - default button"
                }
            }
        }

        Rectangle {
            id: pageArea
            anchors.top: descriptionBox.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: kxstyle.appTopMargin
            anchors.left: parent.left
            anchors.right: parent.right
            color: "transparent"
            clip: true
        }
    }

    Item {
        anchors.top: pageBox.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        DialogBox {
            id: dialogBox
            background: mainArea
            trContext: rootPanel.trContext
            onDialogButton1Clicked: rootPanel.dialogButton1Clicked()
            onDialogButton2Clicked: rootPanel.dialogButton2Clicked()
            Accessible.name: rootPanel.Accessible.name + " dialog"
        }
    }
}
