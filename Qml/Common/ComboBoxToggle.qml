// A settings row of the default button height: one or two lines of text, an
// "On"/"Off" state line, and a switch or check box at its right edge. The
// whole row toggles the setting.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0
import "Animation"

BasicButton {
    id: rootButton

    property bool isToggleStyle: true
    property alias text: textId.text
    property alias text2: textId2.text
    property alias textWrapMode: textId.wrapMode
    property alias textElide: textId.elide
    property string checkedOnText: qsTr("On")
    property string checkedOffText: qsTr("Off")
    property bool showCheckedText: true
    property alias bkcolor: backGroundImage.color

    implicitWidth: 200
    implicitHeight: kxstyle.defaultButtonHeight
    activeFocusOnTab: true
    propagateComposedMouseEvents: false
    tooltip: text + (text2 !== "" ? "\n" + text2 : "") + "\n" + checkedText.text

    // One accessible object per switch: the row, named after its text, with
    // its checked state; the indicator inside is part of it, not another box.
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked

    Rectangle {
        id: backGroundImage
        anchors.fill: parent
        anchors.margins: 1
        color: !rootButton.enabled ? kxstyle.disabledColorAlt
                                   : rootButton.isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
        Behavior on color { QuickColorAnimation {} }

        Column {
            spacing: 4
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: checkBox.left
            anchors.verticalCenter: parent.verticalCenter

            KXText {
                id: textId
                width: parent.width
                color: kxstyle.lightColor
                elide: Text.ElideRight
                font.pixelSize: kxstyle.defaultFontSize
                visible: text !== ""
            }
            KXText {
                id: textId2
                width: parent.width
                color: textId.color
                elide: Text.ElideRight
                font.pixelSize: kxstyle.defaultFontSize
                visible: text !== ""
            }
            KXText {
                id: checkedText
                width: parent.width
                text: rootButton.checked ? rootButton.checkedOnText : rootButton.checkedOffText
                color: kxstyle.lightGrayColor
                elide: Text.ElideRight
                font.pixelSize: kxstyle.defaultFontSize
                visible: rootButton.showCheckedText
            }
        }

        CheckBox {
            id: checkBox
            width: 24
            height: 24
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            style: rootButton.isToggleStyle ? kxstyle.togglestyle : kxstyle.checkboxstyle
            activeFocusOnTab: false
            visible: rootButton.enabled
            Accessible.ignored: true
            // A click on the indicator gives the keyboard to the row.
            onPressedChanged: {
                if (pressed)
                    rootButton.forceActiveFocus()
            }
            checked: rootButton.checked
            // The indicator toggled itself: the row takes its state (a member
            // of a group stays checked) and the indicator follows the row again.
            onClicked: {
                rootButton.checked = rootButton.exclusiveGroup ? true : checkBox.checked
                checkBox.checked = Qt.binding(function() { return rootButton.checked })
                rootButton.buttonClicked()
            }
        }
    }

    Rectangle {
        id: focusRect
        anchors.fill: parent
        opacity: 0.1
        color: rootButton.activeFocus ? rootButton.focusColor : "transparent"
    }
}
