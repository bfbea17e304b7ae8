// The selection boxes: a two-line drop-down over an array, a plain one over a
// list model, one with an empty model, and a lone large button.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    property int comboActivations: 0
    property int dropActivations: 0
    property string verdict: "combo=" + combo.currentIndex + "/" + comboActivations + " drop=" + drop.currentIndex
                             + "/" + dropActivations

    KXStyles { id: kxstyle }

    ListModel {
        id: sizes
        ListElement { label: "Small" }
        ListElement { label: "Medium" }
        ListElement { label: "Large" }
    }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        ComboBoxDropDown {
            id: combo
            objectName: "combo"
            x: 20; y: 20; width: 240
            caption: "Quality"
            model: ["Low", "Medium", "High", "Ultra"]
            Accessible.name: "quality"
            onActivated: sceneWindow.comboActivations++
        }
        DropDown {
            id: drop
            objectName: "drop"
            x: 300; y: 20; width: 160
            model: sizes
            textRole: "label"
            onActivated: sceneWindow.dropActivations++
        }
        DropDown {
            objectName: "emptyDrop"
            x: 500; y: 20; width: 160
            model: []
        }
        ComboBoxButton {
            objectName: "comboButton"
            x: 20; y: 120; width: 240
            caption: "Caption"
            caption2: ""
            selectedItemString: ""
        }
    }
}
