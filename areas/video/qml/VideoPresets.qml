// The body of the video page: the error page (a notice in the panel's
// dialog), or the settings page with the question that switches video
// quality on for every GPU, the presets as a choice, and the custom
// settings while "Custom" is chosen. Reads and writes the page model
// "videoui"; shows its notices in the panel "appPanel" of Video.qml.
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

    property bool showCustomEditWindow: false
    property bool isErrorDialgForPowerIssue: false
    property bool isErrorDialgForPartialPreset: false
    property int currentPartiallySelectedPreset: -1
    // "No" on the question hides it until the model shows it again.
    property bool enableVQQuestionHidden: false

    // The drop-down's entries for the values min..max: entry i is the text
    // of the value min + i; none for an empty range or values beyond the texts.
    function assignMenuModel(min, max) {
        if (min < max && min >= 0 && comboBoxModel.count > max) {
            var entries = []
            for (var i = 0; i <= max - min; ++i)
                entries.push(comboBoxModel.get(min + i))
            return entries
        }
        return undefined
    }

    function getModelText(index, textRole) {
        if (!videoui || !videoui.presets)
            return ""
        var list = videoui.presets
        var entry = list.get !== undefined ? list.get(index) : list[index]
        if (entry !== undefined && entry !== null && textRole !== "")
            entry = entry[textRole]
        return entry === undefined || entry === null ? "" : entry
    }

    // Checks the entry of the preset, as the page model has it.
    function checkPreset(presetId) {
        for (var i = 0; i < itemRepeater.count; ++i) {
            if (getModelText(i, "profileIndex") === presetId) {
                var item = itemRepeater.itemAt(i)
                if (item)
                    item.checked = true
            }
        }
    }

    function performPartialPresetSelection() {
        if (currentPartiallySelectedPreset === -1)
            return
        var presetId = currentPartiallySelectedPreset
        currentPartiallySelectedPreset = -1
        if (videoui)
            videoui.currentPresetIndex = presetId
        checkPreset(presetId)
        isErrorDialgForPartialPreset = false
        appPanel.hideDialog()
    }

    // The warning was cancelled: the preset stays as it was, and so does
    // its checked entry.
    function cancelPartialPresetSelection() {
        appPanel.hideDialog()
        isErrorDialgForPartialPreset = false
        currentPartiallySelectedPreset = -1
        if (videoui)
            checkPreset(videoui.currentPresetIndex)
    }

    function showErrorNotice() {
        if (videoui && videoui.errorPageVisible) {
            // The notice owns the dialog: a waiting preset's mark goes.
            isErrorDialgForPartialPreset = false
            currentPartiallySelectedPreset = -1
            isErrorDialgForPowerIssue = true
            appPanel.dialogText = qsTr("Video settings are currently not available. Click Proceed to enable them.")
            appPanel.dialogIcon = "qrc:/img/info-icon.png"
            appPanel.dialogButton1Text = ""
            appPanel.dialogButton2Text = qsTr("Proceed")
            appPanel.dialogButton2Icon = "qrc:/img/check-icon.png"
            appPanel.showDialog()
        } else if (isErrorDialgForPowerIssue) {
            appPanel.hideDialog()
            isErrorDialgForPowerIssue = false
        }
    }

    Component.onCompleted: showErrorNotice()

    readonly property QtObject kxstyle: KXEnvironment.styles

    ListModel {
        id: comboBoxModel
        ListElement { name: QT_TR_NOOP("Off") }
        ListElement { name: QT_TR_NOOP("Low") }
        ListElement { name: QT_TR_NOOP("Medium") }
        ListElement { name: QT_TR_NOOP("High") }
    }

    Connections {
        target: videoui ? videoui : null
        ignoreUnknownSignals: true
        function onStabiloChanged() {
            stabiloToggle.checked = videoui.stabilo ? videoui.stabilo.current : false
        }
        function onSmoothraVideoChanged() {
            smoothraToggle.checked = videoui.smoothraVideo ? videoui.smoothraVideo.current : false
        }
        function onColorSettingChanged() {
            if (videoui.colorSetting)
                colorEditor.currentIndex = videoui.colorSetting.current - videoui.colorSetting.minimum
        }
        function onSharpnessChanged() {
            if (videoui.sharpness)
                sharpnessEditor.currentIndex = videoui.sharpness.current - videoui.sharpness.minimum
        }
        function onCurrentPresetIndexChanged() { rootItem.checkPreset(videoui.currentPresetIndex) }
        function onErrorPageVisibleChanged() { rootItem.showErrorNotice() }
        function onEnableVQVisibleChanged() {
            if (videoui.enableVQVisible)
                rootItem.enableVQQuestionHidden = false
        }
    }

    Rectangle {
        id: presetPage
        anchors.fill: parent
        color: "transparent"

        Rectangle {
            id: errorPage
            objectName: "errorPage"
            anchors.fill: parent
            color: "transparent"
            visible: videoui ? videoui.errorPageVisible : false
        }

        Rectangle {
            id: settingsPage
            objectName: "settingsPage"
            anchors.fill: parent
            color: "transparent"
            visible: videoui ? !videoui.errorPageVisible : true

            Rectangle {
                id: dialogBox
                objectName: "dialogBox"
                width: parent.width
                height: Math.max(40, childrenRect.height)
                color: kxstyle.darkColor
                visible: videoui ? videoui.enableVQVisible && !rootItem.enableVQQuestionHidden : false
                Accessible.name: "Video App - video settings question"

                Image {
                    id: dialogIcon
                    source: "qrc:/img/warning-icon.png"
                    width: 20
                    height: 20
                    fillMode: Image.PreserveAspectFit
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                }

                KXText {
                    id: dialogTxt
                    anchors.left: dialogIcon.right
                    anchors.leftMargin: 4
                    anchors.right: dialogButton1.left
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    elide: Text.ElideRight
                    maximumLineCount: 3
                    color: kxstyle.lightColor
                    font.pixelSize: kxstyle.defaultFontSize
                    text: qsTr("Video settings are currently not enabled for all GPUs. Do you want to enable them?")
                    Accessible.name: dialogBox.Accessible.name + " - dialog text"
                    Accessible.role: Accessible.StaticText
                    Accessible.description: text
                }

                SquareButton {
                    id: dialogButton2
                    objectName: "enableVQNo"
                    anchors.right: parent.right
                    height: parent.height
                    width: visible ? Math.min(desiredWidth, 200) : 0
                    caption: qsTr("No")
                    icon: "qrc:/img/exit-icon.png"
                    showCaptionOnRight: true
                    hideCaptionIfTooLong: true
                    rounded: false
                    iconSize: 16
                    iconColorOverlay: false
                    bgImage: ""
                    bgHoverColor: kxstyle.hoverColor
                    hasShadow: false
                    captionFont.bold: false
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    Accessible.name: dialogBox.Accessible.name + " - dialog button - no"
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(dialogButton2)) dialogButton2.buttonClicked()
                    // Hidden until the model shows the question again.
                    onButtonClicked: rootItem.enableVQQuestionHidden = true
                }

                SquareButton {
                    id: dialogButton1
                    objectName: "enableVQYes"
                    anchors.right: dialogButton2.left
                    height: parent.height
                    width: visible ? Math.min(desiredWidth, 200) : 0
                    caption: qsTr("Yes")
                    icon: "qrc:/img/check-icon.png"
                    showCaptionOnRight: true
                    hideCaptionIfTooLong: true
                    rounded: false
                    iconSize: 16
                    iconColorOverlay: false
                    bgImage: ""
                    bgHoverColor: kxstyle.hoverColor
                    hasShadow: false
                    captionFont.bold: false
                    captionFont.pixelSize: kxstyle.defaultFontSize
                    Accessible.name: dialogBox.Accessible.name + " - dialog button - yes"
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: if (KXAccess.reachable(dialogButton1)) dialogButton1.buttonClicked()
                    onButtonClicked: {
                        if (videoui)
                            videoui.enableVQVisible = false
                    }
                }
            }

            Rectangle {
                id: flowElementSettingsPage
                color: "transparent"
                width: settingsPage.width
                y: dialogBox.visible ? dialogBox.height : 0
                height: dialogBox.visible ? parent.height - dialogBox.height : parent.height

                ScrollView {
                    id: dataScroll
                    objectName: "dataScroll"
                    anchors.fill: parent
                    style: kxstyle.scrollviewstyle
                    horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
                    flickableItem.interactive: true
                    flickableItem.boundsBehavior: Flickable.StopAtBounds
                    Accessible.name: "video app scrollbar"
                    Accessible.role: Accessible.ScrollBar
                    Accessible.onIncreaseAction: dataScroll.flickableItem.contentY += 10
                    Accessible.onDecreaseAction: dataScroll.flickableItem.contentY -= 10

                    Column {
                        spacing: 30

                        FlexibleColumnFlow {
                            id: flowControl
                            width: settingsPage.width
                            spacing: 0

                            ExclusiveGroup { id: checkBoxExclusiveGroup }

                            Repeater {
                                id: itemRepeater
                                model: videoui ? videoui.presets : []

                                delegate: ComboBoxRadioButton {
                                    id: cb
                                    objectName: "preset" + modelData.profileIndex
                                    text: qsTranslate("VideoPresets", modelData.name)
                                    width: flowControl.columnWidth
                                    exclusiveGroup: checkBoxExclusiveGroup
                                    checked: videoui ? videoui.currentPresetIndex === modelData.profileIndex : false
                                    Accessible.name: modelData.name + " - Main"
                                    Accessible.description: checked ? "true" : "false"
                                    Accessible.onPressAction: if (KXAccess.reachable(cb)) cb.doButtonClick()

                                    onButtonClicked: {
                                        if (!videoui)
                                            return
                                        if (modelData.profileIndex !== videoui.currentPresetIndex
                                                && videoui.IsPresetPartiallySupported(modelData.profileIndex)) {
                                            rootItem.isErrorDialgForPowerIssue = false
                                            rootItem.currentPartiallySelectedPreset = modelData.profileIndex
                                            rootItem.isErrorDialgForPartialPreset = true
                                            appPanel.dialogText = qsTr("The selected preset is partially supported, only compatible GPUs will be impacted.")
                                            appPanel.dialogIcon = "qrc:/img/warning-icon.png"
                                            appPanel.dialogButton2Text = qsTr("Cancel")
                                            appPanel.dialogButton2Icon = "qrc:/img/exit-icon.png"
                                            appPanel.dialogButton1Text = qsTr("Proceed")
                                            appPanel.dialogButton1Icon = "qrc:/img/check-icon.png"
                                            appPanel.showDialog()
                                        } else {
                                            videoui.currentPresetIndex = modelData.profileIndex
                                            // The preset the driver holds now: this one, or the
                                            // one it kept when it refused this one.
                                            rootItem.checkPreset(videoui.currentPresetIndex)
                                        }
                                    }

                                    onCheckedChanged: {
                                        if (modelData.profileIndex === 7)
                                            rootItem.showCustomEditWindow = checked
                                        // A partially supported preset waits for its warning.
                                        if (checked && videoui
                                                && !videoui.IsPresetPartiallySupported(modelData.profileIndex))
                                            videoui.currentPresetIndex = modelData.profileIndex
                                    }
                                }
                            }
                        }

                        FlexibleColumnFlow {
                            id: customEditFlowControl
                            objectName: "customEditFlowControl"
                            width: settingsPage.width
                            maxColumns: 4
                            visible: rootItem.showCustomEditWindow

                            ComboBoxDropDown {
                                id: sharpnessEditor
                                objectName: "sharpnessEditor"
                                caption: qsTr("Custom Sharpness")
                                captionFont.pixelSize: kxstyle.defaultFontSize
                                width: customEditFlowControl.columnWidth
                                menuItemHeight: 32
                                trContext: "VideoPresets"
                                model: videoui && videoui.sharpness
                                       ? rootItem.assignMenuModel(videoui.sharpness.minimum, videoui.sharpness.maximum)
                                       : undefined
                                textRole: "name"
                                currentIndex: videoui && videoui.sharpness
                                              ? videoui.sharpness.current - videoui.sharpness.minimum : -1
                                visible: videoui && videoui.sharpness ? videoui.sharpness.supported : false
                                Accessible.name: "Custom Sharpness"
                                onCurrentIndexChanged: {
                                    if (videoui && videoui.sharpness && currentIndex >= 0)
                                        videoui.SetSharpnessValue(currentIndex + videoui.sharpness.minimum)
                                }
                            }

                            ComboBoxDropDown {
                                id: colorEditor
                                objectName: "colorEditor"
                                caption: qsTr("Custom Colour Vibrance")
                                captionFont.pixelSize: kxstyle.defaultFontSize
                                width: customEditFlowControl.columnWidth
                                menuItemHeight: 32
                                trContext: "VideoPresets"
                                model: videoui && videoui.colorSetting
                                       ? rootItem.assignMenuModel(videoui.colorSetting.minimum, videoui.colorSetting.maximum)
                                       : undefined
                                textRole: "name"
                                currentIndex: videoui && videoui.colorSetting
                                              ? videoui.colorSetting.current - videoui.colorSetting.minimum : -1
                                visible: videoui && videoui.colorSetting ? videoui.colorSetting.supported : false
                                Accessible.name: "Custom Colour Vibrance"
                                onCurrentIndexChanged: {
                                    if (videoui && videoui.colorSetting && currentIndex >= 0)
                                        videoui.SetColorValue(currentIndex + videoui.colorSetting.minimum)
                                }
                            }

                            ComboBoxToggle {
                                id: stabiloToggle
                                objectName: "stabiloToggle"
                                text: qsTr("Ovrin Stabilo")
                                showCheckedText: true
                                width: customEditFlowControl.columnWidth
                                visible: videoui && videoui.stabilo ? videoui.stabilo.supported : false
                                checked: videoui && videoui.stabilo ? videoui.stabilo.current : false
                                Accessible.name: "Ovrin Stabilo"
                                Accessible.role: Accessible.CheckBox
                                Accessible.description: checked ? "true" : "false"
                                Accessible.onPressAction: if (KXAccess.reachable(stabiloToggle)) stabiloToggle.doButtonClick()
                                // The row's click has switched it already.
                                onButtonClicked: {
                                    if (videoui)
                                        videoui.SetStabiloStatus(checked)
                                }
                            }

                            ComboBoxToggle {
                                id: smoothraToggle
                                objectName: "smoothraToggle"
                                text: qsTr("Ovrin Smoothra Video")
                                showCheckedText: true
                                width: customEditFlowControl.columnWidth
                                visible: videoui && videoui.smoothraVideo ? videoui.smoothraVideo.supported : false
                                checked: videoui && videoui.smoothraVideo ? videoui.smoothraVideo.current : false
                                Accessible.name: "Ovrin Smoothra Video"
                                Accessible.role: Accessible.CheckBox
                                Accessible.description: checked ? "true" : "false"
                                Accessible.onPressAction: if (KXAccess.reachable(smoothraToggle)) smoothraToggle.doButtonClick()
                                // The row's click has switched it already.
                                onButtonClicked: {
                                    if (videoui)
                                        videoui.SetSmoothraVideoStatus(checked)
                                }
                            }

                            BasicButton {
                                id: brightnessEditor
                                objectName: "brightnessEditor"
                                width: customEditFlowControl.columnWidth * 2
                                height: colorEditor.height
                                visible: videoui && videoui.brightness ? videoui.brightness.supported : false
                                propagateComposedMouseEvents: true
                                // The row shows no accessible object of its own:
                                // its slider, which takes the keyboard, is the
                                // row's slider for a screen reader.

                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    color: !brightnessEditor.enabled ? kxstyle.disabledColorAlt
                                           : brightnessEditor.isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor
                                    Behavior on color { QuickColorAnimation {} }
                                }

                                Column {
                                    id: textRect
                                    width: 60
                                    spacing: 4
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter

                                    KXText {
                                        id: titleText
                                        x: 16
                                        text: qsTr("Custom Brightness")
                                        color: kxstyle.lightColor
                                        font.pixelSize: kxstyle.defaultFontSize
                                    }

                                    KXText {
                                        id: controllerText
                                        objectName: "controllerText"
                                        x: 16
                                        text: slider.value
                                        color: kxstyle.lightGrayColor
                                        font.pixelSize: kxstyle.defaultFontSize
                                    }
                                }

                                Slider {
                                    id: slider
                                    objectName: "brightnessSlider"
                                    activeFocusOnPress: true
                                    anchors.left: textRect.right
                                    anchors.leftMargin: 60
                                    anchors.right: parent.right
                                    anchors.rightMargin: 30
                                    anchors.verticalCenter: parent.verticalCenter
                                    style: kxstyle.sliderstlye
                                    // Its value is the one shown beside it.
                                    Accessible.name: "video custom brightness slider"
                                    Accessible.role: Accessible.Slider
                                    Accessible.description: value
                                    // As a drag does: the model takes the value, the
                                    // slider follows it through its binding.
                                    Accessible.onIncreaseAction: if (KXAccess.reachable(slider)) slider.moveBy(1)
                                    Accessible.onDecreaseAction: if (KXAccess.reachable(slider)) slider.moveBy(-1)
                                    minimumValue: videoui && videoui.brightness ? videoui.brightness.minimum : 0
                                    maximumValue: videoui && videoui.brightness ? videoui.brightness.maximum : 0
                                    stepSize: videoui && videoui.brightness ? videoui.brightness.step : 0
                                    value: videoui && videoui.brightness ? videoui.brightness.current : 0
                                    // The model ignores what a refresh moves here.
                                    onValueChanged: {
                                        if (videoui)
                                            videoui.SetBrightnessValue(Math.round(value))
                                    }
                                    function moveBy(steps) {
                                        if (!videoui || !videoui.brightness)
                                            return
                                        var step = stepSize > 0 ? stepSize : 1
                                        var target = Math.max(minimumValue, Math.min(maximumValue, value + steps * step))
                                        videoui.SetBrightnessValue(Math.round(target))
                                    }
                                    // The mouse wheel does not move the slider.
                                    Component.onCompleted: {
                                        for (var i = 0; i < children.length; ++i)
                                            if (String(children[i]).indexOf("WheelArea") !== -1)
                                                children[i].enabled = false
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
