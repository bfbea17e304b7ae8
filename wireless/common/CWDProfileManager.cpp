/*
 * Builds the settings of a wireless display connection in layers, later ones overwriting earlier
 * ones: built-in defaults, an XML file from the program folder or a parent of it, a second XML
 * file from the settings path, and registry values for one sink. Load runs the first three, and
 * LoadSinkProfile puts the last on top of a fresh Load. Numbers and flags end up in the general,
 * encoder, QoS and backlog members, while paths and options go into the owner's config. Tables
 * pairing a key with a member pointer drive most of the reading. Encoder and QoS entries are
 * picked by size and frame rate and edited in place.
 */
#include "wireless/common/CWDProfileManager.h"

#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TextUtil.h"
#include "platform/WindowsPath.h"
#include "wireless/common/WDText.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* kConfigFileName = "mirovasvc.config";
constexpr const char* kSinkProfileRoot = "Software\\Ovrin\\Mirova";
// The log line for refused names in LoadSinkProfile cuts each name at the same 100 characters;
// change both together.
constexpr size_t kSinkNameLimit = 100;
// Capacity handed to GetXmlSettingString for text settings: the paths, the options and the link
// state flag lists.
constexpr size_t kTextCapacity = 256;
// Upper bound on the words taken from one flag list; empty words do not count towards it.
constexpr int kMaxFlagWords = 32;

using General = WDGeneralConfig;
using Encoder = WDEncoderProfile;
using Qos = WDQosProfile;
using Backlog = WDQosBacklog;

// A number setting of the General block with the range it may take; a
// value outside it keeps the field as it was.
struct GeneralNumber {
    const char* key;
    std::uint32_t General::*field;
    std::uint32_t min;
    // Inclusive, like min: ReadGeneral refuses only values below min or above max.
    std::uint32_t max;
};
// A minimum of 1 refuses zero, and UINT32_MAX as the maximum means no upper limit. RTSPPort
// accepts 1 to 65535, so both 0 and 70000 are logged and dropped.
const GeneralNumber kGeneralNumbers[] = {
    {"RTPBufferDepthFrames", &General::RTPBufferDepthFrames, 1, UINT32_MAX},
    {"RTPBufferSizeBytes", &General::RTPBufferSizeBytes, 1, WDConfig::kMaxRTPBufferSizeBytes},
    {"RTSPPort", &General::RTSPPort, 1, 65535},
    {"RemoveUnverifiedTimings", &General::RemoveUnverifiedTimings, 0, UINT32_MAX},
    {"MaxLatency", &General::MaxLatency, 0, UINT32_MAX},
    {"LatencyPriority", &General::LatencyPriority, 0, UINT32_MAX},
};

// An on/off setting stored as one bit of a flag word. ReadGeneral sets the bit for a nonzero
// value, clears it for zero, and leaves it as it was when the key is absent.
struct FlagSwitch {
    const char* key;
    std::uint32_t General::*field;
    std::uint32_t bit;
};
// The rows go to two different words: the last two change ConnectionFlags, the others
// MirovaConfigFlags. A row with the wrong member would alter an unrelated bit of the other word.
const FlagSwitch kSwitches[] = {
    {"HDCPSupport", &General::MirovaConfigFlags, WDConfig::kHDCPSupport},
    {"LogEnable", &General::MirovaConfigFlags, WDConfig::kLogEnable},
    {"DumpSendDataEnable", &General::MirovaConfigFlags, WDConfig::kDumpSendDataEnable},
    {"LooseResourcesEnable", &General::MirovaConfigFlags, WDConfig::kLooseResourcesEnable},
    {"EnforceTimeout", &General::MirovaConfigFlags, WDConfig::kEnforceTimeout},
    {"QOSenable", &General::ConnectionFlags, WDConfig::kQOSenable},
    {"FrameDropping", &General::ConnectionFlags, WDConfig::kFrameDropping},
};

// Pairs a setting's key with the member it fills, so that one loop can serve a whole table and a
// new setting needs only a new row. The member must be a 32-bit unsigned number; the bool
// AdjustIntraRefresh does not fit and is read on its own in ReadQos.
template <typename Record>
struct FieldKey {
    const char* key;
    std::uint32_t Record::*field;
};

// Written into every encoder profile.
const FieldKey<Encoder> kEncoderNumbers[] = {
    {"SkipPeriod", &Encoder::SkipPeriod},
    {"DropPeriod", &Encoder::DropPeriod},
    {"RateControlMethod", &Encoder::RateControlMethod},
    {"IntraRefreshMBs", &Encoder::IntraRefreshMBs},
    {"NumIntraRefreshSlices", &Encoder::NumIntraRefreshSlices},
    {"IDRIntervalSec", &Encoder::IDRIntervalSec},
    {"GOPSizeSec", &Encoder::GOPSizeSec},
};

// Read straight into backlog_ with no range check, unlike the rows of kGeneralNumbers.
const FieldKey<Backlog> kBacklogNumbers[] = {
    {"QOS_BACKLOG_LEVEL_1", &Backlog::BacklogLevel1},
    {"QOS_BACKLOG_LEVEL_2", &Backlog::BacklogLevel2},
    {"QOS_BACKLOG_LEVEL_3", &Backlog::BacklogLevel3},
    {"QOS_DISCONNECT_THRESHOLD", &Backlog::DisconnectThreshold},
    {"QOS_FAST_RECOVERY_THRESHOLD", &Backlog::FastRecoveryThreshold},
    {"QOS_RECOVERY_RATE", &Backlog::RecoveryRate},
    {"QOS_FAST_RECOVERY_RATE", &Backlog::FastRecoveryRate},
    {"QOS_BL1_DECAY_RATE", &Backlog::BL1DecayRate},
    {"QOS_BL2_DECAY_RATE", &Backlog::BL2DecayRate},
    {"QOS_BL3_DECAY_RATE", &Backlog::BL3DecayRate},
    {"QOS_MIN_FRAMESKIP_REFRESH_RATE", &Backlog::MinFrameskipRefreshRate},
};

