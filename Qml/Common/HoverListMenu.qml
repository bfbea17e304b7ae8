// A square icon button that turns into a ListMenu in the same place while the
// pointer is over it or while it has keyboard focus. With the focus, the
// keys act on the current entry at once; Escape gives the focus up, which
// closes the list.
import QtQuick 2.3
import QtGraphicalEffects 1.0
import KXQml 1.0
import "ModelEntries.js" as Entries

FocusScope {
    id: rootItem

    property alias rounded: bgRect.rounded
    property string caption: ""
    property string icon: ""
    property alias showCaption: sqrButton.showCaption
    property alias captionElide: sqrButton.captionElide
    property alias iconColorOverlay: sqrButton.iconColorOverlay
    property string bgColor: ""
    property string bgHoverColor: ""
    property string fgColor: ""
    property string fgHoverColor: ""
    property alias model: listMenu.model
    property alias textRole: listMenu.textRole
    property alias menuFont: listMenu.menuFont
    property alias menuCheckable: listMenu.menuCheckable
    property alias exclusiveGroup: listMenu.exclusiveGroup

    signal menuClicked(int menuIndex)

    activeFocusOnTab: true

    Keys.onEscapePressed: rootItem.focus = false

    readonly property QtObject kxstyle: KXEnvironment.styles

    RoundedPanel {
        id: bgRect
        anchors.fill: parent
        hasShadow: false

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            hoverEnabled: true

            SquareButton {
                id: sqrButton
                anchors.fill: parent
                enabled: false
                visible: !rootItem.activeFocus
                bgColor: rootItem.bgColor
                bgHoverColor: rootItem.bgHoverColor
                fgColor: rootItem.fgColor
                fgHoverColor: rootItem.fgHoverColor
                rounded: false
                hasShadow: false
                caption: rootItem.caption
                icon: rootItem.icon
            }
            ListMenu {
                id: listMenu
                anchors.fill: parent
                focus: true
                activeFocusOnTab: rootItem.activeFocusOnTab
                visible: rootItem.activeFocus
                rounded: false
                hasShadow: false
                bgColor: rootItem.bgColor
                bgHoverColor: rootItem.bgHoverColor
                fgColor: rootItem.fgColor
                fgHoverColor: rootItem.fgHoverColor
                menuItemHeight: height / Math.max(1, Entries.count(model))
                Accessible.name: rootItem.Accessible.name
                onMenuClicked: rootItem.menuClicked(menuIndex)
            }
        }

        states: State {
            name: "mouse-over"
            when: mouseArea.containsMouse
            PropertyChanges { target: sqrButton; visible: false }
            PropertyChanges { target: listMenu; visible: true }
        }
    }
}
