/*
 * Turns a D-Bus reply into plain C++ values, checking the type of what is there before reading it.
 * Each public reader goes through ReadFirst, which finds the first argument; ForEachElement builds
 * on it for arrays, and Fields takes the structs apart. The results own their data, so they stay
 * valid after the answer's message is released. Readers that return a vector give an empty one
 * both for a failed call and for an empty list, so only the answer itself tells these apart.
 */
#include "tools/AccessAnswers.h"

#include <cstddef>
#include <utility>

namespace KxAccess {

namespace {

// Reads the answer's first argument (a property's value inside its
// variant) when it has this type.
template <typename Read>
auto ReadFirst(const Answer& answer, int type, Read read)
    -> std::optional<decltype(read(std::declval<DBusMessageIter&>()))>
{
    DBusMessageIter it;
    if (!answer.reply || !dbus_message_iter_init(answer.reply.get(), &it))
        return std::nullopt;
    DBusMessageIter inner;
    DBusMessageIter* at = &it;
    // Only one variant layer is opened: a variant inside a variant fails the type check below.
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &inner);
        at = &inner;
    }
    if (dbus_message_iter_get_arg_type(at) != type)
        return std::nullopt;
    return read(*at);
}

// T must have the exact size of the D-Bus type, since libdbus writes through an untyped pointer.
// For strings it yields a pointer into the message, not a copy.
template <typename T>
T Basic(DBusMessageIter& it)
{
    T value{};
    dbus_message_iter_get_basic(&it, &value);
    return value;
}

// Calls read for each element of an array.
template <typename Read>
void ForEachElement(const Answer& answer, int elementType, Read read)
{
    ReadFirst(answer, DBUS_TYPE_ARRAY, [&](DBusMessageIter& array) {
        DBusMessageIter element;
        dbus_message_iter_recurse(&array, &element);
        // The end of the array reads as DBUS_TYPE_INVALID, which also stops the loop; an array of
        // another element type stops it before the first read.
        for (; dbus_message_iter_get_arg_type(&element) == elementType; dbus_message_iter_next(&element))
            read(element);
        // ReadFirst wraps the result in an optional, which cannot hold void.
        return true;
    });
}

// The basic fields of a struct, in order, when they have these types.
template <typename T, std::size_t N>
bool Fields(DBusMessageIter& structure, const int (&types)[N], T (&values)[N])
{
    DBusMessageIter field;
    dbus_message_iter_recurse(&structure, &field);
    for (std::size_t i = 0; i < N; ++i, dbus_message_iter_next(&field)) {
        // A struct that is too short fails here as well, while extra fields at its end are
        // ignored. On failure the values may be only partly filled.
        if (dbus_message_iter_get_arg_type(&field) != types[i])
            return false;
        dbus_message_iter_get_basic(&field, &values[i]);
    }
    return true;
}

} // namespace

std::optional<std::string> StringOf(const Answer& answer)
{
    return ReadFirst(answer, DBUS_TYPE_STRING, [](DBusMessageIter& it) { return std::string(Basic<const char*>(it)); });
}

std::optional<std::uint32_t> Uint32Of(const Answer& answer)
{
    return ReadFirst(answer, DBUS_TYPE_UINT32, Basic<dbus_uint32_t>);
}

std::optional<double> DoubleOf(const Answer& answer)
{
    return ReadFirst(answer, DBUS_TYPE_DOUBLE, Basic<double>);
}

std::optional<bool> BoolOf(const Answer& answer)
{
    // dbus_bool_t is 32 bits wide, so reading straight into a bool would write past it.
    return ReadFirst(answer, DBUS_TYPE_BOOLEAN, [](DBusMessageIter& it) { return Basic<dbus_bool_t>(it) != 0; });
}

std::vector<std::string> StringsOf(const Answer& answer)
{
    std::vector<std::string> out;
    ForEachElement(answer, DBUS_TYPE_STRING, [&](DBusMessageIter& it) { out.emplace_back(Basic<const char*>(it)); });
    return out;
}

std::optional<std::uint64_t> StatesOf(const Answer& answer)
{
    std::vector<dbus_uint32_t> words;
    ForEachElement(answer, DBUS_TYPE_UINT32, [&](DBusMessageIter& it) { words.push_back(Basic<dbus_uint32_t>(it)); });
    if (words.size() != 2)
        return std::nullopt;
    // The first word holds bits 0 to 31, the second 32 to 63: words 5 and 1 give 4294967301.
    // Widening comes before the shift, as shifting a 32-bit value by 32 is undefined.
    return std::uint64_t{words[0]} | std::uint64_t{words[1]} << 32;
}

std::vector<Ref> RefsOf(const Answer& answer)
{
    std::vector<Ref> out;
    ForEachElement(answer, DBUS_TYPE_STRUCT, [&](DBusMessageIter& it) {
        const char* fields[2];
        // A malformed element is skipped and the rest of the list is still read.
        if (!Fields(it, {DBUS_TYPE_STRING, DBUS_TYPE_OBJECT_PATH}, fields))
            return;
        Ref ref{fields[0], fields[1]};
        if (ref.path != "/org/a11y/atspi/null")
            out.push_back(std::move(ref));
    });
    return out;
}

std::vector<std::string> ActionNamesOf(const Answer& answer)
{
    std::vector<std::string> out;
    ForEachElement(answer, DBUS_TYPE_STRUCT, [&](DBusMessageIter& it) {
        // All three strings are matched to confirm the shape, though only the first is kept.
        const char* fields[3];
        if (Fields(it, {DBUS_TYPE_STRING, DBUS_TYPE_STRING, DBUS_TYPE_STRING}, fields))
            out.emplace_back(fields[0]);
    });
    return out;
}

std::optional<Rect> RectOf(const Answer& answer)
{
    return ReadFirst(answer, DBUS_TYPE_STRUCT, [](DBusMessageIter& it) -> std::optional<Rect> {
        dbus_int32_t fields[4];
        if (!Fields(it, {DBUS_TYPE_INT32, DBUS_TYPE_INT32, DBUS_TYPE_INT32, DBUS_TYPE_INT32}, fields))
            return std::nullopt;
        // The lambda's own optional ends up inside ReadFirst's; value_or flattens the two, so a
        // wrong type and wrong fields both give nullopt.
        return Rect{fields[0], fields[1], fields[2], fields[3]};
    }).value_or(std::nullopt);
}

} // namespace KxAccess
