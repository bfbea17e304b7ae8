// A plain window that reports what its context gives it.
import QtQuick 2.3
import KXQml 1.0

KXApplicationWindow {
    id: sceneWindow
    uiId: KXApplicationWindow.Launcher
    width: 200
    height: 100
    color: "#336699"
    property string verdict: shell === null ? "shellId=" + shellId + " shell=null"
        : "shellId=" + shellId + " benchmark=" + shell.benchmarkMode + " largefont=" + shell.useLargerFont
          + " workstation=" + shell.isWorkstation + " workaround=" + shell.useAnimationWorkaround
          + " logo=" + shell.logoUrl + " oem=" + shell.oemLogo
    Component.onCompleted: NotifyLifecyclePreloadComplete()
}
