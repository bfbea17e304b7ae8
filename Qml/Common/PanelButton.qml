// A button of the application panel's button row: hidden until the page
// shows it, its caption on the right of a 16-unit icon, as wide as it needs
// unless the row shares its width out among its buttons.
import QtQuick 2.3
import "AccessibleActions.js" as KXAccess

SquareButton {
    id: panelButton

    height: parent ? parent.height : 0
    width: parent && parent.shrinkButtons ? parent.shrunkWidth : implicitWidth
    visible: false
    showCaptionOnRight: true
    hideCaptionIfTooLong: true
    rounded: false
    hasShadow: false
    iconColorOverlay: false
    iconSize: 16
    captionFont.bold: false
    captionFont.pixelSize: kxstyle.defaultFontSize

    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (KXAccess.reachable(panelButton)) panelButton.buttonClicked()

}
