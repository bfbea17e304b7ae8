// Whether an assistive technology's action may act on a control: only where
// the pointer could, that is while the control is enabled and shown and no
// modal cover (an in-page dialog, which swallows the pointer's clicks where it
// lies) is painted over it; a control it may act on is first scrolled into
// its view. Every document's accessibility actions ask first.
.pragma library

// The item and its ancestors, the top one first.
function lineOf(item) {
    var line = []
    for (var at = item; at; at = at.parent)
        line.unshift(at)
    return line
}

function indexIn(list, item) {
    for (var i = 0; i < list.length; ++i) {
        if (list[i] === item)
            return i
    }
    return -1
}

// Whether a is painted over b: at their first ancestors that differ, the
// higher z, else the later child. Neither is over its own ancestor.
function paintedOver(a, b) {
    var lineA = lineOf(a)
    var lineB = lineOf(b)
    var k = 0
    while (k < lineA.length && k < lineB.length && lineA[k] === lineB[k])
        ++k
    if (k === 0 || k >= lineA.length || k >= lineB.length)
        return false
    var childA = lineA[k]
    var childB = lineB[k]
    if (childA.z !== childB.z)
        return childA.z > childB.z
    var siblings = lineA[k - 1].children
    return indexIn(siblings, childA) > indexIn(siblings, childB)
}

// Where a press lands on the item, in scene coordinates: its centre, as it
// will lie once the views that hold it have scrolled it into them (kept
// inside each view's own rectangle).
function pressPoint(item) {
    var centre = item.mapToItem(null, item.width / 2, item.height / 2)
    var x = centre.x
    var y = centre.y
    for (var at = item.parent; at; at = at.parent) {
        if (at.contentY === undefined || at.flicking === undefined)
            continue
        var origin = at.mapToItem(null, 0, 0)
        x = Math.min(Math.max(x, origin.x), origin.x + at.width - 1)
        y = Math.min(Math.max(y, origin.y), origin.y + at.height - 1)
    }
    return { x: x, y: y }
}

// Whether the press on the item lands inside the cover, in scene coordinates.
function liesUnder(item, cover) {
    var point = pressPoint(item)
    var origin = cover.mapToItem(null, 0, 0)
    return point.x >= origin.x && point.x < origin.x + cover.width && point.y >= origin.y &&
           point.y < origin.y + cover.height
}

// Every shown modal cover below root.
function coversBelow(root, found) {
    if (!root.visible)
        return found
    if (root.modalCover === true)
        found.push(root)
    var children = root.children
    for (var i = 0; i < children.length; ++i)
        coversBelow(children[i], found)
    return found
}

// A press refused changes nothing: the keyboard stays where it was.
function reachable(item) {
    if (!item || !item.enabled || !item.visible)
        return false
    var line = lineOf(item)
    var covers = coversBelow(line[0], [])
    for (var i = 0; i < covers.length; ++i) {
        if (paintedOver(covers[i], item) && liesUnder(item, covers[i]))
            return false
    }
    // A control scrolled out of its view is brought into it first,
    // as the pointer would need: it takes the keyboard, and the window
    // scrolls the views that hold it to it.
    item.forceActiveFocus()
    return true
}
