// The 3D settings page as the game panel shows it: loaded by its resource
// address into the panel's frame (id gmAppPanel), with the profile path of
// the selected entry (appPath) as the gaming page's root document gives it.
import QtQuick 2.3
import QtQuick.Window 2.2
import "qrc:/Qml/Common"

Window {
    id: sceneWindow
    x: 0
    y: 0
    width: 1400
    height: 900
    color: "#202428"

    property string appPath: {
        if (gamemanager.currentApp === ":global")
            return ":global"
        var apps = gamemanager.apps
        for (var i = 0; i < apps.length; ++i)
            if (apps[i].guid === gamemanager.currentApp)
                return apps[i].profilePath
        return ""
    }

    KXStyles { id: kxstyle }

    StandardAppPanel {
        id: gmAppPanel
        objectName: "gmAppPanel"
        anchors.fill: parent
        trContext: "GameManager"

        Loader {
            objectName: "pageLoader"
            anchors.fill: parent
            source: "qrc:/Qml/GameManager/Velar3d.qml"
        }
    }
}
