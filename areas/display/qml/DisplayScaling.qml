// GPU scaling and the scaling mode per display: under each display row, from
// the page model's scaling column, the GPU-scaling toggle and beside it the
// drop-down of the modes the display supports, which shows the chosen one at
// once; the model puts back the mode the driver holds when it refuses it, and
// shows the mode another program sets.
import QtQuick 2.3
import "../Common/"

FeatureCells {
    id: scaling
    cellWidth: 2 * settingWidth
    profile: displayui ? displayui.displayscalingProfile : null
    trContext: "DisplayScaling"
    toggleName: "scalingToggle"
    accessibleName: "displayscaling"
    title: qsTr("GPU Scaling")
    supportedRole: "gpuscalingsupport"
    stateRole: "gpuscalingstate"
    changeMethod: "changedGPUScalingState"

    beside: Component {
        ComboBoxDropDown {
            property Item cell: null
            readonly property var setting: cell.setting
            objectName: "scalingMode" + cell.settingIndex
            width: scaling.settingWidth
            height: 64
            caption: qsTr("Scaling Mode")
            captionFont.pixelSize: scaling.kxstyle.defaultFontSize
            menuItemHeight: 32
            // The modes the display offers. One that offers none shows the
            // mode it has, and a display its runtime does not list none;
            // neither has anything to set.
            // A cell whose row is going (the model changing) has no setting.
            readonly property var modes: setting && setting.listed ? setting.scalingmodes : []
            readonly property var modeNames: [qsTr("Preserve aspect ratio"), qsTr("Full panel"), qsTr("Center")]
            model: modes.length > 0 ? modes.map(function(mode) { return modeNames[mode] })
                                    : setting && setting.listed ? [modeNames[setting.scalingmodestate]]
                                                                : [qsTr("Not supported")]
            // The entry of the display's mode (the first of a cell whose row
            // is going).
            readonly property int modeIndex: setting && modes.length > 0 ? modes.indexOf(setting.scalingmodestate) : 0
            currentIndex: modeIndex
            // The menu keeps the index last written rather than a binding:
            // the mode the driver holds now (another program's, or the one
            // kept after a refusal) is written anew.
            onModeIndexChanged: currentIndex = modeIndex
            enabled: modes.length > 0
            Accessible.role: Accessible.ComboBox
            Accessible.name: "displayscaling display " + cell.settingIndex + " " + cell.displayNumbers + " combobox"
            onActivated: {
                var mode = modes[menuIndex]
                setting.scalingmodestate = mode
                setting.changedScalingModeState(mode)
                currentIndex = Qt.binding(function() { return modeIndex })
            }
        }
    }
}
