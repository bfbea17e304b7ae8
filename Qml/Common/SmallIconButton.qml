// A small icon-only button with a glow: brighter while hovered or focused,
// none while pressed.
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

    activeFocusOnTab: true

    Rectangle {
        id: bgRect
        anchors.fill: parent
        color: basicButton.bgColor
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

        Image {
            id: iconImage
            anchors.centerIn: parent
            width: parent.width - glowEffect.radius
            height: parent.height - glowEffect.radius
            source: basicButton.icon
            fillMode: Image.PreserveAspectFit
        }
        ColorOverlay {
            anchors.fill: iconImage
            source: iconImage
            color: basicButton.overlayColor
            visible: basicButton.colorOverlay
        }
    }
    // A soft halo only: a spread above 0 (Glow's default is 0.5) turns the
    // opaque glow of the hover and focus states into a solid patch as large
    // as the glyph, on which a light glyph vanishes.
    Glow {
        id: glowEffect
        anchors.fill: effectRect
        source: effectRect
        radius: 8
        samples: 16
        spread: 0
        color: "#40ffffff"
    }

    states: [
        State {
            name: "mouse-pressed"
            when: basicButton.isButtonPressed
            PropertyChanges { target: glowEffect; color: "#00ffffff" }
        },
        State {
            name: "mouse-over"
            when: basicButton.isButtonHover
            PropertyChanges { target: glowEffect; color: "#ffffff" }
        },
        State {
            name: "focused"
            when: basicButton.activeFocus
            PropertyChanges { target: glowEffect; color: "#ffffff" }
        }
    ]

    transitions: Transition {
        ColorAnimation {
            target: glowEffect
            property: "color"
            duration: kxstyle.quickAnimationDuration
            easing.type: Easing.InOutQuad
        }
    }
}
