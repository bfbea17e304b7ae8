// Controls in a plain window that names no launcher window.
import QtQuick 2.3
import QtQuick.Window 2.2
import QtQuick.Controls 1.2
import "qrc:/Qml/Common"
import "qrc:/Qml/Common/Animation"

Window {
    id: plainWindow
    width: 400
    height: 300
    color: "#202428"

    KXStyles { id: kxstyle }

    Item {
        id: page
        objectName: "page"
        anchors.fill: parent

        TextButton { objectName: "textButton"; x: 10; y: 10; width: 100; caption: "Plain" }
        SquareButton { x: 10; y: 50; width: 64; height: 64; caption: "Square" }
        SmallIconButton { objectName: "smallButton"; x: 100; y: 50; width: 32; height: 32; tooltip: "tip" }
        RoundedPanel { x: 200; y: 10; width: 100; height: 50; KXText { text: "panel" } }
        Slider { x: 10; y: 150; width: 200; style: kxstyle.sliderstlye }
        CheckBox { x: 10; y: 180; text: "check"; style: kxstyle.togglestyle }
    }
    Item { id: flyingPage }
    AppPageAnimation { viewTarget: flyingPage }
    DialogBox { objectName: "dialog"; background: page; dialogText: "text"; dialogButton1Text: "OK" }
}
