// A button with a tooltip that opens a pop-up menu below itself, as a build's
// button of the driver-update page does; the menu's second entry asks in a
// dialog box over the page.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    property string verdict: "menu=" + menu.visible + " dialog=" + dialog.visible

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        Item {
            id: page
            anchors.fill: parent

            ComboBoxButton {
                id: buildButton
                objectName: "buildButton"
                x: 20; y: 20; width: 300
                caption: "New"
                selectedItemString: "16.3 (Beta)"
                iconImage: "qrc:/img/chevrondown-icon.png"
                onButtonClicked: {
                    var pos = buildButton.mapToItem(null, width - menu.menuItemMaxWidth, height)
                    menu.popup(pos.x, pos.y, 0)
                }
            }
        }

        DialogBox {
            id: dialog
            objectName: "dialog"
            background: page
            dialogText: "Launch the installer?"
            dialogButton1Text: "Proceed"
            dialogButton2Text: "Cancel"
        }
    }

    PopupMenu {
        id: menu
        objectName: "menu"
        model: ["Release Notes", "Update Now"]
        onActivated: {
            if (menuIndex === 1)
                dialog.showDialog()
        }
    }
}
