#pragma once
// What the parts of the quick-setup page share (WydexUI.cpp, the page's
// machine, arrange mode and the cell images): its log component and the
// names of its cell images.
#include "core/base/ComponentId.h"

#include <QString>

namespace UI_Wydex {

inline constexpr int kWydexComponent = ComponentId::SimpleWydexUi;
inline constexpr const char* kCellImageProviderId = "wydexCellBg";
inline constexpr const char* kCellImageUrl = "image://wydexCellBg/";

// A cell's image id: "<row>_<column>".
QString CellImageId(int row, int col);

} // namespace UI_Wydex
