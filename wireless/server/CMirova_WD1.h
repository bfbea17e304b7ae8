#pragma once
// The Wi-Fi Display server core: the concrete CMirova behind the client
// surface. It owns the connection manager, answers the state machine for
// most states (it is the first handler), and implements the client
// operations, and it owns the display tracker, made and deleted on the
// thread that runs the server's message loop (the one that constructs it).
//
// It gives each connection of the file or encoder kind its stream source,
// opens the server's RTP transport to the sink, and runs the send loop on
// the main worker thread: frames the source queues go to the transport
// (the file source sends by itself). Test mode makes no source and no
// transport.
//
// It answers what the parts ask of their owner about its source and its
// display (the interfaces CMirova takes on for them).
//
// Locks, besides the core's: ProcessLock is held by the send loop while it
// serves a connection; the end of the transport takes it, so a connection
// leaves the loop before its transport and its record go. The frame lock
// is held while a dequeued frame is sent, and by every stop of a source
// (which empties the ring the frame lies in).
#include "wireless/rtsp/CWDConnectionManager.h"
#include "wireless/server/CMirova.h"
#include "wireless/server/CWDDisplayTracker.h"
#include "wireless/stream/CWDStreamSourceBase.h"

#include <atomic>
#include <memory>
#include <mutex>

class CMirova_WD1 : public CMirova {
public:
    static constexpr int kSourceTest = 7;
    static constexpr int kSourceFile = 1;
    static constexpr int kSourceEncoder = 2;
    static constexpr int kShutdownWaitMs = 8000;
    static constexpr std::uint32_t kDrainStepMs = 50;
    static constexpr std::uint32_t kFileSendPauseMs = 10;
    // A report is asked for after each such number of frames sent.
    static constexpr std::uint32_t kFramesPerReport = 60;

    // display: the owner of the remote display (none: the core's own display tracker).
    explicit CMirova_WD1(std::string configFolder = CWDProfileManager::ProgramFolder(),
                         IWDDisplayHardware* display = nullptr);
    ~CMirova_WD1() override;

    MirovaStatus_e Connect(const MirovaDisplayDesc_t* display, const MirovaRemoteDeviceDesc_t* remote,
                           MirovaHandle* handle) override;
    MirovaStatus_e Disconnect(MirovaHandle handle) override;
    MirovaStatus_e StartStreaming(CWDActiveConnection* connection) override;
    MirovaStatus_e PauseStreaming(CWDActiveConnection* connection) override;
    MirovaStatus_e SendCommand(MirovaHandle handle, const char* command) override;
    MirovaStatus_e SetConnectionConfig(MirovaHandle handle, const MirovaConnectionConfig_t* config) override;
    MirovaStatus_e GetConnectionConfig(MirovaHandle handle, MirovaConnectionConfig_t* config) override;
    MirovaState_e OnStateChangeNotify(IWDConnectionOwner* core, CWDActiveConnection* connection,
                                      MirovaState_e requested) override;
    void DoWork() override;
    void Shutdown(bool force) override;
    bool ValidateConnection(CWDActiveConnection* connection);
    // At most once per check period: with quality control on and the
    // connection streaming, a lost link asks for SIGNALLOST (unless the
    // configuration keeps lost links), then one step of the quality
    // controller and of the statistics rates.
    void CheckStreaming(CWDActiveConnection* connection);
    // Asks the connection's stream source for a key frame: true when the
    // source takes the request.
    bool RequestKeyFrame(CWDActiveConnection* connection) override;
    void HoldStream(CWDActiveConnection* connection) override;

