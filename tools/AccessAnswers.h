#pragma once
// The answers kxaccess reads from applications on the accessibility bus
// (AT-SPI over D-Bus), taken apart by their types: an answer of another
// shape than the call's gives nothing, never a wrong value.
#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KxAccess {

// An object on the accessibility bus: its application's bus name and its path.
struct Ref {
    std::string bus;
    std::string path;
};

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A call's answer: the reply, or why there is none.
struct Answer {
    Message reply;
    std::string error;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The answer's one value, or a property's (inside its variant).
std::optional<std::string> StringOf(const Answer& answer);
std::optional<std::uint32_t> Uint32Of(const Answer& answer);
std::optional<double> DoubleOf(const Answer& answer);
std::optional<bool> BoolOf(const Answer& answer);

// Strings (GetInterfaces).
std::vector<std::string> StringsOf(const Answer& answer);
// An object's states (GetState): a bit per state, from its two words.
std::optional<std::uint64_t> StatesOf(const Answer& answer);
// Objects (GetChildren); the null object is left out.
std::vector<Ref> RefsOf(const Answer& answer);
// The names of an object's actions (GetActions).
std::vector<std::string> ActionNamesOf(const Answer& answer);
// A place on the screen (GetExtents).
std::optional<Rect> RectOf(const Answer& answer);

} // namespace KxAccess
