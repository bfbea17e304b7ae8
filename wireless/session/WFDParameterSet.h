#pragma once
// The Wi-Fi Display capability parameters of one side of a session: parsed
// from the "wfd_*" values a sink sends, kept in typed form, written back for
// wfd_video_formats and wfd_audio_codecs, intersected with the source's own
// set, and narrowed to one video and one audio mode by the connection's
// preferences. The mode tables are the CEA, VESA and handheld tables of
// Wi-Fi Display 1.0, which sinks use.
#include "interfaces/WfdModes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct WFDAudioCodec {
    std::uint32_t codec = 0; // 0 LPCM, 1 AAC, 2 AC3
    std::uint32_t modes = 0;
    std::uint8_t latency = 0;
};

struct WFDH264Codec {
    std::uint8_t profile = 0;
    std::uint8_t level = 0;
    std::uint32_t cea = 0;
    std::uint32_t vesa = 0;
    std::uint32_t hh = 0;
    std::uint32_t latency = 0;
    std::uint32_t minSliceSize = 0;
    std::uint16_t sliceEncoding = 0;
    std::uint8_t frameRateControl = 0;
    std::uint32_t maxHorizontal = 0; // 0 = none
    std::uint32_t maxVertical = 0;
};

struct WFDVideoPreference {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameRate = 0; // whole Hz
    bool progressive = true;
};

// The shape of a mode's samples: 1:1 but for the standard-definition modes,
// whose 720 samples a line are shown 4:3 or 16:9.
struct WFDSampleAspect {
    std::uint32_t width = 1;
    std::uint32_t height = 1;

    bool operator==(const WFDSampleAspect&) const = default;
};

// codec: 1 LPCM, 2 AAC, 3 AC3.
struct WFDAudioPreference {
    std::uint32_t codec = 0;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t sampleSize = 0;
};

class WFDParameterSet {
public:
    static constexpr int kCapabilityCount = 11;
    static constexpr std::uint32_t kMaxEdidBlocks = 256;
    // The most audio or H.264 entries a set keeps.
    static constexpr size_t kMaxListEntries = 64;
    static constexpr std::int32_t kConnectorNotReported = 254;
    // The H.264 profile bits of Wi-Fi Display 1.0: Constrained Baseline and
    // Constrained High; the other bits name no profile.
    static constexpr std::uint8_t kConstrainedBaseline = 0x01;
    static constexpr std::uint8_t kKnownProfiles = 0x03;

    static const std::vector<WFDMode>& CeaModes();
    static const std::vector<WFDMode>& VesaModes();
    static const std::vector<WFDMode>& HhModes();

    void SetCapability(int option);
    bool HasCapability(int option) const;

    // Stores the pair, then parses the value when the (upper-case) name is
    // one of the known parameters; the parser's result. A refused value
    // leaves its reason in LastRefusal().
    bool SetParameter(const std::string& name, const std::string& value);
    // The written value of WFD_AUDIO_CODECS ("none" without audio) and
    // WFD_VIDEO_FORMATS; "none" for another name.
    std::string ParameterValue(const std::string& name) const;
    std::string GetSinkInfo(const std::string& key) const;
    const std::string& LastRefusal() const { return refusal_; }

    std::uint32_t EdidByteCount() const { return static_cast<std::uint32_t>(edid_.size()); }
    void CopyEdid(std::uint8_t* buffer, size_t size) const;
    void SetEdid(const std::uint8_t* bytes, size_t count);
    std::uint16_t FirstRtpPort() const { return rtpPort0_; }
    std::uint16_t I2CPort() const { return i2cPort_; }
    std::uint32_t ContentProtectionVersion() const { return contentProtectionVersion_; }
    std::uint16_t ContentProtectionPort() const { return contentProtectionPort_; }
    bool StandbyResumeCapable() const { return standbyResume_; }
    const std::vector<WFDAudioCodec>& AudioCodecs() const { return audio_; }
    const std::vector<WFDH264Codec>& H264Codecs() const { return h264_; }

