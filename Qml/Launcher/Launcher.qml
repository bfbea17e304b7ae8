// The launcher window: the launcher shell's one top-level window. Its canvas
// "kxAppArea" receives every application page; the tile bar (40 units) and
// the menu bar (32 units) keep their room above and below it.
import QtQuick 2.3
import QtQuick.Window 2.0
import KXQml 1.0

KXApplicationWindow {
    id: launcherWindow

    property int headerMargin: 40
    property int footerMargin: 32
    property int showPrefPage: 0
    property int showAppId: -1

    width: 1000
    height: 480
    minimumWidth: 500 * dpi
    minimumHeight: 450 * dpi
    initialPosition: KXApplicationWindow.Center
    visible: shell.visible
    uiId: KXApplicationWindow.Launcher
    title: qsTranslate("KXStyles", "Velar Settings").toUpperCase()
    color: "#f0f0f0"

    Component.onCompleted: launcherWindow.NotifyLifecyclePreloadComplete()

    Item {
        anchors.fill: parent

        Rectangle {
            id: appArea
            objectName: "kxAppArea"
            x: 0
            y: 0
            width: parent.width
            height: parent.height - Math.max(launcherWindow.footerMargin, launcherWindow.headerMargin)
            color: "transparent"
        }
    }
}
