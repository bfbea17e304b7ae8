#pragma once
// Path texts in the Windows form the game library keeps: "\" separators and
// %NAME% references to environment variables.
#include <QString>

#include <filesystem>
#include <optional>

namespace PathText {

// Both parts trimmed, "/" turned into "\", the directory's trailing "\"
// removed and exactly one "\" between them; an empty directory gives "\" and
// the tail.
QString JoinPath(const QString& directory, const QString& tail);

// Replaces every %NAME% whose variable is set by its value, in place; names
// of unset variables stay as they are. Every piece between two "%" is tried
// as a name, so in %A%B%C% the piece B is tried too; a piece holding "=" or
// a zero character is no name. The variables are those of the simulated
// machine (Platform::MachineEnvironment: its folders as Windows paths, the
// user's name), looked up case-blind as Windows does; an occurrence is
// replaced only as the piece is spelled. A value longer than
// MaxVariableLength characters is not used: its reference stays unexpanded
// and a warning is logged. Returns 0.
inline constexpr int MaxVariableLength = 519; // a buffer of 520 with its terminator
int ExpandEnvironmentVariables(QString& text);

// The on-disk place of an absolute Windows path on any drive of the machine
// (C: its root, another letter that letter's folder in it), each element
// matched case-blind; nullopt for a text that is no such path (relative,
// "." or ".." elements, wildcards, characters Windows refuses in names).
std::optional<std::filesystem::path> ToHostPath(const QString& windowsPath);
// The place an absolute Windows path names once every link is followed, as
// a path below Platform::MachineRoot(); nullopt when it names nothing, cannot
// be resolved (as for ToHostPath) or a link on the way leads out of the
// machine root.
std::optional<std::filesystem::path> CanonicalInsideRoot(const QString& windowsPath);
// Whether the path names an existing regular file or folder. A path that
// cannot be resolved is not there; a symbolic link is followed only while it
// stays inside the machine root.
bool FileExists(const QString& windowsPath);
bool DirExists(const QString& windowsPath);

} // namespace PathText
