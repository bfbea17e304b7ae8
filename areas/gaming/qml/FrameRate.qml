// The frame-rate targets of the selected entry and GPU: a row for mains
// power and one for battery power, each a toggle that switches the target
// on or off and a slider that sets it in frames per second. A slider move is
// written once it has rested for half a second; a value the model already
// holds is never written again.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import KXQml 1.0
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Column {
    id: rootItem

    property variant frModel: gamemanager.frameRateProfile ? gamemanager.frameRateProfile : null
    // The values shown; null while there is no model (both rows hidden).
    property variant frData: frModel && frModel.profileData ? frModel.profileData : null
    property int settingWidth
    property int sliderWidth

    // Both targets off for the current GPU, then the model's reset.
    function setToDefault() {
        if (!frData)
            return
        frData.framerateACEnable = false
        frData.framerateDCEnable = false
        frModel.frReset(gamemanager.currentGPU)
    }

    width: parent.width

    readonly property QtObject kxstyle: KXEnvironment.styles

    // Leaving the page (another page, the list, the gaming page hidden)
    // writes a target still waiting for its slider to rest; the model and
    // the GPU are still the page's when the page changes.
    Connections {
        target: gamemanager
        function onCurrentPageChanged() {
            if (timerAC.running)
                frameRateAC.setCurrentAC()
            if (timerDC.running)
                frameRateDC.setCurrentDC()
        }
    }

    Item {
        id: frameRateAC

        function getCurrentACText(IsEnabled) {
            if (IsEnabled === false)
                return qsTr("Disabled")
            return framerateACSlider.value + qsTr(" FPS")
        }

        function setCurrentAC() {
            if (frData && frData.framerateACCurrent !== framerateACSlider.value) {
                frData.framerateACCurrent = framerateACSlider.value
                frModel.frIntSettingChanged(gamemanager.currentGPU, 1, framerateACSlider.value)
            }
            timerAC.stop()
        }

        width: parent.width
        height: framerateACToggle.height
        enabled: frData ? frData.framerateACSupport : false
        visible: enabled

        Timer {
            id: timerAC
            interval: 500
            running: false
            repeat: false
            onTriggered: frameRateAC.setCurrentAC()
        }

        ComboBoxToggle {
            id: framerateACToggle
            objectName: "framerateACToggle"
            enabled: frameRateAC.enabled
            width: rootItem.settingWidth
            text: qsTr(frData ? frData.framerateACName : "")
            checkedOnText: frameRateAC.getCurrentACText(true)
            checkedOffText: frameRateAC.getCurrentACText(false)
            checked: frData ? frData.framerateACEnable : false
            Accessible.name: "framerate " + (frData ? frData.framerateACName : "") + " ComboBoxToggle"
            Accessible.role: Accessible.CheckBox
            Accessible.description: checked ? checkedOnText : checkedOffText
            Accessible.onPressAction: if (KXAccess.reachable(framerateACToggle)) framerateACToggle.buttonClicked()
            Accessible.onToggleAction: if (KXAccess.reachable(framerateACToggle)) framerateACToggle.buttonClicked()

            onButtonClicked: {
                if (!frData)
                    return
                // The opposite of what the model holds; the row shows the
                // model's flag again whatever it did to itself.
                var flag = !frData.framerateACEnable
                framerateACToggle.checked = Qt.binding(function() { return frData ? frData.framerateACEnable : false })
                frData.framerateACEnable = flag
                frModel.frBoolSettingChanged(gamemanager.currentGPU, 1, flag)
                if (flag)
                    frameRateAC.setCurrentAC()
            }
        }

        Item {
            anchors.left: framerateACToggle.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 1
            width: rootItem.sliderWidth - 2

            Rectangle {
                anchors.fill: parent
                color: kxstyle.controlBgColor
            }

            Slider {
                id: framerateACSlider

                property bool initialized: false

                objectName: "framerateACSlider"
                activeFocusOnPress: true
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 16
                enabled: frData ? frData.framerateACEnable : false
                style: kxstyle.sliderstlye
                minimumValue: frData ? frData.framerateACMin : 0
                maximumValue: frData ? frData.framerateACMax : 0
                stepSize: 1
                Accessible.name: "framerate " + (frData ? frData.framerateACName : "") + " slider"
                Accessible.role: Accessible.Slider
                Accessible.description: value
                Accessible.onIncreaseAction: if (KXAccess.reachable(framerateACSlider)) framerateACSlider.value += framerateACSlider.stepSize
                Accessible.onDecreaseAction: if (KXAccess.reachable(framerateACSlider)) framerateACSlider.value -= framerateACSlider.stepSize

                onValueChanged: {
                    if (!initialized)
                        return
                    if (value < 0 || value < minimumValue || value > maximumValue)
                        return
                    framerateACToggle.checkedOnText = frameRateAC.getCurrentACText(true)
                    timerAC.restart()
                }

                Component.onCompleted: {
                    timerAC.stop()
                    value = frData ? frData.framerateACCurrent : 0
                    // The mouse wheel never moves the slider.
                    for (var i = 0; i < children.length; ++i)
                        if (String(children[i]).indexOf("WheelArea") !== -1)
                            children[i].enabled = false
                    initialized = true
                }

                Connections {
                    target: gamemanager
                    function onFrameRateProfileChanged() {
                        if (frData)
                            framerateACSlider.value = frData.framerateACCurrent
                    }
                }
                Connections {
                    target: frData
                    function onFramerateACCurrentChanged() {
                        framerateACSlider.value = frData.framerateACCurrent
                    }
                }
            }
        }
    }

    Item {
        id: frameRateDC

        function getCurrentDCText(IsEnabled) {
            if (IsEnabled === false)
                return qsTr("Disabled")
            return framerateDCSlider.value + qsTr(" FPS")
        }

        function setCurrentDC() {
            if (frData && frData.framerateDCCurrent !== framerateDCSlider.value) {
                frData.framerateDCCurrent = framerateDCSlider.value
                frModel.frIntSettingChanged(gamemanager.currentGPU, 2, framerateDCSlider.value)
            }
            timerDC.stop()
        }

        width: parent.width
        height: framerateDCToggle.height
        enabled: frData ? frData.framerateDCSupport : false
        visible: enabled

        Timer {
            id: timerDC
            interval: 500
            running: false
            repeat: false
            onTriggered: frameRateDC.setCurrentDC()
        }

        ComboBoxToggle {
            id: framerateDCToggle
            objectName: "framerateDCToggle"
            enabled: frameRateDC.enabled
            width: rootItem.settingWidth
            text: qsTr(frData ? frData.framerateDCName : "")
            checkedOnText: frameRateDC.getCurrentDCText(true)
            checkedOffText: frameRateDC.getCurrentDCText(false)
            checked: frData ? frData.framerateDCEnable : false
            Accessible.name: "framerate " + (frData ? frData.framerateDCName : "") + " ComboBoxToggle"
            Accessible.role: Accessible.CheckBox
            Accessible.description: checked ? checkedOnText : checkedOffText
            Accessible.onPressAction: if (KXAccess.reachable(framerateDCToggle)) framerateDCToggle.buttonClicked()
            Accessible.onToggleAction: if (KXAccess.reachable(framerateDCToggle)) framerateDCToggle.buttonClicked()

            onButtonClicked: {
                if (!frData)
                    return
                var flag = !frData.framerateDCEnable
                framerateDCToggle.checked = Qt.binding(function() { return frData ? frData.framerateDCEnable : false })
                frData.framerateDCEnable = flag
                frModel.frBoolSettingChanged(gamemanager.currentGPU, 2, flag)
                if (flag)
                    frameRateDC.setCurrentDC()
            }
        }

        Item {
            anchors.left: framerateDCToggle.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 1
            width: rootItem.sliderWidth - 2

            Rectangle {
                anchors.fill: parent
                color: kxstyle.controlBgColor
            }

            Slider {
                id: framerateDCSlider

                property bool initialized: false

                objectName: "framerateDCSlider"
                activeFocusOnPress: true
                anchors.verticalCenter: parent.verticalCenter
                height: 32
                enabled: frData ? frData.framerateDCEnable : false
                style: kxstyle.sliderstlye
                minimumValue: frData ? frData.framerateDCMin : 0
                maximumValue: frData ? frData.framerateDCMax : 0
                stepSize: 1
                Accessible.name: "framerate " + (frData ? frData.framerateDCName : "") + " slider"
                Accessible.role: Accessible.Slider
                Accessible.description: value
                Accessible.onIncreaseAction: if (KXAccess.reachable(framerateDCSlider)) framerateDCSlider.value += framerateDCSlider.stepSize
                Accessible.onDecreaseAction: if (KXAccess.reachable(framerateDCSlider)) framerateDCSlider.value -= framerateDCSlider.stepSize

                onValueChanged: {
                    if (!initialized)
                        return
                    if (value < 0 || value < minimumValue || value > maximumValue)
                        return
                    framerateDCToggle.checkedOnText = frameRateDC.getCurrentDCText(true)
                    timerDC.restart()
                }

                Component.onCompleted: {
                    timerDC.stop()
                    value = frData ? frData.framerateDCCurrent : 0
                    for (var i = 0; i < children.length; ++i)
                        if (String(children[i]).indexOf("WheelArea") !== -1)
                            children[i].enabled = false
                    initialized = true
                }

                Connections {
                    target: gamemanager
                    function onFrameRateProfileChanged() {
                        if (frData)
                            framerateDCSlider.value = frData.framerateDCCurrent
                    }
                }
                Connections {
                    target: frData
                    function onFramerateDCCurrentChanged() {
                        framerateDCSlider.value = frData.framerateDCCurrent
                    }
                }
            }
        }
    }
}
