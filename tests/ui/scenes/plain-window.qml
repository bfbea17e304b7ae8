// Controls in a plain Qt Quick window, for an engine that gives the document
// no context name at all: no launcher model, no launcher window and no style
// sheet of the document's own. The window counts the text button's clicks.
import QtQuick 2.3
import QtQuick.Window 2.2
import "qrc:/Qml/Common"
import "qrc:/Qml/Common/Animation"

Window {
    id: plainWindow
    x: 40
    y: 30
    width: 480
    height: 400
    color: "#202428"

    property int clicks: 0

    TextButton {
        objectName: "textButton"
        x: 10; y: 10; width: 100
        caption: "Plain"
        onButtonClicked: plainWindow.clicks++
    }
    SquareButton { x: 10; y: 50; width: 64; height: 64; caption: "Square"; icon: "qrc:/img/gaming-icon.png" }
    SmallIconButton { x: 100; y: 50; width: 32; height: 32; icon: "qrc:/img/exit-icon.png"; tooltip: "tip" }
    RoundedPanel { x: 200; y: 10; width: 100; height: 50; Rectangle { anchors.fill: parent; color: "#ff3050a0" } }
    DropDown {
        objectName: "drop"
        x: 10; y: 130; width: 120
        model: ["One", "Two", "Three"]
    }
    ComboBoxDropDown {
        objectName: "combo"
        x: 200; y: 130; width: 200
        caption: "Quality"
        model: ["Low", "High"]
    }
    ComboBoxToggle { x: 10; y: 210; width: 200; text: "Toggle" }
    FlexibleColumnFlow {
        x: 250; y: 210; width: 200
        Repeater { model: 3; Rectangle { width: 60; height: 10; color: "#ff306040" } }
    }
    StandardAppPanel {
        objectName: "appPanel"
        x: 0; y: 250; width: 480; height: 150
        appDescription: "A page in a window of its own."
        showApplyButton: true
    }
    Item { id: flyingPage; objectName: "flyingPage"; width: 10; height: 10 }
    AppPageAnimation { viewTarget: flyingPage }
}
