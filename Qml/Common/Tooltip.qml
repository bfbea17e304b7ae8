// The tooltip window of a shell window: one line up to 400 units wide, then
// wrapped by words, 4 units of white around the text, scaled by the DPI of
// the window that shows it and kept inside that window and its screen.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Window 2.1
import QtGraphicalEffects 1.0
import KXQml 1.0
import "Animation"
import "Placement.js" as Placement

Window {
    id: ttWindow

    property string tooltip: ""
    property real windowDPI: 1.0
    // The window that shows the tooltip.
    property var owner: null

    flags: Qt.Popup
    color: "white"
    visible: false
    width: tooltipRect.width * windowDPI
    height: tooltipRect.height * windowDPI

    function popup(x, y) {
        var place = Placement.inside(x, y, ttWindow.width, ttWindow.height, owner)
        ttWindow.x = place.x
        ttWindow.y = place.y
        ttWindow.visible = true
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    DPIScale {
        id: uiRoot
        window: ttWindow
        dpi: ttWindow.windowDPI

        Rectangle {
            id: tooltipRect
            color: "white"
            width: tooltipText.width + 8
            height: tooltipText.height + 8

            KXText {
                id: tooltipText
                anchors.centerIn: parent
                font.pixelSize: 12
                color: "black"
                text: ttWindow.tooltip
                width: Math.min(hiddenText.implicitWidth, 400) + 1
                wrapMode: Text.WordWrap
                windowDPI: uiRoot.dpi
            }
            KXText {
                id: hiddenText
                visible: false
                font.pixelSize: 12
                text: ttWindow.tooltip
                windowDPI: uiRoot.dpi
            }
        }
    }
}
