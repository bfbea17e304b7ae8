// Rendering above the native resolution per display: one cell under each
// display row, from the page model's virtual-resolution column, which stands
// on the rows by display. The toggle shows what the model holds.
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
    readonly property var profile: displayui ? displayui.virtualresolutionProfile : null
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
            id: dravexToggle
            objectName: "dravexToggle" + index
            width: settingRepeater.settingWidth
            height: 64
            text: qsTr("Dravex")
            enabled: modelData.supported
            checked: modelData.state
            checkedOffText: modelData.supported ? qsTr("Off") : qsTr("Not supported")
            bkcolor: !enabled ? kxstyle.disabledColor : isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
            Accessible.role: Accessible.CheckBox
            Accessible.name: "Dravex display " + index + " " + cell.displayNumbers + " checkbox"
            Accessible.description: checked ? checkedOnText : checkedOffText
            Accessible.checkable: true
            Accessible.checked: checked
            Accessible.onPressAction: if (KXAccess.reachable(dravexToggle)) dravexToggle.doButtonClick()
            Accessible.onToggleAction: if (KXAccess.reachable(dravexToggle)) dravexToggle.doButtonClick()
            onButtonClicked: {
                var wanted = checked
                checked = Qt.binding(function() { return modelData.state })
                modelData.changedState(wanted)
            }
        }
    }
}
