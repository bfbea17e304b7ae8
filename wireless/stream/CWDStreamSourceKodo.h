#pragma once
// The encoder source: the graphics driver's hardware encoder (the encode
// library "vexo64", through its binding) captures and encodes the
// connection's remote display. The source creates an encode session for
// the connection's display, size, frame rate and stream format, configures
// its bit rates, key frames and intra refresh from the encoder profile and
// the connection, and hands the quality controller the parameters it set.
//
// Its process thread collects the encoder's outputs, classifies each video
// output as an I, P or other frame, drops frames while paused and while the
// connection falls behind, and delivers the rest to the stream buffer (or,
// with DIRECT_RTP, straight to the server's RTP transport). It follows
// audio format changes the encoder reports by asking the core for the
// audio-only reconfiguration, and applies the quality controller's changes.
//
// The encoder calls of open, configure, start, stop, close, un-mute and of
// each pass of the process thread run under the source's lock; delivery
// (which may wait for room in the stream buffer) does not.
#include "wireless/stream/CWDStreamSourceBase.h"
#include "wireless/stream/EncoderLibraryBinding.h"

#include <atomic>
#include <cstdint>

class CWDStreamSourceKodo : public CWDStreamSourceBase {
public:
    // Outputs asked for per pass; at this many or more the encoder is backing up.
    static constexpr std::uint32_t kOutputs = 8;
    static constexpr std::uint32_t kBackingUpOutputs = 4;
    // LPCM, 48 kHz, 16 bits, 2 channels.
    static constexpr std::uint32_t kDefaultAudioFormat = 0x1241;
    // Configuration flag: outputs go straight to the RTP transport.
    static constexpr std::uint32_t kDirectRtp = 0x4000;
    // The core's log slot of the dump of what is sent.
    static constexpr int kDumpSlot = 2;
    static constexpr std::uint32_t kReportEveryFrames = 60;
    // P frames of at most this size are thinned out by the drop period.
    static constexpr std::uint32_t kSmallFrameBytes = 800;
    static constexpr std::uint32_t kIdleSleepMs = 5;

    // The binding is the process's one unless a test gives its own.
    explicit CWDStreamSourceKodo(IWDStreamOwner& core,
                                 EncoderLibraryBinding& binding = EncoderLibraryBinding::Instance());
    ~CWDStreamSourceKodo() override;

    int SourceProcess() override;
    bool IsSourceOpen() override;
    // 0 created, 1 open already, -1 the encoder refused, -2 no stream buffer.
    int SourceOpen() override;
    // 0 configured, -1 not open or refused by the encoder.
    int SourceConfigure() override;
    bool GetStreamQuality(WDStreamQuality& out) override;
    // Applies a changed record (or one marked apply); false when nothing was applied.
    bool SourceAdjustQuality(const WDStreamQuality& quality) override;
    int SourceClose() override;
    bool Start(bool startPaused) override;
    bool Pause() override;
    bool Stop() override;
    // Has the encoder take the audio format it last reported.
    bool UnMute() override;

    // An audio format word into the configuration's audio fields; true when
    // the codec is set and the rate, size and channel codes are all known.
    static bool DecodeAudioFormat(std::uint32_t word, MirovaConnectionConfig_t& config);
    // The analysis flags of one video output: from its frame information
    // when extended, else from the transport stream it carries.
    static std::uint32_t ClassifyOutput(const DEMOutputDescriptor& output, bool extended);

    const DEMCreateIn& CreateRequest() const { return createIn_; }
    std::uint32_t DriverVersion() const { return createOut_.interfaceVersion; }
    std::uint32_t CurrentAudioFormat() const { return currentAudioFormat_.load(); }
    // Passes in a row that had no output.
    std::uint32_t IdlePasses() const { return idlePasses_.load(); }

private:
    // What one pass took from the encoder.
    struct Batch {
        std::uint32_t count = 0;
        bool extended = false;
        std::uint32_t dropPeriod = 0;
        std::uint32_t waiting = 0; // video outputs of a backed-up batch
    };

