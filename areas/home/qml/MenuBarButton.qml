// A page button of the launcher's menu bar: a small white icon with its
// caption on the right, over the bar's own background. The menu bar gives
// each its caption, icon, accessible name and description.
import QtQuick 2.3
import "../Common"
import "../Common/AccessibleActions.js" as KXAccess

SquareButton {
    id: menuButton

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
    Accessible.onPressAction: if (KXAccess.reachable(menuButton)) menuButton.buttonClicked()

}
