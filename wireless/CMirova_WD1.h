#pragma once
// The Wi-Fi Display server core: the concrete CMirova behind the client
// surface. It owns the connection manager, answers the state machine for
// most states (it is the first handler), and implements the client
// operations, and it owns the display tracker, made and deleted on the
// thread that runs the server's message loop (the one that constructs it).
// Stream sources and the media transport are not part of this core yet:
// every source kind runs the control path of test mode, and the
// source-initialisation state answers the error state for the file and
// encoder kinds.
#include "wireless/CMirova.h"
#include "wireless/CWDConnectionManager.h"
#include "wireless/CWDDisplayTracker.h"

#include <memory>

class CMirova_WD1 : public CMirova {
public:
    static constexpr int kSourceTest = 7;
    static constexpr int kSourceFile = 1;
    static constexpr int kSourceEncoder = 2;
    static constexpr int kShutdownWaitMs = 8000;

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
    MirovaState_e OnStateChangeNotify(CMirova* core, CWDActiveConnection* connection,
                                      MirovaState_e requested) override;
    void DoWork() override;
    void Shutdown(bool force) override;
    bool ValidateConnection(CWDActiveConnection* connection);
    // Asks the connection's stream source for a key frame: true when the
    // source takes the request. No connection of this core has a stream
    // source, so none is taken.
    bool RequestKeyFrame(CWDActiveConnection*) const { return false; }
    // "KEYFRAME" or "IDR", in any case.
    static bool IsKeyFrameCommand(const char* command);

    int SourceKind() const { return sourceKind_; }
    bool TestMode() const { return sourceKind_ == kSourceTest; }
    IWDDisplayHardware* Display() const { return display_; }
    bool DisplayReady() const { return display_ && display_->DisplayReady(); }
    CWDConnectionManager* ConnectionManager() const { return connectionManager_.get(); }
    // The core's own display tracker; null with another owner and after the shutdown.
    CWDDisplayTracker* Tracker() const { return tracker_.get(); }

private:
    void DeriveSourceKind();
    MirovaState_e DisableStreams(CWDActiveConnection* connection, MirovaState_e requested);
    bool AnyConnectionPending();

    IWDDisplayHardware* display_;
    std::unique_ptr<CWDDisplayTracker> tracker_;
    std::unique_ptr<CWDConnectionManager> connectionManager_;
    int sourceKind_ = kSourceTest;
    bool shutDown_ = false;
};
