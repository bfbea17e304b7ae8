/*
 * Fixes the byte layout of the values that cross the type library and proves it at compile time.
 * The enums are pinned to 32 bits, and the records hold only fixed-width integers, such enums,
 * inline arrays and, in one case, another record. They hold no pointers, in spite of the psz
 * prefixes, so a record can be copied as plain bytes. The assertions at the end compare sizes,
 * alignments and offsets with written-out numbers: a change that moves a checked field or alters a
 * size stops the build. No code runs here.
 */
#pragma once
// The enums and records of the server's type library. The records travel
// through the library's marshalling: their layout is an interface format,
// checked below field by field.
#include <cstddef>
#include <cstdint>

using MirovaHandle = std::int32_t;
using WCHAR16 = char16_t;

// The fixed base type keeps the value at four bytes in the records that carry it as eStatus. Since
// success is 0, a zero-filled record already reads as MIROVA_STATUS_SUCCESS; set eStatus
// explicitly before anyone relies on it. The numbers are part of the format, so existing ones must
// keep their meaning.
enum MirovaStatus_e : std::int32_t {
    MIROVA_STATUS_SUCCESS = 0,
    MIROVA_STATUS_ERROR = 1,
    MIROVA_STATUS_UNSUPPORTED = 2,
    MIROVA_STATUS_NOTIMPL = 3,
    MIROVA_STATUS_MEMORY = 4,
    MIROVA_STATUS_WRONGSTATE = 5,
    MIROVA_STATUS_PENDING = 6,
    MIROVA_STATUS_INVALIDHANDLE = 7,
    MIROVA_STATUS_CONNECT_PENDING = 8,
    MIROVA_STATUS_CONNECT_FAILURE = 9,
    MIROVA_STATUS_DEVICE_UNSUPPORTED = 10,
    MIROVA_STATUS_PROTOCOL_UNSUPPORTED = 11,
    MIROVA_STATUS_CONNECTION_LOST = 12,
    MIROVA_STATUS_MAXHANDLES = 13,
    MIROVA_STATUS_NOTFOUND = 14,
    MIROVA_STATUS_INVALIDARG = 15,
    MIROVA_STATUS_ENDOFLIST = 16,
};

// The values are grouped with gaps between the groups: 10 to 23 are the CONNECTING states, 30 to
// 51 the CONNECTED ones, 70 to 74 the way down to DISCONNECTED. A range test therefore works for a
// group, for example 30 <= state <= 51. MIROVA_STATE_FATAL is -1, which needs the signed base type
// and also satisfies a test such as state < MIROVA_STATE_CONNECTED.
enum MirovaState_e : std::int32_t {
    MIROVA_STATE_UNKNOWN = 0,
    MIROVA_STATE_UNSUPPORTED = 1,
    MIROVA_STATE_CONNECT_START = 5,
    MIROVA_STATE_CONNECTING = 10,
    MIROVA_STATE_CONNECTING_LINK_INIT = 11,
    MIROVA_STATE_CONNECTING_LINK_CONFIGURE = 12,
    MIROVA_STATE_CONNECTING_LINK_READY = 13,
    MIROVA_STATE_CONNECTING_LINK_ERROR = 14,
    MIROVA_STATE_CONNECTING_RESOURCES_INIT = 15,
    MIROVA_STATE_CONNECTING_RESOURCES_INIT_ERROR = 16,
    MIROVA_STATE_CONNECTING_RESOURCES_SOURCE_INIT = 17,
    MIROVA_STATE_CONNECTING_RESOURCES_READY = 18,
    MIROVA_STATE_CONNECTING_TRANSPORT_INIT = 20,
    MIROVA_STATE_CONNECTING_TRANSPORT_INIT_ERROR = 21,
    MIROVA_STATE_CONNECTING_TRANSPORT_READY = 22,
    MIROVA_STATE_CONNECTING_TRANSPORT_RETRY = 23,
    MIROVA_STATE_CONNECTED = 30,
    MIROVA_STATE_CONNECTED_RESYNC = 31,
    MIROVA_STATE_CONNECTED_STREAM_START = 32,
    MIROVA_STATE_CONNECTED_STREAMING = 33,
    MIROVA_STATE_CONNECTED_STREAM_PAUSED = 34,
    MIROVA_STATE_CONNECTED_SIGNALPOOR = 35,
    MIROVA_STATE_CONNECTED_SIGNALLOST = 36,
    MIROVA_STATE_CONNECTED_UNPLUGGED = 37,
    MIROVA_STATE_CONNECTED_RECONFIG_START = 40,
    MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME = 41,
    MIROVA_STATE_CONNECTED_RECONFIG_ERROR = 42,
    MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_ONLY = 43,
    MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV = 44,
    MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE = 45,
    MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START = 50,
    MIROVA_STATE_CONNECTED_SOURCE_DISABLED = 51,
    MIROVA_STATE_CONNECT_ERROR = 60,
    MIROVA_STATE_DISCONNECT_START = 70,
    MIROVA_STATE_DISCONNECTING = 71,
    MIROVA_STATE_DISCONNECTING_TRANSPORT = 72,
    MIROVA_STATE_DISCONNECTING_RESOURCES = 73,
    MIROVA_STATE_DISCONNECTED = 74,
    MIROVA_STATE_TIMEOUT = 80,
    MIROVA_STATE_FATAL = -1,
};

