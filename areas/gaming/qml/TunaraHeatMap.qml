// The tuning heat map: a field whose vertical axis is the GPU clock and whose
// horizontal axis is the power limit, with a knob at the current pair of
// values. A click into the field or a drag of the knob asks the page for new
// values through the two request signals; the control writes no model.
import QtQuick 2.3
import KXQml 1.0
import "../Common/"
import "../Common/Animation"

Rectangle {
    id: heatMapRoot

    property int minGpuClock: 300
    property int maxGpuClock: 1500
    property int currentClocksValue: -1
    property real gpuDisplayScale: 1
    property string gpuUnit: ""
    property int minPowerControl: -20
    property int maxPowerControl: 20
    property int currentPowerValue: -1
    property string powerLimitLegend: qsTr("Power Limit")
    property string gpuClockLegend: qsTr("GPU Clock")
    property bool centered: Math.abs(minGpuClock) == Math.abs(maxGpuClock)
    // Whether the driver gave each axis: the values of an axis it did not
    // give (a GPU without clock levels) read as a dash, never as the
    // defaults above.
    property bool gpuClockKnown: true
    property bool powerKnown: true
    readonly property string unknownValue: "\u2014"

    signal requestGpuValueChanged(int gpu)
    signal requestPowerValueChanged(int power)

    width: 100
    height: 62
    color: "transparent"

    // Places the knob's centre at the current values (the clock's maximum at
    // the top, the power's minimum at the left). A value outside its range,
    // or an axis without extent, leaves that coordinate alone.
    function updateKnobPosition() {
        if (maxGpuClock !== minGpuClock && canvas.height > 0
                && currentClocksValue >= minGpuClock && currentClocksValue <= maxGpuClock)
            knob.y = Math.round(canvas.height - (currentClocksValue - minGpuClock)
                                / ((maxGpuClock - minGpuClock) / canvas.height) - knob.height / 2)
        if (maxPowerControl !== minPowerControl
                && currentPowerValue >= minPowerControl && currentPowerValue <= maxPowerControl)
            knob.x = Math.round(canvas.width * ((currentPowerValue - minPowerControl)
                                                / (maxPowerControl - minPowerControl)) - knob.width / 2)
    }

    // Turns a point of the field into requested values, only while the user
    // clicks or drags (moves made by updateKnobPosition ask for nothing).
    function mouseEvent(x, y) {
        if (!(knobDrag.pressed || canvasMouse.mouseClicked))
            return
        console.log("mouseEvent " + x + ", " + y)
        if (canvas.width > 0 && maxPowerControl !== minPowerControl) {
            var power = minPowerControl + x * (maxPowerControl - minPowerControl) / canvas.width
            if (power >= minPowerControl && power <= maxPowerControl)
                requestPowerValueChanged(power)
        }
        if (canvas.height > 0 && maxGpuClock !== minGpuClock) {
            var gpu = minGpuClock + (canvas.height - y) * (maxGpuClock - minGpuClock) / canvas.height
            if (gpu >= minGpuClock && gpu <= maxGpuClock)
                requestGpuValueChanged(gpu)
        }
        canvasMouse.mouseClicked = false
    }

    Component.onCompleted: updateKnobPosition()
    onWidthChanged: updateKnobPosition()
    onHeightChanged: updateKnobPosition()
    onCurrentClocksValueChanged: {
        if (!knobDrag.drag.active)
            updateKnobPosition()
    }
    onCurrentPowerValueChanged: {
        if (!knobDrag.drag.active)
            updateKnobPosition()
    }

    readonly property QtObject kxstyle: KXEnvironment.styles

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        color: kxstyle.controlBgColor
    }

    Rectangle {
        id: canvas
        objectName: "heatMapField"

        property int textMargine: 15

        anchors.fill: parent
        anchors.topMargin: textMargine
        anchors.bottomMargin: textMargine
        color: "transparent"

        Rectangle {
            id: gpuClockAxis
            width: 3
            color: kxstyle.lightColor
            opacity: 0.4
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.bottom: parent.bottom
        }

        Rectangle {
            id: powerLimitAxis
            objectName: "heatMapPowerAxis"
            height: 3
            color: kxstyle.lightColor
            opacity: 0.4
            anchors.verticalCenter: centered ? parent.verticalCenter : parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 2

            KXText {
                text: powerKnown ? minPowerControl + "%" : unknownValue
                anchors.bottom: parent.top
                anchors.left: parent.left
                font.pixelSize: kxstyle.smallFontSize
                color: kxstyle.lightColor
            }
            KXText {
                text: powerKnown ? maxPowerControl + "%" : unknownValue
                anchors.bottom: parent.top
                anchors.right: parent.right
                font.pixelSize: kxstyle.smallFontSize
                color: kxstyle.lightColor
            }
        }

        KXText {
            text: powerLimitLegend
            anchors.bottom: centered ? powerLimitAxis.top : parent.bottom
            anchors.bottomMargin: 2
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: 60
            font.pixelSize: kxstyle.smallFontSize
            color: kxstyle.lightColor
            opacity: 0.4
        }

        KXText {
            text: gpuClockLegend
            anchors.left: gpuClockAxis.left
            anchors.leftMargin: 2
            anchors.bottom: powerLimitAxis.top
            font.pixelSize: kxstyle.smallFontSize
            color: kxstyle.lightColor
            opacity: 0.4
            transform: Rotation { origin.x: 0; origin.y: 0; angle: 270 }
        }

        MouseArea {
            id: canvasMouse

            property bool mouseClicked: false

            anchors.fill: parent
            onClicked: {
                mouseClicked = true
                mouseEvent(mouseX, mouseY)
            }
        }

        Rectangle {
            id: knob
            objectName: "heatMapKnob"
            width: 12
            height: 12
            radius: 6
            color: kxstyle.lightColor
            opacity: 1

            onXChanged: mouseEvent(x + width / 2, y + height / 2)
            onYChanged: mouseEvent(x + width / 2, y + height / 2)

            Behavior on x { QuickNumberAnimation {} }
            Behavior on y { QuickNumberAnimation {} }

            MouseArea {
                id: knobDrag
                objectName: "heatMapKnobDrag"
                anchors.fill: parent
                drag.target: knob
                drag.threshold: 0
                drag.axis: Drag.XandYAxis
                drag.minimumX: knob.width * -0.5
                drag.maximumX: canvas.width - knob.width / 2
                drag.minimumY: knob.height * -0.5
                drag.maximumY: canvas.height - knob.width / 2
            }
        }
    }

    KXText {
        objectName: "heatMapClockMax"
        text: gpuClockKnown ? (maxGpuClock * gpuDisplayScale).toFixed(2) + gpuUnit : unknownValue
        anchors.horizontalCenter: parent.horizontalCenter
        font.pixelSize: kxstyle.smallFontSize
        color: kxstyle.lightColor
        opacity: 0.4
    }

    KXText {
        objectName: "heatMapClockMin"
        text: gpuClockKnown ? (minGpuClock * gpuDisplayScale).toFixed(2) + gpuUnit : unknownValue
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        font.pixelSize: kxstyle.smallFontSize
        color: kxstyle.lightColor
        opacity: 0.4
    }

    Column {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: gpuClockLegend + "," + powerLimitLegend
        Accessible.description: gpuClockID.text + "," + powerLimitID.text

        KXText {
            id: gpuClockID
            objectName: "heatMapClockText"
            text: gpuClockLegend + ": "
                  + (gpuClockKnown ? (currentClocksValue * gpuDisplayScale).toFixed(2) + gpuUnit : unknownValue)
            font.pixelSize: kxstyle.smallFontSize
            color: kxstyle.lightColor
        }
        KXText {
            id: powerLimitID
            objectName: "heatMapPowerText"
            text: powerLimitLegend + ": " + (powerKnown ? currentPowerValue + "%" : unknownValue)
            font.pixelSize: kxstyle.smallFontSize
            color: kxstyle.lightColor
        }
    }
}
