// The text element of every document: the style sheet's default font size and
// a render type chosen by the window's DPI (Qt's own rendering when scaled).
import QtQuick 2.3

Text {
    // The window whose DPI decides the render type; the launcher window
    // unless the document sets another before completion.
    property var window
    property real windowDPI: window && window.dpi > 0 ? window.dpi : 1

    renderType: windowDPI > 1 ? Text.QtRendering : Text.NativeRendering
    font.pixelSize: kxstyle.defaultFontSize

    Component.onCompleted: {
        if (!window && typeof launcherWindow !== "undefined")
            window = launcherWindow
    }
}
