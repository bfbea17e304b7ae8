// The tuning page as the game panel holds it: loaded by address into an
// application frame named gmAppPanel, whose footer buttons and dialog the
// page drives, with "gamemanager" from the test's gaming page.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 720
    color: "#202428"
    KXEnvironment.shell: shell

    KXStyles { id: kxstyle }

    StandardAppPanel {
        id: gmAppPanel
        objectName: "gmAppPanel"
        anchors.fill: parent
        trContext: "GameManager"

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            anchors.fill: parent
            source: "qrc:/Qml/GameManager/Tunara.qml"
        }
    }
}
