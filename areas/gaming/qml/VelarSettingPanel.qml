// One group of 3D settings as controls of the flow it is placed in: a
// toggle for a setting of exactly two choices, a drop-down for any other
// number (and for one that shows a value no choice stands for), nothing for
// an empty entry. A choice goes straight to the profile model, which writes
// it to the driver and rebuilds; the controls follow the model. Picking the
// multi-GPU mode that uses one of the driver's application profiles is left
// to the page, which asks for the application.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import QtQuick.Dialogs 1.2
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Repeater {
    id: settingRepeater

    property int settingWidth: 200

    // What a row reads while its list goes away before the row does.
    property QtObject noSetting: QtObject {
        property int id: 0
        property string name: ""
        property bool visible: false
        property int currentIndex: -1
        property var availableValues: []
    }

    signal selectInternalTandraApp()

    // The setting of the row at index.
    function settingAt(index) {
        var list = settingRepeater.model
        return list && list[index] ? list[index] : noSetting
    }

    // Writes the choice at position index of the setting.
    function choose(settingModel, index) {
        var profile = gamemanager.velarProfile
        var values = settingModel.availableValues
        if (!profile || !values || index < 0 || index >= values.length)
            return
        var value = values[index]
        profile.velarSettingChanged(appPath, gamemanager.currentGPU, settingModel.id, value.ivalue, value.svalue)
    }

    delegate: Loader {
        id: settingLoader

        property int modelIdx: index

        // A faded-out setting takes no place in the flow.
        visible: item !== null && item.opacity !== 0
        sourceComponent: {
            var list = settingRepeater.model
            var m = list ? list[modelIdx] : null
            if (!m)
                return settingRepeater.emptyDelegate
            // A value no choice stands for is a third state: it shows in a drop-down.
            var values = m.availableValues
            if (values && values.length === 2 && !values[0].held && !values[1].held)
                return settingRepeater.toggleDelegate
            return settingRepeater.dropdownDelegate
        }
    }

    property Component dropdownDelegate: Component {
        ComboBoxDropDown {
            id: settingDropDown

            property variant settingModel: settingRepeater.settingAt(modelIdx)

            objectName: "velarSetting" + settingModel.id
            width: opacity == 0 ? 0 : settingRepeater.settingWidth
            x: 0
            enabled: settingModel.visible
            opacity: settingModel.visible ? 1 : 0
            visible: opacity !== 0
            caption: qsTranslate("UI_GameManager::VelarUI", settingModel.name)
            menuItemHeight: 32
            captionFont.pixelSize: kxstyle.defaultFontSize
            captionElide: Text.ElideRight
            model: settingModel.availableValues
            currentIndex: settingModel.currentIndex
            textRole: "label"
            trContext: "UI_GameManager::VelarUI"
            Accessible.name: "3d settings " + settingModel.name

            Behavior on opacity { QuickNumberAnimation {} }

            onActivated: {
                var values = settingModel.availableValues
                if (settingModel.id === gamemanager.velarProfile.tdSettingId && values[menuIndex]
                        && values[menuIndex].ivalue === 4) {
                    // The application profile is chosen first; the mode is
                    // written with it.
                    settingDropDown.currentIndex = settingModel.currentIndex
                    settingRepeater.selectInternalTandraApp()
                    return
                }
                settingRepeater.choose(settingModel, menuIndex)
            }

            Connections {
                target: settingDropDown.settingModel
                function onCurrentIndexChanged() {
                    settingDropDown.currentIndex = settingDropDown.settingModel.currentIndex
                }
            }
        }
    }

    property Component toggleDelegate: Component {
        ComboBoxToggle {
            id: settingToggle

            property variant settingModel: settingRepeater.settingAt(modelIdx)
            property string textRole: "label"

            // The text of the choice at index.
            function getModelText(index) {
                var list = settingModel.availableValues
                if (!list)
                    return ""
                var element = typeof list.get === "function" ? list.get(index) : list[index]
                if (element === undefined || element === null)
                    return ""
                var text = textRole === "" ? element : element[textRole]
                return text === undefined ? "" : text
            }

            objectName: "velarSetting" + settingModel.id
            width: opacity == 0 ? 0 : settingRepeater.settingWidth
            x: 0
            enabled: settingModel.visible
            opacity: settingModel.visible ? 1 : 0
            visible: opacity !== 0
            text: qsTranslate("UI_GameManager::VelarUI", settingModel.name)
            checkedOnText: qsTranslate("UI_GameManager::VelarUI", getModelText(1))
            checkedOffText: qsTranslate("UI_GameManager::VelarUI", getModelText(0))
            checked: settingModel.currentIndex === 1
            Accessible.name: "3d settings " + settingModel.name
            Accessible.role: Accessible.CheckBox
            Accessible.description: checked ? checkedOnText : checkedOffText
            Accessible.onPressAction: if (KXAccess.reachable(settingToggle)) settingToggle.buttonClicked()
            Accessible.onToggleAction: if (KXAccess.reachable(settingToggle)) settingToggle.buttonClicked()

            Behavior on opacity { QuickNumberAnimation {} }

            onButtonClicked: {
                // The opposite of the choice the model holds; the row shows
                // the model's choice again whatever it did to itself.
                var position = settingModel.currentIndex === 1 ? 0 : 1
                settingToggle.checked = Qt.binding(function() { return settingToggle.settingModel.currentIndex === 1 })
                settingRepeater.choose(settingModel, position)
            }
        }
    }

    property Component emptyDelegate: Component {
        Item {}
    }
}
