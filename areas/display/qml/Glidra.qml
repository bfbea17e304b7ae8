// Variable refresh per display: its toggle under each display row, from the
// page model's variable-refresh column; the tooltip tells the refresh rate
// the display reports while it is on.
import QtQuick 2.3

FeatureCells {
    profile: displayui ? displayui.glidraProfile : null
    trContext: "Glidra"
    toggleName: "glidraToggle"
    accessibleName: "Glidra"
    title: qsTr("Ovrin Glidra")
    supportedRole: "glidrasupport"
    stateRole: "glidrastate"
    changeMethod: "changedGlidraState"
    tooltipOf: function(setting, checked) {
        return qsTr("Ovrin Glidra") + "\n"
               + (checked ? qsTr("On") + "\n" + "Refresh rate reported by display: " + setting.refreshrate + " Hz"
                          : qsTr("Off"))
    }
}