// The flag-list settings, by the link state they set (NORMAL to BELOW_MIN).
const char* const kLinkStateKeys[] = {
    "QOS_LINKSTATE_NORMAL",        "QOS_LINKSTATE_BELOW_NORMAL1", "QOS_LINKSTATE_BELOW_NORMAL2",
    "QOS_LINKSTATE_BELOW_NORMAL3", "QOS_LINKSTATE_BELOW_MIN",
};
// Indexed by the link state itself, starting at NONE, whereas kLinkStateKeys starts at NORMAL and
// is indexed by state - 1. DumpQos walks all kLinkStates entries, so this table needs a name for
// each of them.
const char* const kLinkStateNames[] = {"NONE",          "NORMAL",        "BELOW_NORMAL1", "BELOW_NORMAL2",
                                       "BELOW_NORMAL3", "BELOW_MIN",     "DISCONNECT"};

// Read from inside one Profile element and stored only in the encoder entry matched to it.
// SkipPeriod, DropPeriod and some others also appear in kEncoderNumbers; the value in the Profile
// element wins because it is read later.
const FieldKey<Encoder> kProfileEncoderKeys[] = {
    {"InitialTargetBitrate", &Encoder::InitialTargetBitrate},
    {"InitialPeakBitrate", &Encoder::InitialPeakBitrate},
    {"SkipPeriod", &Encoder::SkipPeriod},
    {"DropPeriod", &Encoder::DropPeriod},
    {"IntraRefreshMBs", &Encoder::IntraRefreshMBs},
    {"NumIntraRefreshSlices", &Encoder::NumIntraRefreshSlices},
    {"IDRIntervalSec", &Encoder::IDRIntervalSec},
    {"GOPSizeSec", &Encoder::GOPSizeSec},
};

// Read from the same Profile element as the encoder keys, and the QOS prefix keeps the two apart:
// InitialTargetBitrate goes to the encoder entry, QOSInitialTargetBitrate to the QoS entry. Key
// and member differ in one row, where QOSPeakTargetBitrate fills InitialPeakBitrate.
const FieldKey<Qos> kProfileQosKeys[] = {
    {"QOSInitialTargetBitrate", &Qos::InitialTargetBitrate},
    {"QOSPeakTargetBitrate", &Qos::InitialPeakBitrate},
    {"QOSMinBitrate", &Qos::MinBitrate},
    {"QOSMaxBitrate", &Qos::MaxBitrate},
    {"QOSInitialBitrate", &Qos::InitialBitrate},
    {"QOSMinLongTermRate", &Qos::MinLongTermRate},
    {"QOSNormalIntraRefreshMBs", &Qos::NormalIntraRefreshMBs},
    {"QOSBelowNormalIntraRefreshMBs", &Qos::BelowNormalIntraRefreshMBs},
    {"QOSSamplingWindowShort", &Qos::SamplingWindowShort},
    {"QOSSamplingWindowLong", &Qos::SamplingWindowLong},
    {"QOSSamplingWindowPeak", &Qos::SamplingWindowPeak},
    {"QOSSamplingWindowDisconnect", &Qos::SamplingWindowDisconnect},
    {"QOSDisconnectThreshold", &Qos::DisconnectThreshold},
};

// The registry groups of a sink profile: applied only when all are present.
const FieldKey<Encoder> kSinkEncoderValues[] = {
    {"NumIntraRefreshSlices", &Encoder::NumIntraRefreshSlices},
    {"IDRIntervalSec", &Encoder::IDRIntervalSec},
    {"GOPSizeSec", &Encoder::GOPSizeSec},
};
// A group of its own, independent of the encoder group: ApplySinkProfile can apply either one when
// the other is incomplete.
const FieldKey<Qos> kSinkQosValues[] = {
    {"QOSInitialBitrate", &Qos::InitialBitrate},
    {"QOSMinLongTermRate", &Qos::MinLongTermRate},
    {"QOSMinBitrate", &Qos::MinBitrate},
    {"QOSMaxBitrate", &Qos::MaxBitrate},
};

// GetValue's keys.
struct NamedValue {
    const char* key;
    // A plain function pointer, which the table's lambdas convert to because they capture nothing.
    std::uint32_t (*read)(const CWDProfileManager&);
};
// The key is the member's own spelling, made by the # operator, so renaming a General member also
// changes the key that GetValue accepts.
#define WD_GENERAL(name) {#name, [](const CWDProfileManager& m) { return m.General().name; }}
// Takes the key separately because these carry a "QOS." prefix that the member names lack.
#define WD_BACKLOG(key, name) {key, [](const CWDProfileManager& m) { return m.Backlog().name; }}
// The "Encoder." keys read entry 0 only, so they do not show what a Profile element or a sink
// changed in the other encoder entries.
const NamedValue kNamedValues[] = {
    WD_GENERAL(MirovaConfigFlags),
    WD_GENERAL(ConnectionFlags),
    WD_GENERAL(ConnectionMode),
    WD_GENERAL(EncoderMode),
    WD_GENERAL(QOSMode),
    WD_GENERAL(ConnectionQuality),
    WD_GENERAL(TargetBitrate),
    WD_GENERAL(MaxBitrate),
    WD_GENERAL(MinKeyRate),
    WD_GENERAL(MaxLatency),
    WD_GENERAL(LatencyPriority),
    WD_GENERAL(TargetProgressPeriod),
    WD_GENERAL(TargetCheckStreamingPeriod),
    WD_GENERAL(RTSPPort),
    WD_GENERAL(RTPBufferDepthFrames),
    WD_GENERAL(RTPBufferSizeBytes),
    WD_GENERAL(RemoveUnverifiedTimings),
    {"Encoder.HeaderFreq", [](const CWDProfileManager& m) { return m.EncoderProfile(0).HeaderFreq; }},
    {"Encoder.RateControlMethod", [](const CWDProfileManager& m) { return m.EncoderProfile(0).RateControlMethod; }},
    WD_BACKLOG("QOS.BacklogLevel1", BacklogLevel1),
    WD_BACKLOG("QOS.BacklogLevel2", BacklogLevel2),
    WD_BACKLOG("QOS.BacklogLevel3", BacklogLevel3),
    WD_BACKLOG("QOS.DisconnectThreshold", DisconnectThreshold),
    WD_BACKLOG("QOS.FastRecoveryThreshold", FastRecoveryThreshold),
    WD_BACKLOG("QOS.RecoveryRate", RecoveryRate),
    WD_BACKLOG("QOS.FastRecoveryRate", FastRecoveryRate),
    WD_BACKLOG("QOS.BL1DecayRate", BL1DecayRate),
    WD_BACKLOG("QOS.BL2DecayRate", BL2DecayRate),
    WD_BACKLOG("QOS.BL3DecayRate", BL3DecayRate),
    WD_BACKLOG("QOS.MinFrameskipRefreshRate", MinFrameskipRefreshRate),
    {"DisplayTracker.MaxStateWaitTime", [](const CWDProfileManager& m) { return m.DisplayTrackerWaitTime(); }},
};
#undef WD_GENERAL
#undef WD_BACKLOG

