/*
 * Runs a closed control loop over one stream's target bit rate. CheckStreaming gathers the backlog
 * level and send rate, StepLocked changes a working copy of the settings by the rule of the
 * current state, and the copy becomes current_ only when the bit rate or skip period differs.
 * NormalizeLocked fits each new rate into the profile, whose InitialBitrate serves as a moving
 * ceiling that EvaluateHistogramLocked shifts. lock_ guards the settings, state and counters, and
 * calls into the source happen outside it. Reset has to run first, because until then there is no
 * profile and no rate can rise.
 */
#include "wireless/quality/CWDQOS2.h"

#include "wireless/common/CWDProfileManager.h"
#include "wireless/common/RTSPStream.h"
#include "wireless/quality/CWDConnectionStatistics.h"

#include <algorithm>
#include <limits>

namespace {

// Indexed by State, so the order must match the enum.
const char* const kStateNames[] = {"NORMAL", "DEGRADED", "RECOVERY", "FASTRECOVERY", "DISCONNECT"};

constexpr int kMaxBacklogLevel = 3;
// A send rate above this share of the target counts as keeping up.
constexpr double kKeepingUp = 0.85;
// Above this multiple of the minimum rate no frames need skipping.
constexpr double kSkipFreeMargin = 1.15;
// The share of NORMAL steps below which the long-term target falls.
constexpr double kHealthyShare = 0.7;
// The long-term target moves only after more steps than this.
constexpr double kHistogramSteps = 10;
// In kbit/s: both the smallest move of the long-term target and the grid it is rounded to.
constexpr std::int64_t kLongTermStep = 100;

// A rate in kbit/s as the record's bit/s, at most what the record holds.
std::uint32_t BitsPerSecond(std::uint64_t kbps)
{
    // The product is formed in 64 bits and then capped: 5,000,000 kbit/s would be 5,000,000,000
    // bit/s and becomes 4,294,967,295 instead of wrapping.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kbps * 1000, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t RoundDownToHundred(std::uint32_t kbps) { return kbps / 100 * 100; }

} // namespace

CWDQOS2::CWDQOS2(IWDQualityOwner& owner, CWDConnectionStatistics& statistics)
    : settings_(ReadSettings(owner)), owner_(owner), statistics_(statistics)
{
}

CWDQOS2::~CWDQOS2() = default;

// The values are matched to Settings by position, so this list must keep the order in which the
// fields are declared. They are read once, at construction.
CWDQOS2::Settings CWDQOS2::ReadSettings(IWDQualityOwner& owner)
{
    const CWDProfileManager& profiles = owner.Profiles();
    return Settings{
        profiles.GetValue("QOS.FastRecoveryThreshold"),
        profiles.GetValue("QOS.DisconnectThreshold"),
        profiles.GetValue("QOS.RecoveryRate"),
        profiles.GetValue("QOS.FastRecoveryRate"),
        profiles.GetValue("QOS.BL1DecayRate"),
        profiles.GetValue("QOS.BL2DecayRate"),
        profiles.GetValue("QOS.BacklogLevel3"),
        profiles.GetValue("QOS.BacklogLevel2"),
        profiles.GetValue("QOS.BacklogLevel1"),
    };
}

// The pointers are atomics outside lock_. Their users copy one into a local first, so that the
// null test and the call see the same pointer.
void CWDQOS2::SetSource(IWDStreamQualityTarget* quality, IWDStreamBacklog* backlog)
{
    quality_ = quality;
    backlog_ = backlog;
}

void CWDQOS2::Reset()
{
    IWDStreamQualityTarget* source = quality_;
    WDStreamQuality fromSource;
    // Asked before lock_ is taken, because the source may call SetStreamQuality, which needs that
    // lock. If the source has no parameters, current_ keeps its earlier settings and the profile
    // is chosen from those.
    const bool read = source && source->GetStreamQuality(fromSource);
    std::lock_guard lock(lock_);
    std::fill(std::begin(checks_), std::end(checks_), 0);
    dropCount_ = 0;
    state_ = NORMAL;
    stateSinceMs_ = owner_.Clock().NowMs();
    if (read)
        current_ = fromSource;
    profile_ = &owner_.Profiles().FindQosProfile(current_.width, current_.height, current_.frameRate);
    Log("CWDQOS2::Reset() - %ux%u@%u: MinBitrate=%u MaxBitrate=%u LongTermTargetRate=%u\n", current_.width,
        current_.height, current_.frameRate, profile_->MinBitrate, profile_->MaxBitrate, profile_->InitialBitrate);
}

void CWDQOS2::SetStreamQuality(const WDStreamQuality& quality)
{
    std::lock_guard lock(lock_);
    current_ = quality;
}

// Tests the highest threshold first, so the settings must not decrease from level 1 to level 3.
// With thresholds 2, 5 and 10, six queued frames give level 2.
int CWDQOS2::GetCurrentBacklogLevel()
{
    IWDStreamBacklog* backlog = backlog_;
    const std::uint32_t queued = backlog ? backlog->GetQueuedFrames() : 0;
    Log("CWDQOS2::GetCurrentBacklogLevel() - Number of Frames Queued: %u\n", queued);
    if (queued >= settings_.backlogLevel3)
        return 3;
    if (queued >= settings_.backlogLevel2)
        return 2;
    return queued >= settings_.backlogLevel1 ? 1 : 0;
}

int CWDQOS2::CheckStreaming()
{
    const int level = GetCurrentBacklogLevel();
    const std::uint32_t sendKbps = statistics_.TransportAvgBitrate();
    SourceRequests requests;
    bool stepped;
    {
        std::lock_guard lock(lock_);
        stepped = StepLocked(level, sendKbps, requests);
    }
    // The step that enters DISCONNECT still returns 0. The next call finds that state, changes no
    // settings and asks the owner to end the connection.
    if (!stepped) {
        owner_.SetDisconnectReason(MIROVA_DISCONNECT_BAD_NETWORK);
        owner_.PostChangeState(MIROVA_STATE_CONNECTED_SIGNALPOOR);
        return 1;
    }
    // The source may hand its new settings back (SetStreamQuality).
    if (IWDStreamBacklog* backlog = backlog_; requests.dropFrames && backlog)
        backlog->RequestFormatChange(0);
    if (IWDStreamQualityTarget* quality = quality_; requests.adjust && quality)
        quality->SourceAdjustQuality(requests.quality);
    return 0;
}

// The rate follows the state held on entry and the state moves afterwards. A backlog first seen in
// NORMAL therefore still gets that state's raise, and the cut starts with the next step.
bool CWDQOS2::StepLocked(int level, std::uint32_t sendKbps, SourceRequests& requests)
{
    WDStreamQuality work = current_;
    // At a target of 4,000,000 bit/s the send rate must exceed 3400 kbit/s.
    const bool keepingUp = sendKbps > kKeepingUp * (current_.targetBitrate / 1000);
    switch (state_) {
    case NORMAL:
        ++checks_[NORMAL];
        AdjustBitrateByPercentage(work, settings_.fastRecoveryRate);
        break;
    case DEGRADED:
        ++checks_[DEGRADED];
        // Levels 0 and 1 both use the level 1 decay rate, as DEGRADED is only left at the end of
        // the step.
        if (level == kMaxBacklogLevel)
            DropToMinimum(work, requests);
        else
            AdjustBitrateByPercentage(work, level == 2 ? settings_.bl2DecayRate : settings_.bl1DecayRate);
        break;
    case RECOVERY:
    case FASTRECOVERY:
        // A recovery step that is not keeping up is neither raised nor counted, so it has no
        // weight in the histogram.
        if (keepingUp) {
            ++checks_[state_];
            AdjustBitrateByPercentage(work, state_ == RECOVERY ? settings_.recoveryRate : settings_.fastRecoveryRate);
        }
        break;
    case DISCONNECT:
        return false;
    }
    Log("CWDQOS2::IsStreamQualityEqual() - %u/%u <=> %u/%u\n", work.targetBitrate,
        static_cast<std::uint32_t>(work.skipPeriod), current_.targetBitrate, static_cast<std::uint32_t>(current_.skipPeriod));
    if (work.targetBitrate != current_.targetBitrate || work.skipPeriod != current_.skipPeriod) {
        Log("CWDQOS2::CheckStreaming() - Kodo Settings Changed:\n");
        current_ = work;
        requests.adjust = true;
        requests.quality = work;
    }
    const std::int64_t now = owner_.Clock().NowMs();
    // Decided before the histogram runs, so that the new rate is compared with the long-term
    // target that bounded it.
    const State next = NextStateLocked(level, now);
    EvaluateHistogramLocked();
    // The time stamp moves only on a real change, so the thresholds measure one unbroken stay in a
    // state.
    if (next != state_) {
        state_ = next;
        stateSinceMs_ = now;
    }
    return true;
}

CWDQOS2::State CWDQOS2::NextStateLocked(int level, std::int64_t now)
{
    Log("CWDQOS2::CheckStreaming() - Current State: %s\n", kStateNames[state_]);
    const std::int64_t inState = now - stateSinceMs_;
    switch (state_) {
    case NORMAL:
        return level > 0 ? DEGRADED : NORMAL;
    case DEGRADED:
        // An empty backlog wins over the disconnect threshold, however long the state has lasted.
        if (level == 0)
            return RECOVERY;
        return inState >= settings_.disconnectThresholdMs ? DISCONNECT : DEGRADED;
    case RECOVERY:
        if (level > 0)
            return DEGRADED;
        if (ReachedLongTermTarget())
            return NORMAL;
        return inState >= settings_.fastRecoveryThresholdMs ? FASTRECOVERY : RECOVERY;
    case FASTRECOVERY:
        if (level > 0)
            return DEGRADED;
        return ReachedLongTermTarget() ? NORMAL : FASTRECOVERY;
    case DISCONNECT:
        break;
    }
    return state_;
}

bool CWDQOS2::ReachedLongTermTarget() const
{
    return profile_ && current_.targetBitrate >= static_cast<std::uint64_t>(profile_->InitialBitrate) * 1000;
}

void CWDQOS2::AdjustBitrateByPercentage(WDStreamQuality& work, std::uint32_t percent)
{
    const std::uint32_t kbps = work.targetBitrate / 1000;
    // percent is the share of the old rate to keep, not the change: 3000 kbit/s at 110 gives 3300,
    // and a MaxIncreaseStep of 200 limits that to 3200.
    std::uint64_t next = static_cast<std::uint64_t>(kbps) * percent / 100;
    if (percent > 100) {
        // No raise without a profile to bound it.
        const std::uint32_t maxStep = profile_ ? profile_->MaxIncreaseStep : 0;
        next = std::min<std::uint64_t>(next, static_cast<std::uint64_t>(kbps) + maxStep);
    }
    Log("CWDQOS2::AdjustBitrateByPercentage() - %ukbps -(%u)-> %ukbps\n", kbps, percent,
        static_cast<unsigned>(next));
    work.targetBitrate = BitsPerSecond(next);
    NormalizeLocked(work);
}

void CWDQOS2::DropToMinimum(WDStreamQuality& work, SourceRequests& requests)
{
    Log("CWDQOS2::AdjustBitrateByPercentage() - %ukbps -(%u)-> %ukbps\n", work.targetBitrate / 1000, 0u, 0u);
    // Zero is only a request for the floor: with a MinBitrate of 1500, NormalizeLocked lifts it to
    // 750 and rounds to 700 kbit/s. Without a profile it stays 0.
    work.targetBitrate = 0;
    NormalizeLocked(work);
    requests.dropFrames = true;
    ++dropCount_;
}

bool CWDQOS2::NormalizeStreamQualityInfo(WDStreamQuality& quality)
{
    std::lock_guard lock(lock_);
    return NormalizeLocked(quality);
}

bool CWDQOS2::NormalizeLocked(WDStreamQuality& quality)
{
    if (!profile_)
        return false;
    const std::uint32_t kbps = quality.targetBitrate / 1000;
    const std::uint32_t minimum = profile_->MinBitrate;
    const std::uint32_t longTerm = profile_->InitialBitrate;
    // The ceiling is the long-term rate, not MaxBitrate, and the floor is half the minimum. With a
    // minimum of 1000 and a long-term rate of 5000, 400 becomes 500, 3270 becomes 3200 and 6000
    // becomes 5000.
    const std::uint32_t next = RoundDownToHundred(kbps < minimum / 2 ? minimum / 2 : std::min(kbps, longTerm));
    quality.targetBitrate = BitsPerSecond(next);
    // Between the two limits the skip period keeps its value, which stops it from flipping around
    // the minimum. With a minimum of 1000, 900 in DEGRADED turns skipping on, 1100 leaves it alone
    // and 1200 turns it off.
    if (!frameSkipAllowed_)
        quality.skipPeriod = 0;
    else if (state_ == DEGRADED && next < minimum)
        quality.skipPeriod = 1;
    else if (next > kSkipFreeMargin * minimum)
        quality.skipPeriod = 0;
    Log("CWDQOS2::NormalizeStreamQualityInfo - Min: %u, Max: %u, Current: %u\n", minimum, longTerm, next);
    return true;
}

// For callers without the lock. StepLocked uses the Locked form, since lock_ is not recursive.
void CWDQOS2::EvaluateHistogram()
{
    std::lock_guard lock(lock_);
    EvaluateHistogramLocked();
}

void CWDQOS2::EvaluateHistogramLocked()
{
    double total = 0;
    for (std::uint32_t count : checks_)
        total += count;
    if (total <= kHistogramSteps || !profile_)
        return;
    // Signed: a target below the minimum rate or below one step must fall,
    // not wrap to the top of the range.
    const std::int64_t minimum = profile_->MinBitrate;
    const std::int64_t maximum = profile_->MaxBitrate;
    std::int64_t target = profile_->InitialBitrate;
    // Of 11 counted steps, 7 in NORMAL (0.64) lower the target and 8 (0.73) raise it. From 5000
    // with a minimum of 1000 it falls by 200 to 4800; with a maximum of 10000 it rises by 500 to
    // 5500.
    if (checks_[NORMAL] / total < kHealthyShare)
        target -= std::max(kLongTermStep, (target - minimum) / 20);
    else
        target += std::max(kLongTermStep, (maximum - target) / 10);
    target = target / kLongTermStep * kLongTermStep;
    // A profile whose minimum long-term rate exceeds its maximum gets the maximum.
    target = std::min(std::max<std::int64_t>(target, profile_->MinLongTermRate), maximum);
    // Written into the profile object itself, so the next NormalizeLocked and
    // ReachedLongTermTarget already use it.
    profile_->InitialBitrate = static_cast<std::uint32_t>(target);
    Log("CWDQOS2::EvaluateHistogram() - New Target Rate: %u\n", profile_->InitialBitrate);
    // Each decision starts a fresh count, so old steps do not weigh on the next one.
    std::fill(std::begin(checks_), std::end(checks_), 0);
}

std::uint32_t CWDQOS2::GetDropCount()
{
    std::lock_guard lock(lock_);
    return dropCount_;
}

std::uint32_t CWDQOS2::GetLongTermTargetRate()
{
    std::lock_guard lock(lock_);
    return profile_ ? profile_->InitialBitrate : 0;
}

CWDQOS2::State CWDQOS2::CurrentState()
{
    std::lock_guard lock(lock_);
    return state_;
}

WDStreamQuality CWDQOS2::CurrentQuality()
{
    std::lock_guard lock(lock_);
    return current_;
}
