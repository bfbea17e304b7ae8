#pragma once
// A notification that the display runtimes raise once per user: when the
// marker "AlreadyNotified" under their key is missing (in either hive), the
// notification is raised and the marker written.
namespace Runtime {

inline constexpr const char* OnceNoticeMarker = "AlreadyNotified";

void RaiseNotificationOnce(const char* markerKey, int notificationId);

} // namespace Runtime
