#include "wireless/session/WFDParameterSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <tuple>
#include <string_view>

namespace {

// Reads a value as the Wi-Fi Display grammar writes it: blanks are skipped
// before each item; a number is the longest run of digits of its base (an
// overflowing one fails); a word is the run up to the next blank or comma
// (entries of a list are separated by a comma, so "none, 01" is the word
// "none" and the start of the next entry). Once an item fails, every later
// one fails too.
class Items {
public:
    explicit Items(std::string_view text) : text_(text) {}

    bool Failed() const { return failed_; }
    bool AtEnd()
    {
        SkipBlanks();
        return at_ >= text_.size();
    }

    std::optional<std::string_view> Word()
    {
        SkipBlanks();
        const size_t begin = at_;
        while (at_ < text_.size() && !IsBlank(text_[at_]) && text_[at_] != ',')
            ++at_;
        if (begin == at_)
            return Fail<std::string_view>();
        return text_.substr(begin, at_ - begin);
    }

    std::optional<std::uint32_t> Number(int base, std::uint32_t max = std::numeric_limits<std::uint32_t>::max())
    {
        SkipBlanks();
        std::uint64_t value = 0;
        size_t digits = 0;
        for (int digit; at_ < text_.size() && (digit = DigitOf(text_[at_], base)) >= 0; ++at_, ++digits) {
            value = value * base + digit;
            if (value > max)
                return Fail<std::uint32_t>();
        }
        if (digits == 0)
            return Fail<std::uint32_t>();
        return static_cast<std::uint32_t>(value);
    }

    // The comma between two list entries, after blanks; false (and nothing
    // read) at the end of the list.
    bool Comma()
    {
        SkipBlanks();
        if (failed_ || at_ >= text_.size() || text_[at_] != ',')
            return false;
        ++at_;
        return true;
    }

