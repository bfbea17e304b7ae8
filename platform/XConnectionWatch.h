#pragma once
// The waits of this process on its X connections, watched for a broken one.
//
// The program defines libxcb's waiting functions itself (xcb_wait_for_reply,
// xcb_wait_for_reply64, xcb_wait_for_event, xcb_wait_for_special_event,
// xcb_request_check), each of which hands the call on to libxcb's own. A
// program that exports its symbols (the host) takes every such wait of the
// process in: Qt's, Xlib's, Mesa's and libxcb's own (its replies of the core
// protocol). Nothing of libxcb is linked: it is found among the loaded
// libraries at the first wait.

namespace Platform {

// From now on, until it is called with nullptr, a wait on an X connection
// that comes back without its reply, event or error because the connection
// is broken (the X server went away) calls handler on the waiting thread,
// before the waiting code sees the missing answer: code that takes an answer
// for granted (Mesa's GLX setup does) never runs on without it, and Qt's
// reader of events, which waits on the connection all the time, reports the
// loss as soon as the connection closes. The handler must not return. A
// connection that Qt could not open at all is never waited on, so a display
// that cannot be reached does not call it.
void WatchXConnections(void (*handler)());

} // namespace Platform
