// An icon button with a bold caption below the icon or to its right. It
// measures its caption; with the caption on the right it can hide it when it
// does not fit and then centres the icon alone.
import QtQuick 2.3
import QtGraphicalEffects 1.0
import "Animation"

BasicButton {
    id: basicButton

    property string caption: ""
    property bool showCaption: true
    property bool showCaptionOnRight: false
    property bool hideCaptionIfTooLong: true
    property alias captionElide: textCaption.elide
    property alias captionFont: textCaption.font
    property string icon: ""
    property int iconSize: 32
    property alias iconColorOverlay: iconColor.visible
    property string bgColor: "transparent"
    property string bgHoverColor: kxstyle.hoverColor
    property string fgColor: kxstyle.lightColor
    property string fgHoverColor: kxstyle.lightColorHover
    property string bgImage: ""
    property bool rounded: true
    property bool hasShadow: basicButton.activeFocus || basicButton.isButtonHover
    property int iconXLocation: iconImage.x
    property int iconWidth: iconImage.width
    property int iconHeight: iconImage.height
    property int buttonMargin: 16
    property bool canFitText: width - iconSize - textMeasure.paintedWidth - 8 - buttonMargin > 0
    // Whole units, never more than icon and caption need side by side.
    property int desiredWidth: Math.floor(iconSize + textMeasure.paintedWidth + 8 + buttonMargin + 4)

    readonly property bool captionBelow: showCaption && !showCaptionOnRight
    readonly property bool captionHidden: showCaptionOnRight && hideCaptionIfTooLong && !canFitText

    activeFocusOnTab: true
    focusColor: fgColor
    tooltip: caption
    implicitWidth: desiredWidth

    KXText {
        id: textMeasure
        visible: false
        text: basicButton.caption
        font: textCaption.font
    }

    RoundDropShadow {
        visible: basicButton.hasShadow
    }

    RoundedPanel {
        id: roundPanel
        anchors.fill: parent
        rounded: basicButton.rounded
        hasShadow: basicButton.hasShadow

        Image {
            id: bgImage
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            source: basicButton.bgImage
            // Decoded at the size the button draws it, not at the picture's
            // own (the tile bar's arrows crop a large gradient).
            sourceSize: Qt.size(Math.ceil(width * iconImage.windowDpi), Math.ceil(height * iconImage.windowDpi))
        }
        Rectangle {
            id: bgRect
            anchors.fill: parent
            color: basicButton.isButtonHover ? basicButton.bgHoverColor : basicButton.bgColor
            Behavior on color { QuickColorAnimation {} }
        }
        Rectangle {
            id: focusRect
            anchors.fill: parent
            opacity: 0.1
            color: basicButton.activeFocus ? basicButton.focusColor : "transparent"
        }
        Rectangle {
            id: iconAndCaption
            anchors.centerIn: parent
            width: parent.width
            height: basicButton.captionBelow ? basicButton.iconSize + 32 : basicButton.iconSize
            color: "transparent"

            Rectangle {
                id: iconRect
                y: 0
                width: basicButton.iconSize
                height: basicButton.iconSize
                color: "transparent"
                x: {
                    var free = iconAndCaption.width - basicButton.iconSize
                    if (!basicButton.showCaptionOnRight)
                        return free / 2
                    if (!basicButton.hideCaptionIfTooLong)
                        return 8
                    if (basicButton.canFitText)
                        return (free - 8 - textMeasure.paintedWidth) / 2
                    return free / 2
                }
                onXChanged: basicButton.iconXLocation = x + iconAndCaption.x
                onWidthChanged: basicButton.iconWidth = width
                onHeightChanged: basicButton.iconHeight = height

                Image {
                    id: iconImage
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectFit
                    source: basicButton.icon
                    sourceSize.width: width * iconImage.windowDpi
                    sourceSize.height: height * iconImage.windowDpi
                    readonly property real windowDpi: kxstyle.windowDpi
                }
                ColorOverlay {
                    id: iconColor
                    anchors.fill: iconImage
                    source: iconImage
                    color: basicButton.isButtonHover ? basicButton.fgHoverColor : basicButton.fgColor
                    visible: false
                }
            }

            Rectangle {
                id: textRect
                height: 16
                color: "transparent"
                x: basicButton.showCaptionOnRight ? iconRect.x + basicButton.iconSize + 8
                                                  : Math.max(0, (iconAndCaption.width - textMeasure.paintedWidth) / 2)
                y: basicButton.showCaptionOnRight ? (iconAndCaption.height - 16) / 2 : basicButton.iconSize + 16
                width: parent.width - x - 8
                visible: !basicButton.captionHidden

                KXText {
                    id: textCaption
                    anchors.centerIn: parent
                    visible: basicButton.showCaption
                    width: textRect.width
                    color: basicButton.isButtonHover ? basicButton.fgHoverColor : basicButton.fgColor
                    elide: Text.ElideRight
                    text: basicButton.caption
                    font.pixelSize: kxstyle.mediumFontSize
                    font.bold: true
                }
            }
        }
    }
}