    bool IsEncoderKind() const { return settings_.sourceKind == WDStreamSourceSettings::kEncoderKind; }
    bool IsOpenLocked() const { return State() != WDSourceState::kClosed && session_; }
    // The create request: the defaults, the connection's display and mode,
    // the encoder profile's H.264 profile and level, then what the sink was told.
    void FillCreateRequest();
    void TakeDisplayLocation(const MirovaDisplayDesc_t& display);
    void TakeConnectionMode(const MirovaConnectionConfig_t& active);
    void TakeToldFormat();
    void SelectOutput();
    // An encoder session made before the sink was told its format (M4), or
    // for another one, is made again for what the sink was told; false
    // when that fails.
    bool FollowNegotiatedFormat();
    // Under the lock: destroys the encoder session; a failure is logged as
    // the caller's.
    void DestroySession(const char* caller);
    // Under the lock: the encoder session made again for the create request
    // and configured; false when that fails (logged as the caller's).
    bool RemakeSession(const char* caller);
    // A sequence parameter set of the stream that is not what the sink was
    // told is a fault: logged once a session, and the session is made again
    // at the next pass, once a stream.
    void CheckStreamFormat(const DEMOutputDescriptor& output);
    // Under the lock, on the process thread: the remake asked for.
    void RemakeRunningSession();
    // Under the lock: the encoder's configuration, or its status.
    DEMStatus ReadConfig(DEM_CONFIG& config);
    // Under the lock: writes the configuration with the write flag and the audio word.
    DEMStatus WriteConfig(DEM_CONFIG& config, std::uint32_t audioFormat);
    // Under the lock: the encoder configured from the profile and the
    // connection, and the stream-quality record of what was set; false when
    // the encoder refused.
    bool ConfigureEncoder();
    DEM_CONFIG ReadConfigOrDefaults();
    // Under the lock: the rate control and bit rates of the profile, the
    // connection's rates where it has them.
    void ApplyRates(DEM_CONFIG& config, const WDEncoderProfile& profile);
    // Under the lock: the key-frame period, GOP and skip period of the
    // profile and the connection (whose latency becomes the drop threshold).
    void ApplyProfile(DEM_CONFIG& config, const WDEncoderProfile& profile);
    // Under the lock: intra refresh as the profile and the driver allow; the
    // macroblocks per slot it set, 0 for none.
    std::uint32_t ApplyIntraRefresh(DEM_CONFIG& config, const WDEncoderProfile& profile);
    // Under the lock: an adjustment written to the encoder; false when refused.
    bool WriteQuality(const WDStreamQuality& wanted);

    // One pass of the process thread; the bytes of the video outputs handled.
    std::uint32_t ProcessOutputs();
    // Under the lock: the key-frame request, then the query.
    bool QueryOutputs(Batch& batch);
    void TriggerKeyFrame();
    void PrepareDescriptors(bool extended);
    std::uint32_t HandleOutput(const DEMOutputDescriptor& output, Batch& batch);
    void FollowAudioFormat(const DEMOutputDescriptor& output);
    bool DecideDrop(std::uint32_t flags, const Batch& batch);
    bool ApplyDropPeriod(std::uint32_t flags, std::uint32_t size, bool drop, const Batch& batch);
    void Send(const DEMOutputDescriptor& output, std::uint32_t flags);
    void Reclaim(const DEMOutputDescriptor& last);

    EncoderLibraryBinding& binding_;
    DEMHandle session_ = nullptr;
    DEMCreateIn createIn_{};
    // What the sink had been told when createIn_ was filled (not valid: before M4).
    WDNegotiatedFormat requestedFor_{};
    DEMCreateOut createOut_{};
    DEMOutputDescriptor outputs_[kOutputs]{};
    DEMFrameInfo frameInfo_[kOutputs]{};
    DEMAudioInfo audioInfo_[kOutputs]{};
    std::atomic<std::uint32_t> currentAudioFormat_{kDefaultAudioFormat};
    std::atomic<std::uint32_t> pendingAudioFormat_{0};
    std::atomic<std::uint32_t> idlePasses_{0};
    std::int32_t dropCounter_ = 0;
    // The stream check: faults logged of this encoder session, remakes of
    // this stream (from SourceOpen), and a remake waiting for the next pass.
    std::uint32_t streamFaults_ = 0;
    std::uint32_t streamRemakes_ = 0;
    std::atomic<bool> remakeRequested_{false};
    DEMStatus lastQueryStatus_ = DEM_OK;
    WDStreamQuality quality_{};
};
