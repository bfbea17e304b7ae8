// A selection box with a plain one-line TextButton as its face, showing the
// current value; it opens a PopupMenu right below itself. Up and Down on the
// face step the value without opening the pop-up.
import QtQuick 2.3
import "AccessibleActions.js" as KXAccess

DropDownBase {
    id: rootItem

    property alias buttonFgColor: textButton.fgColor
    property alias buttonFgHoverColor: textButton.fgHoverColor
    property alias captionFont: textButton.captionFont
    property alias captionWrapMode: textButton.captionWrapMode
    property alias captionElide: textButton.captionElide
    property alias captionHorizontalAlignment: textButton.captionHorizontalAlignment
    property alias buttonRounded: textButton.rounded
    property alias buttonShadow: textButton.hasShadow
    property alias buttonImage: textButton.bgImage
    property alias buttonBgColor: textButton.bgColor
    property alias buttonBgHoverColor: textButton.bgHoverColor

    // The value the face shows: a combo box's accessible text.
    readonly property string displayText: currentText

    face: textButton
    implicitWidth: Math.max(50, textButton.implicitWidth)
    implicitHeight: 24

    TextButton {
        id: textButton
        anchors.fill: parent
        caption: rootItem.currentText
        captionElide: Text.ElideRight
        Accessible.name: rootItem.Accessible.name + " - dropdown button"
        Accessible.role: Accessible.Button
        Accessible.onPressAction: if (KXAccess.reachable(textButton)) textButton.buttonClicked()
    }
}
