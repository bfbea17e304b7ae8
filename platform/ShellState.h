#pragma once
// The JSON files in which the session's stand-ins keep what they show
// ("<root>/shell/<name>"): read by anyone, changed under the file's lock and
// replaced atomically, so concurrent processes never lose a change. A file
// that is missing or malformed reads as an empty object (malformed ones are
// reported). Update stores nothing and answers false when the file cannot be
// locked or written (reported), so no change is taken for done.
#include "platform/Json.h"
#include "platform/Types.h"

#include <functional>

namespace Platform::ShellState {

JsonValue Read(const char* name);
[[nodiscard]] bool Update(const char* name, const std::function<void(JsonValue& state)>& change);

// Window handles exceed a JSON number's exact range: they are kept as text.
JsonValue HandleValue(Hwnd hwnd);
Hwnd HandleOf(const JsonValue& value);

} // namespace Platform::ShellState
