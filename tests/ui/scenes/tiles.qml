// The stand-in tile model with three tiles, and the shell model's help and
// home names, as the verdict tells them.
import QtQuick 2.3
import KXQml 1.0

KXApplicationWindow {
    id: sceneWindow
    width: 200
    height: 100
    property int sceneAppCount: 3

    Applications {
        id: apps
    }

    property string verdict: apps.appCount + " tiles: "
        + apps.appList.map(function(tile) { return tile.id + " " + tile.title + " " + tile.image + " " + tile.shown; })
              .join(", ")
        + "; help=" + shell.showHelp + " home=" + shell.goHomeCount
}
