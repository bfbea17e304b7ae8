// A container whose content is clipped to rounded corners (all four, or only
// the bottom two) by an opacity mask, with a drop shadow around it. While a
// mask is used the content is drawn into a texture at twice the window's
// scale, at most 4096 pixels a side.
import QtQuick 2.3
import QtQuick.Controls 1.2
import QtGraphicalEffects 1.0

Item {
    id: root

    property bool rounded: true
    property bool roundedBottom: false
    property alias hasShadow: shadow.visible
    property alias shadowOpapcity: shadow.opacity
    property alias contentClip: visual.clip
    default property alias contents: visual.data
    readonly property bool isMaskUsed: rounded || roundedBottom
    property alias shadowImage: shadow.source

    KXStyles { id: kxstyle }

    RoundDropShadow {
        id: shadow
        rounded: root.rounded
    }

    Item {
        id: visual

        readonly property real windowDpi: kxstyle.windowDpi

        anchors.fill: parent
        antialiasing: true
        clip: true
        opacity: root.isMaskUsed ? 0 : 1
        layer.enabled: root.isMaskUsed
        layer.mipmap: false
        layer.smooth: true
        layer.textureSize: windowDpi > 1
                           ? Qt.size(Math.min(4096, width * windowDpi * 2), Math.min(4096, height * windowDpi * 2))
                           : Qt.size(width, height)
    }

    BorderImage {
        id: cornerMask
        anchors.fill: parent
        visible: false
        border { left: 10; top: 10; right: 10; bottom: 10 }
        source: root.roundedBottom ? "qrc:/img/round_corner_mask_bottom.png"
                                   : root.rounded ? "qrc:/img/round_corner_mask.png" : ""
    }

    OpacityMask {
        anchors.fill: parent
        source: visual
        maskSource: cornerMask
        visible: root.isMaskUsed
        cached: false
    }
}
