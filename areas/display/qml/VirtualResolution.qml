// Rendering above the native resolution per display: its toggle under each
// display row, from the page model's virtual-resolution column.
import QtQuick 2.3

FeatureCells {
    profile: displayui ? displayui.virtualresolutionProfile : null
    trContext: "VirtualResolution"
    toggleName: "dravexToggle"
    accessibleName: "Dravex"
    title: qsTr("Dravex")
    supportedRole: "supported"
    stateRole: "state"
    changeMethod: "changedState"
}