// Builds one default encoder entry. The given bit rate serves as both the initial target and the
// initial peak, and only the size, frame rate, bit rate and level differ between entries.
Encoder MakeEncoder(std::uint32_t width, std::uint32_t height, std::uint32_t rate, std::uint32_t bitrate,
                    std::uint32_t level)
{
    // The braces initialise the whole record, so members not assigned below, such as SkipPeriod
    // and DropPeriod, hold no leftover memory.
    Encoder e{};
    e.TargetWidth = width;
    e.TargetHeight = height;
    e.TargetFramerate = rate;
    e.HeaderFreq = 10000;
    e.RateControlMethod = 4;
    e.InitialTargetBitrate = bitrate;
    e.InitialPeakBitrate = bitrate;
    e.Profile = 66;
    e.Level = level;
    e.NumIntraRefreshSlices = 8;
    e.IDRIntervalSec = 5;
    e.GOPSizeSec = 0;
    return e;
}

// Builds one default QoS entry. The bit rates are on a scale a thousand times smaller than
// MakeEncoder's: the 1280x720 defaults are 10000 here and 10000000 there.
Qos MakeQos(std::uint32_t width, std::uint32_t height, std::uint32_t rate, std::uint32_t target, std::uint32_t peak,
            std::uint32_t initial, std::uint32_t minLongTerm, std::uint32_t min, std::uint32_t max)
{
    Qos q{};
    q.TargetWidth = width;
    q.TargetHeight = height;
    q.TargetFramerate = rate;
    // One value for each link state, in the order of kLinkStateNames. Every entry starts with the
    // same flags, which ReadQos depends on when it takes the first entry as the base for all of
    // them.
    const std::uint32_t flags[WDConfig::kLinkStates] = {1, 1, 1, 3, 9, 19, 16};
    std::copy(std::begin(flags), std::end(flags), q.LinkStateFlags);
    q.InitialTargetBitrate = target;
    q.InitialPeakBitrate = peak;
    q.InitialBitrate = initial;
    q.MinLongTermRate = minLongTerm;
    q.MinBitrate = min;
    q.MaxBitrate = max;
    // Counts blocks of 16x16 pixels, rounded up. 1280x720 is 921600 pixels, which gives 3600
    // blocks, so the normal refresh covers 900 of them and the below-normal refresh 450.
    const std::uint32_t macroblocks = (width * height + 255) / 256;
    q.NormalIntraRefreshMBs = macroblocks / 4;
    q.BelowNormalIntraRefreshMBs = macroblocks / 8;
    q.SamplingWindowShort = 1500;
    q.SamplingWindowLong = 6000;
    q.SamplingWindowPeak = 1000;
    q.SamplingWindowDisconnect = 5000;
    q.DisconnectThreshold = 35;
    q.MaxIncreaseStep = 500;
    return q;
}

// Pixels per second (times 1000) of a size and frame rate, in 64 bits.
std::uint64_t PixelRate(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate)
{
    // The cast comes first so that the products are formed in 64 bits: 1920 * 1080 * 60000 is
    // about 124 billion and would not fit in 32. Frame rates are in thousandths, so 60000 stands
    // for 60 frames and the result is 124416000.
    return static_cast<std::uint64_t>(width) * height * frameRate / 1000;
}

// The best entry for a request: an exact match, else the last entry of which
// the request exceeds 85 percent (by pixel rate, or by pixel count when a
// frame rate is 0), else the first.
template <typename Profile>
Profile& BestProfile(Profile* table, int count, std::uint32_t width, std::uint32_t height, std::uint32_t frameRate)
{
    // Fallback for a request too small to pass the threshold of any entry. The caller gets a
    // reference into the table in every case, so writing through it changes that entry even when
    // the match was not exact.
    Profile* result = &table[0];
    const std::uint64_t request = PixelRate(width, height, frameRate);
    const std::uint64_t requestPixels = static_cast<std::uint64_t>(width) * height;
    // The table must run from small to large, because a later entry that passes the threshold
    // replaces an earlier one. With the default entries, 1920x1080 at 30000 has a rate of
    // 62208000: above 85 percent of the 1280x720 entry (47001600) but below that of the 1920x1080
    // entry (105753600), so the 1280x720 entry is chosen.
    for (int i = 0; i < count; ++i) {
        Profile& entry = table[i];
        const std::uint64_t rate = PixelRate(entry.TargetWidth, entry.TargetHeight, entry.TargetFramerate);
        const bool sameSize = entry.TargetWidth == width && entry.TargetHeight == height;
        if (request != 0 && rate != 0) {
            if (sameSize && entry.TargetFramerate == frameRate)
                return entry;
            if (request > rate * 85 / 100)
                result = &entry;
        } else {
            // Without a usable rate on both sides, equal size alone counts as exact. Otherwise
            // pixel counts are compared: 1600x900 has 1440000, above 783360 for the 1280x720 entry
            // and below 1762560 for 1920x1080, so the 1280x720 entry is chosen.
            if (sameSize)
                return entry;
            const std::uint64_t pixels = static_cast<std::uint64_t>(entry.TargetWidth) * entry.TargetHeight;
            if (requestPixels > pixels * 85 / 100)
                result = &entry;
        }
    }
    return *result;
}

