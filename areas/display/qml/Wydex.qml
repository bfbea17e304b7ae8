// The quick setup of display groups: one of five wizard pages chosen by the
// page model "wydexui", the discard question and the error dialogs in the
// panel's dialog box, the created group drawn as a grid of cells
// ("wydexComposition"), and arrange mode: a black window over the whole
// surface (SlsDesktopWindow.qml) lights one display blue while the user
// clicks its cell in the grid. The models decide; the page shows and
// forwards.
import QtQuick 2.3
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.2
import KXQml 1.0
import "../Common/"
import "../Common/Animation"
import "../Common/AccessibleActions.js" as KXAccess

KXApplicationItem {
    id: wydexApp
    objectName: "wydexApp"
    width: parent ? parent.width : 800
    height: parent ? parent.height : 800
    // The model goes before the document when the page unloads.
    enabled: wydexui ? wydexui.visible : false
    applicationId: KXApplicationItem.SimplifiedWydex
    // Flies in and out with its page model.
    showsItself: true

    Component.onCompleted: NotifyLifecyclePreloadComplete()

    readonly property QtObject kxstyle: KXEnvironment.styles

    AppPageAnimation {
        viewModel: wydexui
        viewTarget: wydexApp
    }

    // The try-advanced dialog: the model's message with the one way out the
    // machine offers, or none.
    function showTryComplexDialog() {
        appPanel.dialogText = qsTr(wydexui.dialogMsg)
        appPanel.dialogIcon = "qrc:/img/info-icon.png"
        appPanel.dialogButton1Text = wydexui.complexWydexVisible ? qsTr("Try Advanced Setup")
                                                                 : wydexui.installVisible ? qsTr("Install") : ""
        appPanel.dialogButton1Icon = wydexui.complexWydexVisible || wydexui.installVisible ? "qrc:/img/goto-icon.png" : ""
        appPanel.dialogButton2Text = ""
        appPanel.dialogButton2Icon = ""
        appPanel.showDialog()
    }

    function showDiscardQuestion() {
        appPanel.dialogIcon = "qrc:/img/alert-icon.png"
        appPanel.dialogText = qsTr("Are you sure you want to discard the current display group?")
        appPanel.dialogButton1Icon = "qrc:/img/check-icon.png"
        appPanel.dialogButton1Text = qsTr("Yes")
        appPanel.dialogButton2Icon = "qrc:/img/exit-icon.png"
        appPanel.dialogButton2Text = qsTr("No")
        appPanel.showDialog()
    }

    StandardAppPanel {
        id: appPanel
        objectName: "appPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        y: kxstyle.appTopMargin
        height: parent.height - kxstyle.appTopMargin
        appTitle: qsTr("Ovrin Wydex")
        appDescription: wydexui ? qsTr(wydexui.pageDescription) : ""
        appIcon: "qrc:/img/wydex-icon.png"
        showPageSelector: false
        showDefaultButton: false
        Accessible.name: "Wydex App"

        // Only the page shown when the button is pressed decides.
        onDialogButton1Clicked: {
            var page = wydexui.wizardPageId
            if (page === WydexAppPage.Pg_WydexComplete) {
                wydexui.doDestroySLS()
            } else if (page === WydexAppPage.Pg_WydexAlreadyThere) {
                wydexui.doDisableSLS()
            } else if (page === WydexAppPage.Pg_ErrorRetry) {
                if (wydexui.retryVisible)
                    wydexui.doRetry()
            } else if (page === WydexAppPage.Pg_ErrorTryComplex) {
                if (wydexui.complexWydexVisible)
                    wydexui.doComplexWydex()
                else if (wydexui.installVisible)
                    wydexui.doInstallComplexWydex()
            }
        }

        Rectangle {
            id: createWydexPanel
            objectName: "createWydexPanel"
            anchors.fill: parent
            color: "transparent"
            visible: !!wydexui && wydexui.wizardPageId === WydexAppPage.Pg_CreateWydex

            ScrollView {
                id: dataScroll
                anchors.fill: parent
                style: kxstyle.scrollviewstyle
                horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
                flickableItem.interactive: true
                flickableItem.boundsBehavior: Flickable.StopAtBounds
                Accessible.name: "wydex app data scrollbar"
                Accessible.role: Accessible.ScrollBar
                Accessible.onIncreaseAction: dataScroll.flickableItem.contentY += 10
                Accessible.onDecreaseAction: dataScroll.flickableItem.contentY -= 10

                FlexibleColumnFlow {
                    id: settingsFlow
                    width: dataScroll.viewport.width

                    ComboBoxButton {
                        id: simpleWydex
                        objectName: "simpleWydex"
                        width: settingsFlow.columnWidth
                        caption: qsTr("Quick Setup")
                        iconImage: "qrc:/img/plus2-icon.png"
                        captionFont.pixelSize: kxstyle.defaultFontSize
                        onButtonClicked: wydexui.doSimpleWydex()
                        Accessible.name: "Easy Setup button"
                        Accessible.role: Accessible.Button
                        Accessible.description: "Creates simple wydex"
                        Accessible.onPressAction: if (KXAccess.reachable(simpleWydex)) simpleWydex.buttonClicked()
                    }

                    ComboBoxButton {
                        id: complexWydex
                        objectName: "complexWydex"
                        width: settingsFlow.columnWidth
                        caption: qsTr("Advanced Setup")
                        iconImage: "qrc:/img/goto-icon.png"
                        captionFont.pixelSize: kxstyle.defaultFontSize
                        visible: !!wydexui && wydexui.complexWydexVisible
                        onButtonClicked: wydexui.doComplexWydex()
                        Accessible.name: "Complex Setup button"
                        Accessible.role: Accessible.Button
                        Accessible.description: "Calls exteral app to create complex wydex"
                        Accessible.onPressAction: if (KXAccess.reachable(complexWydex)) complexWydex.buttonClicked()
                    }
                }
            }
        }

        Rectangle {
            id: wydexCompletePanel
            objectName: "wydexCompletePanel"
            anchors.fill: parent
            color: "transparent"
            visible: !!wydexui && wydexui.wizardPageId === WydexAppPage.Pg_WydexComplete

            // Arrange mode: the arrange window's component (loaded once),
            // the window while arranging, and whether arrange mode is on.
            property var arrangeComponent: null
            property var arrangeWindow: null
            property bool arrangeWndShown: false

            function startArrangement() {
                if (arrangeWindow === null) {
                    if (arrangeComponent === null)
                        arrangeComponent = Qt.createComponent("qrc:/Qml/Wydex/SlsDesktopWindow.qml")
                    arrangeWindow = arrangeComponent.createObject(null, { slsmodel: wydexCompositionScratchpad })
                }
                arrangeWindow.debug = shell.debugMode
                arrangeWndShown = true
                arrangeWindow.show()
                arrangeWindow.x = wydexCompositionScratchpad.x
                arrangeWindow.y = wydexCompositionScratchpad.y
                // The settings window stays above the arrange window; raised
                // too, since the stay-on-top hint needs a window manager.
                launcherWindow.topMost = true
                launcherWindow.raise()
                wydexui.startArrange()
            }

            function stopArrangement() {
                if (arrangeWindow === null)
                    return
                arrangeWndShown = false
                arrangeWindow.close()
                arrangeWindow.destroy()
                arrangeWindow = null
                launcherWindow.topMost = Qt.binding(function() { return shell.alwaysOnTop })
                wydexui.stopArrange()
            }

            ScrollView {
                id: scroll
                anchors.fill: parent
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                style: kxstyle.scrollviewstyle
                horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
                flickableItem.interactive: true
                flickableItem.boundsBehavior: Flickable.StopAtBounds
                Accessible.name: "wydex app complete panel scrollbar"
                Accessible.role: Accessible.ScrollBar
                Accessible.onIncreaseAction: scroll.flickableItem.contentY += 10
                Accessible.onDecreaseAction: scroll.flickableItem.contentY -= 10

                Column {
                    id: column
                    width: scroll.viewport.width
                    spacing: 20

                    FlexibleColumnFlow {
                        id: buttonsflow
                        width: column.width - 16

                        ComboBoxButton {
                            id: destroyWydex
                            objectName: "destroyWydex"
                            width: buttonsflow.columnWidth
                            caption: qsTr("Discard")
                            iconImage: "qrc:/img/discard-icon.png"
                            onButtonClicked: wydexApp.showDiscardQuestion()
                            Accessible.name: "Destroy Wydex button"
                            Accessible.role: Accessible.Button
                            Accessible.description: "Destroys Wydex"
                            Accessible.onPressAction: if (KXAccess.reachable(destroyWydex)) destroyWydex.buttonClicked()
                        }

                        ComboBoxButton {
                            id: slsArrange
                            objectName: "slsArrange"
                            width: buttonsflow.columnWidth
                            caption: wydexCompletePanel.arrangeWndShown ? qsTr("Stop Arrangement") : qsTr("Arrange Displays")
                            iconImage: "qrc:/img/arrange-icon.png"
                            onButtonClicked: {
                                if (wydexCompletePanel.arrangeWndShown)
                                    wydexCompletePanel.stopArrangement()
                                else
                                    wydexCompletePanel.startArrangement()
                            }
                            Accessible.name: "Start/Stop Arrange Wydex button"
                            Accessible.role: Accessible.Button
                            Accessible.description: "Starts or stops the Arrange Wydex"
                            Accessible.onPressAction: if (KXAccess.reachable(slsArrange)) slsArrange.buttonClicked()
                        }

                        ComboBoxButton {
                            id: tryComplex
                            objectName: "tryComplex"
                            width: buttonsflow.columnWidth
                            caption: qsTr("Try Advanced Setup")
                            iconImage: "qrc:/img/goto-icon.png"
                            visible: !!wydexui && wydexui.complexWydexVisible
                            onButtonClicked: wydexui.doComplexWydex()
                            Accessible.name: "Try Complex Wydex button"
                            Accessible.role: Accessible.Button
                            Accessible.description: "Launches external app to create wydex"
                            Accessible.onPressAction: if (KXAccess.reachable(tryComplex)) tryComplex.buttonClicked()
                        }
                    }

                    SLSSurfaceControl {
                        id: slsSurfaceControl
                        objectName: "Wydex surface control"
                        slsmodel: wydexComposition
                        fitWidth: true
                        topLeft: true
                        leftOffset: 20
                        width: Math.min(column.width - 40, 400)
                        // The surface's aspect ratio; no height while there
                        // is no surface or it has no size yet.
                        height: wydexComposition === null || !(wydexComposition.width > 0)
                                ? 0 : width * wydexComposition.height / wydexComposition.width
                        onDisplayClicked: wydexComposition.slsDisplayClicked(displayRow, displayCol)
                    }

                    KXText {
                        id: arrangeInstructLbl
                        objectName: "arrangeInstructLbl"
                        x: 20
                        width: column.width - 40
                        wrapMode: Text.Wrap
                        font.bold: true
                        font.pixelSize: kxstyle.defaultFontSize
                        color: kxstyle.lightColor
                        text: wydexCompletePanel.arrangeWndShown
                              ? qsTr("Click the box that corresponds to the display lit in blue.") : ""
                        Accessible.name: "SLS arrange instruction"
                        Accessible.role: Accessible.StaticText
                        Accessible.description: "provides instructions during SLS arrange"
                    }
                }
            }
        }

        Rectangle {
            id: wydexAlreadyExistsPanel
            objectName: "wydexAlreadyExistsPanel"
            anchors.fill: parent
            color: "transparent"
            visible: !!wydexui && wydexui.wizardPageId === WydexAppPage.Pg_WydexAlreadyThere

            FlexibleColumnFlow {
                id: buttonsflow2
                width: wydexAlreadyExistsPanel.width - 16

                ComboBoxButton {
                    id: destroyWydex2
                    objectName: "destroyWydex2"
                    width: buttonsflow2.columnWidth
                    caption: qsTr("Discard")
                    iconImage: "qrc:/img/discard-icon.png"
                    onButtonClicked: wydexApp.showDiscardQuestion()
                    Accessible.name: "Destroy Wydex button"
                    Accessible.role: Accessible.Button
                    Accessible.description: "Destroys wydex"
                    Accessible.onPressAction: if (KXAccess.reachable(destroyWydex2)) destroyWydex2.buttonClicked()
                }

                ComboBoxButton {
                    id: tryComplex2
                    objectName: "tryComplex2"
                    width: buttonsflow2.columnWidth
                    caption: qsTr("Try Advanced Setup")
                    iconImage: "qrc:/img/goto-icon.png"
                    visible: !!wydexui && wydexui.complexWydexVisible
                    onButtonClicked: wydexui.doComplexWydex()
                    Accessible.name: "Try Complex Wydex button"
                    Accessible.role: Accessible.Button
                    Accessible.description: "Launches external app to create wydex"
                    Accessible.onPressAction: if (KXAccess.reachable(tryComplex2)) tryComplex2.buttonClicked()
                }
            }
        }

        Rectangle {
            id: wydexErrorRetryPanel
            objectName: "wydexErrorRetryPanel"
            anchors.fill: parent
            color: "transparent"
            visible: !!wydexui && wydexui.wizardPageId === WydexAppPage.Pg_ErrorRetry

            function refreshPage() {
                if (!visible)
                    return
                appPanel.dialogText = qsTr(wydexui.dialogMsg)
                appPanel.dialogIcon = "qrc:/img/info-icon.png"
                appPanel.dialogButton1Text = wydexui.retryVisible ? qsTr("Retry") : ""
                appPanel.dialogButton1Icon = wydexui.retryVisible ? "qrc:/img/reset-icon.png" : ""
                appPanel.dialogButton2Text = ""
                appPanel.dialogButton2Icon = ""
                appPanel.showDialog()
            }

            onVisibleChanged: refreshPage()
        }

        Rectangle {
            id: wydexErrorTyComplexPanel
            objectName: "wydexErrorTyComplexPanel"
            anchors.fill: parent
            color: "transparent"
            visible: !!wydexui && wydexui.wizardPageId === WydexAppPage.Pg_ErrorTryComplex

            onVisibleChanged: {
                if (visible)
                    wydexApp.showTryComplexDialog()
            }
        }
    }

    Connections {
        target: wydexui
        function onDoCancelArrange() {
            if (wydexCompletePanel.arrangeWndShown)
                slsArrange.doButtonClick()
        }
        function onDoCleanupCrtPage() {
            appPanel.hideDialog()
        }
        function onDoRefreshCrtPage() {
            if (wydexErrorRetryPanel.visible)
                wydexErrorRetryPanel.refreshPage()
        }
        // The try-advanced page set again while it is shown: the cleanup
        // before it hid the dialog, and the panel's visibility did not
        // change, so the dialog is shown again here.
        function onWizardPageIdChanged() {
            if (wydexui.wizardPageId === WydexAppPage.Pg_ErrorTryComplex && wydexErrorTyComplexPanel.visible)
                wydexApp.showTryComplexDialog()
        }
    }
}
