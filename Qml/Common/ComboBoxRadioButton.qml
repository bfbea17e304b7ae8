// A choice row of the default button height: a translated text of up to two
// lines and a radio button at its right edge. Rows of one exclusive group
// form a choice: the row's checked state and exclusive group are the choice,
// which the radio button shows.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0
import "Animation"
import "AccessibleActions.js" as KXAccess

BasicButton {
    id: rootButton

    property string text: ""
    property string trContext: ""

    implicitWidth: 200
    implicitHeight: kxstyle.defaultButtonHeight
    tooltip: text
    activeFocusOnTab: true
    propagateComposedMouseEvents: false

    // One accessible object per choice: the row, a radio button with its
    // checked state; the indicator inside is part of it.
    Accessible.name: text
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.description: checked ? "true" : "false"
    Accessible.onPressAction: if (KXAccess.reachable(rootButton)) rootButton.buttonClicked()

    Rectangle {
        id: backGroundImage
        anchors.fill: parent
        anchors.margins: 1
        color: !rootButton.enabled ? kxstyle.disabledColorAlt
                                   : rootButton.isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
        Behavior on color { QuickColorAnimation {} }

        KXText {
            id: textId
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: radioButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: qsTranslate(rootButton.trContext, rootButton.text)
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: kxstyle.defaultFontSize
        }

        RadioButton {
            id: radioButton
            width: 16
            height: 16
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            style: kxstyle.radiobuttonstyle
            activeFocusOnTab: false
            Accessible.ignored: true
            checked: rootButton.checked
            // A click on the indicator gives the keyboard to the row.
            onPressedChanged: {
                if (pressed)
                    rootButton.forceActiveFocus()
            }
            onClicked: {
                rootButton.checked = true
                radioButton.checked = Qt.binding(function() { return rootButton.checked })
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