std::string Narrow(std::u16string_view text)
{
    return WDText::Narrow(text);
}

// The low eight bits of each character.
std::string LowBytes(std::u16string_view text)
{
    // Keeps the length one to one with the text, and a character above 0xFF loses its high byte:
    // U+0141 becomes 0x41, the letter A.
    std::string bytes(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text[i] & 0xFF);
    return bytes;
}

std::string_view Trim(std::string_view text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    // Text of blanks only gives an empty view; past this check find_last_not_of is sure to find a
    // character.
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// An unknown word gives 0. In ApplyFlagList that makes it do nothing after + or -, but clear every
// flag when it is assigned.
std::uint32_t FlagBit(std::string_view word)
{
    static const std::pair<const char*, std::uint32_t> kWords[] = {
        {"INTRAREFRESH", WDConfig::kIntraRefresh},       {"SKIPMODE", WDConfig::kSkipMode},
        {"SKIPPERIOD", WDConfig::kSkipPeriod},           {"FRAMEDROPPING", WDConfig::kFrameDroppingAction},
        {"AUTODISCONNECT", WDConfig::kAutoDisconnect},
    };
    for (const auto& [name, bit] : kWords)
        if (WDText::Compare8(word, name, 0) == 0)
            return bit;
    return 0;
}

// A sink's manufacturer or model names a registry key of its own: no path
// separator, no parent reference, nothing over-long.
bool SafeSinkName(std::string_view name)
{
    // Exactly 100 characters still pass. The names become parts of a registry path in
    // LoadSinkProfile, so a separator in one of them would select a different key level.
    return !name.empty() && name.size() <= kSinkNameLimit && name.find_first_of("\\/") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::optional<std::uint32_t> RegistryDword(const std::string& key, const char* name)
{
    const auto value = Platform::Registry::GetValue(Platform::Hive::LocalMachine, key, name);
    // A value of another type counts as missing, so a number stored as a string makes its whole
    // sink group incomplete.
    if (!value || value->type != Platform::RegType::Dword)
        return std::nullopt;
    return static_cast<std::uint32_t>(value->number);
}

// Applies a group of registry values as a whole or not at all, and returns whether it did.
template <typename Record, size_t N>
bool ReadSinkGroup(const std::string& key, const FieldKey<Record> (&group)[N], Record& record)
{
    // Values are collected here first and copied only after the last one was found. Writing them
    // directly would leave the record half changed when a later value is missing.
    std::uint32_t values[N];
    for (size_t i = 0; i < N; ++i) {
        const auto value = RegistryDword(key, group[i].key);
        if (!value)
            return false;
        values[i] = *value;
    }
    for (size_t i = 0; i < N; ++i)
        record.*group[i].field = values[i];
    return true;
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2 and its arguments start at 3.
void AddLine(std::vector<std::string>& lines, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AddLine(std::vector<std::string>& lines, const char* format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    // Bounded by the buffer: a longer line is cut to 255 characters, and with it goes its trailing
    // newline.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    lines.emplace_back(line);
}

} // namespace

// Derives the two session texts that Expand substitutes into configured paths. No settings are
// read here; they are filled in by Load.
CWDProfileManager::CWDProfileManager(WDProfileOwner owner, std::string firstFolder)
    : owner_(owner), firstFolder_(std::move(firstFolder))
{
    owner_.log.Log("CWDProfileManager::CWDProfileManager enter\n");
    const std::string& session = owner_.sessionName;
    sessionId_ = session.substr(0, 259);
    // The part before the first underscore: "3_1" gives "3". Without an underscore find returns
    // npos, the minimum becomes 259, and the result equals sessionId_.
    sessionMajorId_ = session.substr(0, std::min<size_t>(session.find('_'), 259));
    owner_.log.Log("CWDProfileManager::CWDProfileManager done\n");
}

CWDProfileManager::~CWDProfileManager()
{
    owner_.log.Log("CWDProfileManager::~CWDProfileManager enter\n");
    owner_.log.Log("CWDProfileManager::~CWDProfileManager done\n");
}

std::string CWDProfileManager::ProgramFolder()
{
    // The trailing backslash is needed because TryConfigFile joins folder and file name with
    // nothing between them.
    return Platform::WindowsPath(Platform::ProgramDir()) + "\\";
}

// Resets the settings members to the built-in values, so a repeated Load starts clean instead of
// building on what an earlier file or sink left behind.
void CWDProfileManager::SetDefaults()
{
    // The values are positional and follow the member order of WDGeneralConfig; a member inserted
    // there shifts every later value here. The same holds for backlog_ below.
    general_ = WDGeneralConfig{0x10000, 0x810, 0xC, 2, 0, 0, 0, 8000000, 0, 300, 10, 50, 1000, 2000, 7236, 14, 0x300000, 1};
    // Both tables are ordered from small to large, as BestProfile requires. Nothing here adds or
    // removes entries later; files and sinks only edit these three.
    encoder_[0] = MakeEncoder(720, 576, 30000, 5000000, 40);
    encoder_[1] = MakeEncoder(1280, 720, 60000, 10000000, 41);
    encoder_[2] = MakeEncoder(1920, 1080, 60000, 18000000, 42);
    encoderCount_ = 3;
    qos_[0] = MakeQos(720, 576, 30000, 3000, 5000, 4000, 3300, 3000, 5000);
    qos_[1] = MakeQos(1280, 720, 60000, 10000, 10000, 8000, 6600, 6000, 10000);
    qos_[2] = MakeQos(1920, 1080, 60000, 18000, 18000, 14000, 11000, 10000, 18000);
    qosCount_ = 3;
    backlog_ = WDQosBacklog{2, 4, 6, 10000, 4000, 110, 120, 90, 80, 70, false, 30};
    displayTrackerWaitTime_ = 10000;
}

// Rebuilds all settings from the defaults and the config files. Returns true even when no file was
// found, in which case the defaults stand.
bool CWDProfileManager::Load()
{
    Log("CWDProfileManager::Load() enter\n");
    SetDefaults();
    // Runs before any file is read so that the reading itself can be logged; it is called again at
    // the end in case the log is still closed.
    CheckConfig();
    // The parent folder is tried only when the first file could not be loaded. A file that loads
    // but has no Configuration element still counts as found, since TryConfigFile does not pass on
    // the result of LoadConfigFromXML.
    if (!TryConfigFile(firstFolder_, "Try")) {
        const auto parent = GetParentPath(firstFolder_, 0, 2);
        if (parent)
            TryConfigFile(*parent, "Try2");
    }
    // Read only now because the file just loaded may have set SettingsPath. A file found there is
    // applied on top, so its values win. A SettingsPath inside that second file is stored but not
    // followed any further.
    std::string settings =
        WithOwnerConfig([](MirovaConfig_t& config) { return Narrow(WDText::TextOf(config.pszSettingsPath)); });
    if (!settings.empty()) {
        if (settings.back() != '\\')
            settings += '\\';
        if (auto document = LoadXmlFile("%s%s", settings.c_str(), kConfigFileName)) {
            Log("CWDProfileManager::Load() SettingsPath XML: %s\n", settings.c_str());
            LoadConfigFromXML(document.get());
        }
    }
    CheckConfig();
    DebugDump();
    return true;
}

// Loads the config file from a folder and applies it. The folder must end with a separator,
// because the file name is appended directly.
bool CWDProfileManager::TryConfigFile(const std::string& folder, const char* what)
{
    Log("CWDProfileManager::Load() %s XML: %s\n", what, folder.c_str());
    auto document = LoadXmlFile("%s%s", folder.c_str(), kConfigFileName);
    if (!document)
        return false;
    Log("CWDProfileManager::Load() XML opened\n");
    LoadConfigFromXML(document.get());
    return true;
}

// Applies one file over the current settings; a key that is absent leaves its setting alone.
// Returns false, with nothing changed, when there is no Configuration element.
bool CWDProfileManager::LoadConfigFromXML(const WDXmlText* document)
{
    const auto configuration = FindXmlElementByIndex(document, u"Configuration", 0);
    if (!configuration) {
        Log("CWDProfileManager::LoadConfigFromXML() could not locate <configuration> element\n");
        return false;
    }
    Log("CWDProfileManager::LoadConfigFromXML() enter\n");
    // Paths come first so that a new LogPath takes effect before the remaining settings are
    // logged. Profile elements come last so that a value for one size overrides the value
    // ReadGeneral wrote into every encoder entry.
    ReadPaths(configuration.get());
    ReadGeneral(configuration.get());
    ReadQos(configuration.get());
    ReadProfileElements(configuration.get());
    return true;
}

// Expands variables in a configured text, answering the two session names from this object. For
// other names the callback returns nothing and leaves them to ExpandEnvironmentStrings.
std::string CWDProfileManager::Expand(std::string_view text) const
{
    return Platform::ExpandEnvironmentStrings(text, [this](std::string_view name) -> std::optional<std::string> {
        // Windows compares variable names without regard to case.
        if (Platform::EqualsNoCase(name, "WD_SESSIONID"))
            return sessionId_;
        if (Platform::EqualsNoCase(name, "WD_SESSIONMAJORID"))
            return sessionMajorId_;
        return std::nullopt;
    });
}

// Reads one text setting, expands it and stores it in the owner's config field that the callback
// selects. Returns the stored text, or nothing when the key is absent or the path is refused; in
// both cases the field keeps its old content.
std::optional<std::string> CWDProfileManager::ReadPath(const WDXmlText* configuration, const char* key,
                                                       ConfigText field, bool isPath)
{
    std::u16string text;
    if (!GetXmlSettingString(configuration, WDText::Widen(key), text, kTextCapacity))
        return std::nullopt;
    const std::string value = Narrow(text);
    Log("CWDProfileManager::LoadConfigFromXML() %s=%s\n", key, value.c_str());
    // Expansion comes before the path check, so the check covers what a variable contributed as
    // well as the text written in the file.
    const std::string expanded = Expand(value);
    // A relative path, another drive or ".." would reach past the machine's
    // root (a relative one into the working folder): such a path is refused.
    if (isPath && !Platform::ResolveWindowsPath(expanded)) {
        // Read only for the log message, to show which path stays in force.
        const std::string kept =
            WithOwnerConfig([&](MirovaConfig_t& config) { return Narrow(WDText::TextOf(field(config))); });
        Log("CWDProfileManager::LoadConfigFromXML() %s=%s is no absolute path on drive C: (refused, %s kept)\n", key,
            expanded.c_str(), kept.c_str());
        return std::nullopt;
    }
    const std::u16string wide = WDText::Widen(expanded);
    // The result is read back from the field rather than taken from the expanded text, so the
    // caller creates folders for exactly the path that the config now holds.
    return WithOwnerConfig([&](MirovaConfig_t& config) {
        WDText::CopyW(field(config), wide);
        return Narrow(WDText::TextOf(field(config)));
    });
}

void CWDProfileManager::ReadPaths(const WDXmlText* configuration)
{
    ReadPath(configuration, "SettingsPath", [](MirovaConfig_t& c) { return std::span<char16_t>(c.pszSettingsPath); });
    if (const auto logPath =
            ReadPath(configuration, "LogPath", [](MirovaConfig_t& c) { return std::span<char16_t>(c.pszLogPath); })) {
        Log("CWDProfileManager::LoadConfigFromXML() LogPath(expanded)=%s\n", logPath->c_str());
        // The folders have to be made before the log is reopened below, as the log file goes into
        // the new folder.
        CreateFolders(*logPath, "LogPath");
        Log("CWDProfileManager::LoadConfigFromXML() close log file\n");
        // CheckConfig opens a log only while none is open, so without this close the log would
        // stay in the old folder. The new path is already in the config, where CheckConfig picks
        // it up.
        CloseLog(kMainSlot);
        CheckConfig();
    }
    if (const auto dataPath =
            ReadPath(configuration, "DataPath", [](MirovaConfig_t& c) { return std::span<char16_t>(c.pszDataPath); })) {
        Log("CWDProfileManager::LoadConfigFromXML() DataPath(expanded)=%s\n", dataPath->c_str());
        CreateFolders(*dataPath, "DataPath");
    }
    // Options is free text, so the false at the end turns off the path check that the other
    // settings go through.
    ReadPath(configuration, "Options", [](MirovaConfig_t& c) { return std::span<char16_t>(c.pszOptions); }, false);
}

// The folder two levels up, one level up and the folder itself; a level that
// does not exist because the path is short is passed over.
void CWDProfileManager::CreateFolders(const std::string& path, const char* key)
{
    std::string folder = path;
    // With a trailing backslash left on, the path would appear to have an extra, empty last level
    // and the parents would be counted wrongly.
    while (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    // Makes a single level, which is why the calls below go from the outermost folder inwards. For
    // C:\wd\logs\3 they make C:\wd, then C:\wd\logs, then the folder itself. Anything above those
    // three levels must exist already.
    const auto create = [](const std::string& windowsPath) {
        const auto host = Platform::ResolveWindowsPath(windowsPath);
        if (!host)
            return false;
        // Nothing is made through a link among the machine's folders.
        std::error_code error;
        if (!Platform::HasLinkBelowRoot(*host))
            std::filesystem::create_directory(*host, error);
        // The result rests on whether the folder is there, not on whether it was just made, so an
        // existing folder counts as success. The error argument keeps both filesystem calls from
        // throwing.
        return std::filesystem::is_directory(*host, error);
    };
    // A failure here is not logged by itself; the next level then fails too and reports it.
    if (const auto top = GetParentPath(folder, 0, 2))
        create(*top);
    if (const auto parent = GetParentPath(folder, 0, 1); parent && !create(*parent))
        Log("CWDProfileManager::LoadConfigFromXML() Could not create top directory for %s=%s\n", key, path.c_str());
    if (!create(folder))
        Log("CWDProfileManager::LoadConfigFromXML() Could not create full %s=%s\n", key, path.c_str());
}

// Reads one number and logs it; returns false when the setting could not be read. Callers that
// pass a settings member directly and ignore the result depend on the value being left untouched
// in that case.
bool CWDProfileManager::ReadNumber(const WDXmlText* fragment, const char* key, std::uint32_t& value,
                                   const char* indent)
{
    if (!GetXmlSettingBool(fragment, WDText::Widen(key), value))
        return false;
    Log("CWDProfileManager::LoadConfigFromXML() %s%s=%u\n", indent, key, value);
    return true;
}

void CWDProfileManager::ReadGeneral(const WDXmlText* configuration)
{
    // Shared by the three loops below, and used only after ReadNumber returned true, so one key's
    // number is never taken for another's.
    std::uint32_t value = 0;
    for (const GeneralNumber& number : kGeneralNumbers) {
        if (!ReadNumber(configuration, number.key, value))
            continue;
        if (value < number.min || value > number.max)
            Log("CWDProfileManager::LoadConfigFromXML() %s=%u is out of range (%u-%u): %u kept\n", number.key, value,
                number.min, number.max, general_.*number.field);
        else
            general_.*number.field = value;
    }
    for (const FlagSwitch& flag : kSwitches) {
        if (!ReadNumber(configuration, flag.key, value))
            continue;
        std::uint32_t& field = general_.*flag.field;
        field = value ? field | flag.bit : field & ~flag.bit;
    }
    // One value goes into all encoder entries, whatever their size. A Profile element read later
    // can still change it for a single entry.
    for (const auto& number : kEncoderNumbers) {
        if (ReadNumber(configuration, number.key, value))
            for (int i = 0; i < encoderCount_; ++i)
                encoder_[i].*number.field = value;
    }
}

void CWDProfileManager::ReadQos(const WDXmlText* configuration)
{
    // Covers states 1 to 5. State 0 (NONE) and the last one (DISCONNECT) have no key and keep the
    // flags from MakeQos.
    for (int state = 1; state <= static_cast<int>(std::size(kLinkStateKeys)); ++state) {
        const char* key = kLinkStateKeys[state - 1];
        std::u16string text;
        if (!GetXmlSettingString(configuration, WDText::Widen(key), text, kTextCapacity))
            continue;
        const std::string list = LowBytes(text);
        // A list may modify the current flags instead of replacing them, so it needs a starting
        // value. MakeQos and the loop below give every entry the same flags for a state, so the
        // first entry can stand for all.
        const std::uint32_t flags = ApplyFlagList(list, qos_[0].LinkStateFlags[state]);
        Log("CWDProfileManager::LoadConfigFromXML() %s=%s(0x%X)\n", key, list.c_str(), flags);
        for (int i = 0; i < qosCount_; ++i)
            qos_[i].LinkStateFlags[state] = flags;
    }
    for (const auto& number : kBacklogNumbers)
        ReadNumber(configuration, number.key, backlog_.*number.field);
    std::uint32_t value = 0;
    // Goes through a local because the member is a bool and ReadNumber fills a 32-bit number; any
    // nonzero value turns it on.
    if (ReadNumber(configuration, "QOS_ADJUST_INTRAREFRESH", value))
        backlog_.AdjustIntraRefresh = value != 0;
    ReadNumber(configuration, "DISPLAY_TRACKER_STATE_WAIT_TIME", displayTrackerWaitTime_);
}

// Elements are applied in file order, so when two of them match the same table entry the later one
// wins. Reading stops at the first index without an element, or after kProfileElements of them.
void CWDProfileManager::ReadProfileElements(const WDXmlText* configuration)
{
    for (int i = 0; i < WDConfig::kProfileElements; ++i) {
        const auto profile = FindXmlElementByIndex(configuration, u"Profile", i);
        if (!profile)
            break;
        ReadProfileElement(profile.get(), i);
    }
}

// Applies one Profile element to the encoder entry and the QoS entry closest to its size and frame
// rate. It adds no entry: with the default tables, an element for 1920x1080 at 30000 edits the
// 1280x720 entries.
void CWDProfileManager::ReadProfileElement(const WDXmlText* profile, int index)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frameRate = 0;
    // An element without a width or a height is skipped, as there is nothing to match it by.
    if (!GetXmlAttributeNumber(profile, u"width", width) || !GetXmlAttributeNumber(profile, u"height", height))
        return;
    // Optional: when it is absent the rate stays 0 and BestProfile compares by size alone.
    GetXmlAttributeNumber(profile, u"framerate", frameRate);
    Log("CWDProfileManager::LoadConfigFromXML() Profile[%d]: Width=%d Height=%d Framerate=%d\n", index, width, height,
        frameRate);
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const auto f = static_cast<std::uint32_t>(frameRate);
    Encoder& encoder = FindEncoderProfile(w, h, f);
    // Logs the entry's own size next to the requested one, which shows when the match was only an
    // approximate one.
    Log("CWDProfileManager::LoadConfigFromXML() EncoderProfile[%d] Matched: Width=%d(%d) Height=%d(%d) "
        "Framerate=%d(%d)\n",
        index, encoder.TargetWidth, width, encoder.TargetHeight, height, encoder.TargetFramerate, frameRate);
    for (const auto& key : kProfileEncoderKeys)
        ReadNumber(profile, key.key, encoder.*key.field, "   ");
    Qos& qos = FindQosProfile(w, h, f);
    Log("CWDProfileManager::LoadConfigFromXML() QOSProfile[%d] Matched: Width=%d(%d) Height=%d(%d) "
        "Framerate=%d(%d)\n",
        index, qos.TargetWidth, width, qos.TargetHeight, height, qos.TargetFramerate, frameRate);
    for (const auto& key : kProfileQosKeys)
        ReadNumber(profile, key.key, qos.*key.field, "   ");
}

// Works through a list of flag words joined by =, +, | or - and returns the new flags.
// "INTRAREFRESH+SKIPMODE" replaces the flags with those two, while "+SKIPMODE" keeps the current
// flags and adds one. An empty list returns them unchanged.
std::uint32_t CWDProfileManager::ApplyFlagList(std::string_view list, std::uint32_t flags)
{
    // A list that starts with a word replaces the flags. With a leading operator the first word is
    // empty and is skipped, and that operator takes the place of this one.
    char op = '=';
    int words = 0;
    size_t at = 0;
    while (words < kMaxFlagWords) {
        // The start never passes the end of the list: after a trailing operator it equals the
        // size, which find_first_of and substr both accept, giving an empty last word.
        const size_t end = list.find_first_of("=+|-", at);
        const std::string_view word = Trim(list.substr(at, end == std::string_view::npos ? end : end - at));
        if (!word.empty()) {
            ++words;
            const std::uint32_t bit = FlagBit(word);
            if (op == '=')
                flags = bit;
            else if (op == '-')
                flags &= ~bit;
            else
                flags |= bit;
        }
        if (end == std::string_view::npos)
            break;
        // The operator just found applies to the word after it, so it is stored only once the word
        // before it has been handled.
        op = list[end];
        at = end + 1;
    }
    return flags;
}

// Opens the main log if it is closed and logging is enabled in the owner's config. Repeated calls
// do nothing while the log is open, so Load can call it freely and ReadPaths can use it to reopen
// the log after closing it.
void CWDProfileManager::CheckConfig()
{
    Log("CWDProfileManager::CheckConfig() enter\n");
    // Flags and folder are copied out in one call, so both come from the same visit to the owner's
    // config, and the log is opened outside the callback.
    const auto [flags, folder] = WithOwnerConfig([](MirovaConfig_t& config) {
        return std::pair(config.uiFlags, Narrow(WDText::TextOf(config.pszLogPath)));
    });
    if (!IsLogOpen(kMainSlot) && (flags & WDConfig::kLogEnable)) {
        OpenMainLog("%s\\%s_profilemanager.log", folder.empty() ? "C:\\wd" : folder.c_str(),
                    owner_.sessionName.c_str());
        Log("CWDProfileManager::CheckConfig() log files setup\n");
    }
    Log("CWDProfileManager::CheckConfig() done\n");
}

namespace {

// Formats the general settings, one line each; flag words and the version are printed in
// hexadecimal and the rest in decimal.
void DumpGeneral(std::vector<std::string>& lines, const General& general)
{
    AddLine(lines, "  General.uiVersion = 0x%08X\n", general.Version);
    AddLine(lines, "  General.uiMirovaConfigFlags = 0x%04X\n", general.MirovaConfigFlags);
    AddLine(lines, "  General.uiConnectionFlags = 0x%04X\n", general.ConnectionFlags);
    AddLine(lines, "  General.eConnectionMode = %d\n", general.ConnectionMode);
    AddLine(lines, "  General.eEncoderMode = %d\n", general.EncoderMode);
    AddLine(lines, "  General.eQOSMode = %d\n", general.QOSMode);
    AddLine(lines, "  General.eConnectionQuality = %d\n", general.ConnectionQuality);
    const std::pair<const char*, std::uint32_t> numbers[] = {
        {"uiTargetBitrate", general.TargetBitrate},
        {"uiMaxBitrate", general.MaxBitrate},
        {"uiMinKeyRate", general.MinKeyRate},
        {"uiMaxLatency", general.MaxLatency},
        {"uiLatencyPriority", general.LatencyPriority},
        {"uiTargetProgressPeriod", general.TargetProgressPeriod},
        {"uiTargetCheckStreamingPeriod", general.TargetCheckStreamingPeriod},
        {"uiRTSPPort", general.RTSPPort},
        {"uiRemoveUnverifiedTimings", general.RemoveUnverifiedTimings},
    };
    for (const auto& [name, value] : numbers)
        AddLine(lines, "  General.%s = %d\n", name, value);
}

void DumpEncoder(std::vector<std::string>& lines, int i, const Encoder& e)
{
    const std::pair<const char*, std::uint32_t> fields[] = {
        {"uiTargetWidth", e.TargetWidth},
        {"uiTargetHeight", e.TargetHeight},
        {"uiTargetFramerate", e.TargetFramerate},
        {"uiInitialTargetBitrate", e.InitialTargetBitrate},
        {"uiInitialPeakBitrate", e.InitialPeakBitrate},
        {"uiProfile", e.Profile},
        {"uiLevel", e.Level},
        {"uiHeaderFreq", e.HeaderFreq},
        {"eRateControlMethod", e.RateControlMethod},
        {"uiSkipPeriod", e.SkipPeriod},
        {"uiDropPeriod", e.DropPeriod},
    };
    for (const auto& [name, value] : fields)
        AddLine(lines, "    Encoder[%d].%s = %d\n", i, name, value);
}

void DumpQos(std::vector<std::string>& lines, int i, const Qos& q)
{
    const std::pair<const char*, std::uint32_t> fields[] = {
        {"uiTargetWidth", q.TargetWidth},
        {"uiTargetHeight", q.TargetHeight},
        {"uiTargetFramerate", q.TargetFramerate},
        {"uiInitialTargetBitrate", q.InitialTargetBitrate},
        {"uiInitialPeakBitrate", q.InitialPeakBitrate},
        {"uiMinBitrate", q.MinBitrate},
        {"uiMaxBitrate", q.MaxBitrate},
        {"uiNormalIntraRefreshMBs", q.NormalIntraRefreshMBs},
        {"uiBelowNormalIntraRefreshMBs", q.BelowNormalIntraRefreshMBs},
        {"uiMaxIncreaseStep", q.MaxIncreaseStep},
        {"uiSamplingWindowShort", q.SamplingWindowShort},
        {"uiSamplingWindowLong", q.SamplingWindowLong},
        {"uiSamplingWindowPeak", q.SamplingWindowPeak},
        {"uiSamplingWindowDisconnect", q.SamplingWindowDisconnect},
        {"uiDisconnectThreshold", q.DisconnectThreshold},
    };
    for (const auto& [name, value] : fields)
        AddLine(lines, "    QOS[%d].%s = %d\n", i, name, value);
    // Prints every state, including NONE and DISCONNECT, which no config key can change.
    for (int state = 0; state < WDConfig::kLinkStates; ++state)
        AddLine(lines, "    QOS[%d].uiLinkStateFlags[QOS_LINKSTATE_%s] = 0x%X\n", i, kLinkStateNames[state],
                q.LinkStateFlags[state]);
}

} // namespace

// Builds the dump as text without logging it, so it changes nothing and can be used apart from
// DebugDump. Each line carries its own newline.
std::vector<std::string> CWDProfileManager::DumpLines() const
{
    std::vector<std::string> lines;
    AddLine(lines, "CWDProfileManager::DebugDump() start\n");
    DumpGeneral(lines, general_);
    AddLine(lines, "  nParamsEncoder = %d:\n", encoderCount_);
    for (int i = 0; i < encoderCount_; ++i) {
        if (i > 0)
            AddLine(lines, "\n");
        DumpEncoder(lines, i, encoder_[i]);
    }
    AddLine(lines, "  nParamsQOS = %d:\n", qosCount_);
    for (int i = 0; i < qosCount_; ++i)
        DumpQos(lines, i, qos_[i]);
    AddLine(lines, "CWDProfileManager::DebugDump() end\n");
    return lines;
}

void CWDProfileManager::DebugDump()
{
    // The line is passed as an argument and not as the format, so a percent sign in it would be
    // printed as it is.
    for (const std::string& line : DumpLines())
        Log("%s", line.c_str());
}

// Looks a setting up by name and returns 0 for a null or unknown key. A caller cannot tell that
// apart from a setting whose value is 0.
std::uint32_t CWDProfileManager::GetValue(const char* key) const
{
    if (!key)
        return 0;
    for (const NamedValue& named : kNamedValues)
        if (WDText::Compare8(key, named.key, 0) == 0)
            return named.read(*this);
    return 0;
}

// Returns a reference into the live table, so a write through it changes the settings. SetDefaults
// overwrites the entries in place, so the reference stays valid across a Load but its values
// change.
WDEncoderProfile& CWDProfileManager::FindEncoderProfile(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t frameRate)
{
    return BestProfile(encoder_, encoderCount_, width, height, frameRate);
}

WDQosProfile& CWDProfileManager::FindQosProfile(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate)
{
    return BestProfile(qos_, qosCount_, width, height, frameRate);
}

// Reloads the settings and then applies the registry profiles of one sink. Returns true when at
// least one value group was applied; on false the settings are those of the plain Load.
bool CWDProfileManager::LoadSinkProfile(const char* manufacturer, const char* model)
{
    // Runs before the names are checked, so values from an earlier sink are dropped even when this
    // call is refused.
    Load();
    if (!manufacturer || !model || !*manufacturer || !*model)
        return false;
    if (!SafeSinkName(manufacturer) || !SafeSinkName(model)) {
        Log("CWDProfileManager::LoadSinkProfile() refused the sink names \"%.100s\" \"%.100s\"\n", manufacturer,
            model);
        return false;
    }
    const std::string sink = std::string(kSinkProfileRoot) + "\\" + manufacturer + "\\" + model + "\\Profile";
    // Keys are numbered from Profile0 without gaps: if Profile1 is missing, Profile2 is not looked
    // at. In the loop ApplySinkProfile stands on the left of the ||, so it runs for each key; with
    // the operands swapped, the first success would skip all later profiles.
    bool applied = false;
    for (unsigned n = 0; Platform::Registry::KeyExists(Platform::Hive::LocalMachine, sink + std::to_string(n)); ++n)
        applied = ApplySinkProfile(sink + std::to_string(n)) || applied;
    return applied;
}

// Applies one registry profile to the entries that best match its size and frame rate. Unlike in a
// Profile element, the frame rate is required here, and without it nothing is applied.
bool CWDProfileManager::ApplySinkProfile(const std::string& key)
{
    const auto width = RegistryDword(key, "_Width");
    const auto height = RegistryDword(key, "_Height");
    const auto frameRate = RegistryDword(key, "_FrameRate");
    if (!width || !height || !frameRate)
        return false;
    // Kept as two statements so that the QoS group is read whether or not the encoder group was
    // complete; joining the calls with || would skip it after a success.
    const bool encoder = ReadSinkGroup(key, kSinkEncoderValues, FindEncoderProfile(*width, *height, *frameRate));
    const bool qos = ReadSinkGroup(key, kSinkQosValues, FindQosProfile(*width, *height, *frameRate));
    return encoder || qos;
}