// These are plain numbers, not bit flags. The raw values happen to combine (1 | 2 = 3, RAW_AV),
// but the TS values do not: 4 | 5 is 5, which is TS_AUDIO, while TS_AV is 6. Compare for equality.
enum MirovaStreamFormat_e : std::int32_t {
    MIROVA_STREAMFORMAT_UNKNOWN = 0,
    MIROVA_STREAMFORMAT_RAW_VIDEO = 1,
    MIROVA_STREAMFORMAT_RAW_AUDIO = 2,
    MIROVA_STREAMFORMAT_RAW_AV = 3,
    MIROVA_STREAMFORMAT_TS_VIDEO = 4,
    MIROVA_STREAMFORMAT_TS_AUDIO = 5,
    MIROVA_STREAMFORMAT_TS_AV = 6,
};

// Zero is UNKNOWN here and in MirovaStreamFormat_e, so a zero-filled MirovaRemoteDeviceDesc_t
// names neither a protocol nor a format.
enum MirovaProtocol_e : std::int32_t {
    MIROVA_PROTOCOL_UNKNOWN = 0,
    MIROVA_PROTOCOL_RAWRTP = 1,
    MIROVA_PROTOCOL_WFD10 = 2,
};

// Zero is GENERIC, so a reason left at zero cannot be told from one set to GENERIC on purpose.
// None of the records below carries this type, yet its width is asserted with the others.
enum MirovaDisconnectReason_e : std::int32_t {
    MIROVA_DISCONNECT_GENERIC = 0,
    MIROVA_DISCONNECT_SINK_REQUEST = 1,
    MIROVA_DISCONNECT_BAD_NETWORK = 2,
    MIROVA_DISCONNECT_CONNECT_FAILURE = 3,
};

// Six four-byte members, 24 bytes, with no padding.
struct MirovaStatusInfo_t {
    std::uint32_t uiVersion;
    std::uint32_t uiBuild;
    MirovaStatus_e eStatus;
    std::uint32_t uiFlags;
    std::uint32_t uiConnectionsAvail;
    std::uint32_t uiConnectionsOpen;
};

// The texts lie inside the record, and their lengths count 16-bit units, not bytes: 512 units take
// 1024 bytes and hold at most 511 characters before the terminator.
struct MirovaConfig_t {
    std::uint32_t uiFlags;
    std::uint32_t uiReserved;
    WCHAR16 pszOptions[128];
    WCHAR16 pszExtendedInfo[512];
    WCHAR16 pszSettingsPath[512];
    WCHAR16 pszDataPath[512];
    WCHAR16 pszLogPath[512];
};

// Also embedded by value in MirovaConnectionInfo_t, so a member added here would change that
// record's layout too.
struct MirovaDisplayDesc_t {
    std::uint32_t uiFlags;
    std::int32_t iDisplayBus;
    std::int32_t iDisplayDevice;
    std::int32_t iDisplayFunction;
    std::int32_t iDisplayIndex;
    std::int32_t iEncoderBus;
    std::int32_t iEncoderDevice;
    std::int32_t iEncoderFunction;
    std::uint32_t Reserved1;
    std::uint32_t Reserved2;
};

