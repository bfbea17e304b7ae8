// GPU scaling and the scaling mode per display: one cell under each display
// row, from the page model's scaling column, which stands on the rows by
// display. The drop-down offers the modes the display supports and shows the
// chosen one at once; the model puts back the mode the driver holds when it
// refuses it.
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
    readonly property var profile: displayui ? displayui.displayscalingProfile : null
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
        width: 2 * settingRepeater.settingWidth
        readonly property string displayNumbers: displayui && displayui.displays[index]
                                                 ? displayui.displays[index].displayprefix : ""

        Rectangle {
            width: 16
            height: 48
            color: "transparent"
        }

        Row {
            ComboBoxToggle {
                id: scalingToggle
                objectName: "scalingToggle" + index
                width: settingRepeater.settingWidth
                height: 64
                text: qsTr("GPU Scaling")
                enabled: modelData.gpuscalingsupport
                checked: modelData.gpuscalingstate
                checkedOffText: modelData.gpuscalingsupport ? qsTr("Off") : qsTr("Not supported")
                bkcolor: !enabled ? kxstyle.disabledColor : isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
                Accessible.role: Accessible.CheckBox
                Accessible.name: "displayscaling display " + index + " " + cell.displayNumbers + " checkbox"
                Accessible.description: checked ? checkedOnText : checkedOffText
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: if (KXAccess.reachable(scalingToggle)) scalingToggle.doButtonClick()
                Accessible.onToggleAction: if (KXAccess.reachable(scalingToggle)) scalingToggle.doButtonClick()
                onButtonClicked: {
                    var wanted = checked
                    checked = Qt.binding(function() { return modelData.gpuscalingstate })
                    modelData.changedGPUScalingState(wanted)
                }
            }

            ComboBoxDropDown {
                id: cbdrop
                objectName: "scalingMode" + index
                width: settingRepeater.settingWidth
                height: 64
                caption: qsTr("Scaling Mode")
                captionFont.pixelSize: kxstyle.defaultFontSize
                menuItemHeight: 32
                // The modes the display offers. One that offers none shows the
                // mode it has, and a display its runtime does not list none;
                // neither has anything to set.
                readonly property var modes: modelData.listed ? modelData.scalingmodes : []
                readonly property var modeNames: [qsTr("Preserve aspect ratio"), qsTr("Full panel"), qsTr("Center")]
                model: modes.length > 0 ? modes.map(function(mode) { return modeNames[mode] })
                                        : modelData.listed ? [modeNames[modelData.scalingmodestate]]
                                                           : [qsTr("Not supported")]
                currentIndex: modes.length > 0 ? modes.indexOf(modelData.scalingmodestate) : 0
                enabled: modes.length > 0
                Accessible.role: Accessible.ComboBox
                Accessible.name: "displayscaling display " + index + " " + cell.displayNumbers + " combobox"
                onActivated: {
                    var mode = modes[menuIndex]
                    modelData.scalingmodestate = mode
                    modelData.changedScalingModeState(mode)
                    currentIndex = Qt.binding(function() { return modes.indexOf(modelData.scalingmodestate) })
                }
            }
        }
    }
}
