// The system page: Overview, Software and one Hardware page per GPU, each a
// flow of name/value rows; "Copy All" copies the page, a click on a row
// offers "Copy" for that row. The rows come from the model "infocenter";
// after a hardware change the document fetches the menu and the rows again.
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
    id: infoRoot
    width: parent ? parent.width : 800
    height: parent ? parent.height : 800
    // The model goes before the document when the page unloads.
    enabled: infocenter ? infocenter.visible : false
    applicationId: KXApplicationItem.Infocenter
    // Flies in and out with its page model.
    showsItself: true

    // Bumped on every hardware change: the rows shown are fetched again, as
    // those of a hardware page were replaced.
    property int rowsGeneration: 0

    function assignMenuModel() {
        if (!infocenter)
            return []
        var menu = new Array(infocenter.MenuCount())
        for (var i = 0; i < menu.length; ++i)
            menu[i] = infocenter.MenuItem(i)
        return menu
    }

    function pageRows(index, generation) {
        if (!infocenter)
            return []
        if (index === 0)
            return infocenter.OverviewData()
        if (index === 1)
            return infocenter.SWData()
        return infocenter.HWData(index)
    }

    Component.onCompleted: NotifyLifecyclePreloadComplete()

    Connections {
        target: infocenter
        function onDohwinfoChanged() {
            if (appPanel.menuCount === infocenter.MenuCount()) {
                appPanel.pageModel = assignMenuModel()
            } else {
                appPanel.pageModel = assignMenuModel()
                appPanel.currentPageIdx = 0
                // Set here, as the panel reports only the user's page changes.
                appPanel.appDescription = qsTr(infocenter.GetAppDescription(0))
            }
            infoRoot.rowsGeneration += 1
        }
        function onDomachineinfoChanged() {
            infoRoot.rowsGeneration += 1
        }
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    AppPageAnimation {
        viewModel: infocenter
        viewTarget: infoRoot
    }

    StandardAppPanel {
        id: appPanel
        property int menuCount: 0
        property string selectedString: ""

        width: parent.width
        height: parent.height - kxstyle.appTopMargin
        y: kxstyle.appTopMargin
        anchors.horizontalCenter: parent.horizontalCenter
        trContext: "Infocenter"
        appTitle: qsTr("System")
        appDescription: infocenter ? qsTr(infocenter.GetAppDescription(0)) : ""
        appIcon: "qrc:/img/info-icon.png"
        pageModel: assignMenuModel()
        onPageIndexChanged: appDescription = qsTr(infocenter.GetAppDescription(appPanel.currentPageIdx))
        onPageModelChanged: menuCount = infocenter ? infocenter.MenuCount() : 0
        showCustomButton: true
        customButtonText: qsTr("Copy All")
        customButtonIcon: "qrc:/img/clipboard-icon.png"
        onCustomButtonClicked: infocenter.CopyAllToClipboard(appPanel.currentPageIdx)
        Accessible.name: "Information App"

        Rectangle {
            id: dataPage
            anchors.fill: parent
            visible: true
            color: "transparent"

            ScrollView {
                id: dataScroll
                anchors.fill: parent
                style: kxstyle.scrollviewstyle
                horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
                flickableItem.interactive: true
                flickableItem.boundsBehavior: Flickable.StopAtBounds
                Accessible.name: "info app scrollbar"
                Accessible.role: Accessible.ScrollBar
                Accessible.onIncreaseAction: flickableItem.contentY += 10
                Accessible.onDecreaseAction: flickableItem.contentY -= 10

                FlexibleColumnFlow {
                    id: dataList
                    width: dataScroll.viewport.width

                    Repeater {
                        id: dataListView
                        model: infoRoot.pageRows(appPanel.currentPageIdx, infoRoot.rowsGeneration)
                        delegate: ComboBoxButton {
                            id: dataButton
                            width: dataList.columnWidth
                            hasShadow: false
                            caption: qsTr(model.modelData.name)
                            selectedItemString: qsTr(model.modelData.value)
                            captionWrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            captionMaxLineCount: 2
                            captionElide: Text.ElideRight
                            onButtonClicked: {
                                appPanel.selectedString = model.modelData.name + "\n" + model.modelData.value
                                var point = dataButton.mapToItem(null, dataButton.width - copyMenu.menuItemMaxWidth,
                                                                 dataButton.height)
                                copyMenu.popup(point.x, point.y, 0)
                            }
                            Accessible.name: model.modelData.name
                            Accessible.role: Accessible.StaticText
                            Accessible.description: model.modelData.value
                        }
                    }
                }
            }
        }
    }

    PopupMenu {
        id: copyMenu
        model: [QT_TRANSLATE_NOOP("Infocenter", "Copy")]
        trContext: "Infocenter"
        onActivated: {
            if (menuIndex === 0)
                infocenter.CopyToClipboard(appPanel.selectedString)
        }
    }
}
