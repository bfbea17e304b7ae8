// The list page of the gaming application: a tile per entry of the page
// model's application list (the global settings first), each with its icon,
// title and profile state; a click opens the entry's panel, the menu button
// of a game's tile launches it or changes its profile. "Add" browses for a
// program or scans for games; "All Profiles" changes every profile at once.
// Resets and removals ask first in the frame's dialog.
import QtQuick 2.15
import QtQuick.Controls 1.3
import QtQuick.Dialogs 1.2
import "../Common"
import "../Common/AccessibleActions.js" as KXAccess

StandardAppPanel {
    id: gmAppPanel

    // A game tile's menu button.
    component TileMenuButton: SmallIconButton {
        width: 32
        height: 62
        icon: "qrc:/img/menu-icon.png"
        iconWidth: 16
        iconHeight: 16
        colorOverlay: false
        overlayColor: "white"
    }

    property variant addMenuList: [QT_TRANSLATE_NOOP("GameManager", "Browse"),
                                   QT_TRANSLATE_NOOP("GameManager", "Scan")]
    property variant allProfileMenuList: [QT_TRANSLATE_NOOP("GameManager", "Enable"),
                                          QT_TRANSLATE_NOOP("GameManager", "Disable"),
                                          QT_TRANSLATE_NOOP("GameManager", "Reset")]
    property variant newAppMenuList: [QT_TRANSLATE_NOOP("GameManager", "Launch"),
                                      QT_TRANSLATE_NOOP("GameManager", "Remove Profile")]
    property variant configuredAppMenuList: [QT_TRANSLATE_NOOP("GameManager", "Launch"),
                                             QT_TRANSLATE_NOOP("GameManager", "Disable Profile"),
                                             QT_TRANSLATE_NOOP("GameManager", "Reset Profile"),
                                             QT_TRANSLATE_NOOP("GameManager", "Remove Profile")]
    property variant disabledAppMenuList: [QT_TRANSLATE_NOOP("GameManager", "Launch"),
                                           QT_TRANSLATE_NOOP("GameManager", "Enable Profile"),
                                           QT_TRANSLATE_NOOP("GameManager", "Reset Profile"),
                                           QT_TRANSLATE_NOOP("GameManager", "Remove Profile")]

    appDescription: shell && shell.isWorkstation
                    ? qsTr("View and configure custom graphics and Ovrin Tunara settings for your applications.\n\nA profile is automatically created for each application that is detected on your system. By default, profiles share the same settings as those shown on the Global Settings page. You can customize a profile by configuring its settings. Once a profile is configured, you can enable, disable, or reset it as needed. When a profile is enabled, it is used each time its associated application is launched.\n\nTo create a new profile, click Add. You can also launch applications directly from this page.")
                    : qsTr("View and configure custom graphics and Ovrin Tunara settings for your games/applications.\n\nA profile is automatically created for each game/application that is detected on your system. By default, profiles share the same settings as those shown on the Global Settings page. You can customize a profile by configuring its settings. Once a profile is configured, you can enable, disable, or reset it as needed. When a profile is enabled, it is used each time its associated game/application is launched.\n\nTo create a new profile, click Add. You can also launch games/applications directly from this page.")
    showPageSelector: false
    trContext: "GameManager"
    showApplyButton: false
    showDiscardButton: false
    showDefaultButton: false
    showCustomButton: true
    customButtonText: "Add"
    customButtonIcon: "qrc:/img/browse-icon.png"
    showCustomButton2: gamemanager.hasCustomizedApps
    customButton2Text: "All Profiles"
    customButton2Icon: "qrc:/img/application-icon.png"
    Accessible.name: "Game Manager - game list - description - " + appDescription

    onCustomButtonClicked: {
        if (!rootItem.enabled)
            return
        var p = gmAppPanel.customButton.mapToItem(null, 0, gmAppPanel.customButton.height)
        addMenu.popup(p.x, p.y, Math.max(gmAppPanel.customButton.width, addMenu.menuItemMaxWidth))
    }

    onCustomButton2Clicked: {
        if (!rootItem.enabled)
            return
        var p = gmAppPanel.customButton2.mapToItem(null, 0, gmAppPanel.customButton2.height)
        allProfileMenu.popup(p.x, p.y, Math.max(gmAppPanel.customButton2.width, allProfileMenu.menuItemMaxWidth))
    }

    onDialogButton1Clicked: {
        if (rootItem.showResetDialog) {
            if (rootItem.dialogAppGuid === "all")
                gamemanager.resetAll()
            else
                gamemanager.resetProfile(rootItem.dialogAppGuid)
        } else if (rootItem.showRemoveDialog) {
            gamemanager.hideGame(rootItem.dialogAppGuid)
        }
        rootItem.showResetDialog = false
        rootItem.showRemoveDialog = false
    }

    onDialogButton2Clicked: {
        rootItem.showResetDialog = false
        rootItem.showRemoveDialog = false
    }

    RoundedPanel {
        id: rootItem

        // The entry a pending confirmation is about ("all" for every profile).
        property string dialogAppGuid: ""
        property bool showResetDialog: false
        property bool showRemoveDialog: false

        // Asks in the frame's dialog; "Yes" and "No" come back to the frame's handlers.
        function askInDialog(text) {
            gmAppPanel.dialogIcon = "qrc:/img/alert-icon.png"
            gmAppPanel.dialogText = text
            gmAppPanel.dialogButton1Icon = "qrc:/img/check-icon.png"
            gmAppPanel.dialogButton1Text = QT_TRANSLATE_NOOP("GameManager", "Yes")
            gmAppPanel.dialogButton2Icon = "qrc:/img/exit-icon.png"
            gmAppPanel.dialogButton2Text = QT_TRANSLATE_NOOP("GameManager", "No")
            gmAppPanel.showDialog()
        }

        rounded: false
        hasShadow: false
        contentClip: false
        anchors.fill: parent

        onShowResetDialogChanged: {
            if (showResetDialog)
                askInDialog(dialogAppGuid === "all" ? qsTr("Are you sure you want to reset all profiles?")
                                                    : qsTr("Are you sure you want to reset this profile?"))
        }

        onShowRemoveDialogChanged: {
            if (showRemoveDialog)
                askInDialog(qsTr("Are you sure you want to remove this profile?"))
        }

        ScrollView {
            id: gameScroll
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.width
            z: 2
            style: kxstyle.scrollviewstyle
            horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
            flickableItem.interactive: true
            flickableItem.boundsBehavior: Flickable.StopAtBounds
            Accessible.name: "game manager game list scrollbar"
            Accessible.role: Accessible.ScrollBar
            Accessible.onIncreaseAction: gameScroll.flickableItem.contentY += 10
            Accessible.onDecreaseAction: gameScroll.flickableItem.contentY -= 10

            // Only the tiles in view (and a row around it) exist: the view
            // makes them as they scroll in and reuses those that scroll out,
            // so a library of thousands of games costs what a screenful does.
            GridView {
                id: gameGrid
                objectName: "gameGrid"
                width: gameScroll.viewport.width
                height: gameScroll.viewport.height
                cellWidth: gameFlow.columnWidth
                cellHeight: 64
                cacheBuffer: cellHeight
                reuseItems: true
                // The arrow keys scroll the list, as they scroll every page;
                // Tab moves the keyboard from tile to tile.
                keyNavigationEnabled: false
                model: (gamemanager.visible && rootItem.enabled) ? gamemanager.apps : undefined
                delegate: appDelegate
            }
        }

        // Works out the list's columns (their number and width) as the
        // pages' flows do; it holds no tiles itself.
        FlexibleColumnFlow {
            id: gameFlow
            minColumnWidth: 200
            width: gameGrid.width
            height: 0
            visible: false
        }

        // The look of a game tile's menu button at rest, drawn once for all
        // tiles: a button builds its own glow only while it is hovered,
        // pressed or focused.
        TileMenuButton {
            id: menuButtonAtRest
            visible: false
            activeFocusOnTab: false
        }
        ButtonRestingLook {
            id: menuButtonRestingLook
            button: menuButtonAtRest
        }

        PopupMenu {
            id: addMenu
            objectName: "addMenu"
            model: addMenuList
            trContext: "GameManager"
            accessibleName: "Game - add menu"
            onActivated: {
                if (menuIndex === 0)
                    gamemanager.addGame("")
                else if (menuIndex === 1)
                    gamemanager.scanGame()
            }
        }

        PopupMenu {
            id: allProfileMenu
            objectName: "allProfileMenu"
            model: allProfileMenuList
            trContext: "GameManager"
            accessibleName: "Game - all profile menu"
            onActivated: {
                if (menuIndex === 0) {
                    gamemanager.enableAll()
                } else if (menuIndex === 1) {
                    gamemanager.disableAll()
                } else if (menuIndex === 2) {
                    rootItem.dialogAppGuid = "all"
                    rootItem.showResetDialog = true
                }
            }
        }

        Component {
            id: appDelegate

            Item {
                id: tile
                objectName: "gameTile" + index
                width: gameFlow.columnWidth
                height: 64

                BasicButton {
                    id: gameButton
                    objectName: "gameButton" + index
                    width: parent.width
                    height: parent.height
                    activeFocusOnTab: true
                    tooltip: gameTitle.text + "\n" + qsTr("Click to edit profile")
                    Accessible.name: "Game " + index
                    Accessible.role: Accessible.Button
                    // A button's inner texts are not read out: its profile line is said here.
                    Accessible.description: gameProfile.text !== "" ? modelData.title + ", " + gameProfile.text
                                                                    : modelData.title
                    Accessible.onPressAction: if (KXAccess.reachable(gameButton)) gameButton.buttonClicked()

                    onButtonClicked: {
                        selectedAppIndex = index
                        selectedMenuIndex = 0
                        var global = modelData.guid === ":global"
                        var menu = global ? gamemanager.globalMenu : gamemanager.appMenu
                        if (menu.length > 0)
                            gamemanager.gpuChanged(menu[0].bdf)
                        gamemanager.appChanged(modelData.guid)
                        menu = global ? gamemanager.globalMenu : gamemanager.appMenu
                        if (menu.length > 0)
                            gamemanager.currentPage = menu[0].menuID
                    }

                    Rectangle {
                        anchors.fill: parent
                        color: "transparent"
                    }

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        color: enabled ? (gameButton.isButtonHover ? kxstyle.hoverColor : kxstyle.controlBgColor)
                                       : kxstyle.disabledColorAlt
                    }

                    Image {
                        id: gameIcon
                        objectName: "gameIcon" + index
                        x: 16
                        width: 32
                        height: 32
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize.width: width * launcherWindow.dpi
                        sourceSize.height: height * launcherWindow.dpi
                        source: "image://gameIcon/" + modelData.icon
                    }

                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: gameIcon.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 40
                        anchors.margins: 4

                        KXText {
                            id: gameTitle
                            width: parent.width
                            verticalAlignment: Text.AlignVCenter
                            color: "white"
                            wrapMode: Text.WordWrap
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            font.pixelSize: kxstyle.defaultFontSize
                            font.bold: false
                            font.family: kxstyle.unicodeFont
                            text: modelData.guid === ":global" ? qsTranslate("GameManager", modelData.title)
                                                               : modelData.title
                        }

                        KXText {
                            id: gameProfile
                            width: parent.width
                            verticalAlignment: Text.AlignVCenter
                            color: kxstyle.lightGrayColor
                            wrapMode: Text.WordWrap
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            font.pixelSize: kxstyle.defaultFontSize
                            font.bold: false
                            font.family: kxstyle.unicodeFont
                            visible: text !== ""
                            text: modelData.profileFlag === 1 ? qsTr("Enabled")
                                                              : modelData.profileFlag === 2 ? qsTr("Disabled") : ""
                        }
                    }
                }

                TileMenuButton {
                    id: gamePref
                    objectName: "gameMenuButton" + index
                    x: gameButton.width - width
                    y: 1
                    visible: modelData.guid !== ":global"
                    restingLook: menuButtonRestingLook
                    Accessible.name: "Game Menu Button " + index
                    Accessible.role: Accessible.Button
                    Accessible.description: modelData.title
                    Accessible.onPressAction: {
                        if (modelData.guid !== ":global" && KXAccess.reachable(gamePref))
                            gamePref.buttonClicked()
                    }

                    onButtonClicked: {
                        var p = mapToItem(null, 0, gamePref.height)
                        appMenuLoader.active = true
                        appMenuLoader.item.menu.popup(p.x, p.y, 0)
                    }
                }

                // The tile's menu, a window of its own, made when first asked
                // for; it goes when the list takes the tile back for reuse.
                GridView.onPooled: appMenuLoader.active = false

                Loader {
                    id: appMenuLoader
                    active: false
                    // The menu sits in an item: a window declared in an item
                    // belongs to (is transient for) that item's window.
                    sourceComponent: Item {
                        property alias menu: appMenu

                        PopupMenu {
                            id: appMenu
                            objectName: "appMenu" + index

                            property int appIndex: index
                            property string appGUID: modelData.guid

                            model: modelData.profileFlag === 0 ? newAppMenuList
                                 : modelData.profileFlag === 1 ? configuredAppMenuList
                                 : modelData.profileFlag === 2 ? disabledAppMenuList : undefined
                            trContext: "GameManager"
                            accessibleName: "Game - app menu"

                            onActivated: {
                                selectedAppIndex = appMenu.appIndex
                                selectedMenuIndex = menuIndex
                                var flag = modelData.profileFlag
                                if (menuIndex === 0 && flag >= 0 && flag <= 2) {
                                    gamemanager.launchGame(appGUID)
                                } else if (flag === 0) {
                                    if (menuIndex === 1) {
                                        rootItem.dialogAppGuid = appGUID
                                        rootItem.showRemoveDialog = true
                                    }
                                } else if (flag === 1 || flag === 2) {
                                    if (menuIndex === 1) {
                                        gamemanager.toggleProfileEnabled(appGUID, flag === 2)
                                    } else if (menuIndex === 2) {
                                        rootItem.dialogAppGuid = appGUID
                                        rootItem.showResetDialog = true
                                    } else if (menuIndex === 3) {
                                        rootItem.dialogAppGuid = appGUID
                                        rootItem.showRemoveDialog = true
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
