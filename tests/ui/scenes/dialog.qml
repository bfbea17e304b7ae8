// A page with a button under a dialog box that blurs the page. The verdict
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
