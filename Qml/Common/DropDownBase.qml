// What the two drop-downs (DropDown, ComboBoxDropDown) are made of: a face
// that the document using it puts in and names in `face` (a button showing
// the current value), and a PopupMenu that a click on the face opens right
// below it, with the current value's entry marked. Up and Down on the face
// step the value without opening the pop-up; Escape closes it.
import QtQuick 2.3
import KXQml 1.0
import "DropDownLogic.js" as Logic

Item {
    id: rootItem

    property Item face
    // The window the pop-up opens over: the one the drop-down belongs to
    // unless the document sets another.
    property var window: KXEnvironment.window
    property alias trContext: popupMenu.trContext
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
    property alias menuAccessibleName: popupMenu.accessibleName

    signal activated(int menuIndex)

    function openPopup(item) {
        Logic.openPopup(rootItem, face, popupMenu, item)
    }

    function step(delta) {
        if (Logic.step(popupMenu, delta))
            rootItem.activated(popupMenu.currentIndex)
    }

    // The face leaves these keys to its parent.
    Keys.onEscapePressed: popupMenu.closeDropDown()
    Keys.onUpPressed: rootItem.step(-1)
    Keys.onDownPressed: rootItem.step(1)

    Connections {
        target: rootItem.face
        function onButtonClicked() { rootItem.openPopup(rootItem.face) }
    }

    PopupMenu {
        id: popupMenu
        window: rootItem.window
        rounded: false
        // The entry of the value the face shows is marked.
        markCurrent: true
        onActivated: rootItem.activated(menuIndex)
    }
}
