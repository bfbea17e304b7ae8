// The panel of one entry of the game list (a game, or the global settings):
// a title bar with the back button and the entry's icon and title (a game's
// title opens "Launch" and "Reset Profile"), and the application frame whose
// page selector lists the entry's pages per GPU, with the selected page
// loaded inside by its file name.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import QtQuick.Dialogs 1.2
import KXQml 1.0
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

Item {
    id: gamepanel

    // The selected entry of the list, undefined while none sits at the index.
    readonly property var entry: gamemanager.apps[selectedAppIndex]
    readonly property bool isGlobal: gamemanager.currentApp === ":global"
    readonly property string entryTitle: entry ? entry.title : ""

    // The selector marks the page shown. When the menu changed (a GPU came
    // or went) the entry of the page and GPU shown is marked once the model
    // has chosen the GPU (the one shown while it stays, else the first); a
    // page that went with its GPU gives way to the menu's first page. While
    // no entry's page is open (the list shows, or nothing was opened since
    // the page was built) there is nothing to mark.
    function markShownPage() {
        var page = gamemanager.currentPage
        if (!gmAppPanel.enabled || page < PageMenuItemModel.Velar3D || page === PageMenuItemModel.GameList
                || gamemanager.currentApp === "")
            return
        var menu = gamepanel.isGlobal ? gamemanager.globalMenu : gamemanager.appMenu
        for (var i = 0; i < menu.length; ++i) {
            if (menu[i].menuID === page && menu[i].bdf === gamemanager.currentGPU) {
                selectedMenuIndex = i
                gmAppPanel.currentPageIdx = i
                return
            }
        }
        if (menu.length > 0) {
            gmAppPanel.currentPageIdx = 0
            gmAppPanel.pageIndexChanged(0)
        }
    }

    Connections {
        target: gamemanager
        function onGlobalMenuChanged() { Qt.callLater(gamepanel.markShownPage) }
        function onAppMenuChanged() { Qt.callLater(gamepanel.markShownPage) }
    }

    Rectangle {
        id: titleBar
        width: parent.width
        height: 40
        color: "transparent"

        Row {
            width: parent.width
            height: 40

            SmallIconButton {
                id: backButton
                objectName: "backButton"
                width: 32
                height: parent.height
                anchors.verticalCenter: parent.verticalCenter
                icon: "qrc:/img/chevronleft-icon.png"
                iconWidth: 16
                iconHeight: 16
                colorOverlay: false
                overlayColor: kxstyle.lightColor
                Accessible.name: "Game Manager - " + gamepanel.entryTitle + " - back button"
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (KXAccess.reachable(backButton)) backButton.buttonClicked()
                onButtonClicked: {
                    resetDialog.hideDialog()
                    resetDialog.guid = ""
                    gamemanager.currentPage = PageMenuItemModel.GameList
                }
            }

            SquareButton {
                id: titleButton
                objectName: "titleButton"
                width: Math.min(parent.width - backButton.width, desiredWidth)
                height: 40
                caption: gamepanel.isGlobal ? qsTranslate("GameManager", gamepanel.entryTitle) : gamepanel.entryTitle
                tooltip: caption
                showCaptionOnRight: true
                hideCaptionIfTooLong: false
                rounded: false
                icon: gmAppPanel.enabled && gamepanel.entry ? "image://gameIcon/" + gamepanel.entry.icon : ""
                iconColorOverlay: false
                iconSize: 32
                fgColor: kxstyle.lightColor
                fgHoverColor: kxstyle.lightColor
                bgColor: "transparent"
                bgHoverColor: gamepanel.isGlobal ? "transparent" : kxstyle.hoverColor
                // A game's title opens its menu and shows the keyboard's focus
                // as any button; the global entry's does nothing, and Tab
                // passes it by.
                activeFocusOnTab: !gamepanel.isGlobal
                bgImage: ""
                hasShadow: false
                captionFont.bold: false
                captionFont.pixelSize: kxstyle.mediumFontSize
                captionFont.family: kxstyle.unicodeFont
                Accessible.name: "Game Manager - app title button"
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (KXAccess.reachable(titleButton)) titleButton.buttonClicked()
                onButtonClicked: {
                    if (gamepanel.isGlobal)
                        return
                    var p = titleButton.mapToItem(null, 0, titleButton.height)
                    appPanelMenu.popup(p.x, p.y, Math.max(titleButton.width, appPanelMenu.menuItemMaxWidth))
                }
            }
        }
    }

    StandardAppPanel {
        id: gmAppPanel
        objectName: "gamePanelFrame"

        property int panelPageIndex: selectedMenuIndex
        property int newBDF: gamemanager.currentGPU
        property int newMenuID: gamemanager.currentPage

        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        trContext: "GameManager"
        pageModel: gamepanel.isGlobal ? gamemanager.globalMenu : gamemanager.appMenu
        pageModelTextRole: "menuString"
        Accessible.name: "Game Manager " + (gamepanel.entry ? "- " + gamepanel.entryTitle : "")

        onPanelPageIndexChanged: gmAppPanel.currentPageIdx = panelPageIndex

        onPageIndexChanged: {
            selectedMenuIndex = pageIndex
            var menu = gamepanel.isGlobal ? gamemanager.globalMenu : gamemanager.appMenu
            var item = menu[pageIndex]
            if (!item)
                return
            newMenuID = item.menuID
            newBDF = item.bdf
            fadeOut.restart()
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"

            QuickNumberAnimation {
                id: fadeOut
                target: loader1
                properties: "opacity"
                defaultDuration: 100
                to: 0
                onStopped: {
                    gamemanager.currentPage = -1
                    gamemanager.currentPage = gmAppPanel.newMenuID
                    gamemanager.gpuChanged(gmAppPanel.newBDF)
                }
            }

            QuickNumberAnimation {
                id: fadeIn
                target: loader1
                properties: "opacity"
                to: 1
            }

            Loader {
                id: loader1
                objectName: "pageLoader"

                // The page's document by the model's page; "GameList" keeps
                // the loaded page while the panel flies out.
                property string newSource: {
                    if (!gmAppPanel.enabled)
                        return ""
                    switch (gamemanager.currentPage) {
                    case PageMenuItemModel.Velar3D: return "Velar3d.qml"
                    case PageMenuItemModel.Tunara: return "Tunara.qml"
                    case PageMenuItemModel.Wydex: return "GameWydex.qml"
                    case PageMenuItemModel.MetaInfo: return "GameDetails.qml"
                    case PageMenuItemModel.GameList: return "GameList"
                    default: return ""
                    }
                }

                anchors.fill: parent
                source: ""

                onSourceChanged: gmAppPanel.hideDialog()
                onNewSourceChanged: {
                    if (loader1.newSource !== "GameList")
                        loader1.source = loader1.newSource
                    fadeIn.restart()
                }
            }
        }
    }

    PopupMenu {
        id: appPanelMenu
        objectName: "appPanelMenu"
        model: [QT_TRANSLATE_NOOP("GameManager", "Launch"), QT_TRANSLATE_NOOP("GameManager", "Reset Profile")]
        trContext: "GameManager"
        accessibleName: "Game - app panel menu"
        onActivated: {
            if (menuIndex === 0 && gamepanel.entry)
                gamemanager.launchGame(gamepanel.entry.guid)
            else if (menuIndex === 1 && gamepanel.entry) {
                // The question is about this entry, whatever is shown when
                // it is answered.
                resetDialog.guid = gamepanel.entry.guid
                resetDialog.showDialog()
            }
        }
    }

    DialogBox {
        id: resetDialog
        objectName: "resetDialog"
        x: gmAppPanel.x
        y: gmAppPanel.y
        width: gmAppPanel.width
        height: gmAppPanel.height
        background: gmAppPanel
        dialogIcon: "qrc:/img/alert-icon.png"
        dialogText: qsTr("Are you sure you want to reset this profile?")
        dialogButton1Icon: "qrc:/img/check-icon.png"
        dialogButton1Text: "Yes"
        dialogButton2Icon: "qrc:/img/exit-icon.png"
        dialogButton2Text: "No"
        trContext: "GameManager"
        Accessible.name: "Game - app panel reset dialog"
        property string guid: ""
        onDialogButton1Clicked: {
            if (guid !== "")
                gamemanager.resetProfile(guid)
            guid = ""
        }
        onDialogButton2Clicked: guid = ""
    }
}
