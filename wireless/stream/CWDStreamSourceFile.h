#pragma once
// The test source: plays the transport-stream file named in the source
// settings straight to the server's RTP transport, one burst at a time (the
// packets from one payload start up to the next), at roughly one picture
// per 16 ms. Nothing goes through the stream buffer. At the end of the file
// the source stays in the end-of-stream state; the file is not rewound.
#include "wireless/stream/CWDStreamSourceBase.h"

#include <cstdint>
#include <vector>

class CWDStreamSourceFile : public CWDStreamSourceBase {
public:
    static constexpr size_t kReadBufferSize = 10485760;
    static constexpr std::uint32_t kPicturePauseMs = 16;
    static constexpr std::uint32_t kStartPauseMs = 500;

    explicit CWDStreamSourceFile(IWDStreamOwner& core);
    ~CWDStreamSourceFile() override;

    int SourceProcess() override;
    bool IsSourceOpen() override;
    // Only for the file kind (0 without doing anything for others): 0
    // opened, 1 open already, -1 no path or no such file.
    int SourceOpen() override;
    int SourceConfigure() override;
    int SourceClose() override;
    // Opens when needed and starts playing; the paused start is not kept apart.
    bool Start(bool startPaused) override;
    bool Pause() override;
    bool Stop() override;

    size_t ReadSize() const { return readSize_; }

private:
    enum class ReadEnd { More, EndOfStream, Error };

    // Opens the settings' file; 0, or -1 without a path or file.
    int OpenFile();
    // One pass of the process thread; true when a burst was sent.
    bool PlayOnce();
    // Reads the next burst into the read buffer.
    ReadEnd ReadBurst();
    // Sends the burst read; false when the source was paused meanwhile (the
    // burst is kept for the source's next run).
    bool SendBurst();

    int file_ = -1;
    std::vector<std::uint8_t> readBuffer_;
    size_t readSize_ = kPacketSize;
    size_t burstBytes_ = 0;
    // A burst that a pause held back, and how its read ended.
    bool burstHeld_ = false;
    ReadEnd heldEnd_ = ReadEnd::More;
};
