#pragma once
// The graphics driver's encode library "vexo64": its C interface as the
// wireless-display server calls it. The library is loaded by name at run
// time and its entry points are bound by ordinal (1300-1309); nothing here
// is linked. Every entry point answers a 32-bit status, DEM_OK (0) on
// success.
//
// Every record begins with its size in bytes and is zero wherever no field
// is named; the one exception, DEM_CONFIG, begins with its version. The
// sizes and offsets are part of the interface and are checked below.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef std::uint32_t DEMStatus;
typedef void* DEMHandle;

enum : DEMStatus {
    DEM_OK = 0,
    // The library's own failures.
    DEM_ERR_INVALID_SESSION = 0x80001001,   // no session of that handle
    DEM_ERR_INVALID_PARAMETER = 0x80001002, // a record, or a value in one, the library cannot take
    DEM_ERR_WRONG_STATE = 0x80001003,       // outputs asked for while not encoding
    DEM_ERR_ENCODER = 0x80001004,           // the encoder cannot be opened
    DEM_ERR_NOT_SUPPORTED = 0x80001005,     // an entry point the library only offers for binding
};

// The interface version a caller is built for, and the configuration
// record's version.
enum : std::uint32_t {
    DEM_INTERFACE_VERSION = 0x60000,
    DEM_CONFIG_VERSION = 100,
    // Interface versions from which the library fills frame and audio
    // information, and from which it does intra refresh.
    DEM_INTERFACE_VERSION_OUTPUT_INFO = 0x20003,
    DEM_INTERFACE_VERSION_INTRA_REFRESH = 0x30001,
};

// The entry points' ordinals.
enum : std::uint16_t {
    DEM_ORDINAL_CREATE = 1300,
    DEM_ORDINAL_DESTROY = 1301,
    DEM_ORDINAL_GET_CONFIG = 1302,
    DEM_ORDINAL_SET_CONFIG = 1303,
    DEM_ORDINAL_START_ENCODE = 1304,
    DEM_ORDINAL_STOP_ENCODE = 1305,
    DEM_ORDINAL_RESERVED_1306 = 1306,
    DEM_ORDINAL_QUERY_OUTPUTS = 1307,
    DEM_ORDINAL_RECLAIM_OUTPUT_RESOURCE = 1308,
    DEM_ORDINAL_RESERVED_1309 = 1309,
    DEM_ORDINAL_FIRST = DEM_ORDINAL_CREATE,
    DEM_ORDINAL_COUNT = 10,
};

// What an encode session hands back.
enum : std::uint32_t {
    DEM_OUTPUT_SELECT_AV_TS = 1,    // one transport stream, video and audio
    DEM_OUTPUT_SELECT_AV_RAW = 2,   // elementary video and audio
    DEM_OUTPUT_SELECT_VIDEO_TS = 3, // a transport stream of video only
    DEM_OUTPUT_SELECT_AUDIO_TS = 5, // a transport stream of audio only
};

// The type of one output.
enum : std::uint32_t {
    DEM_OUTPUT_TYPE_AV_TS = 1,
    DEM_OUTPUT_TYPE_VIDEO_TS = 2,
    DEM_OUTPUT_TYPE_AUDIO_TS = 3,
    DEM_OUTPUT_TYPE_VIDEO_RAW = 4,
    DEM_OUTPUT_TYPE_AUDIO_RAW = 5,
};

// DEMCreateIn flags.
enum : std::uint32_t {
    DEM_CREATE_FLAG_HDCP = 0x1,
    DEM_CREATE_FLAG_PCI_LOCATION = 0x2,
};

// Output descriptor flags, set by the caller: the records it attaches.
enum : std::uint32_t {
    DEM_OUTPUT_FLAG_FRAME_INFO = 0x1,
    DEM_OUTPUT_FLAG_AUDIO_INFO = 0x2,
};

// Frame information: picture types and flags.
enum : std::uint32_t {
    DEM_PICTURE_TYPE_IDR = 0,
    DEM_PICTURE_TYPE_I = 1,
    DEM_PICTURE_TYPE_P = 2,
    DEM_FRAME_FLAG_MARKED = 0x1,
    DEM_FRAME_FLAG_SPS = 0x2,
    DEM_FRAME_FLAG_PPS = 0x4,
    DEM_FRAME_FLAG_PES_PRIVATE_DATA = 0x8,
};

