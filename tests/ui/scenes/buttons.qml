// One of each button kind, an exclusive pair and a disabled button. The
// verdict counts the clicks of the text button and names the checked ones.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    property int textClicks: 0
    property string verdict: "clicks=" + textClicks + " checked=" + (textButton.checked ? "text," : "")
                             + (groupA.checked ? "A," : "") + (groupB.checked ? "B" : "")

    KXStyles { id: kxstyle }
    ExclusiveGroup { id: group }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        TextButton {
            id: textButton
            objectName: "textButton"
            x: 20; y: 20; width: 120
            caption: "Text"
            onButtonClicked: sceneWindow.textClicks++
        }
        SquareButton {
            objectName: "squareButton"
            x: 20; y: 80; width: 128; height: 128
            caption: "Square"
            icon: "qrc:/img/gaming-icon.png"
            bgColor: "#ff3050a0"
        }
        SquareButton {
            objectName: "rightButton"
            x: 200; y: 80; height: 32
            width: desiredWidth
            caption: "Caption on the right"
            icon: "qrc:/img/gaming-icon.png"
            iconSize: 16
            showCaptionOnRight: true
        }
        SmallIconButton {
            objectName: "smallButton"
            x: 200; y: 140; width: 32; height: 32
            icon: "qrc:/img/exit-icon.png"
            tooltip: "Small"
        }
        TextButton {
            id: groupA
            objectName: "groupA"
            x: 20; y: 240; width: 80
            caption: "A"
            exclusiveGroup: group
        }
        TextButton {
            id: groupB
            objectName: "groupB"
            x: 120; y: 240; width: 80
            caption: "B"
            exclusiveGroup: group
        }
        TextButton {
            objectName: "disabledButton"
            x: 220; y: 240; width: 80
            caption: "Off"
            enabled: false
        }
    }
}
