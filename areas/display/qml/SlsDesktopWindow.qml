// The arrange window: a borderless black window as large as the surface,
// placed by its creator over the surface's displays, showing the surface at
// scale 1 without frames, so that every display goes black but the one lit
// blue. It takes no clicks. Outside debug mode it stays on top and never
// takes the keyboard focus.
import QtQuick 2.3
import QtQuick.Window 2.2
import KXQml 1.0

Window {
    id: slsWindow
    objectName: "slsDesktopWindow"

    property SLSSurface slsmodel: null
    property bool debug: false

    flags: debug ? Qt.FramelessWindowHint
                 : Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    // A surface without a size yet gets the size of a window without one.
    width: slsmodel !== null && slsmodel.width > 0 ? slsmodel.width : 860
    height: slsmodel !== null && slsmodel.height > 0 ? slsmodel.height : 600
    color: "black"

    SLSSurfaceControl {
        objectName: "Wydex arrange prompter"
        anchors.fill: parent
        frameVisible: false
        slsmodel: slsWindow.slsmodel
    }
}
