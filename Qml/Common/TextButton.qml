// A flat button with a centred caption on a translucent panel with a thin
// border. Its tooltip is its caption.
import QtQuick 2.3
import QtGraphicalEffects 1.0
import "Animation"

BasicButton {
    id: basicButton

    property string caption: ""
    property string fgColor: kxstyle.lightColor
    property string fgHoverColor: kxstyle.lightColorHover
    property string bgColor: kxstyle.controlBgColor
    property string bgHoverColor: kxstyle.hoverColor
    property string bgImage: ""
    property alias bgImageRotation: bgImage.rotation
    property bool isCheckButton: false
    property bool rounded: false
    property bool hasShadow: false
    property bool hasBorder: true
    property alias captionFont: textCaption.font
    property alias captionWrapMode: textCaption.wrapMode
    property alias captionElide: textCaption.elide
    property alias captionHorizontalAlignment: textCaption.horizontalAlignment
    property alias captionMaxLineCount: textCaption.maximumLineCount

    activeFocusOnTab: true
    height: 24
    implicitWidth: hiddenText.paintedWidth + 32
    tooltip: caption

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
        Rectangle {
            id: bgRect
            anchors.fill: parent
            color: !basicButton.enabled ? kxstyle.disabledColor
                                        : basicButton.isButtonHover ? basicButton.bgHoverColor : basicButton.bgColor
            border.width: basicButton.hasBorder ? 1 : 0
            border.color: kxstyle.hoverColor
            Behavior on color { QuickColorAnimation {} }
        }
    }

    Rectangle {
        id: textRect
        anchors.fill: parent
        color: "transparent"

        KXText {
            id: textCaption
            anchors.centerIn: parent
            width: textRect.width - 16
            horizontalAlignment: Text.AlignHCenter
            color: basicButton.isButtonHover ? basicButton.fgHoverColor : basicButton.fgColor
            text: basicButton.caption
            font.pixelSize: kxstyle.defaultFontSize
        }
        KXText {
            id: hiddenText
            visible: false
            text: basicButton.caption
            font: textCaption.font
        }
    }
}
