/*
 * Takes a connection from one state to the next. A request, made directly or queued by handle,
 * must pass the guard; it is then stored and shown to the handlers, and an answer that differs
 * becomes the next request in a nested call. The outermost call removes a connection that has
 * ended. stateLock_ is held throughout and is recursive, so nested calls on the same thread can
 * take it again. Threads waiting for a change sleep on a separate lock and are woken through
 * NotifyStateWaiters.
 */
#include "wireless/server/CMirova.h"

#include <algorithm>
#include <chrono>
#include <thread>

// The connection state machine: the guard, the handlers' answers followed
// recursively, the decommitting of a connection that ended, the queued
// state changes and commands, and the waits on a change of state.

bool CMirova::GuardAccepts(MirovaState_e current, MirovaState_e requested)
{
    // Asking for the current state counts as refused, so ChangeState returns MIROVA_STATE_UNKNOWN
    // for it.
    if (requested == current)
        return false;
    // Once a disconnect has begun, only the next higher value is accepted, so no step can be
    // skipped or turned back. This relies on these states having consecutive values.
    if (current >= MIROVA_STATE_DISCONNECT_START && current <= MIROVA_STATE_DISCONNECTING_RESOURCES)
        return requested == current + 1;
    // From here 10 to 74 are refused, while 9 and 75 pass. The cast turns a negative value into a
    // large one, which passes too.
    if (current == MIROVA_STATE_DISCONNECTED)
        return static_cast<std::uint32_t>(requested) < 10 || static_cast<std::uint32_t>(requested) > 74;
    if (requested == MIROVA_STATE_CONNECTED_STREAM_START)
        return current == MIROVA_STATE_CONNECTED || current == MIROVA_STATE_CONNECTED_STREAM_PAUSED ||
               current == MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME ||
               current == MIROVA_STATE_CONNECTED_SOURCE_DISABLED;
    return true;
}

MirovaState_e CMirova::CallOnStateChangeNotify(CWDActiveConnection* connection, MirovaState_e requested)
{
    Log("CMirova::CallOnStateChangeNotify(eState=%d) enter\n", requested);
    MirovaState_e result = requested;
    std::lock_guard lock(handlerLock_);
    // By index: a handler may register another one while it answers.
    for (size_t i = 0; i < handlers_.size(); ++i) {
        IMirovaNotification* handler = handlers_[i];
        if (!handler)
            continue;
        const MirovaState_e answer = handler->OnStateChangeNotify(this, connection, requested);
        // The first answer that differs from the request wins. For request 20 and answers 20, 30
        // and 40 the result is 30, and 40 is only logged as a conflict.
        if (answer == requested || answer == result)
            continue;
        if (result == requested)
            result = answer;
        else
            Log("CMirova::CallOnStateChangeNotify(eState=%d) state change conflict: %d/%d/%d pClass=%p\n", requested,
                requested, result, answer, static_cast<void*>(handler));
    }
    Log("CMirova::CallOnStateChangeNotify(eState=%d) leave: State=%d->%d\n", requested, requested, result);
    return result;
}

MirovaState_e CMirova::ChangeState(CWDActiveConnection* connection, MirovaState_e requested, int depth)
{
    std::unique_lock state(stateLock_);
    // Membership is tested before the pointer is used, as the connection may have been released
    // before this thread got the lock.
    if (!connection || !IsInList(connection))
        return MIROVA_STATE_UNKNOWN;
    if (!GuardAccepts(connection->GetCurrentState(), requested))
        return MIROVA_STATE_UNKNOWN;
    // Stored before the handlers are asked, so they see the new state and the guard judges their
    // answer against it.
    connection->SetState(requested);
    const MirovaState_e answer = CallOnStateChangeNotify(connection, requested);
    const MirovaHandle handle = connection->Handle();
    // Observers hear of this state before the answer is followed, so they get the states in the
    // order they were entered.
    if (stateCallback_)
        stateCallback_(handle, requested);
    PostToMessageHandlers(MirovaMessages::kStateChange, handle, requested);
    if (requested == MIROVA_STATE_CONNECTED)
        PostToMessageHandlers(MirovaMessages::kConnected, handle, 0);
    if (requested == MIROVA_STATE_DISCONNECTED) {
        PostToMessageHandlers(MirovaMessages::kDisconnected, handle, DisconnectReason());
        Log("Disconnect reason: %d\n", DisconnectReason());
    }
    MirovaState_e result = requested;
    if (answer != requested) {
        Log("CMirova::ChangeState(depth=%d) State transition requested: %d -> %d\n", depth, requested, answer);
        result = ChangeState(connection, answer, depth + 1);
        Log("CMirova::ChangeState(depth=%d) State transition complete: %d->%d->%d\n", depth, requested, answer,
            result);
    }
    // Nested calls leave the removal to the outermost one, since the levels above still use the
    // pointer. MIROVA_STATE_UNKNOWN also arrives here when the guard refused a handler's answer,
    // which ends the connection too. After either result the caller's pointer may be dangling.
    if (depth == 0 && (result == MIROVA_STATE_DISCONNECTED || result == MIROVA_STATE_UNKNOWN))
        Decommit(connection);
    return result;
}

