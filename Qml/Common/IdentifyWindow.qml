// The display identify window: a large white text on a translucent black
// window on one display. It never takes activation and closes itself when its
// duration has passed; a new duration starts the count again.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import KXQml 1.0

HiddenPreloadWindow {
    id: identifyWindow
    property string identifyString: ""
    property int duration: 3

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "#cc000000"
    visible: false

    KXText {
        anchors.fill: parent
        text: identifyWindow.identifyString
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: "white"
        font.bold: true
        font.pixelSize: identifyWindow.height / 2
    }

    Timer {
        id: timer1
        interval: identifyWindow.duration * 1000
        running: true
        repeat: true
        onTriggered: identifyWindow.close()
    }
}
