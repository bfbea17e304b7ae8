// A settings page for the benchmarks: an application panel of 8 pages with
// toggle rows, radio rows and drop-downs in a column flow (counts from the
// context properties "benchToggles", "benchRadios", "benchDropDowns"), a
// drop-down to open, and a menu that takes its entries when told.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"
    KXEnvironment.shell: shell

    property int toggleCount: typeof benchToggles !== "undefined" ? benchToggles : 0
    property int radioCount: typeof benchRadios !== "undefined" ? benchRadios : 0
    property int dropDownCount: typeof benchDropDowns !== "undefined" ? benchDropDowns : 0
    property var menuEntries: []

    KXStyles { id: kxstyle }
    ExclusiveGroup { id: choice }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        StandardAppPanel {
            anchors.fill: parent
            pageModel: ["Global", "Games", "Display", "Video", "Power", "Audio", "Network", "About"]
            appDescription: "Settings that apply to every game unless the game has its own profile."
            showApplyButton: true
            showDiscardButton: true
            showDefaultButton: true

            FlexibleColumnFlow {
                id: flow
                objectName: "flow"
                width: parent.width
                Repeater {
                    model: sceneWindow.toggleCount
                    ComboBoxToggle { width: flow.columnWidth; text: "Setting " + index }
                }
                Repeater {
                    model: sceneWindow.radioCount
                    ComboBoxRadioButton { width: flow.columnWidth; text: "Choice " + index; exclusiveGroup: choice }
                }
                Repeater {
                    model: sceneWindow.dropDownCount
                    ComboBoxDropDown { width: flow.columnWidth; caption: "Option " + index; model: ["Low", "Medium", "High"] }
                }
            }
        }

        DropDown {
            objectName: "benchDrop"
            x: 700; y: 8; width: 160
            model: ["One", "Two", "Three", "Four", "Five", "Six"]
        }
        ListMenu {
            objectName: "bigMenu"
            x: 0; y: 0; width: 200
            menuItemHeight: 24
            model: sceneWindow.menuEntries
        }
    }
}
