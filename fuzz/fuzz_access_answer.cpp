// An answer from an application on the accessibility bus: the input is a
// whole D-Bus message as it comes over the wire (libdbus checks its framing
// and types), read by each of kxaccess's readers, whatever call it answers.
#include "tools/AccessAnswers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
    dbus_error_free(&error);
    if (!message)
        return 0;
    KxAccess::Answer answer{KxAccess::Message(message), {}};
    KxAccess::StringOf(answer);
    KxAccess::Uint32Of(answer);
    KxAccess::DoubleOf(answer);
    KxAccess::BoolOf(answer);
    KxAccess::StringsOf(answer);
    if (const auto states = KxAccess::StatesOf(answer); states && KxAccess::StringsOf(answer).size() > 0)
        __builtin_trap(); // an array of words is never one of strings
    for (const KxAccess::Ref& ref : KxAccess::RefsOf(answer))
        if (ref.path == "/org/a11y/atspi/null" || !dbus_validate_path(ref.path.c_str(), nullptr))
            __builtin_trap();
    KxAccess::ActionNamesOf(answer);
    KxAccess::RectOf(answer);
    return 0;
}
