// What the game library knows of the selected entry: its title, its
// executable with arguments, and its store ids. Read only.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import QtQuick.Layouts 1.1
import KXQml 1.0
import "../Common/"
import "../Common/Animation"

FlexibleColumnFlow {
    id: flow
    objectName: "gameDetails"

    property variant container: gmAppPanel
    // The selected entry, undefined while none sits at the index.
    readonly property var app: gamemanager.apps[selectedAppIndex]

    Component.onCompleted: {
        container.showApplyButton = false
        container.showDiscardButton = false
        container.showDefaultButton = false
        container.showCustomButton = false
        container.showCustomButton2 = false
        container.appDescription = shell && shell.isWorkstation
                ? qsTr("View general information about your application profile.")
                : qsTr("View general information about your game/application profile.")
    }

    ComboBoxButton {
        objectName: "detailsTitle"
        width: flow.columnWidth
        hasShadow: false
        caption: qsTr("Title")
        selectedItemString: flow.app ? flow.app.title : ""
        tooltip: caption + "\n" + selectedItemString
        captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
        captionMaxLineCount: 2
        captionElide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: "game infomation title"
        Accessible.description: selectedItemString
    }

    ComboBoxButton {
        objectName: "detailsPath"
        width: flow.columnWidth
        hasShadow: false
        caption: qsTr("Executable Path")
        selectedItemString: flow.app ? flow.app.path + " " + flow.app.arg : ""
        visible: !!flow.app && flow.app.path !== ""
        tooltip: caption + "\n" + selectedItemString
        captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
        captionMaxLineCount: 2
        captionElide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: "game infomation executable path"
        Accessible.description: selectedItemString
    }

    ComboBoxButton {
        objectName: "detailsSteam"
        width: flow.columnWidth
        hasShadow: false
        caption: qsTr("Steam ID")
        selectedItemString: flow.app ? flow.app.steamID : ""
        visible: selectedItemString !== ""
        tooltip: caption + "\n" + selectedItemString
        captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
        captionMaxLineCount: 2
        captionElide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: "game infomation steam id"
        Accessible.description: selectedItemString
    }

    ComboBoxButton {
        objectName: "detailsUplay"
        width: flow.columnWidth
        hasShadow: false
        caption: qsTr("UPlay ID")
        selectedItemString: flow.app ? flow.app.uplayID : ""
        visible: selectedItemString !== ""
        tooltip: caption + "\n" + selectedItemString
        captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
        captionMaxLineCount: 2
        captionElide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: "game infomation uplay id"
        Accessible.description: selectedItemString
    }

    ComboBoxButton {
        objectName: "detailsOrigin"
        width: flow.columnWidth
        hasShadow: false
        caption: qsTr("Origin ID")
        selectedItemString: flow.app ? flow.app.originID : ""
        visible: selectedItemString !== ""
        tooltip: caption + "\n" + selectedItemString
        captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
        captionMaxLineCount: 2
        captionElide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: "game infomation origin id"
        Accessible.description: selectedItemString
    }
}
