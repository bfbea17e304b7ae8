// A page button of the launcher's menu bar: a small white icon with its
// caption on the right, over the bar's own background, and a bar along its
// bottom edge while its page shows. The menu bar gives each its caption,
// icon, accessible name and description, and marks it.
import QtQuick 2.3
import "../Common"
import "../Common/AccessibleActions.js" as KXAccess

SquareButton {
    id: menuButton

    // Its page shows.
    property bool marked: false

    buttonMargin: 32
    activeFocusOnTab: true
    bgColor: "transparent"
    fgColor: "white"
    fgHoverColor: "white"
    hasShadow: false
    rounded: false
    showCaptionOnRight: true
    iconSize: 16
    captionFont.bold: false
    captionFont.pixelSize: kxstyle.defaultFontSize
    Accessible.role: Accessible.Button
    Accessible.selected: marked
    Accessible.onPressAction: if (KXAccess.reachable(menuButton)) menuButton.buttonClicked()

    Rectangle {
        objectName: "pageMark"
        width: parent.width
        height: 3
        y: parent.height - height
        color: kxstyle.themeColors[0]
        visible: menuButton.marked
    }
}
