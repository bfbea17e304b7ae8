#pragma once
// The quality controller of one connection. Each step reads how many frames
// wait in the stream source and the send rate of the core's last report,
// moves between NORMAL, DEGRADED, RECOVERY, FASTRECOVERY and DISCONNECT,
// raises or lowers the encoder's target bit rate in percent steps within the
// stream's QoS profile, and hands changed settings to the source. Over many
// steps it moves the profile's long-term target rate by how often it found
// the link healthy.
//
// Steps run under the core's connection lock. The source may hand in new
// settings from its own thread, also while a step hands settings to it: the
// controller never calls the source while holding its own lock.
#include "wireless/common/CWDUtility.h"
#include "wireless/quality/IWDQualityOwner.h"
#include "wireless/quality/IWDStreamQualityTarget.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CWDConnectionStatistics;
struct WDQosProfile;

class CWDQOS2 : public CWDUtility {
public:
    enum State { NORMAL, DEGRADED, RECOVERY, FASTRECOVERY, DISCONNECT };

    // statistics: the connection's, whose send rate each step reads.
    CWDQOS2(IWDQualityOwner& owner, CWDConnectionStatistics& statistics);
    virtual ~CWDQOS2();

    // The connection's stream source; null for none (then nothing is queued).
    void SetSource(IWDStreamQualityTarget* quality, IWDStreamBacklog* backlog);
    // NORMAL from now, counters cleared; the source's current settings and
    // the QoS profile for their size and frame rate.
    void Reset();
    void SetStreamQuality(const WDStreamQuality& quality);
    void EnableFrameSkip() { frameSkipAllowed_ = true; }
    void DisableFrameSkip() { frameSkipAllowed_ = false; }
    // One step: 0, or 1 once the connection was asked to end.
    int CheckStreaming();
    int GetCurrentBacklogLevel();
    // The target within the profile, and the skip period that goes with it;
    // false (and nothing changed) without a profile.
    bool NormalizeStreamQualityInfo(WDStreamQuality& quality);
    // Moves the long-term target rate after more than ten counted steps.
    void EvaluateHistogram();
    std::uint32_t GetDropCount();
    // kbit/s; 0 without a profile.
    std::uint32_t GetLongTermTargetRate();

    State CurrentState();
    WDStreamQuality CurrentQuality();

private:
    struct Settings {
        std::int64_t fastRecoveryThresholdMs;
        std::int64_t disconnectThresholdMs;
        std::uint32_t recoveryRate;
        std::uint32_t fastRecoveryRate;
        std::uint32_t bl1DecayRate;
        std::uint32_t bl2DecayRate;
        std::uint32_t backlogLevel3;
        std::uint32_t backlogLevel2;
        std::uint32_t backlogLevel1;
    };
    // What a step asks of the source once the lock is released.
    struct SourceRequests {
        bool dropFrames = false;
        bool adjust = false;
        WDStreamQuality quality;
    };

    static Settings ReadSettings(IWDQualityOwner& owner);
    void AdjustBitrateByPercentage(WDStreamQuality& work, std::uint32_t percent);
    void DropToMinimum(WDStreamQuality& work, SourceRequests& requests);
    // Steps 2 to 4 of CheckStreaming; false in DISCONNECT.
    bool StepLocked(int level, std::uint32_t sendKbps, SourceRequests& requests);
    State NextStateLocked(int level, std::int64_t now);
    bool ReachedLongTermTarget() const;
    bool NormalizeLocked(WDStreamQuality& quality);
    void EvaluateHistogramLocked();

    const Settings settings_;
    IWDQualityOwner& owner_;
    CWDConnectionStatistics& statistics_;
    std::mutex lock_;
    std::atomic<IWDStreamQualityTarget*> quality_{nullptr};
    std::atomic<IWDStreamBacklog*> backlog_{nullptr};
    WDStreamQuality current_{};
    std::uint32_t dropCount_ = 0;
    WDQosProfile* profile_ = nullptr;
    std::atomic<bool> frameSkipAllowed_{true};
    State state_ = NORMAL;
    std::int64_t stateSinceMs_ = 0;
    std::uint32_t checks_[4] = {}; // steps counted in NORMAL .. FASTRECOVERY
};
