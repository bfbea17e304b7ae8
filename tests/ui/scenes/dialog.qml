// A page with a button under a dialog box that blurs the page, with a list
// and rows whose Tab stops the window walks in their own order. The verdict
// counts the page button's and the dialog buttons' clicks.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    property int pageClicks: 0
    property int button1Clicks: 0
    property int button2Clicks: 0
    property string verdict: "page=" + pageClicks + " button1=" + button1Clicks + " button2=" + button2Clicks
                             + " shown=" + dialog.visible

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        Item {
            id: page
            objectName: "page"
            anchors.fill: parent
            opacity: 0.75

            ListView {
                objectName: "pageList"
                x: 20; y: 80; width: 200; height: 120
                clip: true
                model: 10
                delegate: TextButton {
                    width: 200
                    caption: "Entry " + index
                }
            }
            TextButton {
                objectName: "pageButton"
                x: 20; y: 20; width: 160
                caption: "Page button"
                onButtonClicked: sceneWindow.pageClicks++
            }
            TextButton {
                objectName: "pageButton2"
                x: 200; y: 20; width: 160
                caption: "Second page button"
            }
            Row {
                x: 240; y: 80
                readonly property bool focusReadingRows: true
                Repeater {
                    model: 2
                    TextButton {
                        readonly property int focusRow: index
                        width: 100
                        caption: "Cell " + index
                    }
                }
            }
        }

        DialogBox {
            id: dialog
            objectName: "dialog"
            background: page
            dialogText: "Discard the changes?"
            dialogButton1Text: "Discard"
            dialogButton2Text: "Cancel"
            Accessible.name: "changes"
            onDialogButton1Clicked: sceneWindow.button1Clicks++
            onDialogButton2Clicked: sceneWindow.button2Clicks++
            Component.onCompleted: showDialog()
        }
    }
}
