#pragma once
// Where a display sits on the desktop. The multi-display services know it;
// the program installs their lookup here at start-up, so that the common user
// interface asks for it without depending on the display area.
struct VyxDisplayID;

// The answer of a topology lookup: whether the display was found, and its
// left and top on the desktop (the desktop's origin plus the display's offset
// inside it), in desktop pixels.
struct DisplayTopologyInfo {
    bool found = false;
    int x = 0;
    int y = 0;
};

namespace Core {

using DisplayTopologyLookup = bool (*)(const VyxDisplayID& display, DisplayTopologyInfo& info);

// Installs the lookup (null removes it); any thread.
void SetDisplayTopologyLookup(DisplayTopologyLookup lookup);
// The installed lookup's answer; without one, false and an empty record.
bool GetDisplayTopologyInfo(const VyxDisplayID& display, DisplayTopologyInfo& info);

} // namespace Core
