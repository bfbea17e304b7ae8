#pragma once
// Path texts in the Windows form the game library keeps: "\" separators and
// %NAME% references to environment variables.
#include <QString>

namespace PathText {

// Both parts trimmed, "/" turned into "\", the directory's trailing "\"
// removed and exactly one "\" between them; an empty directory gives "\" and
// the tail.
QString JoinPath(const QString& directory, const QString& tail);

// Replaces every %NAME% whose variable is set by its value, in place; names
// of unset variables stay as they are. Every piece between two "%" is tried
// as a name, so in %A%B%C% the piece B is tried too; a piece holding "=" or
// a zero character is no name. The environment holds 8-bit text here: names
// are looked up as UTF-8, case-sensitively, and values are read as UTF-8. A value longer than MaxVariableLength characters is not
// used: its reference stays unexpanded and a warning is logged. Returns 0.
inline constexpr int MaxVariableLength = 519; // a buffer of 520 with its terminator
int ExpandEnvironmentVariables(QString& text);

} // namespace PathText
