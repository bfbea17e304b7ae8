#pragma once
// One encode session of the stand-in library: what its create request set,
// its configuration, the frame clock, and the outputs handed out and not
// yet reclaimed.
//
// Frames are paced by a clock: once started, a slot (the time of one frame)
// falls due every 1/rate seconds, the first at once, and a query makes the
// frames of the slots due since the last one, never more. Slots that fall
// due while the outputs asked for cannot hold them (or while stalled) are
// lost, as a capture that is not collected. Every video frame made is
// written to the frame journal.
#include "standins/vexo/VexoControl.h"
#include "interfaces/VexoDem.h"
#include "standins/vexo/VexoEncoder.h"
#include "standins/vexo/VexoPicture.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace VexoSim {

struct SessionSetup {
    VideoSetup video;
    std::uint32_t outputSelect = DEM_OUTPUT_SELECT_AV_TS;
};

// The setup a create request asks for; nullopt and the reason when it is
// out of range (size, frame rate, output selection).
std::optional<SessionSetup> ReadCreateRequest(const DEMCreateIn& request, std::string* why);

// The configuration a session starts with.
DEM_CONFIG DefaultConfig();

class Session {
public:
    // Outputs handed out and not reclaimed that a session holds at most;
    // beyond them, queries answer nothing.
    static constexpr size_t kMaxOutstanding = 32;

    // Nothing, and the reason, when an encoder cannot be opened.
    static std::unique_ptr<Session> Open(const SessionSetup& setup, std::string id, std::string* error);

    DEM_CONFIG Config();
    // Bit rates, GOP and IDR period for the next frames, the first of which
    // is an IDR frame.
    void SetConfig(const DEM_CONFIG& config);
    void Start();
    void Stop();
    // Fills up to wanted descriptors (checked by the caller) with the
    // outputs due now.
    DEMStatus Query(const Control& control, DEMOutputDescriptor* descriptors, std::uint32_t wanted,
                    std::uint32_t& returned);
    // Releases the outputs up to and with that task id; DEM_ERR_INVALID_PARAMETER
    // when no output handed out carries it.
    DEMStatus Reclaim(std::uint32_t taskId);

private:
    using Clock = std::chrono::steady_clock;

    struct Output {
        std::uint32_t taskId = 0;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> bytes;
        std::int64_t timeStamp = 0;
        bool video = false;         // carries a video frame
        bool key = false;
        std::uint32_t frameFlags = 0; // DEM_FRAME_FLAG_*
    };

    Session(const SessionSetup& setup, std::string id);
    // The audio that format word names (when the selection has audio) and
    // the transport stream of both.
    bool OpenTransport(std::uint32_t audioFormat, std::string* error);
    // The audio the configuration's format word names, from this slot on.
    void FollowAudioFormat();

    std::uint64_t SlotsDue(Clock::time_point now) const;
    std::int64_t TimeStampOf(std::uint64_t slot) const;
    std::uint32_t OutputsPerSlot() const;
    // How many of the slots due now to make frames for, from nextSlot_ on:
    // none while stalled, out of buffers or short of a burst; no more than
    // the outputs wanted hold, the older ones passed over.
    std::uint64_t SlotsToMake(const Control& control, std::uint32_t wanted);
    bool KeyFrameDue() const;
    std::uint32_t AudioFormat(const Control& control) const;
    std::optional<MediaPacket> MakeVideoFrame(std::int64_t timeStamp);
    void MakeSlot(std::uint64_t slot, const Control& control, std::vector<Output>& outputs);
    void AddOutput(std::uint32_t type, std::vector<std::uint8_t> bytes, std::int64_t timeStamp,
                   const MediaPacket* video, const Control& control, std::vector<Output>& outputs);
    void Describe(Output& output, std::uint32_t audioFormat, DEMOutputDescriptor& descriptor);

    const SessionSetup setup_;
    const std::string id_;
    std::mutex mutex_;
    DEM_CONFIG config_ = DefaultConfig();
    std::unique_ptr<PictureSource> pictures_;
    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<SilentAudio> audio_;
    std::unique_ptr<TransportStream> transport_;

    bool running_ = false;
    Clock::time_point firstStart_{};
    Clock::time_point start_{};
    std::uint64_t slotOrigin_ = 0; // the first slot of this start
    std::uint64_t nextSlot_ = 0;
    std::uint64_t framesMade_ = 0;
    std::uint64_t framesSinceKey_ = 0;
    bool keyNext_ = true;
    std::uint32_t reportedAudioFormat_;
    std::uint32_t nextTaskId_ = 1;
    std::deque<Output> outstanding_;
};

} // namespace VexoSim
