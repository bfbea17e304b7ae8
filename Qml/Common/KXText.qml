// The text element of every document: the style sheet's default font size and
// a render type chosen by the window's DPI (Qt's own rendering when scaled).
// Texts are shown as they are, never read as markup: much of what the pages
// show comes from outside (titles, names, a tool's output). A document that
// shows a text of its own with markup says so with textFormat.
import QtQuick 2.3
import KXQml 1.0

Text {
    // The window whose DPI decides the render type: the one the text belongs
    // to unless the document sets another.
    property var window: KXEnvironment.window
    property real windowDPI: window && window.dpi > 0 ? window.dpi : 1

    renderType: windowDPI > 1 ? Text.QtRendering : Text.NativeRendering
    textFormat: Text.PlainText
    // A document that sets its own size may have no style sheet: the
    // program's default font then.
    font.family: typeof kxstyle !== "undefined" && kxstyle ? kxstyle.unicodeFont : Qt.application.font.family
    font.pixelSize: kxstyle.defaultFontSize
}
