// The hidden preload window: shown once, fully transparent and at the bottom,
// so that the common controls, their styles and glyphs are loaded and drawn
// before the user opens a window. Its first paint reports the hidden preload
// as done; it hides itself after three seconds.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import QtGraphicalEffects 1.0
import KXQml 1.0

HiddenPreloadWindow {
    id: launcherWindow
    objectName: "preloadWindowObjectName"
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnBottomHint
    width: 600
    height: 600
    visible: true
    opacity: 0
    color: "transparent"

    property variant preloadMenu: ["1", "2", "3"]
    // Created without a shell's context: the controls find no shell model.
    property variant shell: null

    Rectangle {
        anchors.fill: parent
        anchors.margins: 20
        radius: 4
        gradient: Gradient {
            GradientStop { position: 0; color: "#d0d4d8" }
            GradientStop { position: 1; color: "#ffffff" }
        }
    }

    ScrollView {
        anchors.fill: parent

        Column {
            x: 40
            y: 40
            spacing: 20

            Button {
                checkable: true
                text: qsTr("preload")
            }
            ComboBox {
                width: 200
                height: 35
                model: launcherWindow.preloadMenu
                currentIndex: 0
            }
            Rectangle {
                width: 120
                height: 40
                color: "transparent"
                Text {
                    id: text1
                    text: "Preload"
                    color: "white"
                    font.pixelSize: 20
                }
                Glow {
                    anchors.fill: text1
                    source: text1
                    radius: 10
                    samples: 16
                    color: "black"
                }
            }
            RadioButton {
                width: 100
                height: 20
                text: "radio"
            }
            TextField {
                width: 100
                height: 32
            }
            Slider {
                width: 500
                minimumValue: 1
                maximumValue: 200
                stepSize: 5
            }
            CheckBox {
                height: 32
                text: "Ovrin"
            }
            TextField {
                width: 100
                height: 30
                placeholderText: qsTr("Search")
            }
        }
    }

    Menu {
        MenuItem { text: "test menu 1" }
        MenuItem { text: "test menu 2" }
    }

    Timer {
        interval: 3000
        running: true
        repeat: false
        onTriggered: launcherWindow.visible = false
    }
}
