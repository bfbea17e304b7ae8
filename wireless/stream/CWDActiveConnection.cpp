/*
 * Keeps the state of one sink connection and lets other threads wait on it. SetState stamps the
 * times, publishes the state and wakes the owner's waiters; WaitForStates sleeps in the owner and
 * rechecks the state there. Clock, profile and disconnect requests from the statistics and quality
 * controller pass through to the owner, which must outlive the connection.
 */
#include "wireless/stream/CWDActiveConnection.h"

#include "wireless/common/RTSPStream.h"
#include "wireless/quality/CWDQOS2.h"
#include "wireless/stream/CWDStreamSourceBase.h"

#include <algorithm>

CWDActiveConnection::CWDActiveConnection(IWDConnectionOwner& owner) : owner_(owner)
{
    createdMs = owner.Clock().NowMs();
    // The connection is their owner; its owner interfaces are its own.
    statistics_ = std::make_unique<CWDConnectionStatistics>(static_cast<IWDStatisticsOwner&>(*this), current);
    // Built after the statistics it refers to, and destroyed before them by member order. The cast
    // is made here because the base is private, so make_unique could not convert it.
    qos_ = std::make_unique<CWDQOS2>(static_cast<IWDQualityOwner&>(*this), *statistics_);
}

CWDActiveConnection::~CWDActiveConnection()
{
    // The source first: its process thread may read the connection.
    streamSource.reset();
}

WDNegotiatedFormat CWDActiveConnection::Negotiated() const
{
    // Copies the whole format under the lock, so a reader never mixes one format's width with
    // another's height.
    std::lock_guard lock(negotiatedLock_);
    return negotiated_;
}

void CWDActiveConnection::SetNegotiated(const WDNegotiatedFormat& format)
{
    std::lock_guard lock(negotiatedLock_);
    negotiated_ = format;
}

void CWDActiveConnection::SetState(MirovaState_e state)
{
    const std::int64_t now = owner_.Clock().NowMs();
    lastChangeMs = now;
    if (state == MIROVA_STATE_CONNECTED) {
        connectedMs = now;
        current[0] = atLastReport[0] = static_cast<std::uint64_t>(now);
    }
    // Times and status are written before the atomic state, so a thread that loads the new state
    // also sees them; waiters are woken last.
    status.eState = state;
    state_ = state;
    owner_.NotifyStateWaiters();
}

bool CWDActiveConnection::IsTransportStream() const
{
    return remote.eStreamFormat >= MIROVA_STREAMFORMAT_TS_VIDEO && remote.eStreamFormat <= MIROVA_STREAMFORMAT_TS_AV;
}

bool CWDActiveConnection::WaitForState(MirovaState_e state, int ms, const std::function<bool()>& stop)
{
    return WaitForStates({state}, ms, stop) == state;
}

MirovaState_e CWDActiveConnection::WaitForStates(std::initializer_list<MirovaState_e> states, int ms,
                                                 const std::function<bool()>& stop)
{
    // The list must not be empty, as its first entry is read here.
    Log("CWDActiveConnection::WaitForState() - Waiting for state %d\n", *states.begin());
    MirovaState_e reached = MIROVA_STATE_UNKNOWN;
    owner_.WaitForStateChange(ms, [&] {
        const MirovaState_e now = GetCurrentState();
        if (std::find(states.begin(), states.end(), now) != states.end())
            reached = now;
        // The state is tested before stop, so a reached state wins when both hold; timeout or stop
        // alone leaves MIROVA_STATE_UNKNOWN.
        return reached != MIROVA_STATE_UNKNOWN || (stop && stop());
    });
    return reached;
}

IRTSPClock& CWDActiveConnection::Clock()
{
    return owner_.Clock();
}

CWDProfileManager& CWDActiveConnection::Profiles()
{
    return owner_.Profiles();
}

void CWDActiveConnection::SetDisconnectReason(MirovaDisconnectReason_e reason)
{
    owner_.SetDisconnectReason(reason);
}

bool CWDActiveConnection::PostChangeState(MirovaState_e state)
{
    return owner_.PostChangeState(this, state);
}
