// A scroll panel over a row wider than itself, and a column flow of boxes.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        HorizontalScrollPanel {
            objectName: "scroll"
            x: 20; y: 20; width: 300; height: 60
            contentWidth: 1200
            contentHeight: 60
            step: 40
            Accessible.name: "strip"
            Row {
                Repeater {
                    model: 12
                    Rectangle { width: 100; height: 60; color: index % 2 ? "#ff3050a0" : "#ffa05030" }
                }
            }
        }
        FlexibleColumnFlow {
            id: flow
            objectName: "flow"
            x: 20; y: 120; width: 900
            Repeater {
                model: 8
                Rectangle { width: flow.columnWidth; height: 40; color: index % 2 ? "#ff306040" : "#ff604030" }
            }
        }
    }
}
