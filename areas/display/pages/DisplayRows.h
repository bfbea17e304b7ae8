#pragma once
// The rows of the display page: one per display of the maker's GPUs that is
// in the current desktop, in the order the system services list them, with
// its completed identity (an unknown logical adapter is filled in as the
// display runtimes do, so that a row and a runtime's record of the same
// display compare equal), its numbers, its label ("name, Cloned, Wydex,
// connector (adapter) "), and the advanced-settings page that fits the
// displays found. Any thread; reads the system services, the multi-display
// services and the display-control library.
#include "core/base/VyxApi.h"

#include <QString>

#include <vector>

namespace UI_Display {

struct DisplayRow {
    VyxDisplayID id;
    QString numbers; // its number, then those of the displays at its place
    QString label;
};

struct DisplayRows {
    std::vector<DisplayRow> rows;
    // "LeafName=..." for the advanced-settings program, or empty.
    QString pageArgument;
};

// The connector's text in a label (", HDMI"), untranslated; empty for a type
// without one.
const char* ConnectorText(int connectorType);

// The advanced-settings page for what the displays have.
struct DisplayKinds {
    bool hdmi = false;
    bool underscan = false;
    bool digitalFlatPanel = false;
    bool lcdPanel = false;
};
QString AdvancedSettingsPage(const DisplayKinds& kinds);

// Reads the rows as they are now.
DisplayRows ReadDisplayRows();

} // namespace UI_Display
