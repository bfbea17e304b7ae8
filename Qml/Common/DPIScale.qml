// Lays its content out in units of 96 DPI and scales it by the window's DPI
// factor from the top-left corner; insets it by 8 pixels while the window is
// maximised (the part of a maximised window beyond the screen edges).
import QtQuick 2.3
import QtQuick.Window 2.0
import "Animation"

Item {
    id: dpiRoot
    objectName: "dpiRoot"

    property var window
    property real dpi: 1.0
    property bool isWindowMaximzied: !!window && window.visibility === 4
    property int windowMargin: isWindowMaximzied ? 8 : 0

    x: windowMargin
    y: windowMargin
    transformOrigin: Item.TopLeft
    scale: dpi
    width: window ? (window.width - 2 * windowMargin) / dpi : 0
    height: window ? (window.height - 2 * windowMargin) / dpi : 0
}
