// Where a pop-up window (a menu, a tooltip) goes so that it can be read
// whole: inside the window it belongs to where it fits there, and always
// inside that window's screen.
.pragma library

// The nearest start of a span of length size to start that lies within
// [low, high]; low when the span is longer than the room.
function clampSpan(start, size, low, high) {
    return Math.max(low, Math.min(start, high - size))
}

// The screen (screen pixels) that holds the middle of a window, else the
// first one; undefined when none is known.
function screenOf(window) {
    var screens = Qt.application.screens
    if (!screens || screens.length === 0)
        return undefined
    var cx = window.x + window.width / 2
    var cy = window.y + window.height / 2
    var chosen = screens[0]
    for (var i = 0; i < screens.length; ++i) {
        var s = screens[i]
        if (cx >= s.virtualX && cx < s.virtualX + s.width && cy >= s.virtualY && cy < s.virtualY + s.height) {
            chosen = s
            break
        }
    }
    return { x: chosen.virtualX, y: chosen.virtualY, width: chosen.width, height: chosen.height }
}

// The top-left corner (screen pixels) for a pop-up of w × h pixels wanted at
// (x, y): moved left so that its right edge stays on the owner window, then
// moved into the owner's screen. Without an owner the point stays as given.
function inside(x, y, w, h, owner) {
    var place = { x: x, y: y }
    if (!owner)
        return place
    place.x = clampSpan(x, w, Math.min(x, owner.x), owner.x + owner.width)
    var area = screenOf(owner)
    if (area && area.width > 0 && area.height > 0) {
        place.x = clampSpan(place.x, w, area.x, area.x + area.width)
        place.y = clampSpan(y, h, area.y, area.y + area.height)
    }
    return place
}
