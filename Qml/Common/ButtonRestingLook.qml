// The look at rest of a small icon button, drawn once for the many alike
// buttons of a list (their restingLook): `button` is one such button,
// declared hidden; its glow around it included, at the window's DPI.
import QtQuick 2.3
import KXQml 1.0

ShaderEffectSource {
    property Item button: null
    property real dpi: KXEnvironment.dpi

    visible: false
    sourceItem: button
    sourceRect: button ? Qt.rect(-button.glowReach, -button.glowReach, button.width + 2 * button.glowReach,
                                 button.height + 2 * button.glowReach)
                       : Qt.rect(0, 0, 0, 0)
    textureSize: Qt.size(Math.ceil(sourceRect.width * dpi), Math.ceil(sourceRect.height * dpi))
}