// Audio information flags.
enum : std::uint32_t { DEM_AUDIO_FLAG_FORMAT_CHANGED = 0x1 };

// DEM_CONFIG flags.
enum : std::uint32_t {
    DEM_CONFIG_FLAG_INTRA_REFRESH = 0x1,
    DEM_CONFIG_FLAG_WRITE = 0x2,
};

struct DEMCreateIn {                  // 72
    std::uint32_t size;               // 0
    std::uint32_t flags;              // 4 DEM_CREATE_FLAG_*
    std::uint32_t pciLocation;        // 8 bus << 8 | device << 3 | function
    std::uint32_t usage;              // 12 (1)
    std::uint32_t width;              // 16
    std::uint32_t height;             // 20
    std::uint32_t profile;            // 24 H.264 profile_idc
    std::uint32_t level;              // 28 H.264 level_idc
    std::uint32_t frameRateNumerator; // 32
    std::uint32_t frameRateDenominator; // 36
    std::uint32_t reserved40;
    std::uint32_t outputSelect;       // 44 DEM_OUTPUT_SELECT_*
    // The shape of the picture's samples (0: square) and the size of the
    // desktop it shows (0: the picture's own): the desktop is scaled into
    // the picture keeping its proportions, with bars where they differ.
    std::uint32_t sampleAspectWidth;  // 48
    std::uint32_t sampleAspectHeight; // 52
    std::uint32_t hdcpVersion;        // 56 (0x20)
    std::uint32_t viewWidth;          // 60
    std::uint32_t viewHeight;         // 64
    std::uint32_t reserved68;
};

struct DEMCreateOut {                 // 24
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    DEMHandle session;                // 8 out
    std::uint32_t interfaceVersion;   // 16 out: the driver's
    std::uint32_t reserved20;
};

struct DEMCreateVersionIn {           // 16
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    std::uint32_t version;            // 8 DEM_INTERFACE_VERSION
    std::uint32_t reserved12;
};

struct DEMCreateVersionOut {          // 12
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    std::uint32_t version;            // 8 out
};

struct DEMDestroyIn {                 // 24
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    DEMHandle session;                // 8
    std::uint64_t reserved16;
};

// The output record of every call that answers nothing but its status.
struct DEMStatusOut {                 // 8
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
};
typedef DEMStatusOut DEMDestroyOut;
typedef DEMStatusOut DEMSetConfigOut;
typedef DEMStatusOut DEMStartEncodeOut;
typedef DEMStatusOut DEMStopEncodeOut;
typedef DEMStatusOut DEMReclaimOutputResourceOut;

// The input record of every call that takes nothing but the session.
struct DEMSessionIn {                 // 16
    std::uint32_t size;               // 0
    std::uint32_t reserved[3];
};
typedef DEMSessionIn DEMGetConfigIn;
typedef DEMSessionIn DEMStartEncodeIn;
typedef DEMSessionIn DEMStopEncodeIn;

struct DEM_CONFIG {                   // 100
    std::uint32_t version;            // 0 DEM_CONFIG_VERSION
    std::uint32_t flags;              // 4 DEM_CONFIG_FLAG_*
    std::uint32_t idrPeriod;          // 8 frames
    std::uint32_t skipPeriod;         // 12
    std::uint32_t reserved16;         // 16 0 on every write
    std::uint32_t rateControlMethod;  // 20
    std::uint32_t targetBitrate;      // 24 bit/s
    std::uint32_t peakBitrate;        // 28 bit/s
    std::uint32_t gopSize;            // 32 frames
    std::uint32_t intraRefreshMacroblocks; // 36 per slot
    std::uint32_t audioFormat;        // 40 audio format word
    std::uint32_t reserved44[14];     // written back as read
};

struct DEMGetConfigOut {              // 16
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    DEM_CONFIG* config;               // 8 filled by the call
};

struct DEMSetConfigIn {               // 24
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    DEM_CONFIG* config;               // 8
    std::uint64_t reserved16;
};

struct DEMFrameInfo {                 // 16
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    std::uint32_t pictureType;        // 8 DEM_PICTURE_TYPE_*
    std::uint32_t flags;              // 12 DEM_FRAME_FLAG_*
};

