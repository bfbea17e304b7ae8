/*
 * Scans the list for entries sharing the chosen one's name, noting any on its bus too, and picks
 * the label from those two flags.
 */
#include "ui/common/GpuNames.h"

namespace UI_Common {

QString GpuDistinction(const std::vector<NamedGpu>& gpus, std::size_t index)
{
    // An index past the end throws std::out_of_range.
    const NamedGpu& gpu = gpus.at(index);
    bool sameName = false;
    bool sameBus = false;
    for (std::size_t k = 0; k < gpus.size(); ++k)
        if (k != index && gpus[k].name == gpu.name) {
            sameName = true;
            sameBus = sameBus || gpus[k].bus == gpu.bus;
        }
    // With bus 3, bdf 0x301 gives "3:0.1"; an unknown bdf falls through to the bus alone, since
    // sameBus implies sameName.
    if (sameBus && gpu.bdf >= 0)
        return QStringLiteral("%1:%2.%3").arg(gpu.bus).arg((gpu.bdf >> 3) & 0x1F).arg(gpu.bdf & 7);
    if (sameName)
        return QString::number(gpu.bus);
    return QString();
}

} // namespace UI_Common
