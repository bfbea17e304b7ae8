#pragma once
// Carries events of the event manager over to the UI thread. The event
// manager dispatches on the main thread; a page UI or model that lives on the
// UI thread registers the shared handler UIThreadHelper::EventHandler with a
// bridge as its context, and the bridge runs the owner's own handler on the
// UI thread (blocking the main thread until it returned), with the owner as
// the event's context. Owners create the bridge on the UI thread, and before
// deleting it (directly, on the UI thread) unsubscribe every event.
#include "core/base/EventIds.h"

#include <QObject>

namespace UI_Common {

class UIThreadHelper : public QObject {
    Q_OBJECT

public:
    UIThreadHelper(::EventHandler handler, void* context);

    // Registered with the event manager, with a bridge as the context. 0, or
    // -1 for a bridge made on a UI thread that is no longer the running one.
    static int EventHandler(const EventArgs* args);

signals:
    void event(const EventArgs* args);

public slots:
    bool onEvent(const EventArgs* args);

private:
    ::EventHandler handler;
    void* context;
};

} // namespace UI_Common
