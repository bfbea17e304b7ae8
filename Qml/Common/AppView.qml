// The row of application tiles: one square button per available page, in the
// order of the tile model, optionally after a home button, in a horizontally
// scrolling panel. Small icons with the caption on the right, or large tiles.
import QtQuick 2.0
import KXQml 1.0
import "AccessibleActions.js" as KXAccess

Item {
    id: rootItem

    // Tiles share the width, one unit per divider taken off, never narrower
    // than the minimum (also when there is no tile to share it).
    property int tileWidth: {
        var minimum = smallIcon ? 48 : kxstyle.tileWidth
        if (apps.appCount <= 0)
            return minimum
        var available = rootItem.width - (showHome ? 48 : 0) - (apps.appCount - 1)
        return Math.max(minimum, Math.floor(available / apps.appCount))
    }
    property int tileHeight: smallIcon ? smallIconHeight : kxstyle.tileHeight
    property int smallIconHeight: 48
    property bool showHome: false
    property bool smallIcon: false
    property int selectedApp: -1
    property string fgColor: "red"
    property string fgHoverColor: "green"

    // The caption of a tile, and its name for accessibility (untranslated).
    function tileName(tile) {
        return tile.id === KXApplicationWindow.QorrSlim ? kxstyle.kxProductAdditionalName : tile.title
    }
    function tileCaption(tile) {
        return tile.id === KXApplicationWindow.QorrSlim ? qsTranslate("KXStyles", kxstyle.kxProductAdditionalName)
                                                        : qsTr(tile.title)
    }

    clip: false
    height: smallIcon ? smallIconHeight : kxstyle.tileHeight

    readonly property QtObject kxstyle: KXEnvironment.styles

    Applications { id: apps }

    HorizontalScrollPanel {
        id: panel
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: rootItem.tileHeight
        bgColor: "transparent"
        arrowBgImage: rootItem.smallIcon ? kxstyle.brownGradient : kxstyle.silverGradient
        contentWidth: appRow.childrenRect.width - 4
        contentHeight: rootItem.tileHeight
        step: rootItem.tileWidth
        Accessible.name: "AppList scroll panel"

        Row {
            id: appRow
            height: rootItem.tileHeight

            SquareButton {
                id: homeButton
                width: rootItem.showHome ? 48 : 0
                height: rootItem.tileHeight
                buttonMargin: 48
                visible: rootItem.showHome
                bgColor: "transparent"
                bgHoverColor: kxstyle.hoverColorAlt
                fgColor: rootItem.fgColor
                fgHoverColor: rootItem.fgHoverColor
                rounded: false
                hasShadow: false
                caption: qsTr("HOME")
                captionFont.bold: false
                showCaption: !rootItem.smallIcon
                showCaptionOnRight: true
                icon: "qrc:/img/home-icon.png"
                iconColorOverlay: true
                iconSize: rootItem.smallIcon ? 24 : 64
                onButtonClicked: {
                    if (kxstyle.shellModel)
                        kxstyle.shellModel.goHome()
                }
                Accessible.name: rootItem.Accessible.name + " - home"
                Accessible.role: Accessible.Button
                Accessible.description: rootItem.Accessible.name + " - go to home"
                Accessible.onPressAction: if (KXAccess.reachable(homeButton)) homeButton.buttonClicked()
            }
            Image {
                width: rootItem.showHome ? 1 : 0
                height: rootItem.tileHeight
                source: kxstyle.brownDivider
                fillMode: Image.Stretch
                visible: rootItem.showHome
            }
            Repeater {
                id: appGridView
                model: apps.appList
                delegate: appListDelegate
            }
        }
    }

    Component {
        id: appListDelegate

        Item {
            readonly property var tile: modelData
            readonly property bool selected: rootItem.selectedApp === tile.id

            width: rootItem.tileWidth + 1
            height: rootItem.tileHeight

            SquareButton {
                id: appButton
                width: rootItem.tileWidth
                height: rootItem.tileHeight
                buttonMargin: 48
                focus: true
                bgColor: parent.selected ? "#40000000" : "transparent"
                bgHoverColor: kxstyle.hoverColorAlt
                fgColor: rootItem.smallIcon && parent.selected ? kxstyle.darkColor : rootItem.fgColor
                fgHoverColor: rootItem.smallIcon && parent.selected ? kxstyle.darkColorHover : rootItem.fgHoverColor
                bgImage: ""
                hasShadow: false
                rounded: false
                caption: rootItem.tileCaption(parent.tile)
                captionFont.bold: false
                icon: parent.tile.image
                iconColorOverlay: true
                iconSize: rootItem.smallIcon ? 24 : 64
                showCaptionOnRight: rootItem.smallIcon
                onButtonClicked: parent.tile.ShowAppication()
                Accessible.name: rootItem.Accessible.name + " - " + rootItem.tileName(parent.tile)
                Accessible.role: Accessible.Button
                Accessible.description: rootItem.Accessible.name + " - go to " + caption
                Accessible.onPressAction: if (KXAccess.reachable(appButton)) appButton.buttonClicked()
            }
            Image {
                x: appButton.width
                width: 1
                height: rootItem.tileHeight
                source: rootItem.smallIcon ? kxstyle.brownDivider : kxstyle.silverDivider
                fillMode: Image.Stretch
                visible: apps.appCount - 1 > index
            }
        }
    }
}