// Without padding: three four-byte members, 128 bytes of device ID, 16 bytes of address, three
// ports and the private bytes come to 2216.
struct MirovaRemoteDeviceDesc_t {
    MirovaProtocol_e eProtocol;
    MirovaStreamFormat_e eStreamFormat;
    std::uint32_t uiFlags;
    WCHAR16 pszDeviceID[64];
    // Byte characters, unlike the UTF-16 device ID above. The longest dotted IPv4 address has 15
    // characters, which leaves one for the terminator; a full IPv6 text does not fit.
    char pszIPAddress[16];
    // The ports are signed 32-bit values in spite of their prefix, so a conversion to a 16-bit
    // port needs a range check first.
    std::int32_t uiPort;
    std::int32_t uiVideoPort;
    std::int32_t uiAudioPort;
    // The record has no length for these bytes; all 2048 travel whether or not they are filled.
    std::uint8_t pucPrivateData[2048];
};

// The largest mix of types here: 16-, 32- and 64-bit numbers, two kinds of text and a nested
// record. The order matters, since the 64-bit counters bring in the one stretch of padding.
struct MirovaConnectionInfo_t {
    std::uint32_t uiVersion;
    MirovaHandle hMirovaHandle;
    MirovaStatus_e eStatus;
    MirovaState_e eState;
    std::uint32_t uiFlags;
    std::uint32_t uiSourceWidth;
    std::uint32_t uiSourceHeight;
    std::uint32_t uiSourceBitrate;
    std::uint32_t uiSourceFrameRate;
    // The two 16-bit members share the four bytes from 36 to 39, which leaves uiSampleWindow
    // aligned at 40. Widening just one of them would shift every later field.
    std::uint16_t uiQoSLongTermTargetRate;
    std::uint16_t uiQoSDropCount;
    std::uint32_t uiSampleWindow;
    std::uint32_t uiLinkUptime;
    std::uint32_t uiLinkQuality;
    std::uint32_t uiAvgLinkQuality;
    std::uint32_t uiSourceAvgBitrate;
    std::uint32_t uiSourcePeakBitrate;
    std::uint32_t uiTransportAvgBitrate;
    std::uint32_t uiTransportPeakBitrate;
    std::uint32_t uiTransportFrameRate;
    std::uint32_t uiQoSFrameSkip;
    WCHAR16 pszDeviceID[64];
    char pszIPAddress[16];
    char pszExtraInfo[32];
    std::int32_t uiPort;
    std::int32_t uiVideoPort;
    std::int32_t uiAudioPort;
    MirovaDisplayDesc_t DisplayDesc;
    // DisplayDesc ends at 268 + 40 = 308, which is not a multiple of 8, so the compiler inserts
    // four bytes and this counter starts at 312. Those four bytes belong to no member; clear the
    // whole record if its bytes are to be predictable.
    std::uint64_t ullSourceReceivedBytes;
    std::uint64_t ullTransportSentBytes;
    // Ten four-byte members fill 328 to 367. The total of 368 is a multiple of 8, so no padding
    // follows them.
    std::int32_t iReserved1, iReserved2, iReserved3, iReserved4, iReserved5;
    std::int32_t iReserved6, iReserved7, iReserved8, iReserved9, iReserved10;
};

// Eighteen four-byte members come first and end at 72, followed by the texts and the audio
// members.
struct MirovaConnectionConfig_t {
    std::uint32_t uiVersion;
    std::uint32_t uiFlags;
    // This and the next three are plain unsigned integers, not enum types, so the compiler accepts
    // any number in them.
    std::uint32_t eMode;
    std::uint32_t eEncoderMode;
    std::uint32_t eQOSMode;
    std::uint32_t eQuality;
    std::uint32_t uiViewWidth;
    std::uint32_t uiViewHeight;
    std::uint32_t uiTargetWidth;
    std::uint32_t uiTargetHeight;
    std::uint32_t uiTargetFPSNumerator;
    std::uint32_t uiTargetFPSDenominator;
    std::uint32_t uiInterlaced;
    std::uint32_t uiTargetBitrate;
    std::uint32_t uiMaxBitrate;
    std::uint32_t uiMinKeyRate;
    std::uint32_t uiMaxLatency;
    std::uint32_t uiRtspSessionID;
    // Single-byte texts of at most 15 characters and a terminator, whereas pszExtendedInfo below
    // is UTF-16.
    char pszAudio[16];
    char pszVideo[16];
    WCHAR16 pszExtendedInfo[512];
    std::uint32_t uiAudioCodec;
    std::uint32_t uiAudioNumChannels;
    std::uint32_t uiAudioSampleRate;
    std::uint32_t uiAudioSampleSize;
    // Falls on 1144 = 143 * 8, so it is aligned without padding. Another single four-byte member
    // before it would add eight bytes to the record, not four.
    std::int64_t llAudioChangePTS;
};

