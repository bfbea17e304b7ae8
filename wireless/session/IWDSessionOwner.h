#pragma once
// What an RTSP session needs of the server: its clock and state waits, the
// state changes and streaming commands the session asks for, the
// configuration and sink profiles, whether the server can stream yet, and
// key frames for the sink.
#include "wireless/stream/CWDActiveConnection.h"

#include <atomic>
#include <functional>

class CWDProfileManager;
class IRTSPClock;

class IWDSessionOwner {
public:
    virtual ~IWDSessionOwner() = default;
    virtual IRTSPClock& Clock() = 0;
    virtual void NotifyStateWaiters() = 0;
    virtual bool WaitForStateChange(int ms, const std::function<bool()>& done) = 0;
    virtual bool PostChangeState(CWDActiveConnection* connection, MirovaState_e state) = 0;
    virtual bool QueueCommand(MirovaCommandCode code, int waitMs, int force, std::int32_t param1 = 0,
                              std::int32_t param2 = 0, MirovaHandle connection = -1) = 0;
    virtual std::uint32_t ConfigFlags() const = 0;
    virtual CWDProfileManager& Profiles() = 0;
    virtual void SetDisconnectReason(MirovaDisconnectReason_e reason) = 0;
    // Test mode and the file source stream without the remote display.
    virtual bool StreamsWithoutDisplay() const = 0;
    // The acquired remote display has a usable timing.
    virtual bool DisplayReady() const = 0;
    // Runs fn under the lock the state machine holds while it changes a
    // connection's state, for a caller on a link thread: the lock is waited
    // for only until abandon is set (the link's end sets it before it waits
    // for the link thread, which may hold the lock's other holder up).
    // False, without running fn, when abandoned.
    virtual bool UnderStateLock(const std::atomic<bool>& abandon, const std::function<void()>& fn) = 0;
    // Has the connection's remote display drive the one mode these
    // capability masks name; false when it cannot.
    virtual bool SetDisplayMode(CWDActiveConnection* connection, std::uint32_t cea, std::uint32_t vesa,
                                std::uint32_t hh) = 0;
    // The CEA modes the remote display is never set to (capability mask
    // bits): the source cannot make them. None without the display.
    virtual std::uint32_t CeaModesNotDriven() const = 0;
    // True when the connection's stream source takes the request.
    virtual bool RequestKeyFrame(CWDActiveConnection* connection) = 0;
    // Nothing more of the connection's stream is sent once this returned
    // (its source paused; the connection's state stays): for an end the
    // sink is about to be told of.
    virtual void HoldStream(CWDActiveConnection* connection) = 0;
};
