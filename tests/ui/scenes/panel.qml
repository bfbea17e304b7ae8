// An application panel with three pages, a description, two shown buttons and
// a page of content; the verdict counts its signals.
import QtQuick 2.3
import KXQml 1.0
import "qrc:/Qml/Common"

KXApplicationWindow {
    id: sceneWindow
    width: 960
    height: 480
    color: "#202428"
    KXEnvironment.shell: shell

    property int pageChanges: 0
    property int pageClicks: 0
    property int applies: 0
    property string verdict: "page=" + panel.currentPageIdx + " changes=" + pageChanges + " clicks=" + pageClicks
                             + " applies=" + applies

    KXStyles { id: kxstyle }

    DPIScale {
        window: sceneWindow
        dpi: sceneWindow.dpi

        StandardAppPanel {
            id: panel
            objectName: "panel"
            anchors.fill: parent
            Accessible.name: "graphics"
            pageModel: ListModel {
                ListElement { menuString: "Global" }
                ListElement { menuString: "Games" }
                ListElement { menuString: "Profiles" }
            }
            pageModelTextRole: "menuString"
            appDescription: "Settings that apply to every game unless the game has its own profile."
            showApplyButton: true
            showDefaultButton: true
            onPageIndexChanged: sceneWindow.pageChanges++
            onPageMenuClicked: sceneWindow.pageClicks++
            onApplyButtonClicked: sceneWindow.applies++

            Rectangle { objectName: "pageContent"; anchors.fill: parent; color: "#ff283038" }
        }
    }
}
