// One feature's cells on the display page: one cell under each display row,
// from the profile model's column, which stands on the rows by display. A
// cell is a toggle of the feature's state, with what the feature shows
// beside it. A click asks for the other state; the toggle shows what the
// model holds, so a refused switch leaves it as it was. Glidra.qml,
// VirtualResolution.qml and DisplayScaling.qml give each feature's own
// names, model roles and texts.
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
    property int cellWidth: settingWidth
    // The page model's profile of the feature, opened while the cells stand.
    property var profile: null
    property var openedProfile: null
    model: profile ? profile.settings : undefined

    // The feature's own: the translation context of its texts, the toggle's
    // object name and accessible name before the row's index, its caption,
    // the per-display model's support and state properties and the method
    // that asks for a state.
    property string trContext: ""
    property string toggleName: ""
    property string accessibleName: ""
    property string title: ""
    property string supportedRole: ""
    property string stateRole: ""
    property string changeMethod: ""
    // function(setting, checked): the toggle's tooltip; the toggle's own when null.
    property var tooltipOf: null
    // Made beside each toggle with its cell (setting, settingIndex, displayNumbers).
    property Component beside: null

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
        width: settingRepeater.cellWidth
        readonly property var setting: modelData
        readonly property int settingIndex: index
        // The display row the cell stands on, for the page's Tab order.
        readonly property int focusRow: index
        readonly property string displayNumbers: displayui && displayui.displays[index]
                                                 ? displayui.displays[index].displayprefix : ""

        Rectangle {
            width: 16
            height: 48
            color: "transparent"
        }

        Row {
            id: cellRow

            ComboBoxToggle {
                id: toggle
                objectName: settingRepeater.toggleName + index
                width: settingRepeater.settingWidth
                height: 64
                text: settingRepeater.title
                enabled: modelData[settingRepeater.supportedRole]
                checked: modelData[settingRepeater.stateRole]
                checkedOffText: modelData[settingRepeater.supportedRole]
                                ? qsTranslate(settingRepeater.trContext, "Off")
                                : qsTranslate(settingRepeater.trContext, "Not supported")
                bkcolor: !enabled ? kxstyle.disabledColor : isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
                Accessible.role: Accessible.CheckBox
                Accessible.name: settingRepeater.accessibleName + " display " + index + " " + cell.displayNumbers
                                 + " checkbox"
                Accessible.description: checked ? checkedOnText : checkedOffText
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: if (KXAccess.reachable(toggle)) toggle.doButtonClick()
                Accessible.onToggleAction: if (KXAccess.reachable(toggle)) toggle.doButtonClick()
                // The click has switched the toggle already: it asks for that
                // state and follows the model again.
                onButtonClicked: {
                    var wanted = checked
                    checked = Qt.binding(function() { return modelData[settingRepeater.stateRole] })
                    modelData[settingRepeater.changeMethod](wanted)
                }

                Component.onCompleted: {
                    if (settingRepeater.tooltipOf)
                        tooltip = Qt.binding(function() { return settingRepeater.tooltipOf(modelData, checked) })
                }
            }

            Component.onCompleted: {
                if (settingRepeater.beside)
                    settingRepeater.beside.createObject(cellRow, { cell: cell })
            }
        }
    }
}
