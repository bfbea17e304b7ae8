#pragma once
// The host's areas, the one place that names them all: their modules in
// order, and the start order of their runtimes.
#include "core/host/AreaModule.h"

#include <memory>
#include <vector>

namespace HostModules {

// The areas' modules, in order: the home area (the launcher shell) first,
// then the pages' areas in the order the lifecycle registers their pages.
std::vector<std::unique_ptr<Core::IAreaModule>> Make();

// The areas' runtimes' start order, by component id: a contract of the
// lifecycle, which initialises them in this order after the host's system
// services.
extern const std::vector<int> RuntimeStartOrder;

} // namespace HostModules
