#pragma once
// Where a display sits on the desktop. The multi-display services know it;
// the program installs their lookup here at start-up, so that the common user
// interface asks for it without depending on the display area.
#include <string>

struct VyxDisplayID;

// The answer of a topology lookup: whether the display was found, and its
// left and top on the desktop (the desktop's origin plus the display's offset
// inside it), in desktop pixels; then what else the lookup knows of it.
struct DisplayTopologyInfo {
    bool found = false;
    int x = 0;
    int y = 0;
    bool inWydexGroup = false; // smaller than its desktop: it shows part of a group
    bool cloned = false;       // exactly the size of a desktop of several displays
    int adapterIndex = 0;      // the query's logical adapter index
    int displayIndex = 0;      // the query's logical display index
    int displayNumber = 0;     // 1-based among the maker's displays
    int indexInDesktop = 0;    // its place in its desktop's display list
    // Its number, then "," and the number of every other display at the same place.
    std::string displayNumbers;
    std::string secondText;
};

namespace Core {

using DisplayTopologyLookup = bool (*)(const VyxDisplayID& display, DisplayTopologyInfo& info);

// Installs the lookup (null removes it); any thread.
void SetDisplayTopologyLookup(DisplayTopologyLookup lookup);
// The installed lookup's answer; without one, false and an empty record.
bool GetDisplayTopologyInfo(const VyxDisplayID& display, DisplayTopologyInfo& info);

} // namespace Core
