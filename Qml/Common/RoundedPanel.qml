// A container whose content is clipped to rounded corners (all four, or only
// the bottom two), with a drop shadow around it. While the corners are
// rounded the content is drawn into a texture of one texel per window pixel,
// at most 4096 pixels a side, which a shader draws through the corner mask
// picture stretched as a nine-patch: every panel samples the one shared mask
// texture instead of drawing a mask of its own size.
import QtQuick 2.3
import QtQuick.Controls 1.2
import KXQml 1.0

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

    readonly property QtObject kxstyle: KXEnvironment.styles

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
        layer.enabled: root.isMaskUsed
        layer.mipmap: false
        layer.smooth: true
        layer.textureSize: windowDpi > 1
                           ? Qt.size(Math.min(4096, Math.ceil(width * windowDpi)),
                                     Math.min(4096, Math.ceil(height * windowDpi)))
                           : Qt.size(width, height)
        layer.effect: ShaderEffect {
            // The mask's corners are 10 of its 21 pixels, drawn over 10
            // units at each end of a side; its middle pixel is stretched
            // between them, as a BorderImage with borders of 10 draws it.
            property variant maskSource: cornerMask
            property size panelSize: Qt.size(width, height)

            fragmentShader: "
                varying highp vec2 qt_TexCoord0;
                uniform highp float qt_Opacity;
                uniform lowp sampler2D source;
                uniform lowp sampler2D maskSource;
                uniform highp vec2 panelSize;

                highp float maskCoordinate(highp float p, highp float side) {
                    highp float fromEnd = side - p;
                    if (p < 10.0 && p <= fromEnd)
                        return p / 21.0;
                    if (fromEnd < 10.0)
                        return (21.0 - fromEnd) / 21.0;
                    return 10.5 / 21.0;
                }

                void main() {
                    highp vec2 p = qt_TexCoord0 * panelSize;
                    lowp float mask = texture2D(maskSource, vec2(maskCoordinate(p.x, panelSize.x),
                                                                 maskCoordinate(p.y, panelSize.y))).a;
                    gl_FragColor = texture2D(source, qt_TexCoord0) * mask * qt_Opacity;
                }"
        }
    }

    // The mask picture, drawn only through the shader above.
    Image {
        id: cornerMask
        visible: false
        smooth: true
        source: root.roundedBottom ? "qrc:/img/round_corner_mask_bottom.png"
                                   : root.rounded ? "qrc:/img/round_corner_mask.png" : ""
    }
}
