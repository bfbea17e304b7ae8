// Controls for the benchmarks: counts per kind from the context property
// "benchCounts" (text, square, small, panel), all inside a page that flies in
// with the shell model when "benchFlying" is true.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"
import "qrc:/Qml/Common/Animation"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"
    KXEnvironment.shell: shell

    property var counts: typeof benchCounts !== "undefined" ? benchCounts : ({})
    property int textCount: counts.text || 0
    property int squareCount: counts.square || 0
    property int smallCount: counts.small || 0
    property int panelCount: counts.panel || 0
    property bool flying: typeof benchFlying !== "undefined" && benchFlying

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        Flow {
            id: page
            width: 960
            height: 540
            spacing: 2

            Repeater {
                model: sceneWindow.textCount
                TextButton { width: 60; caption: "Button " + index }
            }
            Repeater {
                model: sceneWindow.squareCount
                SquareButton { width: 128; height: 128; rounded: true; caption: "Tile " + index; icon: "qrc:/img/gaming-icon.png" }
            }
            Repeater {
                model: sceneWindow.smallCount
                SmallIconButton { width: 32; height: 32; icon: "qrc:/img/exit-icon.png" }
            }
            Repeater {
                model: sceneWindow.panelCount
                RoundedPanel {
                    width: 100; height: 40
                    Rectangle { anchors.fill: parent; color: "#ff3050a0" }
                    KXText { anchors.centerIn: parent; text: "Panel " + index; color: kxstyle.lightColor }
                }
            }
        }
        AppPageAnimation {
            viewModel: typeof shell !== "undefined" ? shell : null
            viewTarget: sceneWindow.flying ? page : null
        }
    }
}
