// The style sheet: product names, font sizes, colours, images, sizes,
// durations and the styles of the Qt Quick Controls 1 elements. A window
// and its pop-ups share one sheet, which documents take as
// `readonly property QtObject kxstyle: KXEnvironment.styles`; it follows the
// shell model of its environment (KXEnvironment.shell) through ordinary
// bindings, and without one keeps the defaults. A sheet declared as an
// object of its own computes the same values. Colours are strings with
// alpha first.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2
import QtGraphicalEffects 1.0
import KXQml 1.0
import "Animation"

QtObject {
    id: styleSheet

    // The environment of the document's window: the window, its DPI factor
    // and its shell model (null where it has none).
    readonly property var window: KXEnvironment.window
    readonly property real windowDpi: KXEnvironment.dpi
    readonly property var shellModel: KXEnvironment.shell

    // Product names: source texts, translated where shown with qsTranslate("KXStyles", ...).
    property string kxProductName: shellModel && shellModel.isWorkstation ? QT_TR_NOOP("Stelo Settings")
                                                                           : QT_TR_NOOP("Velar Settings")
    property string kxProductAdditionalName: shellModel && shellModel.isWorkstation
                                             ? QT_TR_NOOP("Advanced") : QT_TR_NOOP("Velar Additional Settings")

    // Font pixel sizes at 96 DPI.
    property int smallFontSize: 10
    property int defaultFontSize: shellModel && shellModel.useLargerFont ? 12 : 11
    property int mediumFontSize: 14
    property int bigFontSize: 18
    property int defaultButtonHeight: 64
    // The family of every text. It draws the symbols the texts hold (the
    // degree sign of "℃", arrows, marks), and the system's font fallback
    // fills in the scripts it lacks (Chinese, Japanese, Korean). A CJK family
    // first would not do: its blank glyphs for such symbols are never
    // replaced by a fallback.
    property string unicodeFont: "DejaVu Sans"

    property string lightColor: "#f8ffffff"
    property string lightColorHover: "#f8dfdfdf"
    property string lightGrayColor: "#f8c0c0c0"
    property string darkColor: "#e8212325"
    property string darkColorHover: "#e8111315"
    property string grayColor: "#e8484244"
    property string grayColorHover: "#e8888284"
    property string hoverColor: "#40ffffff"
    property string hoverColorAlt: "#40000000"
    property string controlBgColor: "#20ffffff"
    property variant themeColors: ["#cced3539"]
    property variant themeHoverColors: ["#cccd1519"]
    property string disabledColor: "#20808080"
    property string disabledColorAlt: "#08808080"
    property string redColor: "#e0ea3d1b"

    property string grayGradient: "qrc:/img/gradient_grey.png"
    property string grayGradientFlippedV: "qrc:/img/gradient_grey_flipv.png"
    property string redGradient: "qrc:/img/gradient_red.png"
    property string redGradientFlippedV: "qrc:/img/gradient_red_flipv.png"
    property string silverGradient: "qrc:/img/gradient_silver.png"
    property string brownGradient: "qrc:/img/gradient_brown.png"
    property string brownGradientAlt: "qrc:/img/gradient_brown_alt.png"
    property string brownGradientAltFlippedV: "qrc:/img/gradient_brown_alt_flipv.png"
    property string silverDivider: "qrc:/img/divider_silver.png"
    property string brownDivider: "qrc:/img/divider_brown.png"

    // Sizes in 96-DPI units.
    property int appTopMargin: 0
    property int tileWidth: 128
    property int tileHeight: 128
    property int tileMargin: 4

    // Durations in milliseconds.
    property int quickAnimationDuration: shellModel && !shellModel.benchmarkMode ? 100 : 0
    property int longAnimationDuration: shellModel && !shellModel.benchmarkMode ? 500 : 0

    property Component checkboxstyle: CheckBoxStyle {
        spacing: 8
        label: StyleLabel { styledControl: control; sheet: styleSheet }
        indicator: Rectangle {
            implicitWidth: 16
            implicitHeight: 16
            color: "transparent"
            Image {
                anchors.fill: parent
                source: "qrc:/img/checkbox-checked.png"
                opacity: control.checked ? 1 : 0
                Behavior on opacity { QuickNumberAnimation {} }
            }
            Image {
                anchors.fill: parent
                source: "qrc:/img/checkbox-uncheck.png"
                opacity: control.checked ? 0 : 1
                Behavior on opacity { QuickNumberAnimation {} }
            }
        }
    }

    property Component togglestyle: CheckBoxStyle {
        spacing: 8
        label: StyleLabel { styledControl: control; sheet: styleSheet }
        indicator: Item {
            implicitWidth: 24
            implicitHeight: 24
            Rectangle {
                id: knobBg
                anchors.centerIn: parent
                width: 20
                height: 10
                radius: 5
                color: control.enabled ? "#40808080" : styleSheet.disabledColor
                Behavior on color { QuickColorAnimation {} }
            }
            Rectangle {
                id: knob
                anchors.fill: parent
                color: "transparent"
                Rectangle {
                    width: 12
                    height: 12
                    radius: 6
                    anchors.verticalCenter: parent.verticalCenter
                    x: control.checked ? knobBg.x + knobBg.width - 12 : knobBg.x
                    color: !control.enabled ? styleSheet.disabledColor
                                            : control.checked ? styleSheet.lightColor : "#808080"
                    Behavior on x { QuickNumberAnimation {} }
                    Behavior on color { QuickColorAnimation {} }
                }
            }
            DropShadow {
                anchors.fill: parent
                source: knob
                radius: 8
                samples: 16
                color: "#c0000000"
                visible: control.hovered || control.pressed || control.activeFocus
            }
        }
    }

    property Component radiobuttonstyle: RadioButtonStyle {
        spacing: 8
        label: StyleLabel { styledControl: control; sheet: styleSheet }
        indicator: Rectangle {
            implicitWidth: 16
            implicitHeight: 16
            color: "transparent"
            Image {
                anchors.fill: parent
                source: "qrc:/img/radio-icon.png"
                opacity: control.checked ? 0 : 1
                Behavior on opacity { QuickNumberAnimation {} }
            }
            Image {
                anchors.fill: parent
                source: "qrc:/img/radio-selected-icon.png"
                opacity: control.checked ? 1 : 0
                Behavior on opacity { QuickNumberAnimation {} }
            }
        }
    }

    property Component textfieldstyle: TextFieldStyle {
        font.pixelSize: styleSheet.defaultFontSize
        renderType: Text.QtRendering
    }

    property Component scrollviewstyle: ScrollViewStyle {
        transientScrollBars: false
        incrementControl: Rectangle { visible: false }
        decrementControl: Rectangle { visible: false }
        handle: Item {
            implicitWidth: 8
            implicitHeight: 8
            Rectangle {
                radius: 4
                color: styleSheet.lightColor
                anchors.margins: 0
                anchors.left: styleData.horizontal ? parent.left : undefined
                anchors.top: styleData.horizontal ? undefined : parent.top
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: styleData.horizontal ? parent.width : 8
                height: styleData.horizontal ? 8 : parent.height
            }
        }
        frame: Rectangle {
            anchors.fill: parent
            color: "transparent"
        }
        scrollBarBackground: Item {
            implicitWidth: 8
            implicitHeight: 8
            Rectangle {
                anchors.fill: parent
                color: "transparent"
            }
        }
    }

    property Component sliderstlye: SliderStyle {
        groove: Item {
            // A slider whose bounds are equal has no range to show.
            readonly property bool hasRange: control.maximumValue - control.minimumValue > 0
            Rectangle {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, styleData.handlePosition - 12)
                height: 4
                radius: 2
                visible: parent.hasRange
                color: control.enabled ? styleSheet.lightColor : styleSheet.disabledColor
            }
            Rectangle {
                x: styleData.handlePosition
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, parent.width - styleData.handlePosition - 12)
                height: 4
                radius: 2
                visible: parent.hasRange
                color: control.enabled ? "#808080" : styleSheet.disabledColor
            }
        }
        handle: Item {
            implicitWidth: 24
            implicitHeight: 24
            Rectangle {
                id: sliderKnob
                anchors.fill: parent
                color: "transparent"
                Rectangle {
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    radius: 6
                    color: control.enabled ? styleSheet.lightColor : styleSheet.disabledColor
                    Behavior on color { QuickColorAnimation {} }
                }
            }
            DropShadow {
                anchors.fill: parent
                source: sliderKnob
                radius: 6
                samples: 16
                color: "#c0000000"
                visible: control.hovered || control.pressed || control.activeFocus
            }
            // The slider holds the keyboard: a ring round the knob shows
            // where the arrow keys act (the knob's shadow alone does not
            // show on the dark pages).
            Rectangle {
                objectName: "sliderFocusRing"
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: styleSheet.lightColor
                visible: control.activeFocus
            }
            Behavior on x {
                QuickNumberAnimation {
                    defaultDuration: styleSheet.shellModel && styleSheet.shellModel.useAnimationWorkaround ? 0 : 500
                }
            }
        }
        panel: Item {
            id: root
            property int handleWidth: handleLoader.width
            property int handleHeight: handleLoader.height
            property bool horizontal: control.orientation === Qt.Horizontal
            property int horizontalSize: grooveLoader.implicitWidth + padding.left + padding.right
            property int verticalSize: Math.max(handleLoader.implicitHeight, grooveLoader.implicitHeight)
                                       + padding.top + padding.bottom

            implicitWidth: horizontal ? horizontalSize : verticalSize
            implicitHeight: horizontal ? verticalSize : horizontalSize
            y: horizontal ? 0 : height
            rotation: horizontal ? 0 : -90
            transformOrigin: Item.TopLeft

            Item {
                anchors.fill: parent

                Loader {
                    id: grooveLoader
                    property QtObject styleData: QtObject {
                        readonly property int handlePosition: handleLoader.x + handleLoader.width / 2
                    }
                    x: padding.left
                    sourceComponent: groove
                    width: (horizontal ? parent.width : parent.height) - padding.left - padding.right
                    y: Math.round(padding.top + (Math.round(horizontal ? parent.height : parent.width - padding.top - padding.bottom)
                                                 - (item ? item.height : 0)) / 2)
                }
                Loader {
                    id: tickMarkLoader
                    anchors.fill: parent
                    sourceComponent: control.tickmarksEnabled ? tickmarks : null
                    property QtObject styleData: QtObject { readonly property int handleWidth: control.__panel.handleWidth }
                }
                Loader {
                    id: handleLoader
                    sourceComponent: handle
                    anchors.verticalCenter: grooveLoader.verticalCenter
                    // Equal bounds leave the handle at the start rather than dividing by zero.
                    x: {
                        var range = control.maximumValue - control.minimumValue
                        if (!(range > 0) || !item)
                            return 0
                        return Math.round((control.__handlePos - control.minimumValue) / range
                                          * ((horizontal ? root.width : root.height) - item.width))
                    }
                    Behavior on x {
                        QuickNumberAnimation {
                            easing.type: Easing.OutCubic
                            defaultDuration: control.initialized === false ? 0 : 200
                        }
                    }
                }
            }
        }
    }

    property Component menuStyle: MenuStyle {
        frame: Rectangle {
            color: "transparent"
            Image {
                anchors.fill: parent
                source: styleSheet.grayGradientFlippedV
                fillMode: Image.Stretch
            }
        }
        itemDelegate.background: Rectangle {
            color: styleData.selected ? styleSheet.hoverColor : "transparent"
            Behavior on color { QuickColorAnimation {} }
        }
        itemDelegate.label: Item {
            width: menuText.width + 16 * styleSheet.windowDpi
            height: menuText.height + 8 * styleSheet.windowDpi
            KXText {
                id: menuText
                x: 4 * styleSheet.windowDpi
                y: 4 * styleSheet.windowDpi
                text: qsTr(styleData.text)
                font.pixelSize: styleSheet.defaultFontSize * styleSheet.windowDpi
                color: !control.enabled ? styleSheet.disabledColor
                                        : styleData.selected ? styleSheet.darkColorHover : styleSheet.darkColor
            }
        }
    }
}
