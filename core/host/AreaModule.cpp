#include "core/host/AreaModule.h"

#include <algorithm>

namespace Core {

std::vector<AreaRuntime> RuntimesInStartOrder(const std::vector<IAreaModule*>& modules, std::span<const int> startOrder)
{
    std::vector<AreaRuntime> all;
    for (IAreaModule* module : modules)
        for (const AreaRuntime& runtime : module->Runtimes())
            all.push_back(runtime);
    const auto place = [&](const AreaRuntime& runtime) {
        return std::find(startOrder.begin(), startOrder.end(), runtime.componentId) - startOrder.begin();
    };
    // Stable: runtimes the order does not name keep their module order at the end.
    std::stable_sort(all.begin(), all.end(),
                     [&](const AreaRuntime& a, const AreaRuntime& b) { return place(a) < place(b); });
    return all;
}

} // namespace Core
