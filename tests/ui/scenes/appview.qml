// The tile row in its small look with a home button, and in its large look,
// over the scene's stand-in tiles: five, or as many as the context name
// "sceneAppCount" says.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 1000
    height: 300
    color: "#202428"
    KXEnvironment.shell: shell


    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        AppView {
            objectName: "smallTiles"
            width: 1000
            smallIcon: true
            showHome: true
            fgColor: "white"
            fgHoverColor: "#ffdfdfdf"
            Accessible.name: "tiles"
        }
        AppView {
            objectName: "largeTiles"
            y: 100
            width: 1000
            fgColor: "white"
            fgHoverColor: "#ffdfdfdf"
        }
    }
}
