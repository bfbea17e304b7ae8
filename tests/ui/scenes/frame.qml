// A 1000 x 480 window in its frame, with one content item and one client item.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 1000
    height: 480
    color: "transparent"
    KXEnvironment.shell: shell

    KXStyles { id: kxstyle }

    WindowChrome {
        id: frame
        objectName: "frame"
        window: sceneWindow
        dpi: sceneWindow.dpi
        title: qsTranslate("KXStyles", kxstyle.kxProductName).toUpperCase()
        oemIcon: "image://branding/OEMLogo"

        Rectangle {
            objectName: "content"
            x: 0; y: 0; width: 100; height: 50
            color: "#ff20a040"
        }
        clientContents: Rectangle {
            objectName: "client"
            width: 100; height: 50
            color: "#ffa02040"
        }
    }
}
