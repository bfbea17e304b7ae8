// Entries of a menu model: a script array (of strings or objects) or a list
// model (an object with get(index) and count).
.pragma library

// The number of entries: a list model's count, an array's length, else 0.
function count(model) {
    if (!model)
        return 0
    if (typeof model.count === "number")
        return model.count
    if (typeof model.length === "number")
        return model.length
    return 0
}

// The text of entry index as the model holds it: the entry itself, or its
// member named textRole; "" for a missing model, entry or member.
function text(model, textRole, index) {
    if (!model)
        return ""
    var entry = typeof model.get === "function" ? model.get(index) : model[index]
    if (!entry)
        return ""
    var value = textRole !== "" ? entry[textRole] : entry
    return value === undefined || value === null ? "" : String(value)
}
