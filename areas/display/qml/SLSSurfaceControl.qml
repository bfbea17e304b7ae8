// A large surface drawn as a scaled map of its displays: one cell per display
// of the surface model, at the display's place and size times slsScale,
// inside the outline of the whole surface. A cell is blue while its display
// is highlighted, shows its background image once it has been assigned, and
// reports a click with the display's grid row and column while the surface
// and the cell take clicks. The models decide all of that; the control only
// draws it.
//
// A surface whose size is still 0 (the models start so and are filled when a
// group exists) has no scale: the control then draws only its outline, as
// without a surface, and no cell.
import QtQuick 2.3
import KXQml 1.0
import "../Common/AccessibleActions.js" as KXAccess

Item {
    id: rootItem

    property SLSSurface slsmodel: null
    property bool fitWidth: true
    property bool topLeft: false
    property int leftOffset: 0
    property bool frameVisible: true
    // The surface's extent along the fitted axis; 0 while it has none.
    readonly property real fittedExtent: slsmodel === null ? 0 : fitWidth ? slsmodel.width : slsmodel.height
    // A surface to draw: a model with a size on both axes.
    readonly property bool hasSurface: slsmodel !== null && slsmodel.width > 0 && slsmodel.height > 0
    property real slsScale: {
        if (slsmodel === null)
            return 1
        if (!hasSurface)
            return 0
        return (fitWidth ? rootItem.width : rootItem.height) / fittedExtent
    }

    signal displayClicked(int displayRow, int displayCol)

    enabled: slsmodel === null ? false : slsmodel.clickable

    Rectangle {
        id: slsSurface
        objectName: "slsSurfaceOutline"
        color: "transparent"
        border.width: 1
        border.color: rootItem.frameVisible ? "white" : "transparent"
        width: rootItem.hasSurface ? rootItem.slsmodel.width * rootItem.slsScale : rootItem.width
        height: rootItem.hasSurface ? rootItem.slsmodel.height * rootItem.slsScale : rootItem.height
        x: rootItem.topLeft ? rootItem.leftOffset : (rootItem.width - width) / 2
        y: rootItem.topLeft ? 0 : (rootItem.height - height) / 2

        Repeater {
            id: slsDisplays
            model: rootItem.hasSurface ? rootItem.slsmodel.displays : null
            delegate: slsDisplayDelegate
        }
    }

    Component {
        id: slsDisplayDelegate

        Rectangle {
            id: slsCell
            objectName: "slsCell_" + modelData.row + "_" + modelData.col
            color: modelData.highlighted ? "#FF0000FF" : "transparent"
            x: modelData.x * rootItem.slsScale
            y: modelData.y * rootItem.slsScale
            width: modelData.width * rootItem.slsScale
            height: modelData.height * rootItem.slsScale
            border.width: 1
            border.color: rootItem.frameVisible ? "white" : "transparent"

            Image {
                id: slsDisplayBg
                objectName: "slsDisplayBg"
                anchors.fill: parent
                source: modelData.bgImageID
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.Stretch
                cache: false
                visible: rootItem.enabled && !modelData.clickable && !modelData.highlighted
            }

            MouseArea {
                id: slsDisplayMouseArea
                anchors.fill: parent
                enabled: rootItem.enabled && modelData.clickable
                onClicked: rootItem.displayClicked(modelData.row, modelData.col)
                Accessible.role: Accessible.Button
                Accessible.name: slsDisplayMouseArea.objectName + " cell: (" + modelData.row + ", " + modelData.col + ")"
                Accessible.description: "cell in the Wydex configuration"
                Accessible.onPressAction: {
                    if (KXAccess.reachable(slsDisplayMouseArea))
                        slsDisplayMouseArea.clicked(null)
                }
            }
        }
    }
}
