// Controls given empty and very long texts, sizes of 0 and below, no icons,
// and a dialog without texts; the root names no text of its own. Everything
// is drawn without a warning.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    readonly property string longText: new Array(10001).join("w")

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        Column {
            spacing: 4
            TextButton { objectName: "emptyCaption"; width: 100; caption: "" }
            TextButton { objectName: "longCaption"; width: 300; caption: sceneWindow.longText }
            TextButton { width: 0; height: 0; caption: "zero" }
            TextButton { width: -20; height: -5; caption: "negative" }
            SquareButton { objectName: "longSquare"; width: 128; height: 128; caption: sceneWindow.longText }
            SquareButton { width: 0; height: 0; iconSize: 0; caption: "" }
            SquareButton { width: -10; height: -10; iconSize: -4; showCaptionOnRight: true; caption: "negative" }
            SmallIconButton { objectName: "longTooltip"; width: 32; height: 32; tooltip: sceneWindow.longText }
            SmallIconButton { width: 0; height: 0 }
            SmallIconButton { width: -3; height: -3; colorOverlay: true }
            RoundedPanel { width: 0; height: 0 }
            RoundedPanel { width: -50; height: -50; roundedBottom: true }
            RoundedPanel { width: 200; height: 40; KXText { text: sceneWindow.longText } }
        }

        DialogBox {
            objectName: "emptyDialog"
            Component.onCompleted: showDialog()
        }
    }
}
