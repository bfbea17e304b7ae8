// A Flow that computes its number of columns and their width from its own
// width, so that children taking columnWidth as their width fill it in
// columns between a minimum and a maximum width. Children move to their new
// places with an animation.
import QtQuick 2.3
import QtQuick.Controls 1.3
import KXQml 1.0
import "Animation"

Flow {
    id: rootFlow

    property int columns: 1
    property int maxColumns: 0
    property int minColumnWidth: 150
    property int maxColumnWidth: 300
    property int columnWidth: width / columns

    // Starts from maxColumns (5 when not given) and adds columns while they
    // are wider than maxColumnWidth, or removes them while they are narrower
    // than minColumnWidth: the fewest columns no wider than the maximum, or
    // the most columns no narrower than the minimum. At least one column;
    // without a positive maximum width no column is added.
    function calculateColumnWidth() {
        var start = maxColumns > 0 ? maxColumns : 5
        var colWidth = rootFlow.width / start
        var cols = start
        if (maxColumnWidth > 0 && colWidth > maxColumnWidth)
            cols = Math.max(start, Math.ceil(rootFlow.width / maxColumnWidth))
        else if (colWidth < minColumnWidth)
            cols = Math.max(1, Math.min(start, Math.floor(rootFlow.width / minColumnWidth)))
        columns = cols
    }

    onWidthChanged: calculateColumnWidth()
    Component.onCompleted: calculateColumnWidth()

    move: Transition {
        LongNumberAnimation {
            properties: "x,y"
            defaultDuration: KXEnvironment.shell && KXEnvironment.shell.useAnimationWorkaround ? 0 : 500
        }
    }
}