// Starts with its size, so uiVersion sits at offset 4 here, not at 0 as in the other records that
// have one. Code that reads the version from a record's first bytes must know which record it
// holds.
struct MirovaConnectionStatusInfo_t {
    std::uint32_t uiStructSize;
    std::uint32_t uiVersion;
    MirovaStatus_e eStatus;
    MirovaState_e eState;
    std::uint32_t uiLinkUptime;
};

// The marshalled layouts.
#define WD_CHECK_FIELD(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)
// Expands to two assertions, the second without its semicolon, which the place of use supplies.
// Size and alignment are tested apart because a record can keep its size while its alignment
// changes.
#define WD_CHECK_RECORD(record, size, alignment)                                                                     \
    static_assert(sizeof(record) == (size), #record " size");                                                        \
    static_assert(alignof(record) == (alignment), #record " alignment")

// The record checks rely on these widths, since an enum member takes four bytes in each sum.
static_assert(sizeof(MirovaStatus_e) == 4 && sizeof(MirovaState_e) == 4 && sizeof(MirovaProtocol_e) == 4 &&
              sizeof(MirovaStreamFormat_e) == 4 && sizeof(MirovaDisconnectReason_e) == 4);

// The first member is not listed, here or below: in a standard-layout record it is at offset 0 by
// rule.
WD_CHECK_RECORD(MirovaStatusInfo_t, 24, 4);
WD_CHECK_FIELD(MirovaStatusInfo_t, uiBuild, 4);
WD_CHECK_FIELD(MirovaStatusInfo_t, eStatus, 8);
WD_CHECK_FIELD(MirovaStatusInfo_t, uiFlags, 12);
WD_CHECK_FIELD(MirovaStatusInfo_t, uiConnectionsAvail, 16);
WD_CHECK_FIELD(MirovaStatusInfo_t, uiConnectionsOpen, 20);

// The offsets follow from two bytes per character: 8 + 128 * 2 = 264, then 264 + 512 * 2 = 1288,
// and so on up to 3336 + 1024 = 4360.
WD_CHECK_RECORD(MirovaConfig_t, 4360, 4);
WD_CHECK_FIELD(MirovaConfig_t, uiReserved, 4);
WD_CHECK_FIELD(MirovaConfig_t, pszOptions, 8);
WD_CHECK_FIELD(MirovaConfig_t, pszExtendedInfo, 264);
WD_CHECK_FIELD(MirovaConfig_t, pszSettingsPath, 1288);
WD_CHECK_FIELD(MirovaConfig_t, pszDataPath, 2312);
WD_CHECK_FIELD(MirovaConfig_t, pszLogPath, 3336);

WD_CHECK_RECORD(MirovaDisplayDesc_t, 40, 4);
WD_CHECK_FIELD(MirovaDisplayDesc_t, iDisplayBus, 4);
WD_CHECK_FIELD(MirovaDisplayDesc_t, iDisplayDevice, 8);
WD_CHECK_FIELD(MirovaDisplayDesc_t, iDisplayFunction, 12);
WD_CHECK_FIELD(MirovaDisplayDesc_t, iDisplayIndex, 16);
WD_CHECK_FIELD(MirovaDisplayDesc_t, iEncoderBus, 20);
WD_CHECK_FIELD(MirovaDisplayDesc_t, iEncoderDevice, 24);
WD_CHECK_FIELD(MirovaDisplayDesc_t, iEncoderFunction, 28);
WD_CHECK_FIELD(MirovaDisplayDesc_t, Reserved1, 32);
WD_CHECK_FIELD(MirovaDisplayDesc_t, Reserved2, 36);

WD_CHECK_RECORD(MirovaRemoteDeviceDesc_t, 2216, 4);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, eStreamFormat, 4);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, uiFlags, 8);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, pszDeviceID, 12);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, pszIPAddress, 140);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, uiPort, 156);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, uiVideoPort, 160);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, uiAudioPort, 164);
WD_CHECK_FIELD(MirovaRemoteDeviceDesc_t, pucPrivateData, 168);

