#pragma once
// What the stand-ins of sibling programs share: each start is recorded as one
// line in "<root>/programs/<program>.log", appended under a lock, as starts
// may overlap.
#include <string>

namespace Tools {

// 0 when the line was recorded; 1, with a message, when it could not be (a
// record that is there but cannot be read is kept, not begun again).
int RecordStart(const std::string& program, const std::string& line);

// The program's arguments joined by blanks, as a start is recorded.
std::string JoinedArguments(int argc, char** argv);

} // namespace Tools
