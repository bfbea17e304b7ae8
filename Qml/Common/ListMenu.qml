// A vertical list of entries, one text button each, over an array or a list
// model. It translates the entry texts, keeps the current entry (and can mark
// it), can show the entries as check buttons, and moves between entries with
// Up and Down. The keyboard focus it is given goes on to its current entry,
// so that the keys work as soon as the menu has the focus.
import QtQuick 2.3
import QtQuick.Controls 1.3
import "ModelEntries.js" as Entries
import "AccessibleActions.js" as KXAccess

Item {
    id: rootItem

    property var model
    property string textRole: ""
    property string trContext: ""
    property string bgColor: ""
    property string bgHoverColor: ""
    property string fgColor: ""
    property string fgHoverColor: ""
    property string bgImage: ""
    property int menuItemHeight: 0
    property int menuItemMaxWidth: 0
    property font menuFont
    property int menuCount: Entries.count(model)
    property int menuHorizontalAlignment: 0
    property alias hasShadow: bgRect.hasShadow
    property alias rounded: bgRect.rounded
    property alias roundedBottom: bgRect.roundedBottom
    property bool menuCheckable: false
    property ExclusiveGroup exclusiveGroup: null
    property string currentText: ""
    property int currentIndex: 0
    // The current entry shows a mark (the value a drop-down holds).
    property bool markCurrent: false

    signal menuClicked(int menuIndex)

    function getModelText(index) {
        return Entries.text(model, textRole, index)
    }

    function checkCurrentItem() {
        if (!menuCheckable)
            return
        var button = menuRepeater.itemAt(currentIndex)
        if (button)
            button.checked = true
    }

    // The entry shown by the current index, as the model holds it.
    function followCurrentIndex() {
        currentText = getModelText(currentIndex)
        checkCurrentItem()
    }

    // Focus to the entry step places away, wrapping at both ends.
    function focusEntry(from, step) {
        if (menuRepeater.count === 0)
            return
        var next = ((from + step) % menuRepeater.count + menuRepeater.count) % menuRepeater.count
        var button = menuRepeater.itemAt(next)
        if (button)
            button.forceActiveFocus()
    }

    // Focus to the current entry (the first when there is none).
    function focusCurrentEntry() {
        var button = menuRepeater.itemAt(currentIndex) || menuRepeater.itemAt(0)
        if (button)
            button.forceActiveFocus()
    }

    // The menu is no focus scope: its own active focus means no entry has it.
    onActiveFocusChanged: {
        if (activeFocus)
            focusCurrentEntry()
    }

    onCurrentIndexChanged: {
        // Keeps the values written from now on rather than a user's binding.
        currentIndex = currentIndex
        followCurrentIndex()
    }

    RoundedPanel {
        id: bgRect
        width: parent.width
        height: rootItem.menuItemHeight > 0 ? rootItem.menuItemHeight * rootItem.menuCount : parent.height
        rounded: false
        hasShadow: false
        shadowOpapcity: 0.5

        Rectangle {
            anchors.fill: parent
            color: rootItem.bgColor
        }
        Image {
            anchors.fill: parent
            source: rootItem.bgImage
            fillMode: Image.Stretch
        }
        Column {
            id: menuColumn
            width: parent.width

            Repeater {
                id: menuRepeater
                model: rootItem.model
                delegate: menuItemDelegate
                // Rows also go while the menu itself is being destroyed.
                onItemAdded: if (rootItem) rootItem.followCurrentIndex()
                onItemRemoved: if (rootItem) rootItem.followCurrentIndex()
            }

            Component {
                id: menuItemDelegate

                TextButton {
                    id: textButton
                    width: bgRect.width
                    height: rootItem.menuItemHeight > 0 ? rootItem.menuItemHeight
                                                        : bgRect.height / Math.max(1, rootItem.menuCount)
                    activeFocusOnTab: true
                    bgColor: rootItem.bgColor
                    bgHoverColor: rootItem.bgHoverColor
                    fgColor: rootItem.fgColor
                    fgHoverColor: rootItem.fgHoverColor
                    focusColor: fgColor
                    bgImage: ""
                    hasBorder: false
                    rounded: false
                    hasShadow: false
                    caption: qsTranslate(rootItem.trContext, rootItem.getModelText(index))
                    captionFont: rootItem.menuFont
                    captionElide: Text.ElideRight
                    captionHorizontalAlignment: rootItem.menuHorizontalAlignment
                    isCheckButton: rootItem.menuCheckable
                    exclusiveGroup: rootItem.exclusiveGroup

                    Accessible.name: rootItem.Accessible.name + " - " + rootItem.getModelText(index)
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(textButton)) textButton.buttonClicked()

                    Rectangle {
                        objectName: "currentMark"
                        width: 3
                        height: parent.height
                        color: textButton.kxstyle.themeColors[0]
                        visible: rootItem.markCurrent && index === rootItem.currentIndex
                    }

                    Keys.onDownPressed: rootItem.focusEntry(index, 1)
                    Keys.onUpPressed: rootItem.focusEntry(index, -1)

                    onButtonClicked: {
                        rootItem.currentIndex = index
                        rootItem.currentText = caption
                        rootItem.menuClicked(index)
                    }

                    Component.onCompleted: {
                        if (implicitWidth > rootItem.menuItemMaxWidth)
                            rootItem.menuItemMaxWidth = implicitWidth
                    }
                }
            }
        }
    }
}
