// Panels on a dark ground: rounded, rounded at the bottom only, square
// without shadow, a text panel, and a large rounded panel kept out of sight
// whose layer size follows the DPI.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#808080"

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        RoundedPanel {
            objectName: "rounded"
            x: 40; y: 40; width: 200; height: 100
            Rectangle { anchors.fill: parent; color: "#ffffff" }
        }
        RoundedPanel {
            objectName: "roundedBottom"
            x: 300; y: 40; width: 200; height: 100
            roundedBottom: true
            Rectangle { anchors.fill: parent; color: "#ffffff" }
        }
        RoundedPanel {
            objectName: "square"
            x: 560; y: 40; width: 200; height: 100
            rounded: false
            hasShadow: false
            Rectangle { anchors.fill: parent; color: "#ffffff" }
        }
        RoundedPanel {
            objectName: "textPanel"
            x: 40; y: 220; width: 200; height: 60
            Rectangle { anchors.fill: parent; color: "#ff3050a0" }
            KXText { anchors.centerIn: parent; text: "Panel"; color: kxstyle.lightColor }
        }
        RoundedPanel {
            objectName: "large"
            x: 0; y: 0; width: 1200; height: 800
            visible: false
        }
    }
}
