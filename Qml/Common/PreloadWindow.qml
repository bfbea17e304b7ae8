// The hidden preload window: shown once, off every screen (the window type
// places it there), fully transparent and at the bottom, with one of each
// common control, so that their types, styles, pictures and glyphs are loaded
// and drawn before the user opens a window. Its first paint reports the hidden
// preload as done; it hides itself after three seconds.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Window 2.2
import QtGraphicalEffects 1.0
import KXQml 1.0

HiddenPreloadWindow {
    id: preloadWindow
    objectName: "preloadWindowObjectName"
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnBottomHint
    width: 600
    height: 600
    visible: true
    opacity: 0
    color: "transparent"

    property variant preloadMenu: ["1", "2", "3"]

    readonly property QtObject kxstyle: KXEnvironment.styles

    RoundedPanel {
        anchors.fill: parent
        anchors.margins: 20

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "#d0d4d8" }
                GradientStop { position: 1; color: "#ffffff" }
            }
        }
    }

    ScrollView {
        anchors.fill: parent
        style: kxstyle.scrollviewstyle

        Column {
            x: 40
            y: 40
            spacing: 20

            TextButton {
                isCheckButton: true
                fgColor: kxstyle.darkColor
                fgHoverColor: kxstyle.darkColorHover
                bgColor: "#efefef"
                bgHoverColor: "#ffffff"
                caption: qsTr("preload")
            }
            DropDown {
                width: 200
                height: 35
                menuItemHeight: 32
                model: preloadWindow.preloadMenu
                currentIndex: 0
                menuFont.bold: true
                menuFont.pixelSize: kxstyle.defaultFontSize
                captionFont.bold: true
                captionFont.pixelSize: kxstyle.defaultFontSize
                buttonFgColor: "black"
                buttonFgHoverColor: "red"
                buttonBgColor: "#efefef"
                buttonBgHoverColor: "#ffffff"
            }
            Rectangle {
                width: 120
                height: 40
                color: "transparent"

                KXText {
                    id: text1
                    text: "Preload"
                    color: "white"
                    font.pixelSize: 20
                }
                Glow {
                    anchors.fill: text1
                    source: text1
                    radius: 10
                    samples: 16
                    color: "black"
                }
            }
            RadioButton {
                width: 100
                height: 20
                text: "radio"
                style: kxstyle.radiobuttonstyle
            }
            TextField {
                width: 100
                height: 32
                style: kxstyle.textfieldstyle
            }
            SmallIconButton {
                width: 32
                height: 32
                activeFocusOnTab: false
                icon: "qrc:/img/exit-icon.png"
                bgColor: kxstyle.themeColors[0]
                Accessible.name: "close button"
                Accessible.role: Accessible.Button
                Accessible.description: "Closes the application"
            }
            HorizontalScrollPanel {
                id: panel
                width: 200
                height: 100
                bgColor: "transparent"
                contentWidth: 1200
                contentHeight: 100
                step: 100

                Flow {
                    height: 100
                    flow: Flow.LeftToRight
                    layoutDirection: Qt.LeftToRight

                    Repeater {
                        model: 3

                        Item {
                            width: 100
                            height: 100

                            ExclusiveGroup {
                                id: eg
                            }
                            HoverListMenu {
                                width: 100
                                height: 100
                                focus: true
                                model: preloadWindow.preloadMenu
                                exclusiveGroup: eg
                                menuCheckable: true
                                bgColor: kxstyle.darkColor
                                bgHoverColor: kxstyle.themeColors[index % kxstyle.themeColors.length]
                                fgColor: kxstyle.themeColors[index % kxstyle.themeColors.length]
                                fgHoverColor: "white"
                                caption: "preload"
                                icon: "qrc:/img/gaming-icon.png"
                                showCaption: true
                            }
                        }
                    }
                }
            }
            Slider {
                width: 500
                minimumValue: 1
                maximumValue: 200
                stepSize: 5
                style: kxstyle.sliderstlye
            }
            CheckBox {
                height: 32
                style: kxstyle.checkboxstyle
                text: "Ovrin " + kxstyle.kxProductName
            }
            CheckBox {
                height: 32
                style: kxstyle.togglestyle
                text: "Ovrin " + kxstyle.kxProductName
            }
            Menu {
                style: kxstyle.menuStyle

                MenuItem { text: "test menu 1" }
                MenuItem { text: "test menu 2" }
            }
            TextBox {
                id: searchTextBox
                width: 100
                height: 30
                hint: qsTr("Search")
            }
        }
    }

    Timer {
        interval: 3000
        running: true
        repeat: false
        onTriggered: preloadWindow.visible = false
    }
}
