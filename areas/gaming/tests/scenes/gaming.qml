// The launcher's window as the gaming page meets it: a window of the
// launcher shell with the application canvas "kxAppArea" that the page's
// root item is placed into.
import QtQuick 2.3
import KXQml 1.0

KXApplicationWindow {
    id: sceneWindow
    uiId: KXApplicationWindow.Launcher
    width: 1000
    height: 700
    color: "#ff202428"
    KXEnvironment.shell: shell

    Item {
        objectName: "kxAppArea"
        anchors.fill: parent
    }

    Component.onCompleted: NotifyLifecyclePreloadComplete()
}
