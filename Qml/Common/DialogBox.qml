// The in-page modal dialog: it covers its parent, shows a blurred copy of a
// background item, swallows clicks and hover below it, and shows an optional
// icon, a message and up to two buttons. While shown it holds the keyboard
// focus on its buttons; when hidden it gives the focus back.
import QtQuick 2.3
import QtQuick.Window 2.2
import QtGraphicalEffects 1.0
import KXQml 1.0
import "AccessibleActions.js" as KXAccess

Rectangle {
    id: dialogBox

    property alias dialogText: dialogTxt.text
    property alias dialogIcon: dialogIcon.source
    property string dialogButton1Text: ""
    property alias dialogButton1Icon: dialogButton1.icon
    property string dialogButton2Text: ""
    property alias dialogButton2Icon: dialogButton2.icon
    property string trContext: ""
    property var background: null
    // Lies over its parent's other items while shown: no accessibility
    // action reaches them (AccessibleActions.js).
    readonly property bool modalCover: true

    signal dialogButton1Clicked()
    signal dialogButton2Clicked()

    // What the dialog changed while shown, to give back when hidden.
    property real backgroundOpacity: 1
    property var focusBeforeShow: null

    function showDialog() {
        visible = true
    }

    function hideDialog() {
        visible = false
    }

    function firstVisibleButton() {
        if (dialogButton1.visible)
            return dialogButton1
        return dialogButton2.visible ? dialogButton2 : null
    }

    function holdsFocus() {
        for (var item = Window.activeFocusItem; item; item = item.parent) {
            if (item === dialogBox)
                return true
        }
        return false
    }

    function takeFocus() {
        focusBeforeShow = Window.activeFocusItem
        var button = firstVisibleButton()
        if (button)
            button.forceActiveFocus()
        else
            dialogBox.forceActiveFocus()
    }

    // A tooltip of the window would stay on top of the dialog.
    function closeTooltip() {
        var window = kxstyle.window
        if (window && window.hideTooltip !== undefined)
            window.hideTooltip()
    }

    function giveFocusBack() {
        var previous = focusBeforeShow
        focusBeforeShow = null
        if (previous && holdsFocus())
            previous.forceActiveFocus()
    }

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    color: "transparent"
    visible: false

    onVisibleChanged: {
        if (visible) {
            closeTooltip()
            if (background) {
                backgroundOpacity = background.opacity
                background.opacity = 0
            }
            takeFocus()
        } else {
            if (background)
                background.opacity = backgroundOpacity
            giveFocusBack()
        }
    }

    // Keys that the buttons leave stay inside the dialog.
    Keys.onPressed: event.accepted = true

    readonly property QtObject kxstyle: KXEnvironment.styles

    // The blurred copy exists only while the dialog shows: most pages never
    // show theirs.
    Loader {
        anchors.fill: parent
        active: dialogBox.visible
        sourceComponent: FastBlur {
            source: dialogBox.background
            radius: 32
            transparentBorder: true
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        propagateComposedEvents: false
        onEntered: {}
        onClicked: mouse.accepted = true

        Column {
            id: dialogColumn
            anchors.verticalCenter: parent.verticalCenter
            x: dialogBox.width / 4
            width: dialogBox.width / 2
            spacing: 2

            Item {
                id: dialogTextArea
                width: parent.width
                height: childrenRect.height

                Image {
                    id: dialogIcon
                    x: 0
                    y: 0
                    width: 16
                    height: 16
                    sourceSize { width: 16; height: 16 }
                    fillMode: Image.PreserveAspectFit
                    source: ""
                    visible: source != ""
                }
                KXText {
                    id: dialogTxt
                    anchors.left: dialogIcon.right
                    anchors.leftMargin: 4
                    anchors.right: parent.right
                    wrapMode: Text.WordWrap
                    lineHeight: 1.1
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                    Accessible.name: dialogBox.Accessible.name + " - dialog text"
                    Accessible.role: Accessible.StaticText
                    Accessible.description: text
                }
            }
            Rectangle {
                width: 1
                height: 6
                color: "transparent"
            }
            Rectangle {
                width: parent.width
                height: 1
                color: kxstyle.lightColor
            }
            Rectangle {
                id: buttonRow
                width: parent.width
                height: 32
                color: "transparent"

                SquareButton {
                    id: dialogButton1
                    objectName: "dialogButton1"
                    anchors.right: dialogButton2.left
                    caption: qsTranslate(dialogBox.trContext, dialogBox.dialogButton1Text)
                    visible: caption !== ""
                    width: visible ? Math.min(200, desiredWidth) : 0
                    height: buttonRow.height
                    showCaptionOnRight: true
                    hideCaptionIfTooLong: true
                    rounded: false
                    hasShadow: false
                    icon: ""
                    iconSize: 16
                    iconColorOverlay: false
                    bgImage: ""
                    bgHoverColor: kxstyle.hoverColor
                    captionFont.bold: false
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    KeyNavigation.tab: dialogButton2.visible ? dialogButton2 : dialogButton1
                    KeyNavigation.backtab: dialogButton2.visible ? dialogButton2 : dialogButton1
                    onButtonClicked: {
                        dialogBox.hideDialog()
                        dialogBox.dialogButton1Clicked()
                    }
                    Accessible.name: dialogBox.Accessible.name + " - dialog button - " + dialogBox.dialogButton1Text
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(dialogButton1)) dialogButton1.buttonClicked()
                }
                SquareButton {
                    id: dialogButton2
                    objectName: "dialogButton2"
                    anchors.right: parent.right
                    caption: qsTranslate(dialogBox.trContext, dialogBox.dialogButton2Text)
                    visible: caption !== ""
                    width: visible ? Math.min(200, desiredWidth) : 0
                    height: buttonRow.height
                    showCaptionOnRight: true
                    hideCaptionIfTooLong: true
                    rounded: false
                    hasShadow: false
                    icon: ""
                    iconSize: 16
                    iconColorOverlay: false
                    bgImage: ""
                    bgHoverColor: kxstyle.hoverColor
                    captionFont.bold: false
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    KeyNavigation.tab: dialogButton1.visible ? dialogButton1 : dialogButton2
                    KeyNavigation.backtab: dialogButton1.visible ? dialogButton1 : dialogButton2
                    onButtonClicked: {
                        dialogBox.hideDialog()
                        dialogBox.dialogButton2Clicked()
                    }
                    Accessible.name: dialogBox.Accessible.name + " - dialog button - " + dialogBox.dialogButton2Text
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(dialogButton2)) dialogButton2.buttonClicked()
                }
            }
        }
    }
}
