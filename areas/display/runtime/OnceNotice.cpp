/*
 * Posts a notification event unless a marker value can already be read under the given key, then
 * writes the marker as 1; its presence alone decides, since the number read is not examined.
 */
#include "areas/display/runtime/OnceNotice.h"

#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"

#include <cstdint>

namespace Runtime {

void RaiseNotificationOnce(const char* markerKey, int notificationId)
{
    std::uint32_t marker = 0;
    if (RegistryAccess::ReadDword(markerKey, OnceNoticeMarker, &marker))
        return;
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_ULVEK_EVENTID, 0, notificationId);
    const std::uint32_t one = 1;
    RegistryAccess::WriteDword(markerKey, OnceNoticeMarker, &one);
}

} // namespace Runtime
