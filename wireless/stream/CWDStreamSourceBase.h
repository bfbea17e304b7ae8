#pragma once
// The common base of the stream sources, which produce the media a
// connection sends: a party of the state machine without opinions of its
// own, with a process thread, a stream buffer between that thread and the
// send loop, a small state word, the source settings, and the analysis of
// MPEG transport-stream output that classifies frames.
//
// A source registers as a handler of its core when it is made and leaves
// the handler list when it is destroyed (with its connection). A derived
// source stops the process thread in its own destructor: the thread runs
// the derived SourceProcess.
#include "wireless/common/CWDProfileManager.h"
#include "wireless/common/CWDUtility.h"
#include "wireless/common/MirovaTypes.h"
#include "wireless/common/WDThread.h"
#include "wireless/quality/IWDStreamQualityTarget.h"
#include "wireless/stream/CWDActiveConnection.h"
#include "wireless/stream/CWDStreamBuffer.h"
#include "wireless/stream/IWDStreamOwner.h"
#include "wireless/stream/WDStreamTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// Source types.
namespace WDSourceType {
constexpr std::int32_t kEncoder = 2;
constexpr std::int32_t kFile = 4;
} // namespace WDSourceType

// State word values; a source is in a state when its word equals the value
// or has one of its bits set.
namespace WDSourceState {
constexpr std::int32_t kClosed = 0;
constexpr std::int32_t kOpen = 1;
constexpr std::int32_t kPaused = 2;
constexpr std::int32_t kRunning = 4;
constexpr std::int32_t kEndOfStream = 8;    // file source
constexpr std::int32_t kStopped = 16;       // encoder source
constexpr std::int32_t kThreadEnded = 32;
constexpr std::int32_t kError = 0x8000;     // encoder start failed
} // namespace WDSourceState

// Enabled streams.
namespace WDStreams {
constexpr std::uint16_t kAudio = 0x0001;
constexpr std::uint16_t kVideo = 0x0100;
} // namespace WDStreams

// Flags of the transport-stream analysis and of an encoder output's classification.
namespace WDAnalysisFlags {
constexpr std::uint32_t kSequenceParameterSet = 0x1;
constexpr std::uint32_t kPictureParameterSet = 0x2;
constexpr std::uint32_t kIFrame = 0x10;
constexpr std::uint32_t kPFrame = 0x20;
constexpr std::uint32_t kPicture = 0x10000;
constexpr std::uint32_t kPTS = 0x40000;
constexpr std::uint32_t kDTS = 0x80000;
constexpr std::uint32_t kMarked = 0x100000;
constexpr std::uint32_t kPrivateData = 0x1000000;
constexpr std::uint32_t kTransportStream = 0x2000000;
} // namespace WDAnalysisFlags

// The source settings the server hands a source: what kind of source the
// connection uses and the file a file source plays.
struct WDStreamSourceSettings {
    static constexpr std::int32_t kFileKind = 1;
    static constexpr std::int32_t kEncoderKind = 2;
    static constexpr size_t kPathCapacity = 512;

    std::int32_t sourceKind = 0;
    WCHAR16 filePath[kPathCapacity] = {};
};