// The alignment of 8 comes from the two 64-bit counters. A platform that aligns them to 4 inside a
// record, as 32-bit x86 Linux does, fails here instead of silently placing them at 308.
WD_CHECK_RECORD(MirovaConnectionInfo_t, 368, 8);
WD_CHECK_FIELD(MirovaConnectionInfo_t, hMirovaHandle, 4);
WD_CHECK_FIELD(MirovaConnectionInfo_t, eStatus, 8);
WD_CHECK_FIELD(MirovaConnectionInfo_t, eState, 12);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiFlags, 16);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiSourceWidth, 20);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiSourceHeight, 24);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiSourceBitrate, 28);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiSourceFrameRate, 32);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiQoSLongTermTargetRate, 36);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiQoSDropCount, 38);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiSampleWindow, 40);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiLinkUptime, 44);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiLinkQuality, 48);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiAvgLinkQuality, 52);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiSourceAvgBitrate, 56);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiSourcePeakBitrate, 60);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiTransportAvgBitrate, 64);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiTransportPeakBitrate, 68);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiTransportFrameRate, 72);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiQoSFrameSkip, 76);
WD_CHECK_FIELD(MirovaConnectionInfo_t, pszDeviceID, 80);
WD_CHECK_FIELD(MirovaConnectionInfo_t, pszIPAddress, 208);
WD_CHECK_FIELD(MirovaConnectionInfo_t, pszExtraInfo, 224);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiPort, 256);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiVideoPort, 260);
WD_CHECK_FIELD(MirovaConnectionInfo_t, uiAudioPort, 264);
WD_CHECK_FIELD(MirovaConnectionInfo_t, DisplayDesc, 268);
WD_CHECK_FIELD(MirovaConnectionInfo_t, ullSourceReceivedBytes, 312);
WD_CHECK_FIELD(MirovaConnectionInfo_t, ullTransportSentBytes, 320);
// The first and last reserved members are enough: 364 - 328 = 36 leaves room for exactly nine
// four-byte members from iReserved1 up to iReserved10.
WD_CHECK_FIELD(MirovaConnectionInfo_t, iReserved1, 328);
WD_CHECK_FIELD(MirovaConnectionInfo_t, iReserved10, 364);

WD_CHECK_RECORD(MirovaConnectionConfig_t, 1152, 8);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiFlags, 4);
WD_CHECK_FIELD(MirovaConnectionConfig_t, eMode, 8);
WD_CHECK_FIELD(MirovaConnectionConfig_t, eEncoderMode, 12);
WD_CHECK_FIELD(MirovaConnectionConfig_t, eQOSMode, 16);
WD_CHECK_FIELD(MirovaConnectionConfig_t, eQuality, 20);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiViewWidth, 24);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiViewHeight, 28);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiTargetWidth, 32);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiTargetHeight, 36);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiTargetFPSNumerator, 40);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiTargetFPSDenominator, 44);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiInterlaced, 48);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiTargetBitrate, 52);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiMaxBitrate, 56);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiMinKeyRate, 60);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiMaxLatency, 64);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiRtspSessionID, 68);
WD_CHECK_FIELD(MirovaConnectionConfig_t, pszAudio, 72);
WD_CHECK_FIELD(MirovaConnectionConfig_t, pszVideo, 88);
WD_CHECK_FIELD(MirovaConnectionConfig_t, pszExtendedInfo, 104);
// The extended text runs from 104 for 1024 bytes, which gives 1128.
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiAudioCodec, 1128);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiAudioNumChannels, 1132);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiAudioSampleRate, 1136);
WD_CHECK_FIELD(MirovaConnectionConfig_t, uiAudioSampleSize, 1140);
WD_CHECK_FIELD(MirovaConnectionConfig_t, llAudioChangePTS, 1144);

WD_CHECK_RECORD(MirovaConnectionStatusInfo_t, 20, 4);
WD_CHECK_FIELD(MirovaConnectionStatusInfo_t, uiVersion, 4);
WD_CHECK_FIELD(MirovaConnectionStatusInfo_t, eStatus, 8);
WD_CHECK_FIELD(MirovaConnectionStatusInfo_t, eState, 12);
WD_CHECK_FIELD(MirovaConnectionStatusInfo_t, uiLinkUptime, 16);

#undef WD_CHECK_FIELD
#undef WD_CHECK_RECORD
