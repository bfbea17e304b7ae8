#pragma once
// The configuration of the wireless-display server: built-in defaults,
// overridden by the XML file "mirovasvc.config" (looked for in a first
// folder, else its parent, then once more in the settings folder it may
// name), and per sink by profiles in the registry. The session's
// identifiers are the variables WD_SESSIONID and WD_SESSIONMAJORID of the
// paths it reads; they come from its own table, the process environment is
// never changed (other threads read it).
//
// Folders and files are Windows path texts (platform/WindowsPath.h); a path
// of the configuration file must be an absolute path on drive C:, the
// simulated machine's root, or it is refused.
#include "wireless/common/CWDUtility.h"
#include "wireless/common/MirovaTypes.h"

#include <cstdint>
#include <span>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace WDConfig {

// MirovaConfigFlags bits the file can set.
constexpr std::uint32_t kLogEnable = 0x1;
constexpr std::uint32_t kDumpSendDataEnable = 0x4;
constexpr std::uint32_t kEnforceTimeout = 0x10;
constexpr std::uint32_t kHDCPSupport = 0x800;
constexpr std::uint32_t kLooseResourcesEnable = 0x1000;
// ConnectionFlags bits.
constexpr std::uint32_t kFrameDropping = 0x4;
constexpr std::uint32_t kQOSenable = 0x8;
// Link-state action flags.
constexpr std::uint32_t kIntraRefresh = 1;
constexpr std::uint32_t kSkipMode = 2;
constexpr std::uint32_t kSkipPeriod = 4;
constexpr std::uint32_t kFrameDroppingAction = 8;
constexpr std::uint32_t kAutoDisconnect = 16;

constexpr std::uint32_t kMaxRTPBufferSizeBytes = 64u << 20;
constexpr int kProfileRoom = 6;
constexpr int kProfileElements = 8;
constexpr int kLinkStates = 7;

} // namespace WDConfig

struct WDGeneralConfig {
    std::uint32_t Version;
    std::uint32_t MirovaConfigFlags;
    std::uint32_t ConnectionFlags;
    std::uint32_t ConnectionMode;
    std::uint32_t EncoderMode;
    std::uint32_t QOSMode;
    std::uint32_t ConnectionQuality;
    std::uint32_t TargetBitrate;
    std::uint32_t MaxBitrate;
    std::uint32_t MinKeyRate;
    std::uint32_t MaxLatency;
    std::uint32_t LatencyPriority;
    std::uint32_t TargetProgressPeriod;
    std::uint32_t TargetCheckStreamingPeriod;
    std::uint32_t RTSPPort;
    std::uint32_t RTPBufferDepthFrames;
    std::uint32_t RTPBufferSizeBytes;
    std::uint32_t RemoveUnverifiedTimings;
};

struct WDEncoderProfile {
    std::uint32_t TargetWidth;
    std::uint32_t TargetHeight;
    std::uint32_t TargetFramerate; // thousandths of a frame per second
    std::uint32_t HeaderFreq;
    std::uint32_t RateControlMethod;
    std::uint32_t SkipPeriod;
    std::uint32_t DropPeriod;
    std::uint32_t InitialTargetBitrate; // bit/s
    std::uint32_t InitialPeakBitrate;
    std::uint32_t IntraRefreshMBs;
    std::uint32_t Profile;
    std::uint32_t Level;
    std::uint32_t NumIntraRefreshSlices;
    std::uint32_t IDRIntervalSec;
    std::uint32_t GOPSizeSec;
};

struct WDQosBacklog {
    std::uint32_t BacklogLevel1;
    std::uint32_t BacklogLevel2;
    std::uint32_t BacklogLevel3;
    std::uint32_t DisconnectThreshold;
    std::uint32_t FastRecoveryThreshold;
    std::uint32_t RecoveryRate;
    std::uint32_t FastRecoveryRate;
    std::uint32_t BL1DecayRate;
    std::uint32_t BL2DecayRate;
    std::uint32_t BL3DecayRate;
    bool AdjustIntraRefresh;
    std::uint32_t MinFrameskipRefreshRate;
};

