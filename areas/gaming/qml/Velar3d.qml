// The 3D graphics page of the gaming application, for the global settings
// or for one application: the setting groups of the current 3D profile in
// one flow of columns with the frame-rate targets below them, and, when the
// multi-GPU mode asks for one of the driver's application profiles, the
// searchable list of those applications in their place. The page drives the
// panel around it: its description, its buttons and its confirmation dialog.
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
    property string pageDesc: {
        var workstation = !!(shell && shell.isWorkstation)
        var first
        if (gamemanager.currentApp === ":global")
            first = workstation
                    ? qsTr("Configure default graphics settings for your applications. Custom settings configured in application profiles override these settings.\n")
                    : qsTr("Configure default graphics settings for your games/applications. Custom settings configured in application profiles override these settings.\n")
        else
            first = workstation
                    ? qsTr("Configure custom graphics settings for this application. These settings override the default settings on the Global Graphics page.\n")
                    : qsTr("Configure custom graphics settings for this game/application. These settings override the default settings on the Global Graphics page.\n")
        var second = workstation
                ? qsTr("Use this page to control the image quality and level of detail shown in this application and other 3D applications. You can also restore all settings to their factory default values by clicking Reset.\n\nThe availability of graphics settings vary based on your graphics card.\n\n- Anti-Aliasing: Removes jagged edges in images by adjusting the number of samples used for rendering.\n- Texture: Optimizations that enable different levels of texture filtering and surface formats to provide more realistic looking images.\n- Frame Rate: Options for managing and synchronizing the frame rate of applications for a smoother visual experience and possible power savings.\n- Tessellation: Enhances the detail of objects by adjusting the amount of polygons used for rendering.\n- Shader Cache: Saves compiled shaders for applications to your local hard drive for reduced CPU usage and image stuttering.\n- Ovrin Tandra: Options for configuring Ovrin Tandra multi-display technology.")
                : qsTr("Use this page to control the image quality and level of detail shown in this game/application and other 3D applications. You can also restore all settings to their factory default values by clicking Reset.\n\nThe availability of graphics settings vary based on your graphics card.\n\n- Anti-Aliasing: Removes jagged edges in images by adjusting the number of samples used for rendering.\n- Texture: Optimizations that enable different levels of texture filtering and surface formats to provide more realistic looking images.\n- Frame Rate: Options for managing and synchronizing the frame rate of games/applications for a smoother visual experience and possible power savings.\n- Tessellation: Enhances the detail of objects by adjusting the amount of polygons used for rendering.\n- Shader Cache: Saves compiled shaders for games/applications to your local hard drive for reduced CPU usage and image stuttering.\n- Ovrin Tandra: Options for configuring Ovrin Tandra multi-display technology.")
        return first + second
    }
    property string tandraDesc: qsTr("Select from available Ovrin Tandra application profiles.\nEach profile contains Ovrin Tandra settings as selected by Ovrin for a particular game. Selecting the profile that best matches your game can help boost your gaming experience.")
    property bool showShaderCacheDialog: false
    property bool showResetDialog: false
    property bool showTandraApps: false

    // The type text of a multi-GPU application: DirectX, OpenGL or both.
    function typeText(type) {
        if (type === 1)
            return qsTr("DirectX")
        if (type === 2)
            return qsTr("OpenGL")
        if (type === 3)
            return qsTr("DirectX, OpenGL")
        return ""
    }

    // The multi-GPU application picked in the list: the list closes, then
    // the mode that uses an application profile is written, then the
    // application's executable.
    function pickTandraApp(exe) {
        showTandraApps = false
        var profile = gamemanager.velarProfile
        if (!profile)
            return
        profile.velarSettingChanged(appPath, gamemanager.currentGPU, profile.tdSettingId, 4, "4")
        profile.velarSettingChanged(appPath, gamemanager.currentGPU, profile.tdExeSettingId, 0, exe)
    }

    function askForConfirmation(text) {
        container.dialogIcon = "qrc:/img/alert-icon.png"
        container.dialogText = text
        container.dialogButton1Icon = "qrc:/img/check-icon.png"
        container.dialogButton1Text = QT_TRANSLATE_NOOP("GameManager", "Yes")
        container.dialogButton2Icon = "qrc:/img/exit-icon.png"
        container.dialogButton2Text = QT_TRANSLATE_NOOP("GameManager", "No")
        container.showDialog()
    }

    onShowShaderCacheDialogChanged: {
        if (showShaderCacheDialog)
            askForConfirmation(qsTr("Are you sure you want to clear the shader cache?"))
    }
    onShowResetDialogChanged: {
        if (showResetDialog)
            askForConfirmation(qsTr("Are you sure you want to reset graphics settings?"))
    }
    // The panel keeps this page when the user moves between the global
    // settings and a game: the description and the list of multi-GPU
    // profiles follow the entry shown.
    onPageDescChanged: {
        if (showTandraApps)
            showTandraApps = false
        else
            container.appDescription = pageDesc
    }
    onShowTandraAppsChanged: {
        container.appDescription = showTandraApps ? tandraDesc : pageDesc
        container.customButtonText = QT_TRANSLATE_NOOP("GameManager", "Cancel")
        container.customButtonIcon = "qrc:/img/exit-icon.png"
        container.showCustomButton = showTandraApps
    }

    Component.onCompleted: {
        console.log(rootItem + " onCompleted")
        container.showApplyButton = false
        container.showDiscardButton = false
        container.showDefaultButton = Qt.binding(function() { return !rootItem.showTandraApps })
        container.showCustomButton = false
        container.showCustomButton2 = false
        container.appDescription = pageDesc
    }
    Component.onDestruction: console.log(rootItem + " onDestruction")

    Connections {
        target: container
        function onDefaultButtonClicked() {
            var profile = gamemanager.velarProfile
            if (gamemanager.currentApp === ":global" && profile && profile.shaderCacheSupport) {
                var button = container.defaultButton
                var p = button.mapToItem(null, 0, button.height)
                defaultMenu.popup(p.x, p.y, Math.max(button.width, defaultMenu.menuItemMaxWidth))
            } else {
                showResetDialog = true
            }
        }
        function onDialogButton1Clicked() {
            if (showShaderCacheDialog) {
                showShaderCacheDialog = false
                gamemanager.deleteShaderCache()
            } else if (showResetDialog) {
                showResetDialog = false
                if (gamemanager.velarProfile)
                    gamemanager.velarProfile.restoreDefaultVelarProfile(appPath, gamemanager.currentGPU)
                frameRateUI.setToDefault()
            }
        }
        function onDialogButton2Clicked() {
            showShaderCacheDialog = false
            showResetDialog = false
        }
        function onCustomButtonClicked() {
            showTandraApps = false
        }
    }

    PopupMenu {
        id: defaultMenu
        objectName: "velarResetMenu"
        model: [QT_TRANSLATE_NOOP("GameManager", "Graphics Settings"), QT_TRANSLATE_NOOP("GameManager", "Shader Cache")]
        trContext: "GameManager"
        accessibleName: "Game - reset menu"
        onActivated: {
            if (menuIndex === 0)
                showResetDialog = true
            else if (menuIndex === 1)
                showShaderCacheDialog = true
        }
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    ScrollView {
        id: scroll
        objectName: "velarSettingsView"
        width: rootItem.width
        height: rootItem.height
        style: kxstyle.scrollviewstyle
        flickableItem.interactive: true
        flickableItem.boundsBehavior: Flickable.StopAtBounds
        horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
        enabled: !showTandraApps
        opacity: enabled ? 1 : 0
        Accessible.name: "game manager 3d settings scrollbar"
        Accessible.role: Accessible.ScrollBar
        Accessible.onIncreaseAction: scroll.flickableItem.contentY += 10
        Accessible.onDecreaseAction: scroll.flickableItem.contentY -= 10

        Behavior on opacity { QuickNumberAnimation {} }

        Column {
            width: scroll.viewport.width

            FlexibleColumnFlow {
                id: settingFlow
                objectName: "velarSettingFlow"
                width: parent.width

                VelarSettingPanel {
                    width: parent.width
                    settingWidth: settingFlow.columnWidth
                    model: gamemanager.velarProfile ? gamemanager.velarProfile.aaSettings : null
                }
                VelarSettingPanel {
                    width: parent.width
                    settingWidth: settingFlow.columnWidth
                    model: gamemanager.velarProfile ? gamemanager.velarProfile.textureSettings : null
                }
                VelarSettingPanel {
                    width: parent.width
                    settingWidth: settingFlow.columnWidth
                    model: gamemanager.velarProfile ? gamemanager.velarProfile.frameRateSettings : null
                }
                VelarSettingPanel {
                    width: parent.width
                    settingWidth: settingFlow.columnWidth
                    model: gamemanager.velarProfile ? gamemanager.velarProfile.tessSettings : null
                }
                VelarSettingPanel {
                    width: parent.width
                    settingWidth: settingFlow.columnWidth
                    model: gamemanager.velarProfile ? gamemanager.velarProfile.tdSettings : null
                    onSelectInternalTandraApp: showTandraApps = true
                }
            }

            FrameRate {
                id: frameRateUI
                objectName: "frameRateUI"
                width: parent.width
                height: childrenRect.height
                settingWidth: settingFlow.columnWidth
                sliderWidth: settingFlow.columnWidth * (settingFlow.columns - 1)
            }
        }
    }

    Loader {
        id: tandraPanel
        objectName: "tandraPanel"
        width: rootItem.width
        height: rootItem.height
        enabled: showTandraApps
        opacity: enabled ? 1 : 0
        sourceComponent: enabled ? tandraList : null

        Behavior on opacity { QuickNumberAnimation {} }
    }

    Component {
        id: tandraList

        Column {
            spacing: 1

            Item {
                width: parent.width
                height: 32

                Item {
                    id: searchBar
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.margins: 1
                    width: internalTdFlow.columnWidth * (internalTdFlow.columns - 1) - 2

                    TextBox {
                        id: searchTextBox
                        objectName: "tandraSearchBox"
                        anchors.fill: parent
                        textLeftMargin: 32
                        activeFocusOnTab: true
                        hint: qsTr("Search")
                        Accessible.name: "internal tandra search box"

                        // The last search text that is a valid pattern: an
                        // invalid one leaves the entries as they were.
                        property var pattern: null
                        onTextChanged: {
                            if (text === "") {
                                pattern = null
                                return
                            }
                            try {
                                pattern = new RegExp(text, "i")
                            } catch (e) {
                            }
                        }
                    }
                    Image {
                        id: searchIcon
                        width: 16
                        height: 16
                        source: "qrc:/img/search-icon.png"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                    }
                }

                Item {
                    id: checkboxRow
                    anchors.left: searchBar.right
                    anchors.margins: 1
                    width: internalTdFlow.columnWidth
                    height: 32

                    ComboBoxToggle {
                        id: dxToggle
                        objectName: "tandraDxToggle"
                        width: parent.width / 2
                        height: 32
                        isToggleStyle: false
                        showCheckedText: false
                        activeFocusOnTab: true
                        checked: true
                        text: qsTr("DirectX")
                        Accessible.name: "internal tandra dx checkbox"
                        Accessible.role: Accessible.CheckBox
                        // The row flips its own state on a click or key.
                        Accessible.onPressAction: if (KXAccess.reachable(dxToggle)) dxToggle.doButtonClick()
                        Accessible.onToggleAction: if (KXAccess.reachable(dxToggle)) dxToggle.doButtonClick()
                    }
                    ComboBoxToggle {
                        id: oglToggle
                        objectName: "tandraOglToggle"
                        anchors.left: dxToggle.right
                        anchors.right: parent.right
                        height: 32
                        isToggleStyle: false
                        showCheckedText: false
                        activeFocusOnTab: true
                        checked: true
                        text: qsTr("OpenGL")
                        Accessible.name: "internal tandra ogl checkbox"
                        Accessible.role: Accessible.CheckBox
                        Accessible.onPressAction: if (KXAccess.reachable(oglToggle)) oglToggle.doButtonClick()
                        Accessible.onToggleAction: if (KXAccess.reachable(oglToggle)) oglToggle.doButtonClick()
                    }
                }
            }

            ScrollView {
                id: tandraScroll
                width: parent.width
                height: parent.height - 32
                style: kxstyle.scrollviewstyle
                horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
                flickableItem.interactive: true
                flickableItem.boundsBehavior: Flickable.StopAtBounds
                Accessible.name: "game manager internal tandra list scrollbar"
                Accessible.role: Accessible.ScrollBar
                Accessible.onIncreaseAction: tandraScroll.flickableItem.contentY += 10
                Accessible.onDecreaseAction: tandraScroll.flickableItem.contentY -= 10

                FlexibleColumnFlow {
                    id: internalTdFlow
                    width: tandraScroll.viewport.width

                    Repeater {
                        model: gamemanager.velarProfile ? gamemanager.velarProfile.internalTd : null

                        delegate: ComboBoxButton {
                            id: tandraEntry
                            objectName: "tandraApp_" + modelData.exe
                            width: internalTdFlow.columnWidth
                            hasShadow: false
                            caption: modelData.title
                            caption2: modelData.exe
                            selectedItemString: rootItem.typeText(modelData.type)
                            visible: {
                                var type = modelData.type
                                if (type === 1 && !dxToggle.checked)
                                    return false
                                if (type === 2 && !oglToggle.checked)
                                    return false
                                if (type === 3 && !dxToggle.checked && !oglToggle.checked)
                                    return false
                                var pattern = searchTextBox.pattern
                                if (searchTextBox.text === "" || pattern === null)
                                    return true
                                return modelData.title.search(pattern) !== -1 || modelData.exe.search(pattern) !== -1
                            }
                            tooltip: caption + "\n" + caption2 + "\n" + selectedItemString
                            captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            captionMaxLineCount: 1
                            captionElide: Text.ElideRight
                            Accessible.name: "internal tandra profile - " + caption2
                            Accessible.description: "internal tandra profile - " + caption + "(" + selectedItemString + ")"
                            Accessible.role: Accessible.Button
                            Accessible.onPressAction: if (KXAccess.reachable(tandraEntry)) tandraEntry.buttonClicked()
                            onButtonClicked: rootItem.pickTandraApp(modelData.exe)
                        }
                    }
                }
            }
        }
    }
}
