// What assistive technology is told shows: buttons in a clipped view (one in
// sight, one scrolled out of it), one under a bar that takes clicks, a switch
// under an in-page dialog, a button in a transparent panel, one in a row that
// hands presses on; a switch whose document handles its press and toggle; a
// combo box; a scroll view and a flickable named as scroll bars; and a
// window that is transparent and one that lies off every screen, each with
// a button.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Window 2.2
import KXQml 1.0
import "qrc:/Qml/Common"
import "qrc:/Qml/Common/AccessibleActions.js" as KXAccess

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    property int switchActions: 0
    property int coveredPresses: 0

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        Flickable {
            objectName: "view"
            x: 20; y: 20; width: 300; height: 200
            clip: true
            contentHeight: 600
            Accessible.name: "view"
            Accessible.role: Accessible.Pane

            TextButton {
                objectName: "inSight"
                y: 10; width: 200
                caption: "In sight"
                Accessible.name: "in sight"
                Accessible.role: Accessible.Button
            }
            TextButton {
                objectName: "scrolledOut"
                y: 400; width: 200
                caption: "Scrolled out"
                Accessible.name: "scrolled out"
                Accessible.role: Accessible.Button
            }
        }

        Item {
            x: 400; y: 20; width: 300; height: 200

            TextButton {
                objectName: "underBar"
                y: 150; width: 200
                caption: "Under the bar"
                Accessible.name: "under the bar"
                Accessible.role: Accessible.Button
            }
            Rectangle {
                y: 140; width: 300; height: 60
                color: "black"
                MouseArea { anchors.fill: parent }
            }
        }

        Item {
            x: 20; y: 260; width: 400; height: 200

            Item {
                id: pageContent
                anchors.fill: parent

                ComboBoxToggle {
                    id: coveredSwitch
                    objectName: "coveredSwitch"
                    x: 20; y: 20; width: 300
                    text: "Covered"
                    Accessible.name: "covered switch"
                    Accessible.onPressAction: if (KXAccess.reachable(coveredSwitch)) sceneWindow.coveredPresses++
                }
            }
            DialogBox {
                objectName: "dialog"
                background: pageContent
                dialogText: "Sure?"
                dialogButton1Text: "Yes"
                Accessible.name: "scene dialog"
            }
        }

        Item {
            x: 460; y: 260; width: 200; height: 60
            opacity: 0

            TextButton {
                objectName: "faded"
                width: 200
                caption: "Faded"
                Accessible.name: "faded"
                Accessible.role: Accessible.Button
            }
        }

        ComboBoxToggle {
            objectName: "switch"
            x: 700; y: 260; width: 240
            text: "Switch"
            Accessible.onPressAction: sceneWindow.switchActions++
            Accessible.onToggleAction: sceneWindow.switchActions++
        }

        // A row whose area hands the press on to the control it holds.
        BasicButton {
            x: 700; y: 420; width: 240; height: 40
            propagateComposedMouseEvents: true

            TextButton {
                objectName: "inRow"
                width: 100
                caption: "In a row"
                Accessible.name: "in a row"
                Accessible.role: Accessible.Button
            }
        }

        ScrollView {
            objectName: "scrollView"
            x: 460; y: 340; width: 200; height: 100
            horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
            Accessible.name: "scroll view"
            Accessible.role: Accessible.ScrollBar

            Item { width: 180; height: 500 }
        }

        Flickable {
            objectName: "sidewaysList"
            x: 20; y: 470; width: 300; height: 60
            clip: true
            contentWidth: 1000
            Accessible.name: "sideways list"
            Accessible.role: Accessible.ScrollBar
        }

        ComboBoxDropDown {
            objectName: "combo"
            x: 700; y: 340; width: 240; height: 64
            caption: "Mode"
            model: ["Preserve aspect ratio", "Full panel", "Center"]
            currentIndex: 1
            Accessible.role: Accessible.ComboBox
            Accessible.name: "mode"
        }
    }

    Window {
        objectName: "transparentWindow"
        x: 100; y: 100; width: 200; height: 100
        visible: true
        opacity: 0

        TextButton {
            objectName: "inTransparentWindow"
            width: 150
            caption: "Unseen"
            Accessible.name: "in the transparent window"
            Accessible.role: Accessible.Button
        }
    }

    Window {
        objectName: "farWindow"
        x: -5000; y: -5000; width: 200; height: 100
        visible: true

        TextButton {
            objectName: "inFarWindow"
            width: 150
            caption: "Far"
            Accessible.name: "in the far window"
            Accessible.role: Accessible.Button
        }
    }
}
