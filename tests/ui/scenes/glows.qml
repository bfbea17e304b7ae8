// Two small icon buttons alike: one draws its own glow, the other shows the
// look at rest that a hidden third one gives (as a list's tiles do).
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 480
    height: 270
    color: "#202428"

    KXStyles { id: kxstyle }

    component MenuButton: SmallIconButton {
        y: 40
        width: 32
        height: 62
        icon: "qrc:/img/menu-icon.png"
        iconWidth: 16
        iconHeight: 16
    }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        MenuButton {
            objectName: "ownGlow"
            x: 40
        }
        MenuButton {
            objectName: "sharedGlow"
            x: 140
            restingLook: restingLook
        }
        MenuButton {
            id: sample
            visible: false
            activeFocusOnTab: false
        }
        ButtonRestingLook {
            id: restingLook
            button: sample
        }
    }
}
