// Keys and clicks: a focused item records the keys, a mouse area in the
// middle (50, 25)-(150, 75) counts its clicks.
import QtQuick 2.3
import KXQml 1.0

KXApplicationWindow {
    id: sceneWindow
    uiId: KXApplicationWindow.Launcher
    width: 200
    height: 100
    color: "#202020"
    property var keys: []
    property int clicks: 0
    property string verdict: "keyboard=" + keyboardUsed + " keys=" + keys.join(",") + " clicks=" + clicks

    Item {
        anchors.fill: parent
        focus: true
        Keys.onPressed: {
            var names = {};
            names[Qt.Key_Tab] = "Tab"; names[Qt.Key_Up] = "Up"; names[Qt.Key_Down] = "Down";
            names[Qt.Key_Return] = "Return"; names[Qt.Key_Space] = "Space"; names[Qt.Key_Escape] = "Escape";
            sceneWindow.keys = sceneWindow.keys.concat([names[event.key] || "other"]);
            event.accepted = true;
        }
    }
    Rectangle {
        x: 50
        y: 25
        width: 100
        height: 50
        color: area.containsMouse ? "#00ff00" : "#ff0000"
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: sceneWindow.clicks += 1
        }
    }
}