void CMirova::Decommit(CWDActiveConnection* connection)
{
    Log("CMirova::ChangeState() MIROVA_STATE_DISCONNECTED|UNKNOWN decommit connection object\n");
    const MirovaHandle handle = connection->Handle();
    std::unique_ptr<CWDActiveConnection> owned;
    {
        std::lock_guard lock(connectionLock_);
        for (auto entry = connections_.begin(); entry != connections_.end(); ++entry)
            if (entry->get() == connection) {
                // Ownership moves out under the lock, but the object is destroyed after
                // connectionLock_ is released, so its destructor does not run under that lock.
                owned = std::move(*entry);
                connections_.erase(entry);
                break;
            }
        queue_->RemoveCommands(handle);
    }
    Log("CMirova::ChangeState() MIROVA_STATE_DISCONNECTED|UNKNOWN release connection object\n");
    owned.reset();
    // Told only after the release, so a waiter that looks again finds the connection gone.
    NotifyStateWaiters();
    Log("CMirova::ChangeState() MIROVA_STATE_DISCONNECTED|UNKNOWN release done\n");
}

bool CMirova::PostChangeState(CWDActiveConnection* connection, MirovaState_e state)
{
    if (!connection)
        return false;
    MirovaCommand command;
    command.code = CMD_STATECHANGE;
    command.param1 = state;
    command.connection = connection->Handle();
    command.kind = 1;
    queue_->PushStateChange(command);
    return true;
}

bool CMirova::QueueCommand(MirovaCommandCode code, int waitMs, int force, std::int32_t param1, std::int32_t param2,
                           MirovaHandle connection)
{
    // Other values of force queue behind whatever is pending. The count includes the overflow and
    // voided slots, but not the command now running.
    if ((force == 0 || force == 1) && queue_->Count() > 0)
        return false;
    return queue_->Push({code, param1, param2, connection, 0}, waitMs);
}

void CMirova::RunCommand(const MirovaCommand& command)
{
    switch (command.code) {
    case CMD_DELAY:
        Log("CMirovaCommandQueue::CMD_DELAY(%d)\n", command.param1);
        // This sleeps on the queue's thread, so the commands behind it wait as well; a negative
        // delay counts as 0.
        CWDUtility::Sleep(static_cast<std::uint32_t>(std::max(command.param1, 0)));
        break;
    case CMD_REPORT_STATUS:
        ReportStatus();
        break;
    case CMD_STATECHANGE: {
        Log("CMirovaCommandQueue::CMD_STATECHANGE(%d) start\n", command.param1);
        // Held from the lookup to the end of the change, so the connection cannot be removed in
        // between; ChangeState takes it again.
        std::lock_guard state(stateLock_);
        // The handle is compared again so that a command queued with -1, which FindConnection
        // takes as the first connection, changes nothing.
        if (CWDActiveConnection* connection = FindConnectionLocked(command.connection);
            connection && connection->Handle() == command.connection)
            ChangeState(connection, static_cast<MirovaState_e>(command.param1));
        Log("CMirovaCommandQueue::CMD_STATECHANGE(%d) done\n", command.param1);
        break;
    }
    case CMD_PAUSE_STREAMING:
    case CMD_START_STREAMING: {
        std::lock_guard state(stateLock_);
        CWDActiveConnection* connection = FindConnectionLocked(command.connection);
        if (connection && connection->Handle() == command.connection)
            command.code == CMD_PAUSE_STREAMING ? PauseStreaming(connection) : StartStreaming(connection);
        break;
    }
    default:
        Log("CMirovaCommandQueue::CMD_XXX: cmd=%d, param1=%d\n", command.code, command.param1);
    }
}

bool CMirova::UnderStateLock(const std::atomic<bool>& abandon, const std::function<void()>& fn)
{
    // Polled: a link thread blocked on the lock could not see abandon, and
    // the state machine may hold the lock while it waits for that thread.
    std::unique_lock lock(StateLock(), std::defer_lock);
    while (!lock.try_lock()) {
        // Looked at only when the lock is busy: if the lock is free, fn runs even with abandon
        // set. False means that fn did not run.
        if (abandon.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fn();
    return true;
}

void CMirova::NotifyStateWaiters()
{
    ++stateChanges_;
    {
        // The empty locked section matters: a waiter that has found its condition false holds this
        // lock until it sleeps, so the notification cannot fall in between and be lost.
        std::lock_guard lock(waitLock_);
    }
    stateChanged_.notify_all();
}

bool CMirova::WaitForStateChange(int ms, const std::function<bool()>& done)
{
    std::unique_lock lock(waitLock_);
    // done runs under waitLock_, which is not recursive, so it must not call NotifyStateWaiters.
    // The result is false only if done still fails when the time is up.
    return stateChanged_.wait_for(lock, std::chrono::milliseconds(ms), done);
}
