// Views longer than themselves, walked by the keyboard: a scroll panel over a
// row of buttons and a scrolling list of a hundred buttons.
import QtQuick 2.7
import QtQuick.Controls 1.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 640
    height: 400
    color: "#202428"

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        HorizontalScrollPanel {
            objectName: "strip"
            x: 20; y: 20; width: 300; height: 40
            contentWidth: 1200
            contentHeight: 40
            Row {
                Repeater {
                    model: 12
                    TextButton { objectName: "cell" + index; width: 100; height: 40; caption: "Cell " + index }
                }
            }
        }
        ScrollView {
            objectName: "listScroll"
            x: 20; y: 100; width: 300; height: 200
            style: kxstyle.scrollviewstyle
            ListView {
                objectName: "list"
                model: 100
                keyNavigationEnabled: false
                delegate: TextButton { objectName: "entry" + index; width: 280; height: 40; caption: "Entry " + index }
            }
        }
    }
}
