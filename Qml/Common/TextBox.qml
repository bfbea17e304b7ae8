// A single-line text input with an italic hint that shows while the field
// is empty and unfocused.
import QtQuick 2.0
import "Animation"

BasicButton {
    id: basicButton

    property alias text: textInput.text
    property alias hint: hintText.text
    property int textLeftMargin: 0

    cursorShape: Qt.IBeamCursor
    propagateComposedMouseEvents: true

    Rectangle {
        id: bg
        anchors.fill: parent
        color: basicButton.isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
    }
    KXText {
        id: hintText
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: basicButton.textLeftMargin
        font.italic: true
        font.pixelSize: kxstyle.defaultFontSize
        color: kxstyle.lightColor
        visible: textInput.text === "" && !textInput.activeFocus
    }
    TextInput {
        id: textInput
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: basicButton.textLeftMargin
        verticalAlignment: Text.AlignVCenter
        color: kxstyle.lightColor
        selectByMouse: true
        selectionColor: kxstyle.hoverColor
        clip: true
        Accessible.name: basicButton.Accessible.name + " text input"
        Accessible.description: text
        Accessible.role: Accessible.EditableText
    }
}
