// Whether the selected game is launched on the single large multi-display
// surface. A hidden drop-down over the entry's display-scaling setting marks
// the entry as having a display-scaling value of its own whenever that
// setting's choice is announced.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import KXQml 1.0
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

FlexibleColumnFlow {
    id: flow
    objectName: "gameWydex"

    property variant container: gmAppPanel
    // The selected entry, undefined while none sits at the index.
    readonly property var app: gamemanager.apps[selectedAppIndex]
    // The display-scaling setting of the entry's 3D profile, when it has one.
    readonly property var displayScaling: gamemanager.velarProfile && gamemanager.velarProfile.displayScalingSettings
                                          ? gamemanager.velarProfile.displayScalingSettings[0] : null

    Component.onCompleted: {
        container.showApplyButton = false
        container.showDiscardButton = false
        container.showDefaultButton = false
        container.showCustomButton = false
        container.showCustomButton2 = false
        container.appDescription = shell && shell.isWorkstation
                ? qsTr("Specify whether to launch your application using Ovrin Wydex.")
                : qsTr("Specify whether to launch your game/application using Ovrin Wydex.")
    }

    ComboBoxToggle {
        id: cb
        objectName: "launchWydexToggle"
        height: 64
        width: flow.columnWidth
        text: qsTr("Launch with Ovrin Wydex")
        textWrapMode: Text.WordWrap
        checked: flow.app ? flow.app.launchWydex : false
        Accessible.name: "game profile launch in wydex"
        Accessible.role: Accessible.CheckBox
        Accessible.onPressAction: if (KXAccess.reachable(cb)) cb.buttonClicked()
        Accessible.onToggleAction: if (KXAccess.reachable(cb)) cb.buttonClicked()
        // The request is the opposite of what the entry holds; the toggle
        // then shows the entry's value again, whatever it did on the click.
        onButtonClicked: {
            if (flow.app)
                flow.app.toggleLaunchWydex(!flow.app.launchWydex)
            cb.checked = Qt.binding(function() { return flow.app ? flow.app.launchWydex : false })
        }
    }

    ComboBoxDropDown {
        id: settingDropDown
        objectName: "displayScalingDropDown"
        height: 64
        width: flow.columnWidth
        visible: false
        model: flow.displayScaling ? flow.displayScaling.availableValues : undefined
        currentIndex: flow.displayScaling ? flow.displayScaling.currentIndex : 0
        textRole: "label"
        trContext: "UI_GameManager::VelarUI"
        caption: flow.displayScaling ? qsTranslate("UI_GameManager::VelarUI", flow.displayScaling.name) : ""
        menuItemHeight: 32
        captionFont.pixelSize: kxstyle.defaultFontSize
        captionElide: Text.ElideRight
        Accessible.name: "3d settings " + (flow.displayScaling ? flow.displayScaling.name : "")

        Connections {
            target: flow.displayScaling
            ignoreUnknownSignals: true
            function onCurrentIndexChanged() {
                if (flow.app)
                    flow.app.setAppDisplayScalingValue()
            }
        }
    }
}
