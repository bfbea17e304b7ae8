// The gaming application's page: the game list and the panel of one entry in
// the same place, one flown in at a time. It follows the page model's show,
// hide and page changes, and owns the selection that the documents inside it
// share by name (selectedAppIndex, selectedMenuIndex, appPath).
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
    id: rootItem
    objectName: "gamingPage"

    property int selectedMenuIndex: 0
    property int selectedAppIndex: 0
    // The selected entry's profile path; ":global" for the global settings,
    // and empty while no entry sits at the selected index.
    property string appPath: {
        if (gamemanager.currentApp === ":global")
            return ":global"
        var app = gamemanager.apps[selectedAppIndex]
        return app ? app.profilePath : ""
    }

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: parent ? parent.width : 800
    height: parent ? parent.height : 800
    enabled: gamemanager.visible
    applicationId: KXApplicationItem.GameManager
    // Its list and panel fly in and out with the page model.
    showsItself: true

    Component.onCompleted: NotifyLifecyclePreloadComplete()

    Connections {
        target: gamemanager
        function onShow() {
            gamemanager.appChanged("")
            var menu = gamemanager.globalMenu
            if (menu.length > 0)
                gamemanager.gpuChanged(menu[0].bdf)
            rootItem.state = "inGameList"
            hideTimer.stop()
        }
        function onHide() {
            gamemanager.currentPage = PageMenuItemModel.GameList
            rootItem.state = "appClosed"
            hideTimer.start()
        }
        // The list is rebuilt in title order: the selection follows its
        // entry, not its old position.
        function onAppListChanged() {
            if (gamemanager.currentApp === "")
                return
            var apps = gamemanager.apps
            for (var i = 0; i < apps.length; ++i) {
                if (apps[i].guid === gamemanager.currentApp) {
                    rootItem.selectedAppIndex = i
                    return
                }
            }
        }
        function onCurrentPageChanged() {
            if (shell)
                shell.toggleShowHelp(false)
            if (gamemanager.currentPage === PageMenuItemModel.GameList) {
                gamemanager.refreshGameList()
                rootItem.state = "inGameList"
            } else {
                rootItem.state = "inGamePanel"
            }
        }
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    AppPageAnimation {
        id: gamelistAnimation
        viewTarget: gamelist
    }

    AppPageAnimation {
        id: gamepanelAnimation
        viewTarget: gamepanel
    }

    // Once the pages have flown out after a hide, the page model goes invisible.
    Timer {
        id: hideTimer
        objectName: "hideTimer"
        interval: 500
        running: false
        repeat: false
        onTriggered: gamemanager.visible = false
    }

    // Once the panel has flown out, nothing is selected any more.
    Timer {
        id: gamelistTimer
        objectName: "gamelistTimer"
        interval: 500
        running: false
        repeat: false
        onTriggered: gamemanager.appChanged("")
    }

    GameList {
        id: gamelist
        objectName: "gameList"
        width: parent.width
        height: parent.height
        x: 0
        y: -launcherWindow.height / launcherWindow.dpi
    }

    GamePanel {
        id: gamepanel
        objectName: "gamePanel"
        width: parent.width
        height: parent.height
        x: 0
        y: -launcherWindow.height / launcherWindow.dpi
    }

    states: [
        State {
            name: "inGameList"
            StateChangeScript {
                script: {
                    gamepanelAnimation.animateAppOut()
                    gamelistAnimation.animateAppIn()
                    gamelistTimer.start()
                }
            }
        },
        State {
            name: "inGamePanel"
            StateChangeScript {
                script: {
                    gamepanelAnimation.animateAppIn()
                    gamelistAnimation.animateAppOut()
                    gamelistTimer.stop()
                }
            }
        },
        State {
            name: "appClosed"
            StateChangeScript {
                script: {
                    gamepanelAnimation.animateAppOut()
                    gamelistAnimation.animateAppOut()
                    gamelistTimer.start()
                }
            }
        }
    ]
}
