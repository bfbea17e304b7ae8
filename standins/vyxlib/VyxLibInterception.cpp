// The reports of application starts and ends: the switch (with the host's
// process id), the list of applications to report and the queue of reports,
// kept in the machine root (VyxInterception.h).
#include "standins/vyxlib/VyxLibInternal.h"

#include "standins/vyxlib/VyxInterception.h"
#include "standins/vyxlib/VyxProfileStore.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace VyxLib;

namespace {

// The caller's entries; nullopt when one is no entry: a name without its
// terminator in the field, an empty name or a kind of name not known. No
// byte after the last record is read.
std::optional<std::vector<VyxSim::InterceptionEntry>> Entries(int count, const VyxAppStartStopInfo* records)
{
    std::vector<VyxSim::InterceptionEntry> entries;
    for (int i = 0; i < count; ++i) {
        const VyxAppStartStopInfo& record = records[i];
        const auto end = std::find(std::begin(record.name), std::end(record.name), u'\0');
        if (end == std::end(record.name) || end == std::begin(record.name) ||
            (record.nameType != VYX_APP_NAME_EXECUTABLE && record.nameType != VYX_APP_NAME_STORE_KEY))
            return std::nullopt;
        entries.push_back({VyxSim::Utf8(record.name), static_cast<VyxSim::InterceptedName>(record.nameType)});
    }
    return entries;
}

} // namespace

VYX_EXPORT int Vyx2_ApplicationProfiles_AppInterception_Set(VyxContext context, int one, int pid, int enable)
{
    const Call call = FailableWrite(__func__, EnterContext(__func__, context, one, pid, enable));
    if (call.result)
        return call.result;
    if (one != 1 || pid <= 0 || (enable != 0 && enable != 1))
        return VYX_ERR_INVALID_PARAM;
    return VyxSim::SetInterception(enable == 1, pid) ? VYX_OK : VYX_ERR;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_AppInterceptionList_Set(VyxContext context, int one, int count,
                                                                 const VyxAppStartStopInfo* entries)
{
    const Call call =
        FailableWrite(__func__, EnterContext(__func__, context, one, count, static_cast<const void*>(entries)));
    if (call.result)
        return call.result;
    if (one != 1 || count < 0 || count > VyxSim::kMaxInterceptionEntries)
        return VYX_ERR_INVALID_PARAM;
    if (count > 0 && !entries)
        return VYX_ERR_NULL_POINTER;
    const auto list = Entries(count, entries);
    if (!list)
        return VYX_ERR_INVALID_PARAM;
    return VyxSim::SetInterceptionList(*list) ? VYX_OK : VYX_ERR;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_AppStartStopInfo_Get(VyxContext context, int one, VyxAppStartStopInfo* info)
{
    const Call call = EnterContext(__func__, context, one, static_cast<const void*>(info));
    if (call.result)
        return call.result;
    if (one != 1)
        return VYX_ERR_INVALID_PARAM;
    if (!info)
        return VYX_ERR_NULL_POINTER;
    const auto record = VyxSim::TakeAppStartStop();
    if (!record)
        return VYX_ERR;
    *info = *record;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_ApplicationProfiles_AppStartStop_Resume(VyxContext context, int one, int pid)
{
    const Call call = EnterContext(__func__, context, one, pid);
    if (call.result)
        return call.result;
    return one == 1 && pid > 0 ? VYX_OK : VYX_ERR_INVALID_PARAM;
}
