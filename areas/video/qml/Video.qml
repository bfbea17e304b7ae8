// The video page: the application panel with its description, the default
// and demo buttons and its dialog, around the presets and custom settings
// (VideoPresets.qml). Reads and writes the page model "videoui".
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import QtQuick.Dialogs 1.2
import KXQml 1.0
import "../Common/"
import "../Common/Animation"

KXApplicationItem {
    id: videoApp
    objectName: "videoApp"
    width: parent ? parent.width : 800
    height: parent ? parent.height : 800
    enabled: videoui ? videoui.visible : false
    applicationId: KXApplicationItem.Video
    // Flies in and out with its page model.
    showsItself: true

    Component.onCompleted: NotifyLifecyclePreloadComplete()

    readonly property QtObject kxstyle: KXEnvironment.styles

    AppPageAnimation {
        viewModel: videoui
        viewTarget: videoApp
    }

    StandardAppPanel {
        id: appPanel
        objectName: "appPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        y: kxstyle.appTopMargin
        height: parent.height - kxstyle.appTopMargin
        appTitle: qsTr("Video")
        appDescription: qsTr("Select a video profile to enhance your viewing experience.\n\nVideo profiles contain graphics settings that provide different visual experiences. Select the profile that best matches your video content or create a custom profile to meet your needs. Custom profile allows you to personalize video settings such as Ovrin Stabilo and Ovrin Smoothra Video.\nFor a preview of your selection, turn on demo mode.")
        appIcon: "qrc:/img/video-icon.png"
        showDefaultButton: true
        showCustomButton: videoui ? videoui.demoModeSupported : false
        customButtonText: videoui && videoui.demoModeChecked ? qsTr("Demo On") : qsTr("Demo Off")
        customButtonIcon: "qrc:/img/demo-icon.png"
        Accessible.name: "Video App - description - " + appDescription

        onDefaultButtonClicked: {
            // The restore question owns the dialog: the other notices' marks
            // go; a preset waiting for its warning's answer is not chosen.
            if (videopresets.isErrorDialgForPartialPreset && videoui)
                videopresets.checkPreset(videoui.currentPresetIndex)
            videopresets.isErrorDialgForPowerIssue = false
            videopresets.isErrorDialgForPartialPreset = false
            videopresets.currentPartiallySelectedPreset = -1
            appPanel.dialogIcon = "qrc:/img/alert-icon.png"
            appPanel.dialogText = qsTr("Are you sure you want to reset video settings?")
            appPanel.dialogButton1Text = qsTr("Yes")
            appPanel.dialogButton1Icon = "qrc:/img/check-icon.png"
            appPanel.dialogButton2Text = qsTr("No")
            appPanel.dialogButton2Icon = "qrc:/img/exit-icon.png"
            appPanel.showDialog()
        }

        onCustomButtonClicked: {
            if (videoui)
                videoui.demoModeChecked = !videoui.demoModeChecked
        }

        onDialogButton1Clicked: {
            if (videopresets.isErrorDialgForPartialPreset) {
                videopresets.performPartialPresetSelection()
            } else if (videoui) {
                videoui.RestoreToDefault()
                // The notice the question covered comes back while it holds.
                videopresets.showErrorNotice()
            }
        }

        onDialogButton2Clicked: {
            if (videopresets.isErrorDialgForPowerIssue) {
                if (videoui)
                    videoui.errorPageVisible = !videoui.errorPageVisible
            } else if (videopresets.isErrorDialgForPartialPreset) {
                videopresets.cancelPartialPresetSelection()
            } else {
                videopresets.showErrorNotice()
            }
        }

        VideoPresets {
            id: videopresets
            objectName: "videopresets"
            width: parent.width
            height: parent.height
        }
    }
}
