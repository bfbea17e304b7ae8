// An application page that flies in and out with the scene's shell model,
// and a quick number animation of a rectangle's width.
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

    KXStyles { id: kxstyle }

    DPIScale {
        id: scaled
        window: sceneWindow
        dpi: sceneWindow.dpi

        Rectangle {
            id: page
            objectName: "page"
            width: 960
            height: 540
            color: "#ff3050a0"
        }
        AppPageAnimation {
            objectName: "pageAnimation"
            viewModel: typeof shell !== "undefined" ? shell : null
            viewTarget: page
        }
        Rectangle {
            id: grower
            width: 10
            height: 10
        }
        QuickNumberAnimation {
            objectName: "growerAnimation"
            target: grower
            property: "width"
            to: 100
        }
    }
}
