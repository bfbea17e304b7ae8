#pragma once
// One desktop and the displays that show it, as the multi-display services
// see it: a plain desktop on one display, a clone (one desktop on several
// displays of its size) or a group (one desktop over a grid of displays).
#include "core/base/VyxApi.h"

#include <vector>

namespace Runtime {

struct TopologyDisplay {
    VyxDisplayID display;
    int viewOrientation = 0; // inside its group; 0 otherwise
    int width = 0;           // the display's area inside the desktop
    int height = 0;
    int offsetX = 0;
    int offsetY = 0;
    int gridRow = 0;
    int gridColumn = 0;
    int displayNumber = 0; // 1-based among the maker's displays; 0: not among them
};

struct DesktopTopology {
    int gpuBdf = -1;
    int orientation = 0; // 0, 90, 180 or 270
    int width = 0;       // as displayed: the mode's resolutions swapped for 90 and 270
    int height = 0;
    int originX = 0;
    int originY = 0;
    int rows = 1;
    int columns = 1;
    int slsMapIndex = -1; // the group claiming the desktop, -1: none
    int layoutValue = 512;
    std::vector<TopologyDisplay> displays;
};

} // namespace Runtime
