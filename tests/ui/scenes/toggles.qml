// Toggle rows (one alone, two in a group), radio rows in a group, a disabled
// toggle and a text box with a hint.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 540
    color: "#202428"

    property int toggleClicks: 0
    property string verdict: "toggle=" + toggle.checked + "/" + toggleClicks + " radio=" + radioA.checked + ","
                             + radioB.checked

    KXStyles { id: kxstyle }
    ExclusiveGroup { id: toggleGroup }
    ExclusiveGroup { id: radioGroup }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        Column {
            x: 20; y: 20; spacing: 8
            ComboBoxToggle {
                id: toggle
                objectName: "toggle"
                width: 300
                text: "Wait for vertical refresh"
                onButtonClicked: sceneWindow.toggleClicks++
            }
            ComboBoxToggle { objectName: "groupToggleA"; width: 300; text: "First"; exclusiveGroup: toggleGroup; isToggleStyle: false }
            ComboBoxToggle { objectName: "groupToggleB"; width: 300; text: "Second"; exclusiveGroup: toggleGroup; isToggleStyle: false }
            ComboBoxToggle { objectName: "disabledToggle"; width: 300; text: "Unavailable"; text2: "Needs a display"; enabled: false }
        }
        Column {
            x: 360; y: 20; spacing: 8
            ComboBoxRadioButton { id: radioA; objectName: "radioA"; width: 300; text: "Performance"; exclusiveGroup: radioGroup; checked: true }
            ComboBoxRadioButton { id: radioB; objectName: "radioB"; width: 300; text: "Quality"; exclusiveGroup: radioGroup }
            TextBox { objectName: "textBox"; width: 300; height: 30; hint: "Search" }
        }
    }
}
