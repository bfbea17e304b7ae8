// Makes an application page fly in from above the window when its page model
// shows it, and fly out again when the model hides it. While out of sight the
// page waits one window height (in 96-DPI units) above the top edge.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0

Item {
    id: pageAnimation

    property var viewModel
    property var viewTarget
    property int yIn: 0
    property int yOut: -windowHeightInUnits()

    // The height of the page's window in 96-DPI units; 0 in a window
    // without a DPI factor.
    function windowHeightInUnits() {
        var window = KXEnvironment.window
        if (!window || !(window.dpi > 0))
            return 0
        return window.height / window.dpi
    }

    function animateAppIn() {
        state = "appIn"
    }

    function animateAppOut() {
        state = "appOut"
    }

    states: [
        State {
            name: "appOut"
            PropertyChanges { target: viewTarget ? viewTarget : null; y: yOut; opacity: 0 }
        },
        State {
            name: "appIn"
            PropertyChanges { target: viewTarget ? viewTarget : null; y: yIn; opacity: 1 }
        }
    ]

    transitions: [
        Transition {
            to: "appOut"
            SequentialAnimation {
                LongNumberAnimation { target: viewTarget ? viewTarget : null; properties: "opacity, y"; easing.type: Easing.InCubic }
                PropertyAnimation { target: viewTarget ? viewTarget : null; property: "visible"; to: false; duration: 0 }
            }
        },
        Transition {
            to: "appIn"
            SequentialAnimation {
                PropertyAnimation { target: viewTarget ? viewTarget : null; property: "visible"; to: true; duration: 0 }
                LongNumberAnimation { target: viewTarget ? viewTarget : null; properties: "opacity, y"; easing.type: Easing.OutCubic }
            }
        }
    ]

    Connections {
        target: viewModel ? viewModel : null
        ignoreUnknownSignals: true
        function onShow() { animateAppIn() }
        function onHide() { animateAppOut() }
        function onVisibleChanged() { viewModel.visible ? animateAppIn() : animateAppOut() }
    }

    Component.onCompleted: {
        if (!viewTarget)
            return
        viewTarget.y = Qt.binding(function() { return -pageAnimation.windowHeightInUnits() })
        viewTarget.visible = false
    }
}
