// A row of content wider than the panel in a clipped flickable area, with a
// left and a right arrow over its ends. A click on an arrow scrolls by one
// step; holding it scrolls a step every 150 ms until the end.
import QtQuick 2.3
import "Animation"
import "AccessibleActions.js" as KXAccess

Item {
    id: rootItem

    default property alias contents: inner_flickable.children
    property alias contentWidth: inner_flickable.contentWidth
    property alias contentHeight: inner_flickable.contentHeight
    property int step: 40
    property string bgColor: "transparent"
    property string arrowBgColor: "#40000000"
    property string arrowBgHoverColor: "#80000000"
    property string arrowFgColor: "white"
    property string arrowFgHoverColor: "white"
    property string arrowBgImage: ""
    property bool leftPressed: false
    property bool rightPressed: false

    Rectangle {
        id: bgRect
        anchors.fill: parent
        color: rootItem.bgColor

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            hoverEnabled: true

            Timer {
                id: scrollTimer
                objectName: "scrollTimer"
                interval: 150
                repeat: true
                running: rootItem.leftPressed || rootItem.rightPressed
                onTriggered: {
                    if (rootItem.leftPressed) {
                        if (inner_flickable.atXBeginning)
                            rootItem.leftPressed = false
                        else
                            inner_flickable.scrollLeft()
                    }
                    if (rootItem.rightPressed) {
                        if (inner_flickable.atXEnd)
                            rootItem.rightPressed = false
                        else
                            inner_flickable.scrollRight()
                    }
                }
            }

            Flickable {
                id: inner_flickable
                anchors.fill: parent
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                // A control that takes the keyboard is scrolled clear of the
                // arrows and their shadows.
                property real focusCoveredEnds: 30

                // One step; a step of 0 or less moves nothing.
                function stepSize() {
                    return Math.max(0, rootItem.step)
                }
                function scrollLeft() {
                    contentX = Math.max(0, contentX - stepSize())
                }
                function scrollRight() {
                    var limit = Math.max(0, contentWidth - width)
                    contentX = Math.max(0, Math.min(contentX + stepSize(), limit))
                }

                // Items written inside the panel scroll with the content.
                onChildrenChanged: {
                    if (children[1] !== undefined)
                        children[1].parent = contentItem
                }

                Behavior on contentX { QuickNumberAnimation {} }

                Accessible.name: rootItem.Accessible.name + " scrollbar"
                Accessible.role: Accessible.ScrollBar
                Accessible.onIncreaseAction: inner_flickable.scrollRight()
                Accessible.onDecreaseAction: inner_flickable.scrollLeft()
            }

            SquareButton {
                id: leftButton
                anchors.left: parent.left
                width: 24
                height: parent.height
                icon: "qrc:/img/chevronleft-icon.png"
                iconSize: 16
                showCaption: false
                rounded: false
                hasShadow: false
                bgColor: rootItem.arrowBgColor
                bgHoverColor: rootItem.arrowBgHoverColor
                fgColor: rootItem.arrowFgColor
                fgHoverColor: rootItem.arrowFgHoverColor
                bgImage: rootItem.arrowBgImage
                enabled: !inner_flickable.atXBeginning
                opacity: inner_flickable.atXBeginning ? 0 : 1
                onButtonClicked: inner_flickable.scrollLeft()
                onButtonPressed: rootItem.leftPressed = true
                onButtonReleased: rootItem.leftPressed = false
                Accessible.name: rootItem.Accessible.name + " left button"
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (KXAccess.reachable(leftButton)) leftButton.buttonClicked()
            }
            Image {
                source: "qrc:/img/shadow_right.png"
                width: 6
                anchors.top: leftButton.top
                anchors.bottom: leftButton.bottom
                anchors.left: leftButton.right
                fillMode: Image.Stretch
                visible: leftButton.enabled
            }
            SquareButton {
                id: rightButton
                anchors.right: parent.right
                width: 24
                height: parent.height
                icon: "qrc:/img/chevronright-icon.png"
                iconSize: 16
                showCaption: false
                rounded: false
                hasShadow: false
                bgColor: rootItem.arrowBgColor
                bgHoverColor: rootItem.arrowBgHoverColor
                fgColor: rootItem.arrowFgColor
                fgHoverColor: rootItem.arrowFgHoverColor
                bgImage: rootItem.arrowBgImage
                enabled: !inner_flickable.atXEnd
                opacity: inner_flickable.atXEnd ? 0 : 1
                onButtonClicked: inner_flickable.scrollRight()
                onButtonPressed: rootItem.rightPressed = true
                onButtonReleased: rootItem.rightPressed = false
                Accessible.name: rootItem.Accessible.name + " right button"
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (KXAccess.reachable(rightButton)) rightButton.buttonClicked()
            }
            Image {
                source: "qrc:/img/shadow_right.png"
                rotation: 180
                width: 6
                anchors.top: rightButton.top
                anchors.bottom: rightButton.bottom
                anchors.right: rightButton.left
                fillMode: Image.Stretch
                visible: rightButton.enabled
            }
        }
    }
}
