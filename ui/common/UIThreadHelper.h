#pragma once
// Carries events of the event manager over to the UI thread. The event
// manager dispatches on the main thread; a page UI or model that lives on the
// UI thread registers the shared handler UIThreadHelper::EventHandler with a
// bridge as its context, and the bridge runs the owner's own handler on the
// UI thread (blocking the main thread until it ran or was dropped, or at most
// Core::UIWait::ExitAnswerMs once an exit is asked), with the owner as the
// event's context. Owners create the bridge on the UI thread, and
// before deleting it (directly, on the UI thread) unsubscribe every event; or
// take a kept bridge (CreateKept), which lives for the process and is disarmed
// when its owner goes, since a dispatch already under way may still reach it.
#include "core/base/EventIds.h"

#include <QObject>

#include <mutex>

namespace UI_Common {

class UIThreadHelper : public QObject {
    Q_OBJECT

public:
    UIThreadHelper(::EventHandler handler, void* context);

    // A bridge made on the calling thread and kept for the rest of the process.
    static UIThreadHelper* CreateKept(::EventHandler handler, void* context);

    // Registered with the event manager, with a bridge as the context. 0, or
    // -1 for a bridge made on a UI thread that is no longer the running one.
    static int EventHandler(const EventArgs* args);

    // From now on events reaching the bridge are dropped, and a dispatch
    // waiting for one already handed over is let go.
    void Disarm();

public slots:
    bool onEvent(const EventArgs* args);

private:
    ::EventHandler Handler() const;

    // Guards the handler, and a hand-over to the UI thread against Disarm.
    mutable std::mutex lock_;
    ::EventHandler handler;
    void* context;
};

} // namespace UI_Common
