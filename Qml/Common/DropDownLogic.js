// What the two drop-downs share: opening the pop-up below the face and
// stepping the current entry with Up and Down.
.pragma library
.import "ModelEntries.js" as Entries

// Opens (or closes) the pop-up at the face's bottom-left corner in window
// pixels, as wide as the face.
function openPopup(rootItem, face, popup, item) {
    var top = item
    while (top && top.parent)
        top = top.parent
    var position = rootItem.mapToItem(top, 0, face.height)
    popup.popup(position.x, position.y, face.width)
}

// The current entry moved by delta, stopping at both ends; an index outside
// the entries comes back to the nearest end. True when it changed.
function step(popup, delta) {
    var count = Entries.count(popup.model)
    if (count === 0)
        return false
    var index = popup.currentIndex
    var next = index < 0 || index >= count ? Math.max(0, Math.min(index, count - 1))
                                           : Math.max(0, Math.min(index + delta, count - 1))
    if (next === index)
        return false
    popup.currentIndex = next
    return true
}