// Link states: NONE, NORMAL, BELOW_NORMAL1-3, BELOW_MIN, DISCONNECT.
struct WDQosProfile {
    std::uint32_t TargetWidth;
    std::uint32_t TargetHeight;
    std::uint32_t TargetFramerate;
    std::uint32_t LinkStateFlags[WDConfig::kLinkStates];
    std::uint32_t InitialTargetBitrate; // kbit/s, as every rate below
    std::uint32_t InitialPeakBitrate;
    std::uint32_t InitialBitrate;
    std::uint32_t MinLongTermRate;
    std::uint32_t MinBitrate;
    std::uint32_t MaxBitrate;
    std::uint32_t NormalIntraRefreshMBs;
    std::uint32_t BelowNormalIntraRefreshMBs;
    std::uint32_t SamplingWindowShort; // ms
    std::uint32_t SamplingWindowLong;
    std::uint32_t SamplingWindowPeak;
    std::uint32_t SamplingWindowDisconnect;
    std::uint32_t DisconnectThreshold;
    std::uint32_t MaxIncreaseStep;
};

// What the manager needs of the server core that owns it: the configuration
// record it writes the paths into and whose flags say whether logs are
// kept, the session name ("YYYYMMDD_HHMMSS"), the core's log, and the lock
// the record is read and written under (none for a record of one thread).
struct WDProfileOwner {
    MirovaConfig_t& config;
    std::string sessionName;
    CWDUtility& log;
    std::mutex* configLock = nullptr;
};

class CWDProfileManager : public CWDUtility {
public:
    // firstFolder: where mirovasvc.config is looked for first, ending in a
    // backslash; by default the program's own folder.
    explicit CWDProfileManager(WDProfileOwner owner, std::string firstFolder = ProgramFolder());
    virtual ~CWDProfileManager();

    // Defaults, then the configuration files. Always true.
    bool Load();
    // Applies one document; false when it holds no Configuration element.
    bool LoadConfigFromXML(const WDXmlText* document);
    // Opens the manager's log when the owner's flags ask for logs.
    void CheckConfig();
    void DebugDump();
    std::vector<std::string> DumpLines() const;

    // A named value; 0 for an unknown key.
    std::uint32_t GetValue(const char* key) const;
    WDEncoderProfile& FindEncoderProfile(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate);
    WDQosProfile& FindQosProfile(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate);
    // Load, then the sink's registry profiles; true when one was applied.
    bool LoadSinkProfile(const char* manufacturer, const char* model);

    const WDGeneralConfig& General() const { return general_; }
    const WDQosBacklog& Backlog() const { return backlog_; }
    int QosProfileCount() const { return qosCount_; }
    const WDEncoderProfile& EncoderProfile(int index) const { return encoder_[index]; }
    const WDQosProfile& QosProfile(int index) const { return qos_[index]; }
    std::uint32_t DisplayTrackerWaitTime() const { return displayTrackerWaitTime_; }

    // The program's folder as a Windows path text, with its backslash.
    static std::string ProgramFolder();
    // A flag list ("INTRAREFRESH|SKIPMODE", "+FRAMEDROPPING") applied to flags.
    static std::uint32_t ApplyFlagList(std::string_view list, std::uint32_t flags);

private:
    void SetDefaults();
    bool TryConfigFile(const std::string& folder, const char* what);
    void ReadPaths(const WDXmlText* configuration);
    void ReadGeneral(const WDXmlText* configuration);
    void ReadQos(const WDXmlText* configuration);
    void ReadProfileElements(const WDXmlText* configuration);
    void ReadProfileElement(const WDXmlText* profile, int index);
    bool ReadNumber(const WDXmlText* fragment, const char* key, std::uint32_t& value, const char* indent = "");
    // A text field of the owner's configuration record.
    using ConfigText = std::span<char16_t> (*)(MirovaConfig_t& config);
    // A path setting expanded into the field; nothing when it is missing,
    // or (for a folder or file) refused because it is no path on this machine.
    std::optional<std::string> ReadPath(const WDXmlText* configuration, const char* key, ConfigText field,
                                        bool isPath = true);
    // f on the owner's configuration record, under its lock.
    template <typename F>
    auto WithOwnerConfig(F&& f) const
    {
        std::unique_lock<std::mutex> lock;
        if (owner_.configLock)
            lock = std::unique_lock(*owner_.configLock);
        return f(owner_.config);
    }
    std::string Expand(std::string_view text) const;
    void CreateFolders(const std::string& path, const char* key);
    bool ApplySinkProfile(const std::string& key);

    WDProfileOwner owner_;
    std::string firstFolder_;
    std::string sessionId_;
    std::string sessionMajorId_;
    WDGeneralConfig general_{};
    WDEncoderProfile encoder_[WDConfig::kProfileRoom]{};
    int encoderCount_ = 0;
    WDQosBacklog backlog_{};
    WDQosProfile qos_[WDConfig::kProfileRoom]{};
    int qosCount_ = 0;
    std::uint32_t displayTrackerWaitTime_ = 0;
};
