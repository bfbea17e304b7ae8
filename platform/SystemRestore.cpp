#include "platform/SystemRestore.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/System.h"

#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {

std::filesystem::path PointsLog()
{
    return MachineRoot() / "restore" / "points.log";
}

// GCC 12's optimiser reports an overlapping memcpy (-Wrestrict) inside
// std::string for "literal" + std::string below: a known false positive
// (GCC bug 105651), the two strings never share memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// How many restore points were begun: the lines of their beginnings.
std::int64_t RecordedPoints()
{
    auto content = ReadFile(PointsLog(), FollowLink::No);
    if (!content)
        return 0;
    const std::string mark = "\t" + std::to_string(BEGIN_SYSTEM_CHANGE) + "\t";
    std::int64_t points = 0;
    for (size_t at = content->find(mark); at != std::string::npos; at = content->find(mark, at + 1))
        ++points;
    return points;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// False when the point could not be recorded (reported).
bool RecordPoint(std::int64_t sequence, int event, const std::string& description)
{
    CreateFolders(PointsLog().parent_path());
    return AppendLine(PointsLog(), std::to_string(sequence) + "\t" + std::to_string(event) + "\t" + description);
}

} // namespace

bool SystemRestorePresent()
{
    return SystemFact("systemRestore").value_or("on") != "absent";
}

RestorePointResult SetRestorePoint(int event, int type, std::int64_t sequence, const std::string& description)
{
    if (SystemFact("systemRestore").value_or("on") == "off")
        return {ERROR_SERVICE_DISABLED, 0};
    if (event == BEGIN_SYSTEM_CHANGE)
        sequence = RecordedPoints() + 1;
    if (!RecordPoint(sequence, event, description))
        return {ERROR_WRITE_FAULT, 0};
    return {0, sequence};
}

} // namespace Platform