struct DEMAudioInfo {                 // 16
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    std::uint32_t audioFormat;        // 8 audio format word
    std::uint32_t flags;              // 12 DEM_AUDIO_FLAG_*
};

struct DEMOutputDescriptor {          // 80
    std::uint32_t size;               // 0
    std::uint32_t flags;              // 4 DEM_OUTPUT_FLAG_*, set by the caller
    std::uint32_t taskId;             // 8
    std::uint32_t reserved12;
    std::uint32_t outputType;         // 16 DEM_OUTPUT_TYPE_*
    std::uint32_t reserved20;
    std::uint8_t* data;               // 24 valid until reclaimed
    std::uint32_t dataSize;           // 32
    std::uint32_t reserved36;
    std::int64_t timeStamp;           // 40 90 kHz
    DEMFrameInfo* frameInfo;          // 48 the caller's
    DEMAudioInfo* audioInfo;          // 56 the caller's
    std::uint64_t reserved64[2];
};

struct DEMQueryOutputsIn {            // 24
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    std::uint32_t outputsWanted;      // 8
    std::uint32_t reserved12[3];
};

struct DEMQueryOutputsOut {           // 24
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    std::uint32_t outputsReturned;    // 8 out
    std::uint32_t reserved12;
    DEMOutputDescriptor* outputs;     // 16 the caller's array
};

struct DEMReclaimOutputResourceIn {   // 24
    std::uint32_t size;               // 0
    std::uint32_t reserved4;
    std::uint32_t taskId;             // 8 the last output taken
    std::uint32_t reserved12[3];
};

// The entry points.
typedef DEMStatus (*DEMCreate_t)(DEMCreateIn* in, DEMCreateVersionIn* versionIn, DEMCreateOut* out,
                                 DEMCreateVersionOut* versionOut);
typedef DEMStatus (*DEMDestroy_t)(DEMDestroyIn* in, DEMDestroyOut* out);
typedef DEMStatus (*DEMGetConfig_t)(DEMHandle session, DEMGetConfigIn* in, DEMGetConfigOut* out);
typedef DEMStatus (*DEMSetConfig_t)(DEMHandle session, DEMSetConfigIn* in, DEMSetConfigOut* out);
typedef DEMStatus (*DEMStartEncode_t)(DEMHandle session, DEMStartEncodeIn* in, DEMStartEncodeOut* out);
typedef DEMStatus (*DEMStopEncode_t)(DEMHandle session, DEMStopEncodeIn* in, DEMStopEncodeOut* out);
typedef DEMStatus (*DEMQueryOutputs_t)(DEMHandle session, DEMQueryOutputsIn* in, DEMQueryOutputsOut* out);
typedef DEMStatus (*DEMReclaimOutputResource_t)(DEMHandle session, DEMReclaimOutputResourceIn* in,
                                                DEMReclaimOutputResourceOut* out);

} // extern "C"

#define DEM_CHECK_RECORD(record, bytes) static_assert(sizeof(record) == (bytes), #record " size")
#define DEM_CHECK_FIELD(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)

DEM_CHECK_RECORD(DEMCreateIn, 72);
DEM_CHECK_FIELD(DEMCreateIn, flags, 4);
DEM_CHECK_FIELD(DEMCreateIn, pciLocation, 8);
DEM_CHECK_FIELD(DEMCreateIn, usage, 12);
DEM_CHECK_FIELD(DEMCreateIn, width, 16);
DEM_CHECK_FIELD(DEMCreateIn, height, 20);
DEM_CHECK_FIELD(DEMCreateIn, profile, 24);
DEM_CHECK_FIELD(DEMCreateIn, level, 28);
DEM_CHECK_FIELD(DEMCreateIn, frameRateNumerator, 32);
DEM_CHECK_FIELD(DEMCreateIn, frameRateDenominator, 36);
DEM_CHECK_FIELD(DEMCreateIn, outputSelect, 44);
DEM_CHECK_FIELD(DEMCreateIn, sampleAspectWidth, 48);
DEM_CHECK_FIELD(DEMCreateIn, sampleAspectHeight, 52);
DEM_CHECK_FIELD(DEMCreateIn, hdcpVersion, 56);
DEM_CHECK_FIELD(DEMCreateIn, viewWidth, 60);
DEM_CHECK_FIELD(DEMCreateIn, viewHeight, 64);

