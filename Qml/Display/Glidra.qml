// Variable refresh per display: one cell under each display row, taken from
// the page model's variable-refresh column, which stands on the rows by
// display. A click asks for the other state; the toggle shows what the
// model holds, so a refused switch leaves it as it was.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import KXQml 1.0
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Repeater {
    id: settingRepeater
    property int settingWidth: 200
    readonly property var profile: displayui ? displayui.glidraProfile : null
    property var openedProfile: null
    model: profile ? profile.settings : undefined

    Component.onCompleted: {
        openedProfile = profile
        if (openedProfile)
            openedProfile.pageShow()
    }
    Component.onDestruction: {
        if (openedProfile)
            openedProfile.pageHide()
    }

    // The window's style sheet.
    readonly property QtObject kxstyle: KXEnvironment.styles

    delegate: Column {
        id: cell
        width: settingRepeater.settingWidth
        readonly property string displayNumbers: displayui && displayui.displays[index]
                                                 ? displayui.displays[index].displayprefix : ""

        Rectangle {
            width: 16
            height: 48
            color: "transparent"
        }

        ComboBoxToggle {
            id: glidraToggle
            objectName: "glidraToggle" + index
            width: settingRepeater.settingWidth
            height: 64
            text: qsTr("Ovrin Glidra")
            enabled: modelData.glidrasupport
            checked: modelData.glidrastate
            checkedOffText: modelData.glidrasupport ? qsTr("Off") : qsTr("Not supported")
            bkcolor: !enabled ? kxstyle.disabledColor : isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
            tooltip: qsTr("Ovrin Glidra") + "\n"
                     + (checked ? qsTr("On") + "\n" + "Refresh rate reported by display: " + modelData.refreshrate
                                  + " Hz"
                                : qsTr("Off"))
            Accessible.role: Accessible.CheckBox
            Accessible.name: "Glidra display " + index + " " + cell.displayNumbers + " checkbox"
            Accessible.description: checked ? checkedOnText : checkedOffText
            Accessible.checkable: true
            Accessible.checked: checked
            Accessible.onPressAction: if (KXAccess.reachable(glidraToggle)) glidraToggle.doButtonClick()
            Accessible.onToggleAction: if (KXAccess.reachable(glidraToggle)) glidraToggle.doButtonClick()
            // The click has switched the toggle already: it asks for that
            // state and follows the model again.
            onButtonClicked: {
                var wanted = checked
                checked = Qt.binding(function() { return modelData.glidrastate })
                modelData.changedGlidraState(wanted)
            }
        }
    }
}