    int SourceKind() const { return sourceKind_.load(); }
    bool TestMode() const override { return SourceKind() == kSourceTest; }
    // Test mode and the file source stream without the remote display.
    bool StreamsWithoutDisplay() const override { return TestMode() || SourceKind() == kSourceFile; }
    IWDDisplayHardware* Display() const override { return display_; }
    bool DisplayReady() const override { return display_ && display_->DisplayReady(); }
    std::uint32_t CeaModesNotDriven() const override
    {
        return display_ && !StreamsWithoutDisplay() ? display_->CeaModesNotDriven() : 0;
    }
    bool SetDisplayMode(CWDActiveConnection* connection, std::uint32_t cea, std::uint32_t vesa,
                        std::uint32_t hh) override;
    // The core's own display tracker; null with another owner and after the shutdown.
    CWDDisplayTracker* Tracker() const { return tracker_.get(); }

private:
    // The core's log slots of the send log and of the dump of what is sent.
    static constexpr int kSendLogSlot = 1;
    static constexpr int kDumpSlot = 2;
    // The states of a connection's audio and video streams.
    static constexpr int kStreamEnabled = 1;
    static constexpr int kStreamDisabled = 2;

    // The class of a source of that type, as the logs name it.
    static const char* SourceClassName(std::int32_t type);
    // The source kind and file path from the default connection configuration.
    void DeriveSourceKind();
    WDStreamSourceSettings SourceSettings() const;
    // Connections in a state from CONNECTING to DISCONNECTING_RESOURCES.
    int PendingConnections();

    // State answers.
    MirovaState_e InitSource(CWDActiveConnection* connection);
    MirovaState_e InitTransport(CWDActiveConnection* connection);
    // The dump file and the send log, as the configuration asks.
    void OpenSendLogs(CWDActiveConnection* connection);
    bool OpenTransport(CWDActiveConnection* connection);
    MirovaState_e StartStream(CWDActiveConnection* connection);
    bool StartSource(CWDActiveConnection* connection);
    MirovaState_e DisableStreams(CWDActiveConnection* connection, MirovaState_e requested);
    // Gives the source the connection and the settings, and opens it; the
    // open's result (0 or 1 open, below 0 failed), or 0 when it was not opened.
    int OpenSource(CWDActiveConnection* connection, CWDStreamSourceBase& source, bool open);
    // Stops the source and waits until its ring holds no frame.
    void StopSource(CWDStreamSourceBase& source);
    // Stops every connection's source.
    void StopStreamSources();
    // Deletes the transport once the send loop has left.
    void DeleteTransport();

    // The send loop.
    struct Served {
        CWDActiveConnection* connection = nullptr;
        CWDStreamSourceBase* source = nullptr;
    };
    // The first connection in a state the send loop serves, when it has a source.
    Served ConnectionToServe();
    void processStreamWFD(CWDActiveConnection* connection, CWDStreamSourceBase& source);
    // Sends one frame, taken after stops sources had been stopped, and
    // releases it; kHeld (neither sent nor released) while the source is
    // paused, kFailed for a frame without bytes.
    enum class FrameSend { kDone, kHeld, kFailed };
    FrameSend SendFrame(CWDActiveConnection* connection, CWDStreamSourceBase& source, const WDFrameDescriptor& frame,
                        std::uint64_t stops);
    // A line to the core log and to the send log.
    void TraceSend(const char* format, ...) WD_PRINTF_FORMAT(2, 3);
    // The folder of the send log and the dump file.
    std::string SendFolder() const;

    IWDDisplayHardware* display_;
    std::unique_ptr<CWDDisplayTracker> tracker_;
    std::unique_ptr<CWDConnectionManager> connectionManager_;
    std::atomic<int> sourceKind_{kSourceTest};
    // The file a file source plays (under StateLock).
    WCHAR16 sourcePath_[WDStreamSourceSettings::kPathCapacity] = {};
    bool shutDown_ = false;
    std::mutex processLock_;
    std::mutex frameLock_;
    // Stops of sources so far (changed under the frame lock).
    std::atomic<std::uint64_t> sourceStops_{0};
    std::atomic<std::int64_t> lastCheckMs_{0};
    // Send counters, cleared when a connection starts connecting.
    std::atomic<std::uint32_t> buffersSent_{0};
    std::atomic<std::uint32_t> framesSent_{0};
    std::atomic<std::uint32_t> bytesSent_{0};
};