    static int DigitOf(char c, int base)
    {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        return digit < base ? digit : -1;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
    void SkipBlanks()
    {
        while (!failed_ && at_ < text_.size() && IsBlank(text_[at_]))
            ++at_;
    }
    template <typename T>
    std::optional<T> Fail()
    {
        failed_ = true;
        at_ = text_.size();
        return std::nullopt;
    }

    std::string_view text_;
    size_t at_ = 0;
    bool failed_ = false;
};

const std::vector<WFDMode>& kCea = WfdModes::Cea();
const std::vector<WFDMode>& kVesa = WfdModes::Vesa();
const std::vector<WFDMode>& kHh = WfdModes::Hh();

const char* const kCodecWords[] = {"LPCM", "AAC", "AC3"};

const char* const kAudioLabels[] = {"LPCM 2CH 44.1/16", "LPCM 2CH 48/16", "AAC 2CH 48/16",
                                    "AAC 4CH 48/16",    "AAC 6CH 48/16",  "AAC 8CH 48/16",
                                    "AC3 2CH 48/16",    "AC3 4CH 48/16",  "AC3 6CH 48/16"};

const char* const kConnectorNames[] = {
    "Connector_VGA", "Connector_SVideo", "Connector_Composite",    "Connector_Component", "Connector_DVI",
    "Connector_HDMI", "Connector_LVDS",  "!ERROR!RESERVED!VALUE!", "Connector_EIAJ",      "Connector_SDI",
    "Connector_DisplayPort", "!ERROR!RESERVED!VALUE!", "Connector_UDI",
};

std::string ModeNames(std::uint32_t mask, const std::vector<WFDMode>& table)
{
    std::string names;
    for (size_t bit = 0; bit < table.size(); ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        const WFDMode& mode = table[bit];
        names += std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
                 std::to_string(mode.frameRate) + "Hz" + (mode.progressive ? "" : "-i") + ", ";
    }
    return names;
}

std::uint32_t HighestBit(std::uint32_t mask)
{
    if (mask == 0)
        return 1;
    std::uint32_t bit = 1;
    while (mask >>= 1)
        bit <<= 1;
    return bit;
}

// H.264 limits of each bit of a Wi-Fi Display level mask (3.1, 3.2, 4, 4.1,
// 4.2, 5, 5.1, 5.2): the largest frame and the most macroblocks a second.
struct LevelLimit {
    std::uint32_t frameMacroblocks;
    std::uint32_t macroblocksPerSecond;
};
constexpr LevelLimit kLevelLimits[] = {{3600, 108000},   {5120, 216000},   {8192, 245760},   {8192, 245760},
                                       {8704, 522240},   {22080, 589824},  {36864, 983040},  {36864, 2073600}};

// Whether a mode fits the highest level of a level mask (none: 3.1).
bool LevelAllows(std::uint32_t levelMask, const WFDMode& mode)
{
    size_t index = 0;
    for (size_t bit = 0; bit < std::size(kLevelLimits); ++bit)
        if (levelMask & (1u << bit))
            index = bit;
    // The rate of an interlaced mode counts fields: its frames come at half of it.
    const std::uint64_t frameRate = mode.progressive ? mode.frameRate : mode.frameRate / 2;
    const std::uint64_t macroblocks =
        static_cast<std::uint64_t>((mode.width + 15) / 16) * ((mode.height + 15) / 16);
    return macroblocks <= kLevelLimits[index].frameMacroblocks &&
           macroblocks * frameRate <= kLevelLimits[index].macroblocksPerSecond;
}

template <typename Entry>
std::uint32_t OrOver(const std::vector<Entry>& list, std::uint32_t Entry::*field)
{
    std::uint32_t mask = 0;
    for (const Entry& entry : list)
        mask |= entry.*field;
    return mask;
}

std::string Hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// The single mode bit an audio entry offers for a preference, or 0.
std::uint32_t AudioMatch(const WFDAudioCodec& entry, const WFDAudioPreference& preference)
{
    if (preference.sampleSize != 16)
        return 0;
    const auto offered = [&](std::uint32_t bit) { return (entry.modes & (1u << bit)) ? 1u << bit : 0u; };
    switch (preference.codec) {
    case 1: // LPCM
        if (entry.codec != 0)
            return 0;
        if (preference.sampleRate == 48000 && offered(1))
            return offered(1);
        return preference.sampleRate == 44100 ? offered(0) : 0;
    case 2: // AAC: 2, 4, 6, 8 channels
        if (entry.codec != 1 || preference.sampleRate != 48000 || preference.channels < 2 ||
            preference.channels > 8 || preference.channels % 2)
            return 0;
        return offered(preference.channels / 2 - 1);
    case 3: // AC3: 2, 4, 6 channels
        if (entry.codec != 2 || preference.sampleRate != 48000 || preference.channels < 2 ||
            preference.channels > 6 || preference.channels % 2)
            return 0;
        return offered(preference.channels / 2 - 1);
    default:
        return 0;
    }
}

} // namespace

const std::vector<WFDMode>& WFDParameterSet::CeaModes()
{
    return kCea;
}

const std::vector<WFDMode>& WFDParameterSet::VesaModes()
{
    return kVesa;
}

const std::vector<WFDMode>& WFDParameterSet::HhModes()
{
    return kHh;
}

void WFDParameterSet::SetCapability(int option)
{
    if (option >= 0 && option < kCapabilityCount)
        capabilities_ |= static_cast<std::uint16_t>(1u << option);
}

bool WFDParameterSet::HasCapability(int option) const
{
    return option >= 0 && option < kCapabilityCount && (capabilities_ & (1u << option));
}

bool WFDParameterSet::Refuse(std::string reason)
{
    refusal_ = std::move(reason);
    return false;
}

bool WFDParameterSet::SetParameter(const std::string& name, const std::string& value)
{
    using Parser = bool (WFDParameterSet::*)(const std::string&);
    static const std::pair<const char*, Parser> kParsers[] = {
        {"OWD_SINK_INFO", &WFDParameterSet::ParseSinkInfo},
        {"WFD_AUDIO_CODECS", &WFDParameterSet::ParseAudioCodecs},
        {"WFD_VIDEO_FORMATS", &WFDParameterSet::ParseVideoFormats},
        {"WFD_CLIENT_RTP_PORTS", &WFDParameterSet::ParseClientRtpPorts},
        {"WFD_I2C", &WFDParameterSet::ParseI2C},
        {"WFD_CONNECTOR_TYPE", &WFDParameterSet::ParseConnectorType},
        {"WFD_DISPLAY_EDID", &WFDParameterSet::ParseDisplayEdid},
        {"WFD_CONTENT_PROTECTION", &WFDParameterSet::ParseContentProtection},
        {"WFD_STANDBY_RESUME_CAPABILITY", &WFDParameterSet::ParseStandbyResume},
    };
    parameters_[name] = value;
    refusal_.clear();
    for (const auto& [known, parser] : kParsers)
        if (name == known)
            return (this->*parser)(value);
    return true;
}

bool WFDParameterSet::ParseSinkInfo(const std::string& value)
{
    size_t at = 0;
    while (at < value.size()) {
        const size_t equals = value.find('=', at);
        if (equals == std::string::npos)
            break;
        const size_t blank = value.find(' ', equals + 1);
        const size_t end = blank == std::string::npos ? value.size() : blank;
        std::string key = value.substr(at, equals - at);
        key.erase(0, key.find_first_not_of(' '));
        sinkInfo_[key] = value.substr(equals + 1, end - equals - 1);
        at = end + 1;
    }
    return true;
}

bool WFDParameterSet::ParseAudioCodecs(const std::string& value)
{
    Items items(value);
    while (auto word = items.Word()) {
        const auto codec = std::find(std::begin(kCodecWords), std::end(kCodecWords), *word);
        if (codec == std::end(kCodecWords))
            break;
        const auto modes = items.Number(16);
        const auto latency = items.Number(16, 0xFF);
        if (!latency)
            break;
        if (audio_.size() >= kMaxListEntries) {
            Refuse("wfd_audio_codecs: more than " + std::to_string(kMaxListEntries) + " entries");
            break;
        }
        audio_.push_back({static_cast<std::uint32_t>(codec - std::begin(kCodecWords)), *modes,
                          static_cast<std::uint8_t>(*latency)});
        if (!items.Comma())
            break;
    }
    return !audio_.empty();
}

bool WFDParameterSet::ParseVideoFormats(const std::string& value)
{
    Items items(value);
    const auto native = items.Number(16, 0xFF);
    const auto preferred = items.Number(16);
    if (!preferred)
        return false;
    native_ = static_cast<std::uint8_t>(*native);
    preferredDisplayMode_ = *preferred == 1;
    const auto resolution = [&]() -> std::optional<std::uint32_t> {
        const auto word = items.Word();
        if (!word)
            return std::nullopt;
        if (*word == "none")
            return 0;
        Items digits(*word);
        return digits.Number(16);
    };
    while (!items.AtEnd()) {
        const auto profile = items.Number(16, 0xFF);
        const auto level = items.Number(16, 0xFF);
        const auto cea = items.Number(16);
        const auto vesa = items.Number(16);
        const auto hh = items.Number(16);
        const auto latency = items.Number(16);
        const auto minSlice = items.Number(16);
        const auto sliceEncoding = items.Number(16, 0xFFFF);
        const auto frameRateControl = items.Number(16, 0xFF);
        const auto maxHorizontal = resolution();
        const auto maxVertical = resolution();
        if (!maxVertical || items.Failed())
            break;
        if (h264_.size() >= kMaxListEntries) {
            Refuse("wfd_video_formats: more than " + std::to_string(kMaxListEntries) + " entries");
            break;
        }
        h264_.push_back({static_cast<std::uint8_t>(*profile), static_cast<std::uint8_t>(*level), *cea, *vesa, *hh,
                         *latency, *minSlice, static_cast<std::uint16_t>(*sliceEncoding),
                         static_cast<std::uint8_t>(*frameRateControl), *maxHorizontal, *maxVertical});
        if (!items.Comma())
            break;
    }
    return !h264_.empty();
}

bool WFDParameterSet::ParseClientRtpPorts(const std::string& value)
{
    Items items(value);
    const auto profile = items.Word();
    const auto port0 = items.Number(10, 0xFFFF);
    // The second port is checked but not kept: the stream goes to the first.
    items.Number(10, 0xFFFF);
    const auto mode = items.Word();
    rtpPort0_ = static_cast<std::uint16_t>(port0.value_or(0));
    return !items.Failed() && *profile == "RTP/AVP/UDP;unicast" && *mode == "mode=play";
}

bool WFDParameterSet::ParseI2C(const std::string& value)
{
    Items items(value);
    const auto word = items.Word();
    if (word && *word == "none")
        return true;
    Items digits(word.value_or(""));
    const auto port = digits.Number(10, 0xFFFF);
    if (!port)
        return false;
    i2cPort_ = static_cast<std::uint16_t>(*port);
    return true;
}

bool WFDParameterSet::ParseConnectorType(const std::string& value)
{
    Items items(value);
    const auto word = items.Word();
    if (word && *word == "none")
        return true;
    Items digits(word.value_or("").substr(0, 2));
    const auto type = digits.Number(16);
    if (!type)
        return false;
    connectorType_ = static_cast<std::int32_t>(*type);
    return true;
}

bool WFDParameterSet::ParseDisplayEdid(const std::string& value)
{
    Items items(value);
    const auto first = items.Word();
    if (first && *first == "none")
        return true;
    Items countDigits(first.value_or(""));
    const auto blocks = countDigits.Number(16);
    if (!blocks)
        return false;
    if (*blocks > kMaxEdidBlocks)
        return Refuse("wfd_display_edid: " + std::to_string(*blocks) + " blocks, at most " +
                      std::to_string(kMaxEdidBlocks));
    std::vector<std::uint8_t> bytes(*blocks * 128u, 0);
    // Pairs of hexadecimal digits, blanks between pairs skipped.
    const size_t payload = static_cast<size_t>(first->data() - value.data()) + first->size();
    size_t at = payload;
    size_t count = 0;
    while (count < bytes.size()) {
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
        if (at + 1 >= value.size())
            break;
        const int high = Items::DigitOf(value[at], 16);
        const int low = Items::DigitOf(value[at + 1], 16);
        if (high < 0 || low < 0)
            break;
        bytes[count++] = static_cast<std::uint8_t>(high * 16 + low);
        at += 2;
    }
    edid_ = std::move(bytes);
    return count == edid_.size();
}

bool WFDParameterSet::ParseContentProtection(const std::string& value)
{
    contentProtectionVersion_ = 0;
    contentProtectionPort_ = 0;
    Items items(value);
    const auto protocol = items.Word();
    if (protocol && *protocol == "none")
        return true;
    auto portWord = items.Word();
    if (!portWord)
        return false;
    if (const size_t equals = portWord->find('='); equals != std::string_view::npos)
        portWord = portWord->substr(equals + 1);
    Items digits(*portWord);
    const auto port = digits.Number(10, 0xFFFF);
    if (!port)
        return false;
    if (*port != 0 && (*protocol == "HDCP2.0" || *protocol == "HDCP2.1")) {
        contentProtectionVersion_ = *protocol == "HDCP2.0" ? 1 : 2;
        contentProtectionPort_ = static_cast<std::uint16_t>(*port);
    }
    return true;
}

bool WFDParameterSet::ParseStandbyResume(const std::string& value)
{
    Items items(value);
    const auto word = items.Word();
    if (word == "none")
        standbyResume_ = false;
    else if (word == "supported")
        standbyResume_ = true;
    else
        return false;
    return true;
}

// GCC 12's optimiser reports an overlapping memcpy (-Wrestrict) inside
// std::string for "literal" + std::string below: a known false positive
// (GCC bug 105651), the two strings never share memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string WFDParameterSet::ParameterValue(const std::string& name) const
{
    std::string text;
    if (name == "WFD_AUDIO_CODECS") {
        if (audio_.empty())
            return "none";
        for (const WFDAudioCodec& entry : audio_) {
            if (!text.empty())
                text += ", ";
            text += entry.codec < std::size(kCodecWords) ? kCodecWords[entry.codec] : "";
            text += " " + Hex(entry.modes, 8) + " " + Hex(entry.latency, 2);
        }
        return text;
    }
    if (name != "WFD_VIDEO_FORMATS")
        return "none";
    text = Hex(native_, 2) + " " + Hex(preferredDisplayMode_ ? 1 : 0, 2);
    for (size_t i = 0; i < h264_.size(); ++i) {
        const WFDH264Codec& e = h264_[i];
        const auto resolution = [](std::uint32_t value) { return value ? " " + Hex(value, 4) : std::string(" none"); };
        text += (i ? ", " : "") + std::string(" ") + Hex(e.profile, 2) + " " + Hex(e.level, 2) + " " + Hex(e.cea, 8) +
                " " + Hex(e.vesa, 8) + " " + Hex(e.hh, 8) + " " + Hex(e.latency, 2) + " " + Hex(e.minSliceSize, 4) +
                " " + Hex(e.sliceEncoding, 4) + " " + Hex(e.frameRateControl, 2) + resolution(e.maxHorizontal) +
                resolution(e.maxVertical);
    }
    return text;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::string WFDParameterSet::GetSinkInfo(const std::string& key) const
{
    const auto found = sinkInfo_.find(key);
    return found == sinkInfo_.end() ? std::string() : found->second;
}

void WFDParameterSet::CopyEdid(std::uint8_t* buffer, size_t size) const
{
    std::fill(buffer, buffer + size, 0);
    std::copy_n(edid_.begin(), std::min(size, edid_.size()), buffer);
}

void WFDParameterSet::SetEdid(const std::uint8_t* bytes, size_t count)
{
    edid_.assign(bytes, bytes + count);
}

std::uint32_t WFDParameterSet::CeaMask() const
{
    return OrOver(h264_, &WFDH264Codec::cea);
}

std::uint32_t WFDParameterSet::VesaMask() const
{
    return OrOver(h264_, &WFDH264Codec::vesa);
}

std::uint32_t WFDParameterSet::HhMask() const
{
    return OrOver(h264_, &WFDH264Codec::hh);
}

std::uint32_t WFDParameterSet::AudioMask() const
{
    static const struct {
        int shift;
        std::uint32_t width;
    } kCodecBits[] = {{0, 0x3}, {2, 0xF}, {6, 0x7}};
    std::uint32_t mask = 0;
    for (const WFDAudioCodec& entry : audio_)
        if (entry.codec < std::size(kCodecBits))
            mask |= (entry.modes & kCodecBits[entry.codec].width) << kCodecBits[entry.codec].shift;
    return mask;
}

std::string WFDParameterSet::CeaModeNames() const
{
    return ModeNames(CeaMask(), kCea);
}

std::string WFDParameterSet::VesaModeNames() const
{
    return ModeNames(VesaMask(), kVesa);
}

std::string WFDParameterSet::HhModeNames() const
{
    return ModeNames(HhMask(), kHh);
}

std::string WFDParameterSet::AudioModeNames() const
{
    std::string names;
    const std::uint32_t mask = AudioMask();
    for (size_t bit = 0; bit < std::size(kAudioLabels); ++bit)
        if (mask & (1u << bit))
            names += std::string(kAudioLabels[bit]) + ", ";
    return names;
}

std::string WFDParameterSet::ConnectorTypeName() const
{
    if (connectorType_ >= 0 && static_cast<size_t>(connectorType_) < std::size(kConnectorNames))
        return kConnectorNames[connectorType_];
    return "!ERROR!VALUE!";
}

WFDParameterSet WFDParameterSet::Intersect(const WFDParameterSet& sink, const WFDParameterSet& source,
                                           const WFDVideoPreference& video, const WFDAudioPreference& audio)
{
    WFDParameterSet result;
    for (const WFDAudioCodec& theirs : sink.audio_)
        for (const WFDAudioCodec& ours : source.audio_)
            if (ours.codec == theirs.codec && (ours.modes & theirs.modes))
                result.audio_.push_back({theirs.codec, ours.modes & theirs.modes, theirs.latency});
    result.native_ = sink.native_;
    result.preferredDisplayMode_ = sink.preferredDisplayMode_;
    for (const WFDH264Codec& theirs : sink.h264_) {
        for (const WFDH264Codec& ours : source.h264_) {
            WFDH264Codec both = theirs;
            both.profile = theirs.profile & ours.profile;
            both.level = theirs.level & ours.level;
            if (!both.profile || !both.level)
                continue;
            both.cea = theirs.cea & ours.cea;
            both.vesa = theirs.vesa & ours.vesa;
            both.hh = theirs.hh & ours.hh;
            if (both.cea || both.vesa || both.hh)
                result.h264_.push_back(both);
        }
    }
    result.capabilities_ = sink.capabilities_;
    result.rtpPort0_ = sink.rtpPort0_;
    result.i2cPort_ = sink.i2cPort_;
    result.connectorType_ = sink.connectorType_;
    std::uint8_t profilesMade = 0;
    for (const WFDH264Codec& ours : source.h264_)
        profilesMade |= ours.profile & kKnownProfiles;
    result.ChooseVideo(sink, profilesMade ? profilesMade : kConstrainedBaseline, video);
    result.ChooseAudio(audio);
    return result;
}

WFDParameterSet::ModeMasks WFDParameterSet::LevelAllowedMasks() const
{
    ModeMasks masks;
    const std::pair<const std::vector<WFDMode>*, std::uint32_t ModeMasks::*> tables[] = {
        {&kCea, &ModeMasks::cea}, {&kVesa, &ModeMasks::vesa}, {&kHh, &ModeMasks::hh}};
    for (const WFDH264Codec& entry : h264_) {
        const std::uint32_t offered[] = {entry.cea, entry.vesa, entry.hh};
        for (size_t t = 0; t < std::size(tables); ++t)
            for (size_t bit = 0; bit < tables[t].first->size(); ++bit)
                if ((offered[t] & (1u << bit)) && LevelAllows(entry.level, (*tables[t].first)[bit]))
                    masks.*tables[t].second |= 1u << bit;
    }
    return masks;
}

void WFDParameterSet::RemoveVideoModes(const ModeMasks& removed)
{
    for (WFDH264Codec& entry : h264_) {
        entry.cea &= ~removed.cea;
        entry.vesa &= ~removed.vesa;
        entry.hh &= ~removed.hh;
    }
}

namespace {

// The mode tables, each with the field of a codec entry that holds its mask.
std::array<std::pair<const std::vector<WFDMode>*, std::uint32_t WFDH264Codec::*>, 3> CodecTables()
{
    return {{{&kCea, &WFDH264Codec::cea}, {&kVesa, &WFDH264Codec::vesa}, {&kHh, &WFDH264Codec::hh}}};
}

// Pictures within this fraction of the biggest count as big as it: among
// them the cadence, the rate and the shape decide. A 16:9 picture of
// 1360x768 ties with one of 1366x768; one of 1280x720, 12 % smaller, does
// not; a 16:10 desktop's 1680x1050 at 60 Hz ties with its pillar-boxed
// picture of 1920x1080 at 30 Hz, 5.8 % bigger.
constexpr double kNearlyAsBig = 0.06;

// A desktop's rate belongs to a cadence family when it is a whole multiple
// or a whole part of 60 Hz (30, 60, 120 Hz) or of 50 Hz (25, 50, 100 Hz), or
// is a film rate (24, 48 Hz). A desktop of another rate (75, 90, 144 Hz) has
// no cadence a mode could keep: 25 Hz for 75 Hz or 30 Hz for 90 Hz would
// drop two pictures of three for nothing, so only the higher rate counts.
bool HasCadenceFamily(std::uint32_t desktopRate)
{
    if (!desktopRate)
        return false;
    if (desktopRate == 24 || desktopRate == 48)
        return true;
    for (const std::uint32_t base : {60u, 50u})
        if (desktopRate % base == 0 || base % desktopRate == 0)
            return true;
    return false;
}

// A rate keeps the desktop's cadence when every picture of the desktop is
// shown as long: the desktop's rate a whole multiple of it, or it a whole
// multiple of the desktop's; 24 Hz only for a film rate. Otherwise the 60 Hz
// family comes before the 50 Hz one. A desktop of no family ranks every
// rate alike.
int CadenceRank(std::uint32_t rate, std::uint32_t desktopRate)
{
    if (!HasCadenceFamily(desktopRate))
        return 0;
    const bool even = rate && (rate <= desktopRate ? desktopRate % rate : rate % desktopRate) == 0;
    if (even && (rate != 24 || desktopRate == 24 || desktopRate == 48))
        return 2;
    return rate && 60 % rate == 0 ? 1 : 0;
}

// The more of the desktop's pictures a second the better; of as many, the
// lower rate (a 30 Hz desktop gains nothing from 60 Hz).
std::pair<std::uint32_t, std::int64_t> RateRank(std::uint32_t rate, std::uint32_t desktopRate)
{
    return {std::min(rate, desktopRate), -static_cast<std::int64_t>(rate)};
}

// One mode a codec entry offers within its level.
struct Candidate {
    size_t entry = 0;
    size_t table = 0;
    size_t bit = 0;
    WFDMode mode{};
};

std::vector<Candidate> Candidates(const std::vector<WFDH264Codec>& entries)
{
    std::vector<Candidate> candidates;
    const auto tables = CodecTables();
    for (size_t e = 0; e < entries.size(); ++e) {
        const WFDH264Codec& entry = entries[e];
        const std::uint32_t level = HighestBit(entry.level);
        for (size_t t = 0; t < tables.size(); ++t) {
            const auto& [table, field] = tables[t];
            for (size_t bit = 0; bit < table->size(); ++bit)
                if ((entry.*field & (1u << bit)) && LevelAllows(level, (*table)[bit]))
                    candidates.push_back({e, t, bit, (*table)[bit]});
        }
    }
    return candidates;
}

// The sink's native mode, as its video formats name it: the table in bits
// 0-2 (CEA, VESA, HH), the entry in bits 3-7.
bool IsNative(const Candidate& c, std::uint8_t native)
{
    return c.table == (native & 0x7u) && c.bit == (native >> 3);
}

// The biggest picture of the desktop: of the progressive modes (and the
// desktop's own interlaced mode, asked for as such), those whose picture is
// nearly as big as the biggest; of them the desktop's cadence, the higher
// rate, the nearest shape, the sink's native mode; then the bigger picture
// and the smaller mode (less to scale).
std::optional<Candidate> BiggestPicture(const std::vector<Candidate>& candidates, WFDMode wanted,
                                        std::uint8_t native)
{
    // A desktop of no known refresh counts as one of 60 Hz.
    if (!wanted.frameRate)
        wanted.frameRate = 60;
    std::vector<Candidate> eligible;
    double biggest = 0;
    for (const Candidate& c : candidates) {
        if (!c.mode.progressive && !(c.mode == wanted))
            continue;
        eligible.push_back(c);
        biggest = std::max(biggest, WFDParameterSet::PictureSamples(c.mode, wanted.width, wanted.height));
    }
    std::optional<Candidate> best;
    const auto rank = [&](const Candidate& c) {
        return std::make_tuple(CadenceRank(c.mode.frameRate, wanted.frameRate),
                               RateRank(c.mode.frameRate, wanted.frameRate),
                               -WFDParameterSet::ShapeDistance(c.mode, wanted.width, wanted.height),
                               IsNative(c, native), WFDParameterSet::PictureSamples(c.mode, wanted.width, wanted.height),
                               -static_cast<double>(c.mode.width) * c.mode.height);
    };
    for (const Candidate& c : eligible) {
        if (WFDParameterSet::PictureSamples(c.mode, wanted.width, wanted.height) < biggest * (1 - kNearlyAsBig))
            continue;
        if (!best || rank(c) > rank(*best))
            best = c;
    }
    return best;
}

} // namespace

WFDSampleAspect WFDParameterSet::SampleAspect(const WFDMode& mode, std::uint32_t desktopWidth,
                                              std::uint32_t desktopHeight)
{
    // CEA-861's 720-sample lines: 480 or 576 of them, shown 4:3 or 16:9.
    if (mode.width != 720 || (mode.height != 480 && mode.height != 576))
        return {};
    const double desktop = desktopWidth && desktopHeight ? static_cast<double>(desktopWidth) / desktopHeight : 4.0 / 3;
    const bool wide = std::abs(std::log(desktop / (16.0 / 9))) < std::abs(std::log(desktop / (4.0 / 3)));
    if (mode.height == 480)
        return wide ? WFDSampleAspect{32, 27} : WFDSampleAspect{8, 9};
    return wide ? WFDSampleAspect{64, 45} : WFDSampleAspect{16, 15};
}

double WFDParameterSet::ShapeDistance(const WFDMode& mode, std::uint32_t desktopWidth, std::uint32_t desktopHeight)
{
    if (!mode.width || !mode.height || !desktopWidth || !desktopHeight)
        return std::numeric_limits<double>::infinity();
    const WFDSampleAspect sample = SampleAspect(mode, desktopWidth, desktopHeight);
    const double shown = static_cast<double>(mode.width) * sample.width / (static_cast<double>(mode.height) * sample.height);
    return std::abs(std::log(shown / (static_cast<double>(desktopWidth) / desktopHeight)));
}

double WFDParameterSet::PictureSamples(const WFDMode& mode, std::uint32_t desktopWidth, std::uint32_t desktopHeight)
{
    if (!mode.width || !mode.height || !desktopWidth || !desktopHeight)
        return 0;
    const WFDSampleAspect sample = SampleAspect(mode, desktopWidth, desktopHeight);
    const double shown = static_cast<double>(mode.width) * sample.width / (static_cast<double>(mode.height) * sample.height);
    const double desktop = static_cast<double>(desktopWidth) / desktopHeight;
    const double filled = std::min(shown, desktop) / std::max(shown, desktop);
    return std::min(static_cast<double>(mode.width) * mode.height * filled,
                    static_cast<double>(desktopWidth) * desktopHeight);
}

// The sink's modes within their levels (across its codecs; of equals the
// first codec's): the one showing the biggest picture of the desktop (see
// BiggestPicture); with none of them 640x480 progressive 60 Hz, which every
// sink supports and every level allows, and for a desktop of no known size
// the lowest CEA mode within the level. M4 names the highest profile of the
// chosen codec that the source makes (Constrained Baseline when it names
// none of them) and the codec's highest level.
void WFDParameterSet::ChooseVideo(const WFDParameterSet& sink, std::uint8_t profilesMade,
                                  const WFDVideoPreference& preference)
{
    const WFDMode wanted{preference.width, preference.height, preference.frameRate, preference.progressive};
    const std::vector<Candidate> candidates = Candidates(sink.h264_);
    std::optional<Candidate> best;
    if (wanted.width && wanted.height) {
        best = BiggestPicture(candidates, wanted, sink.native_);
    } else {
        // The first codec's lowest CEA mode.
        const auto lowest = std::find_if(candidates.begin(), candidates.end(),
                                         [](const Candidate& c) { return c.entry == 0 && c.table == 0; });
        if (lowest != candidates.end())
            best = *lowest;
    }
    WFDH264Codec chosen;
    if (best)
        chosen = sink.h264_[best->entry];
    else if (!sink.h264_.empty())
        chosen = sink.h264_.front();
    const std::uint32_t level = HighestBit(chosen.level);
    chosen.cea = chosen.vesa = chosen.hh = 0;
    if (best)
        chosen.*CodecTables()[best->table].second = 1u << best->bit;
    else
        chosen.cea = 1;
    const std::uint32_t profiles = chosen.profile & profilesMade;
    chosen.profile = static_cast<std::uint8_t>(profiles ? HighestBit(profiles) : kConstrainedBaseline);
    chosen.level = static_cast<std::uint8_t>(level);
    h264_.assign(1, chosen);
}

void WFDParameterSet::ChooseAudio(const WFDAudioPreference& preference)
{
    std::optional<WFDAudioCodec> chosen;
    for (const WFDAudioCodec& entry : audio_) {
        if (const std::uint32_t bit = AudioMatch(entry, preference)) {
            chosen = entry;
            chosen->modes = bit;
        }
    }
    // Nothing both sides take: no audio at all (written "none").
    audio_.clear();
    if (chosen)
        audio_.push_back(*chosen);
}

bool WFDParameterSet::ApplySinkQuirks(const std::string& manufacturer, const std::string& model)
{
    if (manufacturer != "Actiontec" || model != "SBWD100A")
        return false;
    audio_.clear();
    ParseAudioCodecs("LPCM 00000002 02, AAC 00000000 00, AC3 00000000 00");
    return true;
}