class CWDStreamSourceBase : public CWDUtility,
                            public IMirovaNotification,
                            public IWDStreamQualityTarget,
                            public IWDStreamBacklog {
public:
    static constexpr std::int32_t kDefaultDropThreshold = 6;
    static constexpr std::int32_t kNotDropping = 255;
    static constexpr size_t kPacketSize = 188;
    // How long a close waits for the process thread to mark its end.
    static constexpr int kCloseWaits = 5;
    static constexpr std::uint32_t kCloseWaitMs = 500;

    explicit CWDStreamSourceBase(IWDStreamOwner& core);
    ~CWDStreamSourceBase() override;
    CWDStreamSourceBase(const CWDStreamSourceBase&) = delete;
    CWDStreamSourceBase& operator=(const CWDStreamSourceBase&) = delete;

    // The body of the process thread; its result is logged.
    virtual int SourceProcess() = 0;
    virtual bool IsSourceOpen() = 0;
    // 0 opened, 1 open already, below 0 failed.
    virtual int SourceOpen() = 0;
    virtual int SourceConfigure() = 0;
    bool GetStreamQuality(WDStreamQuality& out) override;
    bool SourceAdjustQuality(const WDStreamQuality& quality) override;
    virtual int SourceClose();
    // The stream buffer's operations; false or 0 without a buffer.
    virtual bool DequeueFrame(WDFrameDescriptor& frame);
    virtual bool ReleaseFrame(const WDFrameDescriptor& frame);
    virtual std::uint32_t GetBufferedBytes();
    std::uint32_t GetQueuedFrames() override;
    virtual std::uint32_t GetTotalSourceBytes();
    virtual std::uint32_t GetSourceFrames();
    virtual std::uint32_t GetSourceAudioOutputs();
    virtual bool Start(bool startPaused) = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    virtual bool UnMute();
    // The encoder source acts on these in its next pass.
    virtual bool RequestKeyFrame();
    bool RequestFormatChange(std::int32_t value) override;

    // Takes the settings of source kinds 1 and 2 (false for others); with a
    // connection attached, its pending maximum latency becomes the drop threshold.
    bool SetConfig(const WDStreamSourceSettings& settings);
    void AttachConnection(CWDActiveConnection* connection);
    // Starts the process thread; true once it runs.
    bool StartProcessThread();
    // Flushes the stream buffer (releasing a waiting producer and consumer)
    // and ends the process thread. Not to be called with the source's lock held.
    void StopProcessThread();
    // Queues one output in the stream buffer as a frame classified by the
    // analysis flags; only while running or paused.
    bool DeliverOutput(const std::uint8_t* bytes, std::uint32_t size, std::int64_t timeStamp,
                       std::uint32_t analysisFlags);

    // Classifies transport-stream bytes: 0 unless they begin with a sync
    // byte; otherwise the base flags with kTransportStream and what the
    // payload starts of the whole packets hold, up to the first picture
    // slice, whose packet's offset goes to pictureOffset.
    static std::uint32_t AnalyseTransportStream(std::uint32_t baseFlags, const std::uint8_t* bytes, size_t size,
                                                size_t* pictureOffset = nullptr);

    // The gate of what the source sends (its own sends to the transport, and
    // the send loop's of its frames): each send holds it and goes only while
    // the source is not paused.
    std::unique_lock<std::mutex> EnterSendGate() { return std::unique_lock(sendGate_); }
    bool SendsHeld() const { return InState(WDSourceState::kPaused); }
    // After a pause: waits at the gate for a send in progress, so that once
    // this returned nothing of the source goes out until it runs again.
    void WaitForSendInProgress() { std::lock_guard gate(sendGate_); }

    std::int32_t Type() const { return type_; }
    std::int32_t State() const { return state_.load(); }
    bool InState(std::int32_t state) const;
    std::uint16_t EnabledStreams() const { return enabledStreams_.load(); }
    std::int32_t DropThreshold() const { return dropThreshold_.load(); }
    CWDActiveConnection* Connection() const { return connection_; }
    CWDStreamBuffer* StreamBuffer() { return buffer_.get(); }

protected:
    // For SourceProcess: false once the thread is asked to end.
    bool IsProcessThreadRunning() const;
    // A process thread that ends by itself is there (not the calling one).
    bool HasOtherProcessThread();
    // Waits (kCloseWaits times kCloseWaitMs at most, taking the lock each
    // time) until such a thread has marked its end; at once without one.
    void WaitForProcessThreadEnd();
    void ClearCounters();

    std::int32_t type_ = 0;
    IWDStreamOwner& core_;
    CWDActiveConnection* connection_ = nullptr;
    std::atomic<std::int32_t> state_{WDSourceState::kClosed};
    std::atomic<std::uint16_t> enabledStreams_{0};
    std::atomic<std::uint8_t> keyFrameRequest_{0};
    std::atomic<std::uint8_t> dropRequest_{0};
    std::atomic<std::int32_t> formatChangeValue_{0};
    std::atomic<std::int32_t> dropThreshold_{kDefaultDropThreshold};
    std::atomic<std::int32_t> dropState_{kNotDropping};
    const std::int64_t createdMs_;
    // Serialises open, configure, start, stop and close with the process thread.
    std::recursive_mutex lock_;
    std::unique_ptr<CWDStreamBuffer> buffer_;
    WDStreamSourceSettings settings_;
    std::atomic<std::uint32_t> totalSourceBytes_{0};
    std::atomic<std::uint32_t> sourceFrames_{0};
    std::atomic<std::uint32_t> audioOutputs_{0};
    const WDEncoderProfile* encoderProfile_ = nullptr;

private:
    void ProcessThread();

    std::mutex sendGate_;

    std::mutex threadLock_;
    std::unique_ptr<OvrinWDThread> processThread_;
};

// A new stream source of the type (WDSourceType) for the core; none for a
// type without a source.
std::unique_ptr<CWDStreamSourceBase> CreateStreamSource(std::int32_t type, IWDStreamOwner& core);
