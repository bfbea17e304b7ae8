// A button of the default button height with up to three lines of text (a
// caption, a second caption and the selected value with an add-on), a small
// icon at its right edge and a tooltip that repeats all its texts.
import QtQuick 2.3
import QtGraphicalEffects 1.0
import "Animation"

BasicButton {
    id: basicButton

    property string caption: ""
    property string caption2: ""
    property string selectedItemString: ""
    property string selectedItemAddonString: ""
    property string bgColor: kxstyle.controlBgColor
    property string bgHoverColor: kxstyle.hoverColor
    property string bgImage: ""
    property string iconImage: ""
    property bool rounded: false
    property bool hasShadow: false
    property alias captionFont: textCaption.font
    property alias captionWrapMode: textCaption.wrapMode
    property alias captionElide: textCaption.elide
    property alias captionHorizontalAlignment: textCaption.horizontalAlignment
    property alias captionMaxLineCount: textCaption.maximumLineCount
    property alias captionColor: textCaption.color

    readonly property string selectedLine: selectedItemString + " " + selectedItemAddonString

    activeFocusOnTab: true
    implicitHeight: kxstyle.defaultButtonHeight
    implicitWidth: Math.max(hiddenText.paintedWidth + 32, hiddenText1.paintedWidth + 32)
    tooltip: caption + (caption2 !== "" ? "\n" + caption2 : "")
             + (selectedItemString !== "" ? "\n" + selectedItemString + selectedItemAddonString : "")

    RoundedPanel {
        anchors.fill: parent
        rounded: basicButton.rounded
        hasShadow: basicButton.hasShadow
        shadowOpapcity: 0.5

        Image {
            id: bgImage
            anchors.fill: parent
            fillMode: Image.Stretch
            source: basicButton.bgImage
        }
        Image {
            id: downArrowImage
            width: 16
            height: 16
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            source: basicButton.iconImage
        }
        Rectangle {
            id: bgRect
            anchors.fill: parent
            anchors.margins: 1
            color: !basicButton.enabled ? kxstyle.disabledColorAlt
                                        : basicButton.isButtonHover ? basicButton.bgHoverColor : basicButton.bgColor
            Behavior on color { QuickColorAnimation {} }
        }
    }

    Column {
        id: textRect
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 4

        KXText {
            id: textCaption
            x: 16
            width: textRect.width - 48
            color: kxstyle.lightColor
            text: qsTr(basicButton.caption)
            elide: Text.ElideRight
            font.pixelSize: kxstyle.defaultFontSize
            visible: text.trim() !== ""
        }
        KXText {
            id: textCaption2
            x: textCaption.x
            width: textCaption.width
            text: basicButton.caption2
            color: textCaption.color
            maximumLineCount: textCaption.maximumLineCount
            wrapMode: textCaption.wrapMode
            elide: textCaption.elide
            font.pixelSize: kxstyle.defaultFontSize
            visible: text !== ""
        }
        KXText {
            id: selectedItemText
            x: textCaption.x
            width: textCaption.width
            text: basicButton.selectedLine
            color: kxstyle.lightGrayColor
            maximumLineCount: textCaption.maximumLineCount
            wrapMode: textCaption.wrapMode
            elide: textCaption.elide
            font.pixelSize: kxstyle.defaultFontSize
            visible: text.trim() !== ""
        }
    }

    KXText {
        id: hiddenText
        visible: false
        text: basicButton.caption
        font: textCaption.font
    }
    KXText {
        id: hiddenText1
        visible: false
        text: basicButton.selectedLine
        font: textCaption.font
    }
}
