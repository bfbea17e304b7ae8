// A selection box: a ComboBoxButton showing the caption and the translated
// current value, which opens a PopupMenu right below itself. Up and Down on
// the face step the value without opening the pop-up.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Window 2.1
import QtGraphicalEffects 1.0
import KXQml 1.0
import "DropDownLogic.js" as Logic

Item {
    id: rootItem

    // The window the pop-up opens over: the one the drop-down belongs to
    // unless the document sets another.
    property var window: KXEnvironment.window
    property alias trContext: popupMenu.trContext
    property alias caption: textButton.caption
    property alias caption2: textButton.caption2
    property alias captionFont: textButton.captionFont
    property alias captionWrapMode: textButton.captionWrapMode
    property alias captionElide: textButton.captionElide
    property alias captionHorizontalAlignment: textButton.captionHorizontalAlignment
    property alias selectedItemAddonTex: textButton.selectedItemAddonString
    property alias buttonRounded: textButton.rounded
    property alias buttonShadow: textButton.hasShadow
    property alias buttonImage: textButton.bgImage
    property alias buttonBgColor: textButton.bgColor
    property alias buttonBgHoverColor: textButton.bgHoverColor
    property alias model: popupMenu.model
    property alias textRole: popupMenu.textRole
    property alias menuItemHeight: popupMenu.menuItemHeight
    property alias menuItemMaxWidth: popupMenu.menuItemMaxWidth
    property alias menuFont: popupMenu.menuFont
    property alias menuHorizontalAlignment: popupMenu.menuHorizontalAlignment
    property alias currentIndex: popupMenu.currentIndex
    property alias currentText: popupMenu.currentText
    property alias menuRounded: popupMenu.rounded
    property alias menuRoundedBottom: popupMenu.roundedBottom
    property alias menuBgColor: popupMenu.bgColor
    property alias menuBgHoverColor: popupMenu.bgHoverColor
    property alias menuBgImage: popupMenu.bgImage
    property alias menuFgColor: popupMenu.fgColor
    property alias menuFgHoverColor: popupMenu.fgHoverColor

    signal activated(int menuIndex)

    function openPopup(item) {
        Logic.openPopup(rootItem, textButton, popupMenu, item)
    }

    function step(delta) {
        if (Logic.step(popupMenu, delta))
            rootItem.activated(popupMenu.currentIndex)
    }

    implicitWidth: Math.max(50, textButton.implicitWidth + 50)
    implicitHeight: textButton.implicitHeight

    ComboBoxButton {
        id: textButton
        anchors.top: parent.top
        anchors.left: parent.left
        width: parent.width
        height: parent.height
        activeFocusOnTab: true
        iconImage: "qrc:/img/chevrondown-icon.png"
        hasShadow: false
        selectedItemString: qsTranslate(popupMenu.trContext, popupMenu.currentText)
        captionElide: Text.ElideRight
        onButtonClicked: rootItem.openPopup(textButton)
        Keys.onEscapePressed: popupMenu.closeDropDown()
        Keys.onUpPressed: rootItem.step(-1)
        Keys.onDownPressed: rootItem.step(1)
        Accessible.name: rootItem.Accessible.name + " - comboboxdropdown button"
        Accessible.description: selectedItemString
        Accessible.role: Accessible.Button
        Accessible.onPressAction: textButton.buttonClicked()
    }

    PopupMenu {
        id: popupMenu
        window: rootItem.window
        rounded: false
        accessibleName: rootItem.Accessible.name + " - menu"
        onActivated: rootItem.activated(menuIndex)
    }
}
