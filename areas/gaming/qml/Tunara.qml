// The GPU tuning page of the gaming panel: the agreement page until the user
// accepted it, then the gauges of the measured values, the heat map of clock
// and power, and one row per tuning feature. Edits stay pending in the tuning
// model until the panel's Apply; Discard drops them; Reset restores the
// defaults after a confirmation. Every model call names the shown GPU.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import KXQml 1.0
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Item {
    id: rootItem

    property variant container: gmAppPanel
    // The description follows the entry shown: the panel keeps the page
    // when the user moves between the global settings and a game.
    property string pageDesc: {
        var workstation = !!(shell && shell.isWorkstation)
        if (gamemanager.currentApp === ":global")
            return workstation
                    ? qsTr("View and configure the default fan and clock speeds for your applications.\n\nOvrin Tunara technology is an overclocking feature that lets you monitor and control GPU activity, clock, temperature, and fan settings. Use this page to optimize graphics performance within the capabilities of your system.\nHigher frequencies, clocks, and limits typically allow for greater GPU performance whereas lower settings allow for a cooler and quieter running system. Take caution when increasing clock speeds as higher speeds result in higher temperatures and fan speeds that may overwork your graphics card.\n\n- GPU/Memory Clock Speed: Graphics performance may be improved by increasing clock speeds.\n- GPU Power Limit: A higher power limit allows for higher engine/memory clock speeds, which can improve GPU performance.\n- Fan Speed: By default, the fan speed for your GPU is automatically adjusted to prevent overheating. If needed, you can manually change the fan speed to improve GPU cooling to lower noise.")
                    : qsTr("View and configure the default fan and clock speeds for your games/applications.\n\nOvrin Tunara technology is an overclocking feature that lets you monitor and control GPU activity, clock, temperature, and fan settings. Use this page to optimize graphics performance within the capabilities of your system.\nHigher frequencies, clocks, and limits typically allow for greater GPU performance whereas lower settings allow for a cooler and quieter running system. Take caution when increasing clock speeds as higher speeds result in higher temperatures and fan speeds that may overwork your graphics card.\n\n- GPU/Memory Clock Speed: Graphics performance may be improved by increasing clock speeds.\n- GPU Power Limit: A higher power limit allows for higher engine/memory clock speeds, which can improve GPU performance.\n- Fan Speed: By default, the fan speed for your GPU is automatically adjusted to prevent overheating. If needed, you can manually change the fan speed to improve GPU cooling to lower noise.")
        return workstation
                ? qsTr("View and configure fan and clock speeds for this application.\n\nOvrin Tunara technology is an overclocking feature that lets you monitor and control GPU activity, clock, temperature, and fan settings. Use this page to optimize graphics performance within the capabilities of your system.\nHigher frequencies, clocks, and limits typically allow for greater GPU performance whereas lower settings allow for a cooler and quieter running system. Take caution when increasing clock speeds as higher speeds result in higher temperatures and fan speeds that may overwork your graphics card.\n\n- GPU/Memory Clock Speed: Graphics performance may be improved by increasing clock speeds.\n- GPU Power Limit: A higher power limit allows for higher engine/memory clock speeds, which can improve GPU performance.\n- Fan Speed: By default, the fan speed for your GPU is automatically adjusted to prevent overheating. If needed, you can manually change the fan speed to improve GPU cooling to lower noise.")
                : qsTr("View and configure fan and clock speeds for this game/application.\n\nOvrin Tunara technology is an overclocking feature that lets you monitor and control GPU activity, clock, temperature, and fan settings. Use this page to optimize graphics performance within the capabilities of your system.\nHigher frequencies, clocks, and limits typically allow for greater GPU performance whereas lower settings allow for a cooler and quieter running system. Take caution when increasing clock speeds as higher speeds result in higher temperatures and fan speeds that may overwork your graphics card.\n\n- GPU/Memory Clock Speed: Graphics performance may be improved by increasing clock speeds.\n- GPU Power Limit: A higher power limit allows for higher engine/memory clock speeds, which can improve GPU performance.\n- Fan Speed: By default, the fan speed for your GPU is automatically adjusted to prevent overheating. If needed, you can manually change the fan speed to improve GPU cooling to lower noise.")
    }

    // Whether the model shows anything: a gauge, a row or the heat map. A GPU
    // whose tuning could not be read (the driver's answers refused, which the
    // runtime logs) has none, and the page says so rather than stay empty.
    readonly property bool tuningShown: {
        var profile = gamemanager.tunaraProfile
        if (!profile || profile.heatMapSupported)
            return true
        var list = profile.tnRangeSettings
        for (var i = 0; i < list.length; ++i) {
            var f = list[i]
            if (f && (f.actualValueVisible || ((f.rangeVisible || f.enableDisableVisible) && f.max !== f.min)))
                return true
        }
        return false
    }

    onPageDescChanged: container.appDescription = pageDesc

    Component.onCompleted: {
        console.log(rootItem + " onCompleted")
        container.showApplyButton = false
        container.showDiscardButton = false
        container.showDefaultButton = true
        container.showCustomButton = false
        container.showCustomButton2 = false
        container.appDescription = pageDesc
    }
    Component.onDestruction: console.log(rootItem + " onDestruction")

    Connections {
        target: container
        function onDefaultButtonClicked() {
            container.dialogIcon = "qrc:/img/alert-icon.png"
            container.dialogText = qsTr("Are you sure you want to reset Tunara settings?")
            container.dialogButton1Icon = "qrc:/img/check-icon.png"
            container.dialogButton1Text = QT_TRANSLATE_NOOP("GameManager", "Yes")
            container.dialogButton2Icon = "qrc:/img/exit-icon.png"
            container.dialogButton2Text = QT_TRANSLATE_NOOP("GameManager", "No")
            container.showDialog()
        }
        function onApplyButtonClicked() {
            if (gamemanager.tunaraProfile)
                gamemanager.tunaraProfile.apply(gamemanager.currentGPU)
        }
        function onDiscardButtonClicked() {
            if (gamemanager.tunaraProfile)
                gamemanager.tunaraProfile.discard(gamemanager.currentGPU)
        }
        function onDialogButton1Clicked() {
            if (gamemanager.tunaraProfile)
                gamemanager.tunaraProfile.setTNToDefault(gamemanager.currentGPU)
        }
    }

    Connections {
        target: gamemanager.tunaraProfile
        function onHasChangesChanged() {
            container.showApplyButton = gamemanager.tunaraProfile.hasChanges
            container.showDiscardButton = gamemanager.tunaraProfile.hasChanges
        }
    }

    // A new model (another GPU or entry) starts without pending changes and
    // announces none: the buttons follow its state, not the old model's.
    Connections {
        target: gamemanager
        function onTunaraProfileChanged() {
            var pending = !!gamemanager.tunaraProfile && gamemanager.tunaraProfile.hasChanges
            container.showApplyButton = pending
            container.showDiscardButton = pending
        }
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    // One gauge per feature that reports a measured value.
    Component {
        id: gaugeDelegate

        Item {
            id: gauge
            objectName: "tunaraGauge" + modelData.id
            width: gaugeFlow.columnWidth
            height: 90
            visible: modelData.actualValueVisible

            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                color: kxstyle.controlBgColor
            }

            Rectangle {
                width: 80
                height: 80
                color: "transparent"
                anchors.centerIn: parent

                Canvas {
                    id: dial
                    objectName: "tunaraGaugeDial" + modelData.id
                    anchors.fill: parent

                    // Within 0..1: a measured value outside the range fills the
                    // dial or leaves it empty, never wraps.
                    property real p: modelData.name != "Temperature" && modelData.actualValue > 0
                                     ? Math.max(0, Math.min(1, (modelData.actualValue - modelData.min)
                                                               / (modelData.max - modelData.min))) : 0

                    Behavior on p { LongNumberAnimation {} }
                    onPChanged: requestPaint()
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 5
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.1)
                        ctx.moveTo(40, 40)
                        ctx.beginPath()
                        ctx.arc(40, 40, 36, 0.75 * Math.PI, 2.25 * Math.PI)
                        ctx.stroke()
                        // A fill without meaning (an axis without extent) draws no value arc.
                        if (!isFinite(p))
                            return
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.5)
                        ctx.moveTo(40, 40)
                        ctx.beginPath()
                        ctx.arc(40, 40, 36, 0.75 * Math.PI, (135 + 270 * p) / 180 * Math.PI)
                        ctx.stroke()
                    }
                }
            }

            Rectangle {
                objectName: "tunaraGaugeNeedle" + modelData.id
                width: 60
                height: 60
                color: "transparent"
                opacity: 0.4
                anchors.centerIn: parent
                visible: modelData.name != "Temperature" && Math.abs(modelData.max - modelData.min) > 0
                rotation: visible ? (modelData.actualValue > 0
                                     ? Math.max(0, Math.min(1, (modelData.actualValue - modelData.min)
                                                               / (modelData.max - modelData.min))) * 270 - 135
                                     : -135)
                                  : 0

                Behavior on rotation {
                    LongNumberAnimation { easing.type: Easing.OutBack }
                }

                Rectangle {
                    width: 4
                    height: 30
                    radius: 2
                    color: kxstyle.lightColor
                    opacity: 0.8
                    anchors.top: parent.top
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }

            KXText {
                id: gaugeTitleText
                width: parent.width
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                horizontalAlignment: Text.AlignHCenter
                color: kxstyle.lightGrayColor
                font.pixelSize: kxstyle.defaultFontSize
                font.bold: false
                text: qsTr(modelData.name)
                Accessible.name: "Tunara " + modelData.name + " monitor text"
            }

            // The value reads whole wherever the needle points: it sits on a
            // plate of its own above the needle.
            Rectangle {
                objectName: "tunaraGaugeValuePlate" + modelData.id
                anchors.centerIn: gaugeValueText
                width: gaugeValueText.paintedWidth + 6
                height: gaugeValueText.paintedHeight + 2
                radius: 3
                // The style's dark colour, opaque: no needle shows through.
                property color dark: kxstyle.darkColor
                color: Qt.rgba(dark.r, dark.g, dark.b, 1)
                visible: gaugeValueText.text !== ""
            }

            KXText {
                id: gaugeValueText
                objectName: "tunaraGaugeValue" + modelData.id
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 12
                horizontalAlignment: Text.AlignHCenter
                color: kxstyle.lightColor
                font.pixelSize: kxstyle.defaultFontSize
                font.bold: false
                font.family: kxstyle.unicodeFont
                text: modelData.actualValue + (modelData.id === TunaraProfileModel.GPU_CLOCK_PERCENTAGE
                                               ? qsTr("MHz") : modelData.unit)
                Accessible.name: "Tunara " + modelData.name + " actual value"
                Accessible.description: text
            }
        }
    }

    // One row per feature: caption and value, the switch, the range.
    Component {
        id: settingDelegate

        Item {
            id: settingRow
            objectName: "tunaraRow" + modelData.id
            width: settingColumn.width
            height: 48
            visible: (modelData.rangeVisible || modelData.enableDisableVisible) && modelData.max !== modelData.min

            readonly property bool plusId: modelData.id === TunaraProfileModel.GPU_CLOCK_PERCENTAGE
                                           || modelData.id === TunaraProfileModel.POWER_CONTROL_PERCENTAGE
                                           || modelData.id === TunaraProfileModel.POWER_CONTROL_ABS
            readonly property bool fanId: modelData.id === TunaraProfileModel.FAN_SPEED_PERCENTAGE
                                          || modelData.id === TunaraProfileModel.FAN_SPEED_ABS

            // The model holds the clock percentage in tenths; the row shows
            // it in percent.
            readonly property int perShown: modelData.id === TunaraProfileModel.GPU_CLOCK_PERCENTAGE ? 10 : 1
            // A model value as shown, and a shown value as the model holds it.
            function scaled(v) {
                return v / perShown
            }
            function unscaled(v) {
                return Math.round(v * perShown)
            }
            function signed(v) {
                return plusId && v > 0 ? "+" + v : v
            }

            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                color: kxstyle.controlBgColor
            }

            Item {
                id: settingTitle
                x: 16
                height: parent.height
                width: childrenRect.width

                Column {
                    id: settingTitleText
                    width: 120
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: modelData.subName
                    Accessible.role: Accessible.StaticText
                    Accessible.description: settingTitleValue.text

                    KXText {
                        id: settingTitleName
                        width: 120
                        color: kxstyle.lightGrayColor
                        font.pixelSize: kxstyle.defaultFontSize
                        font.bold: false
                        text: qsTr(modelData.subName)
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                    }
                    KXText {
                        id: settingTitleValue
                        objectName: "tunaraRowValue" + modelData.id
                        width: 120
                        color: kxstyle.lightColor
                        font.pixelSize: kxstyle.defaultFontSize
                        font.bold: false
                        font.family: kxstyle.unicodeFont
                        text: {
                            var v = settingRow.signed(settingRow.scaled(modelData.currentValue))
                            if (settingRow.fanId && !modelData.enableDisableValue)
                                return v + modelData.unit + qsTr(" (Auto)")
                            return v + modelData.unit
                        }
                    }
                }

                CheckBox {
                    id: checkBoxOnOff
                    objectName: "tunaraSwitch" + modelData.id
                    activeFocusOnPress: true
                    anchors.left: settingTitleText.right
                    width: 32
                    height: parent.height
                    style: kxstyle.togglestyle
                    visible: modelData.enableDisableVisible
                    checked: modelData.enableDisableValue

                    function doClick(newValue) {
                        forceActiveFocus()
                        modelData.enableDisableValue = newValue
                        gamemanager.tunaraProfile.TNBoolSettingChanged(gamemanager.currentGPU, modelData.id, checked)
                    }

                    onClicked: doClick(checked)

                    Connections {
                        target: modelData
                        function onEnableDisableValueChanged() {
                            checkBoxOnOff.checked = modelData.enableDisableValue
                        }
                    }

                    Accessible.name: "Tunara " + modelData.name + " checkbox"
                    Accessible.role: Accessible.CheckBox
                    Accessible.description: checkBoxText.text
                    Accessible.onPressAction: if (KXAccess.reachable(checkBoxOnOff)) doClick(!checked)
                    Accessible.onToggleAction: if (KXAccess.reachable(checkBoxOnOff)) doClick(!checked)
                }

                KXText {
                    id: checkBoxText
                    anchors.left: checkBoxOnOff.right
                    width: 32
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                    font.bold: false
                    text: modelData.enableDisableValue ? qsTr("On") : qsTr("Off")
                    visible: modelData.enableDisableVisible
                }
            }

            Item {
                x: 16 + settingTitle.width
                width: parent.width - settingTitle.width - 32
                height: parent.height
                visible: modelData.rangeVisible

                KXText {
                    id: minText
                    anchors.left: parent.left
                    width: 48
                    height: parent.height
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                    font.family: kxstyle.unicodeFont
                    text: qsTr(settingRow.scaled(modelData.min) + modelData.unit)
                    visible: modelData.rangeVisible
                    Accessible.name: "Mininum"
                    Accessible.role: Accessible.StaticText
                    Accessible.description: "Mininum Value"
                }

                Slider {
                    id: slider
                    objectName: "tunaraSlider" + modelData.id
                    activeFocusOnPress: true

                    property bool initialized: false

                    anchors.left: minText.right
                    anchors.right: maxText.left
                    anchors.margins: 4
                    height: parent.height
                    style: kxstyle.sliderstlye
                    // In the units the row shows, so that the value a screen
                    // reader says is the one on the screen.
                    maximumValue: settingRow.scaled(modelData.max)
                    minimumValue: settingRow.scaled(modelData.min)
                    stepSize: settingRow.scaled(modelData.step)
                    visible: modelData.rangeVisible
                    enabled: modelData.enableDisableValue || modelData.controlEnabled

                    Accessible.name: "Tunara " + modelData.name + " slider"
                    Accessible.role: Accessible.Slider
                    Accessible.description: settingTitleValue.text
                    Accessible.onIncreaseAction: if (KXAccess.reachable(slider)) slider.value = slider.value + slider.stepSize
                    Accessible.onDecreaseAction: if (KXAccess.reachable(slider)) slider.value = slider.value - slider.stepSize

                    Component.onCompleted: {
                        slider.value = settingRow.scaled(modelData.currentValue)
                        initialized = true
                        // The mouse wheel never changes a tuning value.
                        for (var i = 0; i < children.length; ++i) {
                            if (children[i].toString().indexOf("WheelArea") !== -1)
                                children[i].enabled = false
                        }
                    }

                    onValueChanged: {
                        var held = settingRow.unscaled(value)
                        if (visible && enabled && initialized && modelData.currentValue !== held) {
                            modelData.currentValue = held
                            gamemanager.tunaraProfile.TNSettingChanged(gamemanager.currentGPU, modelData.id, held)
                        }
                    }

                    onPressedChanged: {
                        if (pressed)
                            forceActiveFocus()
                    }

                    Connections {
                        target: modelData
                        function onCurrentValueChanged() {
                            slider.value = settingRow.scaled(modelData.currentValue)
                        }
                    }
                }

                KXText {
                    id: maxText
                    anchors.right: parent.right
                    width: 48
                    height: parent.height
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                    font.family: kxstyle.unicodeFont
                    text: qsTr((settingRow.plusId ? "+" : "") + settingRow.scaled(modelData.max) + modelData.unit)
                    visible: modelData.rangeVisible
                    Accessible.name: "Maxinum"
                    Accessible.role: Accessible.StaticText
                    Accessible.description: "Maxinum Value"
                }

                KXText {
                    id: floatValue
                    objectName: "tunaraSliderLabel" + modelData.id
                    width: 100
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: 15
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                    font.family: kxstyle.unicodeFont
                    x: slider.maximumValue === slider.minimumValue
                       ? slider.x + slider.width / 2 - width / 2
                       : (slider.value - slider.minimumValue) / (slider.maximumValue - slider.minimumValue)
                         * (slider.width - 32) + slider.x + 16 - width / 2
                    text: qsTr(settingRow.signed(settingRow.scaled(modelData.currentValue)) + modelData.unit)
                    visible: slider.visible && slider.enabled && slider.activeFocus
                    Accessible.name: "Tunara " + modelData.name + " current value"
                    Accessible.description: text

                    Behavior on x {
                        QuickNumberAnimation {
                            easing.type: Easing.OutCubic
                            defaultDuration: slider.initialized ? 200 : 0
                        }
                    }
                }
            }
        }
    }

    // Re-reads the GPU every two seconds while the page is enabled.
    Timer {
        id: elapsedTimer
        interval: 2000
        repeat: true
        // Only while the page is shown: the list keeps it loaded.
        running: rootItem.enabled && rootItem.visible
        onTriggered: {
            if (gamemanager.tunaraProfile)
                gamemanager.tunaraProfile.RefreshTN(gamemanager.currentGPU)
        }
    }

    ScrollView {
        id: scroll
        objectName: "tunaraScroll"
        visible: gamemanager.eulaIsOK
        width: parent.width
        height: parent.height
        style: kxstyle.scrollviewstyle
        flickableItem.interactive: true
        flickableItem.boundsBehavior: Flickable.StopAtBounds
        horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff

        Accessible.name: "game manager tunara scrollbar"
        Accessible.role: Accessible.ScrollBar
        Accessible.onIncreaseAction: flickableItem.contentY = flickableItem.contentY + 10
        Accessible.onDecreaseAction: flickableItem.contentY = flickableItem.contentY - 10

        Column {
            id: settingColumn
            width: scroll.viewport.width

            Rectangle {
                id: firstRow
                objectName: "tunaraFirstRow"

                property bool twoRow: width / 2 < 300

                width: parent.width
                height: twoRow ? gaugeFlow.height + heatmap.height : Math.max(gaugeFlow.height, heatmap.height)
                color: "transparent"

                FlexibleColumnFlow {
                    id: gaugeFlow
                    objectName: "tunaraGaugeFlow"
                    minColumnWidth: 90
                    maxColumnWidth: 500
                    width: firstRow.twoRow
                           || !(gamemanager.tunaraProfile && gamemanager.tunaraProfile.heatMapSupported)
                           ? firstRow.width : firstRow.width / 2

                    Repeater {
                        id: gaugeRepeater
                        model: gamemanager.tunaraProfile ? gamemanager.tunaraProfile.tnRangeSettings : undefined
                        delegate: gaugeDelegate
                    }
                }

                TunaraHeatMap {
                    id: heatmap
                    objectName: "tunaraHeatMap"

                    // The two axes' range objects; null without a model.
                    readonly property var clockAxis: gamemanager.tunaraProfile
                                                     ? gamemanager.tunaraProfile.heatMapClockSettings : null
                    readonly property var powerAxis: gamemanager.tunaraProfile
                                                     ? gamemanager.tunaraProfile.heatMapPowerSettings : null

                    visible: !!(gamemanager.tunaraProfile && gamemanager.tunaraProfile.heatMapSupported)
                    height: visible ? 180 : 0
                    x: firstRow.twoRow ? 0 : gaugeFlow.columns * gaugeFlow.columnWidth
                    y: firstRow.twoRow ? gaugeFlow.height : 0
                    width: parent.width - x

                    gpuClockKnown: !!clockAxis
                    powerKnown: !!powerAxis
                    minGpuClock: clockAxis ? clockAxis.min : 300
                    maxGpuClock: clockAxis ? clockAxis.max : 1500
                    gpuUnit: clockAxis ? clockAxis.unit : ""
                    currentClocksValue: clockAxis ? clockAxis.currentValue : -1
                    gpuDisplayScale: clockAxis && clockAxis.id === TunaraProfileModel.GPU_CLOCK_PERCENTAGE ? 0.1 : 1
                    minPowerControl: powerAxis ? powerAxis.min : -20
                    maxPowerControl: powerAxis ? powerAxis.max : 20
                    currentPowerValue: powerAxis ? powerAxis.currentValue : -1

                    onRequestGpuValueChanged: {
                        if (clockAxis && gpu !== clockAxis.currentValue) {
                            console.log("onRequestGpuValueChanged " + gpu)
                            gamemanager.tunaraProfile.TNSettingChanged(gamemanager.currentGPU, clockAxis.id, gpu)
                            clockAxis.currentValue = gpu
                        }
                    }
                    onRequestPowerValueChanged: {
                        if (powerAxis && power !== powerAxis.currentValue) {
                            console.log("onRequestPowerValueChanged " + power)
                            gamemanager.tunaraProfile.TNSettingChanged(gamemanager.currentGPU, powerAxis.id, power)
                            powerAxis.currentValue = power
                        }
                    }
                }
            }

            Repeater {
                id: settingRepeater
                model: gamemanager.tunaraProfile ? gamemanager.tunaraProfile.tnRangeSettings : undefined
                delegate: settingDelegate
            }
        }
    }

    KXText {
        id: unavailableText
        objectName: "tunaraUnavailable"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        visible: gamemanager.eulaIsOK && !rootItem.tuningShown
        text: qsTr("Tunara settings are currently not available.")
        wrapMode: Text.WordWrap
        color: kxstyle.lightColor
        font.pixelSize: kxstyle.defaultFontSize
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        id: eulaPage
        objectName: "tunaraEulaPage"
        anchors.fill: parent
        visible: !gamemanager.eulaIsOK

        TextArea {
            id: textAreaID
            objectName: "tunaraEulaText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: accept.top
            anchors.margins: 16
            width: parent.width
            text: gamemanager.eulaProfile ? gamemanager.eulaProfile.eulaContext : ""
            textFormat: Text.RichText
            readOnly: true
            font.family: kxstyle.unicodeFont
            style: TextAreaStyle { renderType: Text.QtRendering }
            Accessible.role: Accessible.StaticText
            Accessible.name: "Tunara Eula Text"
            Accessible.description: text
        }

        TextButton {
            id: accept
            objectName: "tunaraAccept"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 16
            caption: qsTr("Accept")
            Accessible.name: "Tunara Eula Accept Button"
            Accessible.role: Accessible.Button
            Accessible.description: "Accept agreement"
            Accessible.onPressAction: if (KXAccess.reachable(accept)) accept.buttonClicked()
            enabled: !!gamemanager.eulaProfile
            onButtonClicked: {
                if (!gamemanager.eulaProfile)
                    return
                gamemanager.eulaProfile.tunaraUserAcceptEula()
                gamemanager.eulaIsOK = true
            }
        }
    }
}
