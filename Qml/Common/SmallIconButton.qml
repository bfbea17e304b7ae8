// A small icon-only button with a glow: brighter while hovered or focused,
// none while pressed. A list of many alike buttons may draw their look at
// rest once for all (restingLook): each button then shows that picture at
// rest and builds a glow of its own only while hovered, pressed or focused
// (a glow is a handful of render passes and items).
import QtQuick 2.3
import QtGraphicalEffects 1.0

BasicButton {
    id: basicButton

    property string icon: ""
    property alias iconWidth: iconImage.width
    property alias iconHeight: iconImage.height
    property string bgColor: "transparent"
    property string bgHoverColor: "#10ffffff"
    property bool colorOverlay: false
    property string overlayColor: ""
    // A texture provider (a ShaderEffectSource) that shows a button alike at
    // rest, glowReach around it included; null: the button draws its own.
    property Item restingLook: null
    // How far the glow reaches beyond the button.
    readonly property int glowReach: 2 * glowRadius
    // The glow's colour, which the states change.
    property color glowColor: restingGlowColor
    readonly property color restingGlowColor: "#40ffffff"
    readonly property int glowRadius: 8
    readonly property bool atRest: restingLook !== null && state === "" && !glowTransition.running
                                   && Qt.colorEqual(glowColor, restingGlowColor)

    activeFocusOnTab: true

    Rectangle {
        id: bgRect
        anchors.fill: parent
        color: basicButton.bgColor
        visible: !basicButton.atRest
    }
    Rectangle {
        id: bgHoverRect
        anchors.fill: parent
        color: basicButton.isButtonHover ? basicButton.bgHoverColor : "transparent"
    }
    Rectangle {
        id: effectRect
        anchors.fill: parent
        color: "transparent"
        visible: !basicButton.atRest

        Image {
            id: iconImage
            anchors.centerIn: parent
            width: parent.width - basicButton.glowRadius
            height: parent.height - basicButton.glowRadius
            source: basicButton.icon
            fillMode: Image.PreserveAspectFit
        }
        Loader {
            anchors.fill: iconImage
            active: basicButton.colorOverlay
            sourceComponent: ColorOverlay {
                source: iconImage
                color: basicButton.overlayColor
            }
        }
    }
    // A soft halo only: a spread above 0 (Glow's default is 0.5) turns the
    // opaque glow of the hover and focus states into a solid patch as large
    // as the glyph, on which a light glyph vanishes.
    Loader {
        anchors.fill: effectRect
        active: !basicButton.atRest
        sourceComponent: Glow {
            source: effectRect
            radius: basicButton.glowRadius
            samples: 2 * basicButton.glowRadius
            spread: 0
            color: basicButton.glowColor
        }
    }
    // At rest: the look the list draws once for all its buttons.
    Loader {
        anchors.fill: parent
        anchors.margins: -basicButton.glowReach
        active: basicButton.restingLook !== null
        visible: basicButton.atRest
        sourceComponent: ShaderEffect {
            property variant source: basicButton.restingLook
        }
    }

    states: [
        State {
            name: "mouse-pressed"
            when: basicButton.isButtonPressed
            PropertyChanges { target: basicButton; glowColor: "#00ffffff" }
        },
        State {
            name: "mouse-over"
            when: basicButton.isButtonHover
            PropertyChanges { target: basicButton; glowColor: "#ffffff" }
        },
        State {
            name: "focused"
            when: basicButton.activeFocus
            PropertyChanges { target: basicButton; glowColor: "#ffffff" }
        }
    ]

    transitions: Transition {
        id: glowTransition
        ColorAnimation {
            target: basicButton
            property: "glowColor"
            duration: kxstyle.quickAnimationDuration
            easing.type: Easing.InOutQuad
        }
    }
}