    // The CEA, VESA and HH masks of the modes each H.264 entry's level
    // allows, ORed over the entries.
    struct ModeMasks {
        std::uint32_t cea = 0, vesa = 0, hh = 0;
    };
    ModeMasks LevelAllowedMasks() const;
    // Takes these modes out of every H.264 entry (modes the source cannot make).
    void RemoveVideoModes(const ModeMasks& removed);
    std::uint32_t CeaMask() const;
    std::uint32_t VesaMask() const;
    std::uint32_t HhMask() const;
    // Bits 0-1 LPCM, 2-5 AAC, 6-8 AC3 modes.
    std::uint32_t AudioMask() const;
    std::string CeaModeNames() const;
    std::string VesaModeNames() const;
    std::string HhModeNames() const;
    std::string AudioModeNames() const;
    std::string Stereo3DModeNames() const { return {}; }
    std::string ConnectorTypeName() const;

    // The sample aspect a mode is sent with to show a desktop of that size:
    // 720x480 and 720x576 as 4:3 or 16:9, whichever is nearer its shape.
    static WFDSampleAspect SampleAspect(const WFDMode& mode, std::uint32_t desktopWidth, std::uint32_t desktopHeight);
    // How far the shape a mode shows (with its sample aspect) is from a
    // desktop's: the logarithm of the ratio of the two shapes, 0 for the
    // same; infinite for an empty size.
    static double ShapeDistance(const WFDMode& mode, std::uint32_t desktopWidth, std::uint32_t desktopHeight);

    // How many samples of a mode the desktop's picture fills, scaled in
    // keeping its proportions (with the mode's sample aspect), counted up to
    // the desktop's own size; 0 for an empty size.
    static double PictureSamples(const WFDMode& mode, std::uint32_t desktopWidth, std::uint32_t desktopHeight);

    // The modes both sides support, narrowed to one video mode within the
    // sink's level (the one showing the biggest picture of the desktop; of
    // nearly as big ones the desktop's cadence, the higher rate, the nearest
    // shape, the sink's native mode), the profile the source makes, and one
    // audio mode (none when nothing matches the preference).
    static WFDParameterSet Intersect(const WFDParameterSet& sink, const WFDParameterSet& source,
                                     const WFDVideoPreference& video, const WFDAudioPreference& audio);
    // Sinks known to announce audio they cannot play.
    bool ApplySinkQuirks(const std::string& manufacturer, const std::string& model);

private:
    bool ParseSinkInfo(const std::string& value);
    bool ParseAudioCodecs(const std::string& value);
    bool ParseVideoFormats(const std::string& value);
    bool ParseClientRtpPorts(const std::string& value);
    bool ParseI2C(const std::string& value);
    bool ParseConnectorType(const std::string& value);
    bool ParseDisplayEdid(const std::string& value);
    bool ParseContentProtection(const std::string& value);
    bool ParseStandbyResume(const std::string& value);
    bool Refuse(std::string reason);
    void ChooseVideo(const WFDParameterSet& sink, std::uint8_t profilesMade, const WFDVideoPreference& preference);
    void ChooseAudio(const WFDAudioPreference& preference);

    std::uint16_t capabilities_ = 0;
    std::vector<WFDAudioCodec> audio_;
    std::uint8_t native_ = 0;
    bool preferredDisplayMode_ = false;
    std::vector<WFDH264Codec> h264_;
    std::uint16_t rtpPort0_ = 0;
    std::uint16_t i2cPort_ = 0;
    std::int32_t connectorType_ = kConnectorNotReported;
    std::vector<std::uint8_t> edid_;
    std::uint32_t contentProtectionVersion_ = 0;
    std::uint16_t contentProtectionPort_ = 0;
    bool standbyResume_ = false;
    std::map<std::string, std::string> parameters_;
    std::map<std::string, std::string> sinkInfo_;
    std::string refusal_;
};