DEM_CHECK_RECORD(DEMCreateOut, 24);
DEM_CHECK_FIELD(DEMCreateOut, session, 8);
DEM_CHECK_FIELD(DEMCreateOut, interfaceVersion, 16);

DEM_CHECK_RECORD(DEMCreateVersionIn, 16);
DEM_CHECK_FIELD(DEMCreateVersionIn, version, 8);
DEM_CHECK_RECORD(DEMCreateVersionOut, 12);
DEM_CHECK_FIELD(DEMCreateVersionOut, version, 8);

DEM_CHECK_RECORD(DEMDestroyIn, 24);
DEM_CHECK_FIELD(DEMDestroyIn, session, 8);
DEM_CHECK_RECORD(DEMStatusOut, 8);
DEM_CHECK_RECORD(DEMSessionIn, 16);

DEM_CHECK_RECORD(DEM_CONFIG, 100);
DEM_CHECK_FIELD(DEM_CONFIG, flags, 4);
DEM_CHECK_FIELD(DEM_CONFIG, idrPeriod, 8);
DEM_CHECK_FIELD(DEM_CONFIG, skipPeriod, 12);
DEM_CHECK_FIELD(DEM_CONFIG, reserved16, 16);
DEM_CHECK_FIELD(DEM_CONFIG, rateControlMethod, 20);
DEM_CHECK_FIELD(DEM_CONFIG, targetBitrate, 24);
DEM_CHECK_FIELD(DEM_CONFIG, peakBitrate, 28);
DEM_CHECK_FIELD(DEM_CONFIG, gopSize, 32);
DEM_CHECK_FIELD(DEM_CONFIG, intraRefreshMacroblocks, 36);
DEM_CHECK_FIELD(DEM_CONFIG, audioFormat, 40);

DEM_CHECK_RECORD(DEMGetConfigOut, 16);
DEM_CHECK_FIELD(DEMGetConfigOut, config, 8);
DEM_CHECK_RECORD(DEMSetConfigIn, 24);
DEM_CHECK_FIELD(DEMSetConfigIn, config, 8);

DEM_CHECK_RECORD(DEMFrameInfo, 16);
DEM_CHECK_FIELD(DEMFrameInfo, pictureType, 8);
DEM_CHECK_FIELD(DEMFrameInfo, flags, 12);
DEM_CHECK_RECORD(DEMAudioInfo, 16);
DEM_CHECK_FIELD(DEMAudioInfo, audioFormat, 8);
DEM_CHECK_FIELD(DEMAudioInfo, flags, 12);

DEM_CHECK_RECORD(DEMOutputDescriptor, 80);
DEM_CHECK_FIELD(DEMOutputDescriptor, flags, 4);
DEM_CHECK_FIELD(DEMOutputDescriptor, taskId, 8);
DEM_CHECK_FIELD(DEMOutputDescriptor, outputType, 16);
DEM_CHECK_FIELD(DEMOutputDescriptor, data, 24);
DEM_CHECK_FIELD(DEMOutputDescriptor, dataSize, 32);
DEM_CHECK_FIELD(DEMOutputDescriptor, timeStamp, 40);
DEM_CHECK_FIELD(DEMOutputDescriptor, frameInfo, 48);
DEM_CHECK_FIELD(DEMOutputDescriptor, audioInfo, 56);

DEM_CHECK_RECORD(DEMQueryOutputsIn, 24);
DEM_CHECK_FIELD(DEMQueryOutputsIn, outputsWanted, 8);
DEM_CHECK_RECORD(DEMQueryOutputsOut, 24);
DEM_CHECK_FIELD(DEMQueryOutputsOut, outputsReturned, 8);
DEM_CHECK_FIELD(DEMQueryOutputsOut, outputs, 16);

DEM_CHECK_RECORD(DEMReclaimOutputResourceIn, 24);
DEM_CHECK_FIELD(DEMReclaimOutputResourceIn, taskId, 8);

#undef DEM_CHECK_RECORD
#undef DEM_CHECK_FIELD
