// The style sheet as documents see it: two style sheet instances, text
// elements (among them values with a unit and Chinese text), and the Qt Quick Controls elements with their styles, among them a
// slider whose bounds are equal.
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

    KXStyles { id: kxstyle; objectName: "style1" }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        KXStyles { id: second; objectName: "style2" }

        KXText { objectName: "text"; x: 20; y: 20; text: "Text"; color: kxstyle.lightColor }
        // Values with their units, as the pages draw them: in the text
        // element's own font and in the style sheet's named one.
        KXText { objectName: "number"; x: 400; y: 20; text: "42"; color: kxstyle.lightColor }
        KXText { objectName: "celsius"; x: 400; y: 60; text: "42\u2103"; color: kxstyle.lightColor }
        KXText {
            objectName: "celsiusNamed"
            x: 400; y: 100
            text: "42\u2103"
            color: kxstyle.lightColor
            font.family: kxstyle.unicodeFont
        }
        KXText {
            objectName: "chinese"
            x: 400; y: 140
            text: "\u6E29\u5EA6"
            color: kxstyle.lightColor
            font.family: kxstyle.unicodeFont
        }
        CheckBox { objectName: "checkbox"; x: 20; y: 60; text: "Check"; style: kxstyle.checkboxstyle }
        CheckBox { objectName: "toggle"; x: 20; y: 100; text: "Toggle"; checked: true; style: kxstyle.togglestyle }
        RadioButton { objectName: "radio"; x: 20; y: 140; text: "Radio"; style: kxstyle.radiobuttonstyle }
        TextField { objectName: "field"; x: 20; y: 180; width: 120; style: kxstyle.textfieldstyle }
        Slider {
            objectName: "flatSlider"
            x: 20; y: 220; width: 300
            minimumValue: 5; maximumValue: 5; value: 5
            style: kxstyle.sliderstlye
        }
        Slider {
            objectName: "slider"
            x: 20; y: 260; width: 300
            minimumValue: 0; maximumValue: 100; value: 50
            style: kxstyle.sliderstlye
        }
    }
}
