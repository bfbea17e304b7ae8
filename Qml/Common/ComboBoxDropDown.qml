// A selection box: a ComboBoxButton showing the caption and the translated
// current value, which opens a PopupMenu right below itself. Up and Down on
// the face step the value without opening the pop-up.
import QtQuick 2.3
import "AccessibleActions.js" as KXAccess

DropDownBase {
    id: rootItem

    property alias caption: comboButton.caption
    property alias caption2: comboButton.caption2
    property alias selectedItemAddonTex: comboButton.selectedItemAddonString
    property alias captionFont: comboButton.captionFont
    property alias captionWrapMode: comboButton.captionWrapMode
    property alias captionElide: comboButton.captionElide
    property alias captionHorizontalAlignment: comboButton.captionHorizontalAlignment
    property alias buttonRounded: comboButton.rounded
    property alias buttonShadow: comboButton.hasShadow
    property alias buttonImage: comboButton.bgImage
    property alias buttonBgColor: comboButton.bgColor
    property alias buttonBgHoverColor: comboButton.bgHoverColor

    // The value the face shows: a combo box's accessible text.
    readonly property string displayText: comboButton.selectedItemString

    face: comboButton
    menuAccessibleName: Accessible.name + " - menu"
    implicitWidth: Math.max(50, comboButton.implicitWidth + 50)
    implicitHeight: comboButton.implicitHeight

    ComboBoxButton {
        id: comboButton
        anchors.fill: parent
        iconImage: "qrc:/img/chevrondown-icon.png"
        selectedItemString: qsTranslate(rootItem.trContext, rootItem.currentText)
        captionElide: Text.ElideRight
        Accessible.name: rootItem.Accessible.name + " - comboboxdropdown button"
        Accessible.description: selectedItemString
        Accessible.role: Accessible.Button
        Accessible.onPressAction: if (KXAccess.reachable(comboButton)) comboButton.buttonClicked()
    }
}
