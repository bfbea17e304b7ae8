// The base of every button: mouse with hover, touch, keys, focus, the checked
// state with exclusive groups and the tooltip timing. It draws only the
// keyboard-focus frame; derived documents put their visuals into `contents`.
import QtQuick 2.3
import QtQuick.Controls 1.3
import KXQml 1.0

FocusScope {
    id: rootItem

    default property alias contents: visual.data
    property bool isButtonHover: enabled && isButtonEntered && (!isButtonPressed || isButtonTouchPressed)
    property bool isButtonPressed: false
    property bool isButtonTouchPressed: false
    property bool isButtonEntered: false
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedMouseEvents: mouseArea.propagateComposedEvents
    property string focusColor: kxstyle.lightColor
    property bool checked: false
    property ExclusiveGroup exclusiveGroup: null
    property string tooltip: ""
    // Set by a press or a click: the tooltip stays away until the pointer
    // enters the button again, so it never covers what the click opened.
    property bool tooltipSpent: false

    signal buttonClicked()
    signal buttonPressed()
    signal buttonReleased()

    // The button's window when it shows tooltips and tracks keyboard use.
    readonly property var hostWindow: kxstyle.window && kxstyle.window.showTooltip !== undefined
                                      ? kxstyle.window : null

    function doButtonClick() {
        tooltipSpent = true
        hideTooltip()
        if (exclusiveGroup === null)
            checked = !checked
        else
            checked = true
        checkedChanged()
        buttonClicked()
    }

    function pointerUsed() {
        if (hostWindow)
            hostWindow.keyboardUsed = false
    }

    function hideTooltip() {
        if (hostWindow)
            hostWindow.hideTooltip()
    }

    onExclusiveGroupChanged: {
        if (exclusiveGroup)
            exclusiveGroup.bindCheckable(rootItem)
    }

    onActiveFocusChanged: {
        if (!activeFocus)
            hideTooltip()
    }

    Keys.onReturnPressed: doButtonClick()
    Keys.onSpacePressed: doButtonClick()

    readonly property QtObject kxstyle: KXEnvironment.styles

    MultiPointTouchArea {
        id: touchArea
        anchors.fill: parent
        // Only touch points drive it; the mouse belongs to mouseArea.
        mouseEnabled: false

        onPressed: {
            rootItem.isButtonEntered = true
            rootItem.isButtonTouchPressed = true
            rootItem.pointerUsed()
        }
        onReleased: {
            rootItem.isButtonTouchPressed = false
            rootItem.isButtonEntered = false
            rootItem.pointerUsed()
        }

        Item {
            id: visual
            anchors.fill: parent
        }

        Rectangle {
            id: focusRect
            anchors.fill: parent
            color: "transparent"
            opacity: 0.5
            border.width: 1
            border.color: rootItem.hostWindow && rootItem.hostWindow.keyboardUsed && rootItem.activeFocus
                          ? rootItem.focusColor : "transparent"
        }

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            hoverEnabled: rootItem.enabled
            propagateComposedEvents: false

            onEntered: {
                rootItem.pointerUsed()
                rootItem.tooltipSpent = false
                rootItem.isButtonEntered = !mouseArea.pressed
            }
            onExited: {
                rootItem.pointerUsed()
                rootItem.isButtonEntered = false
                toolTipHideTimer.stop()
                // The tooltip belongs to the button the pointer is on.
                if (rootItem.tooltip.length)
                    rootItem.hideTooltip()
            }
            onPressed: {
                rootItem.pointerUsed()
                // The keyboard goes where the user clicked, out of whatever
                // focus scope (the menu bar, another page) held it.
                rootItem.forceActiveFocus()
                rootItem.tooltipSpent = true
                rootItem.isButtonPressed = true
                rootItem.buttonPressed()
                if (propagateComposedEvents)
                    mouse.accepted = false
            }
            onReleased: {
                rootItem.pointerUsed()
                rootItem.isButtonPressed = false
                rootItem.buttonReleased()
                rootItem.hideTooltip()
                if (propagateComposedEvents)
                    mouse.accepted = false
            }
            onClicked: {
                rootItem.pointerUsed()
                rootItem.doButtonClick()
                if (propagateComposedEvents)
                    mouse.accepted = false
            }
            onCanceled: rootItem.hideTooltip()

            Timer {
                id: toolTipShowTimer
                interval: 800
                repeat: false
                running: rootItem.isButtonEntered && !rootItem.isButtonPressed && !rootItem.tooltipSpent
                         && rootItem.tooltip.length > 0
                onTriggered: {
                    if (rootItem.hostWindow)
                        rootItem.hostWindow.showTooltip(rootItem.tooltip)
                }
            }
            Timer {
                id: toolTipHideTimer
                interval: 5800
                repeat: false
                triggeredOnStart: true
                running: rootItem.isButtonEntered && !rootItem.isButtonPressed && !rootItem.tooltipSpent
                         && rootItem.tooltip.length > 0
                onTriggered: rootItem.hideTooltip()
            }
        }
    }
}
