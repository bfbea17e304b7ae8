#pragma once
// The display-control library of the graphics driver: its C interface as the
// host calls it. The library is loaded by name at run time ("vyxlibxx", else
// "vyxlibxy") and every entry point is resolved by name; nothing here is
// linked. Every entry point takes the library context first and answers
// VYX_OK (0) on success. Lists the library returns are allocated through the
// memory callback handed to the context's creation; the caller frees them.
//
// Records are plain C layouts of 32-bit little-endian ints, 256-byte 8-bit
// texts and 64-bit pointers; their sizes and offsets are part of the
// interface.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef void* VyxContext;
// The memory callback: malloc of the requested size.
typedef void* (*VyxMallocCallback)(int size);
// A driver event handle: a waitable descriptor that the library signals by
// writing an 8-byte count of 1 to it (eventfd semantics).
typedef int VyxEventHandle;

// Results.
enum {
    VYX_OK = 0,
    VYX_ERR = -1,
    VYX_ERR_NOT_INIT = -2,
    VYX_ERR_INVALID_PARAM = -3,
    VYX_ERR_INVALID_ADAPTER_INDEX = -5,
    VYX_ERR_NOT_SUPPORTED = -8,
    VYX_ERR_NULL_POINTER = -9,
};

// Option of the driver value calls: the value lives below the adapter's
// driver key (SYSTEM\ControlSet001\Control\Class\<driver path>).
enum { VYX_REG_DRIVER_PATH = 1 };

enum { VYX_MAX_PATH = 256 };

// One adapter (1572 bytes). A GPU may have several adapters with the same
// bus, device and function.
struct VyxAdapterInfo {
    int iSize;                           // 0
    int iAdapterIndex;                   // 4
    char strUDID[VYX_MAX_PATH];          // 8
    int iBusNumber;                      // 264, low 8 bits
    int iDeviceNumber;                   // 268
    int iFunctionNumber;                 // 272
    int iVendorID;                       // 276, 1701 for the maker
    char strAdapterName[VYX_MAX_PATH];   // 280
    char strDisplayName[VYX_MAX_PATH];   // 536
    int iPresent;                        // 792, 1 = present
    int iExist;                          // 796
    char strDriverPathExt[VYX_MAX_PATH]; // 800
    char strDriverPath[VYX_MAX_PATH];    // 1056, below ...\Control\Class
    char strPNPString[VYX_MAX_PATH];     // 1312
    int iOSDisplayIndex;                 // 1568
};

// A display's identity in library calls; -1 in an index means "not known".
struct VyxDisplayIDRecord {
    int iDisplayLogicalIndex;
    int iDisplayPhysicalIndex;
    int iDisplayLogicalAdapterIndex;
    int iDisplayPhysicalAdapterIndex;
};

enum { VYX_DISPLAY_CONNECTED = 0x1, VYX_DISPLAY_MAPPED = 0x2 };

// One display of an adapter (552 bytes).
struct VyxDisplayInfo {
    VyxDisplayIDRecord displayID;             // 0
    int iDisplayControllerIndex;              // 16
    char strDisplayName[VYX_MAX_PATH];        // 20
    char strDisplayManufacturerName[VYX_MAX_PATH]; // 276
    int iDisplayType;                         // 532, 0-4
    int iDisplayOutputType;                   // 536
    int iDisplayConnector;                    // 540
    int iDisplayInfoMask;                     // 544, the bits of iDisplayInfoValue that are valid
    int iDisplayInfoValue;                    // 548, bit 0 = connected
};

// Multi-GPU state of an adapter (Vyx2_Adapter_TandraX2_Get).
struct VyxTandraStatus {
    int iSize;
    int iEnabled;   // 1 = multi-GPU enabled
    int iSupported; // 1 = multi-GPU supported
};

// A multi-GPU combination: the adapters that work together.
struct VyxTandraCombination {
    int iNumberOfAdapters;
    int iAdapterIndex[3];
};

// A device working with an adapter in switchable graphics.
struct VyxAncillaryDevice {
    int iBusNumber;      // 0, low 8 bits
    int iDeviceNumber;   // 4
    int iFunctionNumber; // 8
    int iVendorID;       // 12
};

// The driver's versions: three texts.
struct VyxVersionsInfo {
    char strDriverVersion[VYX_MAX_PATH];
    char strReleaseVersion[VYX_MAX_PATH];
    char strPackagingVersion[VYX_MAX_PATH];
};

// ASIC family bits of Vyx2_Adapter_ASICFamilyType_Get.
enum {
    VYX_ASIC_DISCRETE = 0x1,
    VYX_ASIC_INTEGRATED = 0x2,
    VYX_ASIC_WORKSTATION = 0x4,
    VYX_ASIC_EMBEDDED = 0x8,
    VYX_ASIC_APU = 0x20,
    VYX_ASIC_FIREMV = 0x40,
};

// A multimedia feature's capabilities (92 bytes, Vyx2_MMD_Features_Caps).
struct VyxMMDFeatureCaps {
    char strFeatureName[16]; // 0, NUL-terminated ASCII
    int iReserved1[4];       // 16
    int iFeatureProperties;  // 32, bit 0: supported on this adapter
    int iReserved2[4];       // 36
    int iToggleDefault;      // 52
    int iIntMin;             // 56
    int iIntMax;             // 60
    int iIntStep;            // 64
    int iIntDefault;         // 68, "Preset": the default preset's driver bit
    float fFloatMin;         // 72
    float fFloatMax;         // 76
    float fFloatStep;        // 80
    float fFloatDefault;     // 84
    int iEnumMask;           // 88, "Preset": the offered presets' driver bits
};

// A multimedia feature's value (32 bytes).
struct VyxMMDFeatureValue {
    char strFeatureName[16]; // 0
    int iOn;                 // 16, a toggle's state
    int iIntValue;           // 20
    float fFloatValue;       // 24
    int iEnumValue;          // 28, "Preset": one driver bit
};

// A display property (24 bytes, Vyx2_Display_Property_Get / _Set).
struct VyxDisplayProperty {
    int iSize;      // 24
    int iType;      // 11: rendering above the native resolution
    int iReserved;
    int iSupported; // set by the library: 1 = supported
    int iCurrent;
    int iDefault;
};

// Texts of the application-profile calls: UTF-16, zero-terminated.
typedef char16_t VyxWideChar;

// One application assigned in a profile area (64 bytes), as
// Vyx2_ApplicationProfiles_Applications_Get lists it. Each text was allocated
// through the memory callback on its own and is freed by the caller; a text
// the store does not hold is null.
struct VyxApplicationRecord {
    VyxWideChar* strTitle;       // 0
    VyxWideChar* strPath;        // 8, the folder as assigned; may hold "*" and "?"
    VyxWideChar* strFileName;    // 16
    VyxWideChar* strVersion;     // 24, the version the assignment was made with
    VyxWideChar* strProfileName; // 32, the profile assigned
    VyxWideChar* strArea;        // 40
    VyxWideChar* strFileVersion; // 48, the application's version text
    int iReserved[2];            // 56
};

// Property types of the profile store.
enum { VYX_PROPERTY_BINARY = 2, VYX_PROPERTY_TEXT = 5 };
enum { VYX_PROPERTY_NAME_SIZE = 64 };

// One property of a profile as a search returns it (72 bytes and iSize data
// bytes): the list is an int count directly followed by the records packed
// one after another, the next beginning 72 + iSize bytes after this one.
// A text property's data is UTF-16 with its terminating zero; a binary one's
// is a little-endian number.
struct VyxPropertyRecord {
    char strName[VYX_PROPERTY_NAME_SIZE]; // 0, zero-terminated
    int iType;                            // 64
    int iSize;                            // 68
    // iSize data bytes follow.
};
struct VyxPropertyList {
    int iCount;
    // iCount records follow.
};

// One property handed to Vyx2_ApplicationProfiles_Profile_Create (24 bytes).
// A binary property's value is the decimal text of its number (empty: no data).
struct VyxPropertyInput {
    const VyxWideChar* strName; // 0
    int iType;                  // 8
    const VyxWideChar* strValue; // 16
};

// One application start or end the library reports, and one entry of the
// list of applications whose starts and ends it reports (524 bytes, no
// padding; an entry of that list has pid and state 0).
enum { VYX_APP_NAME_SIZE = 256 };
enum { VYX_APP_NAME_EXECUTABLE = 1, VYX_APP_NAME_STORE_KEY = 2 };
enum { VYX_APP_CREATED = 2, VYX_APP_ENDED = 6 };
struct VyxAppStartStopInfo {
    VyxWideChar name[VYX_APP_NAME_SIZE]; // 0, zero-terminated: at most 255 characters
    int pid;                             // 512
    int nameType;                        // 516, VYX_APP_NAME_EXECUTABLE (a file name) or _STORE_KEY
    int state;                           // 520, VYX_APP_CREATED or VYX_APP_ENDED
};

// Frame-rate targets of an adapter (36 bytes, Vyx2_FPS_Settings_Get).
struct VyxFpsSettings {
    int iSize;          // 0, as the library fills it
    int iACFPSEnabled;  // 4
    int iDCFPSEnabled;  // 8
    int iACFPSCurrent;  // 12, frames per second on mains power
    int iDCFPSCurrent;  // 16, on battery
    int iACFPSMaximum;  // 20
    int iACFPSMinimum;  // 24
    int iDCFPSMaximum;  // 28
    int iDCFPSMinimum;  // 32
};

// New targets (40 bytes, Vyx2_FPS_Settings_Set): a target of 0 switches that
// side off.
struct VyxFpsSettingsInput {
    int iSize;          // 0, 40
    int iFlags;         // 4, 1
    int iACFPSCurrent;  // 8
    int iDCFPSCurrent;  // 12
    int iReserved[6];   // 16, zero
};

// An adapter's memory (Vyx2_Adapter_MemoryInfo2_Get).
struct VyxMemoryInfo2 {
    long long iMemorySize;                 // 0, bytes
    char strMemoryType[VYX_MAX_PATH];      // 8, such as "GDDR5"
    long long iMemoryBandwidth;            // 264, MB/s
};

// An adapter's video BIOS (Vyx2_Adapter_VideoBiosInfo_Get): three texts.
struct VyxBiosInfo {
    char strPartNumber[VYX_MAX_PATH]; // 0
    char strVersion[VYX_MAX_PATH];    // 256
    char strDate[VYX_MAX_PATH];       // 512
};

// An adapter's bus (Vyx2_Adapter_ChipSetInfo_Get). Bus types: 0 PCI, 1 AGP,
// 2 PCI Express, 3 PCI Express 2.0, 4 PCI Express 3.0; speed types 3 and 4
// are the second and third PCI Express generations.
struct VyxChipSetInfo {
    int iBusType;         // 0
    int iBusSpeedType;    // 4
    int iMaxPCIELaneWidth; // 8
    int iCurrentPCIELaneWidth; // 12
    int iSupportedAGPSpeeds; // 16, the AGP speed
    int iCurrentAGPSpeed;    // 20
};

// Tuning (Tunara). Clocks are MHz x 100, temperatures thousandths of a
// degree Celsius.

// A settable range: lowest, highest, step (12 bytes).
struct VyxTunaraRange {
    int iMin;
    int iMax;
    int iStep;
};

// Version 5: what the GPU's clocks may be (56 bytes).
struct VyxTunara5Parameters {
    int iSize;                       // 0
    int iNumberOfPerformanceLevels;  // 4
    int iActivityReportingSupported; // 8
    int iDiscretePerformanceLevels;  // 12
    int iReserved;                   // 16
    VyxTunaraRange sEngineClock;     // 20
    VyxTunaraRange sMemoryClock;     // 32
    VyxTunaraRange sVddc;            // 44
};

// Version 5: one performance level (12 bytes).
struct VyxTunara5Level {
    int iEngineClock;
    int iMemoryClock;
    int iVddc;
};

// Version 5: a list of performance levels (8 + 12 x n bytes): the header,
// then n levels, the last the highest. iSize is the whole list's size in
// bytes, set by the caller.
struct VyxTunara5PerformanceLevels {
    int iSize;     // 0
    int iReserved; // 4
    // n VyxTunara5Level follow.
};

// Version 5: what the GPU does now (40 bytes).
struct VyxTunara5Activity {
    int iSize;                     // 0
    int iEngineClock;              // 4
    int iMemoryClock;              // 8
    int iVddc;                     // 12
    int iActivityPercent;          // 16
    int iCurrentPerformanceLevel;  // 20
    int iCurrentBusSpeed;          // 24
    int iCurrentBusLanes;          // 28
    int iMaximumBusLanes;          // 32
    int iReserved;                 // 36
};

// Version 5: the fan's ranges (24 bytes). A fan under the user's control
// takes speeds in percent when it reads in percent, and in RPM when it takes
// RPM.
enum {
    VYX_FAN_INFO_PERCENT_READ = 0x1,
    VYX_FAN_INFO_USER_CONTROL = 0x2, // the user can set the fan's speed
    VYX_FAN_INFO_RPM_READ = 0x4,
    VYX_FAN_INFO_RPM_WRITE = 0x8,
};
struct VyxTunara5FanSpeedInfo {
    int iSize;       // 0
    int iFlags;      // 4, VYX_FAN_INFO_*
    int iMinPercent; // 8
    int iMaxPercent; // 12
    int iMinRPM;     // 16
    int iMaxRPM;     // 20
};

// Version 5: the fan's speed (16 bytes).
enum { VYX_FAN_SPEED_PERCENT = 1, VYX_FAN_SPEED_RPM = 2 };
enum { VYX_FAN_SPEED_USER_DEFINED = 0x1 };
struct VyxTunara5FanSpeedValue {
    int iSize;      // 0
    int iSpeedType; // 4, VYX_FAN_SPEED_PERCENT or VYX_FAN_SPEED_RPM
    int iFanSpeed;  // 8
    int iFlags;     // 12, VYX_FAN_SPEED_USER_DEFINED: set by the user
};

// Version 5: the temperature (8 bytes).
struct VyxTunara5Temperature {
    int iSize;        // 0
    int iTemperature; // 4
};

// Version 6: what the GPU does now (36 bytes).
struct VyxTunara6CurrentStatus {
    int iEngineClock;             // 0
    int iMemoryClock;             // 4
    int iActivityPercent;         // 8
    int iCurrentPerformanceLevel; // 12
    int iCurrentBusSpeed;         // 16
    int iCurrentBusLanes;         // 20
    int iMaximumBusLanes;         // 24
    int iVddc;                    // 28
    int iReserved;                // 32
};

// Version 6: the relative settings (52 bytes).
enum { VYX_TUNARA6_RELATIVE = 0x20 };
struct VyxTunara6CapabilitiesEx {
    int iCapabilities;             // 0, VYX_TUNARA6_RELATIVE
    int iReserved0;                // 4
    VyxTunaraRange sEngineClock;   // 8, relative
    VyxTunaraRange sMemoryClock;   // 20, relative
    VyxTunaraRange sPowerControl;  // 32, relative
    int iReserved1[2];             // 44
};

// Version 6: the relative state (20 bytes); a memory clock of
// VYX_TUNARA6_UNCHANGED leaves it as it is.
enum : unsigned { VYX_TUNARA6_UNCHANGED = 0x8FFFFFFF };
struct VyxTunara6StateEx {
    int iEngineClock;  // 0
    int iMemoryClock;  // 4
    int iPowerControl; // 8
    int iReserved[2];  // 12
};

// Version 6: what the absolute clocks may be (44 bytes).
struct VyxTunara6Capabilities {
    int iCapabilities;              // 0
    int iReserved0;                 // 4
    int iNumberOfPerformanceLevels; // 8
    VyxTunaraRange sEngineClock;    // 12
    VyxTunaraRange sMemoryClock;    // 24
    int iReserved1[2];              // 36
};

// Version 6: one performance level (8 bytes).
struct VyxTunara6Level {
    int iEngineClock;
    int iMemoryClock;
};

// Version 6: the levels (12 + 8 x n bytes): the header, then n levels, the
// last the highest. iNumberOfPerformanceLevels is set by the caller.
enum { VYX_TUNARA6_STATE_DEFAULT = 1, VYX_TUNARA6_STATE_CURRENT = 4 };
struct VyxTunara6StateInfo {
    int iNumberOfPerformanceLevels; // 0
    int iBusyLevel;                 // 4
    int iReserved;                  // 8
    // n VyxTunara6Level follow.
};

// Version 6: the thermal controller (28 bytes).
enum {
    VYX_THERMAL_FAN_PRESENT = 0x1,
    VYX_THERMAL_FAN_PERCENT = 0x100,
    VYX_THERMAL_FAN_RANGE = 0x200,
    VYX_THERMAL_FAN_RPM = 0x400,
};
struct VyxTunara6ThermalControllerCaps {
    int iFlags;         // 0, VYX_THERMAL_*
    int iFanMinPercent; // 4
    int iFanMaxPercent; // 8
    int iFanMinRPM;     // 12
    int iFanMaxRPM;     // 16
    int iReserved[2];   // 20
};

// Version 6: the fan's speed as read (20 bytes).
enum { VYX_FAN6_SPEED_USER_DEFINED = 0x100 };
struct VyxTunara6FanSpeed {
    int iSpeedType;       // 0, VYX_FAN_SPEED_PERCENT | VYX_FAN_SPEED_RPM | VYX_FAN6_SPEED_USER_DEFINED
    int iFanSpeedPercent; // 4
    int iFanSpeedRPM;     // 8
    int iReserved[2];     // 12
};

// Version 6: a fan speed to set (16 bytes).
struct VyxTunara6FanSpeedValue {
    int iSpeedType;   // 0, VYX_FAN_SPEED_PERCENT or VYX_FAN_SPEED_RPM
    int iFanSpeed;    // 4
    int iReserved[2]; // 8
};


// Display groups. A mode (60 bytes): the display's resolution as the panel
// shows it (not swapped for a rotation) and its orientation in degrees.
struct VyxMode {
    int iAdapterIndex;              // 0
    VyxDisplayIDRecord displayID;   // 4
    int iXPos;                      // 20, desktop position
    int iYPos;                      // 24
    int iXRes;                      // 28
    int iYRes;                      // 32
    int iColourDepth;               // 36
    int iRefreshRate;               // 40
    int iOrientation;               // 44, 0, 90, 180 or 270
    int iModeFlag;                  // 48
    int iModeMask;                  // 52
    int iModeValue;                 // 56
};

// One display showing a desktop (28 bytes).
struct VyxDisplayTarget {
    VyxDisplayIDRecord displayID; // 0
    int iDisplayMapIndex;         // 16
    int iDisplayTargetMask;       // 20
    int iDisplayTargetValue;      // 24
};

// One desktop (80 bytes): its mode and how many targets show it.
struct VyxDisplayMap {
    int iDisplayMapIndex;              // 0
    VyxMode displayMode;               // 4: x 24, y 28, resolution 32 and 36, orientation 48
    int iNumDisplayTarget;             // 64
    int iFirstDisplayTargetArrayIndex; // 68
    int iDisplayMapMask;               // 72
    int iDisplayMapValue;              // 76
};

// A group of displays forming one desktop (80 bytes).
enum { VYX_SLS_LAYOUT_FIT = 256, VYX_SLS_LAYOUT_FILL = 512, VYX_SLS_LAYOUT_EXPAND = 1024 };
struct VyxSLSMap {
    int iAdapterIndex;     // 0
    int iSLSMapIndex;      // 4, set by the library
    int iSLSMapMask;       // 8
    int iSLSMapValue;      // 12
    int iNumRows;          // 16
    int iNumColumns;       // 20
    int iReserved1[3];     // 24
    int iOrientation;      // 36
    int iReserved2[9];     // 40
    int iLayout;           // 76, VYX_SLS_LAYOUT_*
};

// One display of a group and its cell (112 bytes).
struct VyxSLSTarget {
    int iAdapterIndex;              // 0
    int iSLSMapIndex;               // 4
    VyxDisplayTarget displayTarget; // 8
    int iSLSGridPositionX;          // 36, column
    int iSLSGridPositionY;          // 40, row
    VyxMode viewSize;               // 44: x 64, y 68, width 72, height 76, orientation 88
    int iSLSTargetMask;             // 104
    int iSLSTargetValue;            // 108
};

// A group's native mode (80 bytes).
struct VyxSLSMode {
    int iSLSMapIndex;    // 0
    int iReserved;       // 4
    int iSLSModeIndex;   // 8
    VyxMode displayMode; // 12
    int iSLSNativeModeMask;  // 72
    int iSLSNativeModeValue; // 76
};

// A group's bezel or transient mode (88 bytes).
struct VyxSLSBezelMode {
    int iSLSMapIndex;    // 0
    int iReserved;       // 4
    int iSLSModeIndex;   // 8
    VyxMode displayMode; // 12
    int iNumBezelOffset; // 72
    int iBezelOffsetSteppingSizeX; // 76
    int iBezelOffsetSteppingSizeY; // 80
    int iSLSBezelModeMask;         // 84
};

// Where a display's area lies in a mode of its group (52 bytes).
struct VyxSLSOffset {
    int iSLSMapIndex;             // 0
    int iReserved;                // 4
    VyxDisplayIDRecord displayID; // 8
    int iBezelModeIndex;          // 24, the mode index of the mode it belongs to
    int iBezelOffsetX;            // 28
    int iBezelOffsetY;            // 32
    int iDisplayWidth;            // 36
    int iDisplayHeight;           // 40
    int iBezelOffsetMask;         // 44
    int iBezelOffsetValue;        // 48
};

// A grid the adapter can form (24 bytes).
enum { VYX_SLS_GRID_MIXED_SIZES = 0x20, VYX_SLS_GRID_KEEPS_ROTATION = 0x40 };
struct VyxSLSGridType {
    int iAdapterIndex;  // 0
    int iGridIndex;     // 4
    int iNumRows;       // 8
    int iNumColumns;    // 12
    int iGridMask;      // 16
    int iSLSGridFlags;  // 20, VYX_SLS_GRID_*
};

// An adapter's capabilities (32 bytes); VYX_ADAPTER_CAPS_GROUPS: it can form groups.
enum { VYX_ADAPTER_CAPS_GROUPS = 0x20 };
struct VyxAdapterCaps {
    int iSize;          // 0
    int iReserved[5];   // 4
    int iCapsValue;     // 24
    int iCapsMask;      // 28
};

// Desktop capability bits: the adapter keeps each display's rotation in a group.
enum { VYX_DESKTOP_CAPS_ROTATION = 0x4, VYX_DESKTOP_CAPS_ROTATION_ALT = 0x80 };

// What a display reports over DDC (300 bytes).
struct VyxDDCInfo2 {
    int iSize;            // 0
    int iReserved1[70];   // 4
    int iPreferredWidth;  // 284
    int iPreferredHeight; // 288
    int iReserved2[2];    // 292
};

// Entry points with a fixed call. The others take the context and the
// arguments that their callers will fix.
int Vyx2_Main_ControlX2_Create(VyxMallocCallback callback, int connectedAdaptersOnly, VyxContext* context,
                               int threadingModel);
int Vyx2_Main_Control_Destroy(VyxContext context);
int Vyx2_Main_Control_Refresh(VyxContext context);
int Vyx2_Adapter_NumberOfAdapters_Get(VyxContext context, int* count);
int Vyx2_Adapter_AdapterInfo_Get(VyxContext context, VyxAdapterInfo* buffer, int bufferSize);
int Vyx2_Adapter_Aspects_Get(VyxContext context, int adapterIndex, char* buffer, int bufferSize);
int Vyx2_Adapter_TandraX2_Get(VyxContext context, int adapterIndex, const VyxTandraCombination* combination,
                              VyxTandraStatus* status);
int Vyx2_Swapra_AncillaryDevices_Get(VyxContext context, int adapterIndex, int* count, VyxAncillaryDevice** list);
int Vyx2_Adapter_ASICFamilyType_Get(VyxContext context, int adapterIndex, int* type, int* valid);
int Vyx2_Adapter_RegValueString_Get(VyxContext context, int adapterIndex, int option, const char* subKey,
                                    const char* valueName, int size, char* value);
int Vyx2_Adapter_RegValueString_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                    const char* valueName, int size, const char* value);
int Vyx2_Display_DisplayInfo_Get(VyxContext context, int adapterIndex, int* count, VyxDisplayInfo** list,
                                 int forceDetect);
int Vyx2_Graphics_Versions_Get(VyxContext context, VyxVersionsInfo* versions);
int Vyx2_Adapter_Primary_Get(VyxContext context, int* adapterIndex);
int Vyx2_Tunara_Caps(VyxContext context, int adapterIndex, int* supported, int* enabled, int* version);
int Vyx2_Adapter_RegValueInt_Set(VyxContext context, int adapterIndex, int option, const char* subKey,
                                 const char* valueName, int value);
int Vyx2_Adapter_RegValueInt_Get(VyxContext context, int adapterIndex, int option, const char* subKey,
                                 const char* valueName, int* value);
int Vyx2_Adapter_VeskDefaults_Restore(VyxContext context, int adapterIndex);
// adapterIndex -1: every adapter; count may be null.
int Vyx2_Adapter_AdapterInfoX3_Get(VyxContext context, int adapterIndex, int* count, VyxAdapterInfo** list);
int Vyx2_RegisterEventX2(VyxContext context, int adapterIndex, int clientNumber, int eventNumber,
                         VyxEventHandle handle);
int Vyx2_UnRegisterEventX2(VyxContext context, int adapterIndex, int clientNumber, int eventNumber,
                           VyxEventHandle handle);
int Vyx2_Display_Downscaling_Caps(VyxContext context, int adapterIndex, int displayIndex, int* caps);
int Vyx2_Display_Property_Get(VyxContext context, int adapterIndex, int displayIndex, VyxDisplayProperty* property);
int Vyx2_Display_GlidraState_Get(VyxContext context, int adapterIndex, int displayIndex, int* current,
                                 int* defaultState, int* minimumRefresh, int* maximumRefresh);
// state: the variable-refresh bits (7 on, 0 off); reserved: 0.
int Vyx2_Display_GlidraState_Set(VyxContext context, int adapterIndex, int displayIndex, int state, int reserved);
int Vyx2_Display_Property_Set(VyxContext context, int adapterIndex, int displayIndex, VyxDisplayProperty* property);
// GPU scaling, and the two switches of the scaling mode: supported (1), the
// state (1 on, 0 off) and the driver's default; the setters take 1 or 0.
int Vyx2_DFP_GPUScalingEnable_Get(VyxContext context, int adapterIndex, int displayIndex, int* supported, int* current,
                                  int* defaultState);
int Vyx2_DFP_GPUScalingEnable_Set(VyxContext context, int adapterIndex, int displayIndex, int enable);
int Vyx2_Display_PreservedAspectRatio_Get(VyxContext context, int adapterIndex, int displayIndex, int* supported,
                                          int* current, int* defaultState);
int Vyx2_Display_PreservedAspectRatio_Set(VyxContext context, int adapterIndex, int displayIndex, int enable);
int Vyx2_Display_ImageExpansion_Get(VyxContext context, int adapterIndex, int displayIndex, int* supported,
                                    int* current, int* defaultState);
int Vyx2_Display_ImageExpansion_Set(VyxContext context, int adapterIndex, int displayIndex, int enable);
// *supported: 1 when HDMI underscan can be set for the display.
int Vyx2_Display_UnderscanSupport_Get(VyxContext context, int adapterIndex, int displayIndex, int* supported);
int Vyx2_MMD_Features_Caps(VyxContext context, int adapterIndex, VyxMMDFeatureCaps** list, int* count);
int Vyx2_MMD_FeatureValues_Get(VyxContext context, int adapterIndex, VyxMMDFeatureValue** list, int* count);
int Vyx2_MMD_FeatureValues_Set(VyxContext context, int adapterIndex, const VyxMMDFeatureValue* values, int count,
                               int persist);
int Vyx2_Adapter_MemoryInfo2_Get(VyxContext context, int adapterIndex, VyxMemoryInfo2* info);
int Vyx2_Adapter_VideoBiosInfo_Get(VyxContext context, int adapterIndex, VyxBiosInfo* info);
// The clocks the adapter runs at now, in MHz.
int Vyx2_Adapter_ObservedClockInfo_Get(VyxContext context, int adapterIndex, int* coreClock, int* memoryClock);
int Vyx2_Adapter_ChipSetInfo_Get(VyxContext context, int adapterIndex, VyxChipSetInfo* info);
// The adapter's configuration state as the driver set it up and as it runs
// now; bit 0x4 in both: it runs without displays of its own (headless).
int Vyx2_Adapter_ConfigureState_Get(VyxContext context, int adapterIndex, int* defaultState, int* currentState);
// The multi-GPU combinations the adapter can take part in: *list holds *count
// records (null for none), allocated through the memory callback.
int Vyx2_Adapter_Tandra_Caps(VyxContext context, int adapterIndex, int* preferred, int* count,
                             VyxTandraCombination** list);
// The version of the driver's compute API (Ombrel).
int Vyx2_Graphics_OmbrelVersion_Get(VyxContext context, int* version);
// The applications assigned in the area; *list holds *count records (null for none).
int Vyx2_ApplicationProfiles_Applications_Get(VyxContext context, const VyxWideChar* area, int* count,
                                              VyxApplicationRecord** list);
// The properties of the profile assigned to the application in the area; a
// null version matches any.
int Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search(VyxContext context, const VyxWideChar* fileName,
                                                             const VyxWideChar* path, const VyxWideChar* version,
                                                             const VyxWideChar* area, VyxPropertyList** list);
int Vyx2_ApplicationProfiles_Profile_Create(VyxContext context, const VyxWideChar* area, const VyxWideChar* profileName,
                                            int count, const VyxPropertyInput* properties);
int Vyx2_ApplicationProfiles_ProfileApplication_Assign(VyxContext context, const VyxWideChar* fileName,
                                                       const VyxWideChar* path, const VyxWideChar* version,
                                                       const VyxWideChar* area, const VyxWideChar* profileName);
int Vyx2_ApplicationProfiles_RemoveApplication(VyxContext context, const VyxWideChar* fileName,
                                               const VyxWideChar* path, const VyxWideChar* version,
                                               const VyxWideChar* area);
// The store's release text; it stays the library's (valid while the context lives).
int Vyx2_ApplicationProfiles_Release_Get(VyxContext context, const VyxWideChar** release);
// Switches the reports of application starts and ends on (enable 1) or off
// (0) for the host process pid; one is always 1.
int Vyx2_ApplicationProfiles_AppInterception_Set(VyxContext context, int one, int pid, int enable);
// The applications whose starts and ends are reported: count entries (none
// for 0), replacing the list before; one is always 1.
int Vyx2_ApplicationProfiles_AppInterceptionList_Set(VyxContext context, int one, int count,
                                                     const VyxAppStartStopInfo* entries);
// The oldest application start or end not handed out yet; 0 when *info
// describes it. one is always 1.
int Vyx2_ApplicationProfiles_AppStartStopInfo_Get(VyxContext context, int one, VyxAppStartStopInfo* info);
// The host's answer to a reported start of the process pid; one is always 1.
int Vyx2_ApplicationProfiles_AppStartStop_Resume(VyxContext context, int one, int pid);
int Vyx2_FPS_Caps(VyxContext context, int adapterIndex, int* supported, int* version);
int Vyx2_FPS_Settings_Get(VyxContext context, int adapterIndex, VyxFpsSettings* settings);
int Vyx2_FPS_Settings_Set(VyxContext context, int adapterIndex, const VyxFpsSettingsInput* settings);
int Vyx2_FPS_Settings_Reset(VyxContext context, int adapterIndex);
int Vyx2_Tunara5_TNParameters_Get(VyxContext context, int adapterIndex, VyxTunara5Parameters* parameters);
// selector 0: the levels in force, 1: the default levels.
int Vyx2_Tunara5_TNPerformanceLevels_Get(VyxContext context, int adapterIndex, int selector,
                                         VyxTunara5PerformanceLevels* levels);
int Vyx2_Tunara5_TNPerformanceLevels_Set(VyxContext context, int adapterIndex, const VyxTunara5PerformanceLevels* levels);
int Vyx2_Tunara5_CurrentActivity_Get(VyxContext context, int adapterIndex, VyxTunara5Activity* activity);
int Vyx2_Tunara5_PowerControl_Caps(VyxContext context, int adapterIndex, int* supported);
int Vyx2_Tunara5_PowerControlInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range);
int Vyx2_Tunara5_PowerControl_Get(VyxContext context, int adapterIndex, int* current, int* defaultValue);
int Vyx2_Tunara5_PowerControl_Set(VyxContext context, int adapterIndex, int value);
int Vyx2_Tunara5_FanSpeedInfo_Get(VyxContext context, int adapterIndex, int thermalController,
                                  VyxTunara5FanSpeedInfo* info);
int Vyx2_Tunara5_FanSpeed_Get(VyxContext context, int adapterIndex, int thermalController,
                              VyxTunara5FanSpeedValue* speed);
int Vyx2_Tunara5_FanSpeed_Set(VyxContext context, int adapterIndex, int thermalController,
                              const VyxTunara5FanSpeedValue* speed);
int Vyx2_Tunara5_FanSpeedToDefault_Set(VyxContext context, int adapterIndex, int thermalController);
int Vyx2_Tunara5_Temperature_Get(VyxContext context, int adapterIndex, int thermalController,
                                 VyxTunara5Temperature* temperature);
int Vyx2_Tunara6_CurrentStatus_Get(VyxContext context, int adapterIndex, VyxTunara6CurrentStatus* status);
int Vyx2_Tunara6_CapabilitiesEx_Get(VyxContext context, int adapterIndex, VyxTunara6CapabilitiesEx* caps);
int Vyx2_Tunara6_StateEx_Get(VyxContext context, int adapterIndex, int stateType, VyxTunara6StateEx* state);
int Vyx2_Tunara6_StateEx_Set(VyxContext context, int adapterIndex, int stateType, const VyxTunara6StateEx* state);
int Vyx2_Tunara6_Capabilities_Get(VyxContext context, int adapterIndex, VyxTunara6Capabilities* caps);
// kind VYX_TUNARA6_STATE_CURRENT or VYX_TUNARA6_STATE_DEFAULT.
int Vyx2_Tunara6_StateInfo_Get(VyxContext context, int adapterIndex, int kind, VyxTunara6StateInfo* state);
int Vyx2_Tunara6_State_Set(VyxContext context, int adapterIndex, int stateType, const VyxTunara6StateInfo* state);
int Vyx2_Tunara6_State_Reset(VyxContext context, int adapterIndex, int stateType);
int Vyx2_Tunara6_Temperature_Get(VyxContext context, int adapterIndex, int* temperature);
int Vyx2_Tunara6_TargetTemperatureRangeInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range);
int Vyx2_Tunara6_TargetTemperatureData_Get(VyxContext context, int adapterIndex, int* current, int* defaultValue);
int Vyx2_Tunara6_TargetTemperatureData_Set(VyxContext context, int adapterIndex, int value);
int Vyx2_Tunara6_PowerControlInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range);
int Vyx2_Tunara6_PowerControl_Get(VyxContext context, int adapterIndex, int* current, int* defaultValue);
int Vyx2_Tunara6_PowerControl_Set(VyxContext context, int adapterIndex, int value);
int Vyx2_Tunara6_FuzzyController_Caps(VyxContext context, int adapterIndex, int* supported);
int Vyx2_Tunara6_FanPWMLimitRangeInfo_Get(VyxContext context, int adapterIndex, VyxTunaraRange* range);
int Vyx2_Tunara6_FanPWMLimitData_Get(VyxContext context, int adapterIndex, int* current, int* defaultValue);
int Vyx2_Tunara6_FanPWMLimitData_Set(VyxContext context, int adapterIndex, int value);
int Vyx2_Tunara6_ThermalController_Caps(VyxContext context, int adapterIndex, VyxTunara6ThermalControllerCaps* caps);
int Vyx2_Tunara6_FanSpeed_Get(VyxContext context, int adapterIndex, VyxTunara6FanSpeed* speed);
int Vyx2_Tunara6_FanSpeed_Set(VyxContext context, int adapterIndex, const VyxTunara6FanSpeedValue* speed);
int Vyx2_Tunara6_FanSpeed_Reset(VyxContext context, int adapterIndex);
int Vyx2_Tunara6_ThermalLimitUnlock_Set(VyxContext context, int adapterIndex, int stateType, int unlock);

// Display groups. Lists come through the memory callback; option values
// are accepted as the host passes them.
int Vyx2_Adapter_Caps(VyxContext context, int adapterIndex, VyxAdapterCaps* caps);
int Vyx2_Adapter_Desktop_Caps(VyxContext context, int adapterIndex, int* value, int* mask);
// adapterIndex -1: any adapter; *value 1: a display of the adapter is cloned
// with a display of another vendor's GPU.
int Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get(VyxContext context, int adapterIndex, int* value);
int Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(VyxContext context, int adapterIndex, int numDisplays,
                                                   const VyxDisplayTarget* displays, int* count,
                                                   VyxSLSGridType** gridTypes, int option);
int Vyx2_Display_DisplayMapConfig_Get(VyxContext context, int adapterIndex, int* mapCount, VyxDisplayMap** maps,
                                      int* targetCount, VyxDisplayTarget** targets, int option);
int Vyx2_Display_SLSMapIndexList_Get(VyxContext context, int adapterIndex, int* count, int** indices, int option);
int Vyx2_Display_SLSMapConfigX2_Get(VyxContext context, int adapterIndex, int slsMapIndex, VyxSLSMap* map,
                                    int* targetCount, VyxSLSTarget** targets, int* nativeModeCount,
                                    VyxSLSMode** nativeModes, int* nativeOffsetCount, VyxSLSOffset** nativeOffsets,
                                    int* bezelModeCount, VyxSLSBezelMode** bezelModes, int* transientModeCount,
                                    VyxSLSBezelMode** transientModes, int* offsetCount, VyxSLSOffset** offsets,
                                    int option);
int Vyx2_Display_PossibleMode_Get(VyxContext context, int adapterIndex, int* count, VyxMode** modes);
// adapterIndex and displayIndex -1: the adapter and display the modes name.
int Vyx2_Display_Modes_Set(VyxContext context, int adapterIndex, int displayIndex, int count, const VyxMode* modes);
int Vyx2_Display_SLSBuilder_CommonMode_Get(VyxContext context, int adapterIndex, int numDisplays,
                                           const VyxSLSTarget* targets, int* width, int* height);
int Vyx2_Display_DDCInfo2_Get(VyxContext context, int adapterIndex, int displayIndex, VyxDDCInfo2* info);
// *reason 0: the layout can be created; *supportedLayout: the layout values
// the adapter takes (VYX_SLS_LAYOUT_* bits).
int Vyx2_Display_SLSMapConfig_Valid(VyxContext context, int adapterIndex, const VyxSLSMap* map, int numTargets,
                                    const VyxSLSTarget* targets, int* supportedLayout, int* reason, int option);
// Creates and enables the group; *slsMapIndex its index (-1 on failure).
int Vyx2_Display_SLSMapConfig_Create(VyxContext context, int adapterIndex, const VyxSLSMap* map, int numTargets,
                                     const VyxSLSTarget* targets, int bezelModePercent, int* slsMapIndex,
                                     int option);
// state 1 enables, 0 disables.
int Vyx2_Display_SLSMapConfig_SetState(VyxContext context, int adapterIndex, int slsMapIndex, int state);
int Vyx2_Display_SLSMapConfig_Delete(VyxContext context, int adapterIndex, int slsMapIndex);
// Moves the group's displays to the cells the targets give (display at 8,
// column at 36, row at 40).
int Vyx2_Display_SLSMapConfig_Rearrange(VyxContext context, int adapterIndex, int slsMapIndex, int numTargets,
                                        const VyxSLSTarget* targets, const VyxSLSMap* map, int option);

} // extern "C"

static_assert(sizeof(VyxAdapterInfo) == 1572);
static_assert(offsetof(VyxAdapterInfo, iAdapterIndex) == 4);
static_assert(offsetof(VyxAdapterInfo, iBusNumber) == 264);
static_assert(offsetof(VyxAdapterInfo, iDeviceNumber) == 268);
static_assert(offsetof(VyxAdapterInfo, iFunctionNumber) == 272);
static_assert(offsetof(VyxAdapterInfo, iVendorID) == 276);
static_assert(offsetof(VyxAdapterInfo, strAdapterName) == 280);
static_assert(offsetof(VyxAdapterInfo, iPresent) == 792);
static_assert(offsetof(VyxAdapterInfo, strDriverPath) == 1056);
static_assert(offsetof(VyxAdapterInfo, strPNPString) == 1312);
static_assert(sizeof(VyxDisplayInfo) == 552);
static_assert(offsetof(VyxDisplayInfo, strDisplayName) == 20);
static_assert(offsetof(VyxDisplayInfo, iDisplayType) == 532);
static_assert(offsetof(VyxDisplayInfo, iDisplayConnector) == 540);
static_assert(offsetof(VyxDisplayInfo, iDisplayInfoValue) == 548);
static_assert(sizeof(VyxTandraStatus) == 12);
static_assert(offsetof(VyxAncillaryDevice, iFunctionNumber) == 8);
static_assert(sizeof(VyxVersionsInfo) == 768);
static_assert(sizeof(VyxBiosInfo) == 768);
static_assert(sizeof(VyxChipSetInfo) == 24);
static_assert(sizeof(VyxTandraCombination) == 16);
static_assert(sizeof(VyxMMDFeatureCaps) == 92);
static_assert(offsetof(VyxMMDFeatureCaps, iFeatureProperties) == 32);
static_assert(offsetof(VyxMMDFeatureCaps, iToggleDefault) == 52);
static_assert(offsetof(VyxMMDFeatureCaps, iEnumMask) == 88);
static_assert(sizeof(VyxMMDFeatureValue) == 32);
static_assert(offsetof(VyxMMDFeatureValue, iEnumValue) == 28);
static_assert(sizeof(VyxDisplayProperty) == 24);
static_assert(sizeof(VyxApplicationRecord) == 64);
static_assert(offsetof(VyxApplicationRecord, strFileName) == 16);
static_assert(offsetof(VyxApplicationRecord, strVersion) == 24);
static_assert(offsetof(VyxApplicationRecord, strFileVersion) == 48);
static_assert(sizeof(VyxPropertyRecord) == 72);
static_assert(offsetof(VyxPropertyRecord, iType) == 64);
static_assert(offsetof(VyxPropertyRecord, iSize) == 68);
static_assert(sizeof(VyxPropertyList) == 4);
static_assert(sizeof(VyxPropertyInput) == 24);
static_assert(offsetof(VyxPropertyInput, iType) == 8);
static_assert(offsetof(VyxPropertyInput, strValue) == 16);
static_assert(sizeof(VyxFpsSettings) == 36);
static_assert(offsetof(VyxFpsSettings, iACFPSCurrent) == 12);
static_assert(offsetof(VyxFpsSettings, iDCFPSMinimum) == 32);
static_assert(sizeof(VyxFpsSettingsInput) == 40);
static_assert(offsetof(VyxFpsSettingsInput, iDCFPSCurrent) == 12);
static_assert(offsetof(VyxMemoryInfo2, strMemoryType) == 8);
static_assert(offsetof(VyxMemoryInfo2, iMemoryBandwidth) == 264);
static_assert(sizeof(VyxMemoryInfo2) == 272);
static_assert(sizeof(VyxWideChar) == 2);
static_assert(sizeof(VyxAppStartStopInfo) == 524);
static_assert(offsetof(VyxAppStartStopInfo, pid) == 512);
static_assert(offsetof(VyxAppStartStopInfo, nameType) == 516);
static_assert(offsetof(VyxAppStartStopInfo, state) == 520);
static_assert(sizeof(VyxTunaraRange) == 12);
static_assert(sizeof(VyxTunara5Parameters) == 56);
static_assert(offsetof(VyxTunara5Parameters, iNumberOfPerformanceLevels) == 4);
static_assert(offsetof(VyxTunara5Parameters, sEngineClock) == 20);
static_assert(offsetof(VyxTunara5Parameters, sMemoryClock) == 32);
static_assert(sizeof(VyxTunara5Level) == 12);
static_assert(sizeof(VyxTunara5PerformanceLevels) == 8);
static_assert(sizeof(VyxTunara5Activity) == 40);
static_assert(offsetof(VyxTunara5Activity, iActivityPercent) == 16);
static_assert(sizeof(VyxTunara5FanSpeedInfo) == 24);
static_assert(sizeof(VyxTunara5FanSpeedValue) == 16);
static_assert(sizeof(VyxTunara5Temperature) == 8);
static_assert(sizeof(VyxTunara6CurrentStatus) == 36);
static_assert(sizeof(VyxTunara6CapabilitiesEx) == 52);
static_assert(offsetof(VyxTunara6CapabilitiesEx, sEngineClock) == 8);
static_assert(offsetof(VyxTunara6CapabilitiesEx, sPowerControl) == 32);
static_assert(sizeof(VyxTunara6StateEx) == 20);
static_assert(sizeof(VyxTunara6Capabilities) == 44);
static_assert(offsetof(VyxTunara6Capabilities, iNumberOfPerformanceLevels) == 8);
static_assert(offsetof(VyxTunara6Capabilities, sEngineClock) == 12);
static_assert(offsetof(VyxTunara6Capabilities, sMemoryClock) == 24);
static_assert(sizeof(VyxTunara6Level) == 8);
static_assert(sizeof(VyxTunara6StateInfo) == 12);
static_assert(sizeof(VyxTunara6ThermalControllerCaps) == 28);
static_assert(sizeof(VyxTunara6FanSpeed) == 20);
static_assert(sizeof(VyxTunara6FanSpeedValue) == 16);

static_assert(sizeof(VyxMode) == 60);
static_assert(offsetof(VyxMode, displayID) == 4);
static_assert(offsetof(VyxMode, iXPos) == 20);
static_assert(offsetof(VyxMode, iYPos) == 24);
static_assert(offsetof(VyxMode, iXRes) == 28);
static_assert(offsetof(VyxMode, iYRes) == 32);
static_assert(offsetof(VyxMode, iOrientation) == 44);
static_assert(sizeof(VyxDisplayTarget) == 28);
static_assert(offsetof(VyxDisplayTarget, iDisplayMapIndex) == 16);
static_assert(offsetof(VyxDisplayTarget, iDisplayTargetMask) == 20);
static_assert(offsetof(VyxDisplayTarget, iDisplayTargetValue) == 24);
static_assert(sizeof(VyxDisplayMap) == 80);
static_assert(offsetof(VyxDisplayMap, displayMode) + offsetof(VyxMode, iXPos) == 24);
static_assert(offsetof(VyxDisplayMap, displayMode) + offsetof(VyxMode, iXRes) == 32);
static_assert(offsetof(VyxDisplayMap, displayMode) + offsetof(VyxMode, iYRes) == 36);
static_assert(offsetof(VyxDisplayMap, displayMode) + offsetof(VyxMode, iOrientation) == 48);
static_assert(offsetof(VyxDisplayMap, iNumDisplayTarget) == 64);
static_assert(sizeof(VyxSLSMap) == 80);
static_assert(offsetof(VyxSLSMap, iNumRows) == 16);
static_assert(offsetof(VyxSLSMap, iNumColumns) == 20);
static_assert(offsetof(VyxSLSMap, iOrientation) == 36);
static_assert(offsetof(VyxSLSMap, iLayout) == 76);
static_assert(sizeof(VyxSLSTarget) == 112);
static_assert(offsetof(VyxSLSTarget, iSLSMapIndex) == 4);
static_assert(offsetof(VyxSLSTarget, displayTarget) == 8);
static_assert(offsetof(VyxSLSTarget, iSLSGridPositionX) == 36);
static_assert(offsetof(VyxSLSTarget, iSLSGridPositionY) == 40);
static_assert(offsetof(VyxSLSTarget, viewSize) + offsetof(VyxMode, iXPos) == 64);
static_assert(offsetof(VyxSLSTarget, viewSize) + offsetof(VyxMode, iYPos) == 68);
static_assert(offsetof(VyxSLSTarget, viewSize) + offsetof(VyxMode, iXRes) == 72);
static_assert(offsetof(VyxSLSTarget, viewSize) + offsetof(VyxMode, iYRes) == 76);
static_assert(offsetof(VyxSLSTarget, viewSize) + offsetof(VyxMode, iOrientation) == 88);
static_assert(offsetof(VyxSLSTarget, iSLSTargetMask) == 104);
static_assert(offsetof(VyxSLSTarget, iSLSTargetValue) == 108);
static_assert(sizeof(VyxSLSMode) == 80);
static_assert(offsetof(VyxSLSMode, iSLSModeIndex) == 8);
static_assert(offsetof(VyxSLSMode, displayMode) == 12);
static_assert(sizeof(VyxSLSBezelMode) == 88);
static_assert(offsetof(VyxSLSBezelMode, iSLSModeIndex) == 8);
static_assert(offsetof(VyxSLSBezelMode, displayMode) == 12);
static_assert(sizeof(VyxSLSOffset) == 52);
static_assert(offsetof(VyxSLSOffset, displayID) == 8);
static_assert(offsetof(VyxSLSOffset, iBezelModeIndex) == 24);
static_assert(offsetof(VyxSLSOffset, iBezelOffsetX) == 28);
static_assert(offsetof(VyxSLSOffset, iBezelOffsetY) == 32);
static_assert(offsetof(VyxSLSOffset, iDisplayWidth) == 36);
static_assert(offsetof(VyxSLSOffset, iDisplayHeight) == 40);
static_assert(sizeof(VyxSLSGridType) == 24);
static_assert(offsetof(VyxSLSGridType, iNumRows) == 8);
static_assert(offsetof(VyxSLSGridType, iNumColumns) == 12);
static_assert(offsetof(VyxSLSGridType, iSLSGridFlags) == 20);
static_assert(offsetof(VyxAdapterCaps, iCapsValue) == 24);
static_assert(sizeof(VyxDDCInfo2) == 300);
static_assert(offsetof(VyxDDCInfo2, iPreferredWidth) == 284);
static_assert(offsetof(VyxDDCInfo2, iPreferredHeight) == 288);

// Every entry point the host resolves, in the order it resolves them:
// REQUIRED(name) for the 109 it cannot work without, then OPTIONAL(name) for
// the 11 it can.
#define VYX_ENTRY_POINTS(REQUIRED, OPTIONAL)                                                                       \
    REQUIRED(Vyx2_Main_ControlX2_Create)                                                                            \
    REQUIRED(Vyx2_Main_Control_Destroy)                                                                             \
    REQUIRED(Vyx2_Main_Control_Refresh)                                                                             \
    REQUIRED(Vyx2_Adapter_NumberOfAdapters_Get)                                                                     \
    REQUIRED(Vyx2_Adapter_AdapterInfo_Get)                                                                          \
    REQUIRED(Vyx2_Adapter_Active_Get)                                                                               \
    REQUIRED(Vyx2_Adapter_Aspects_Get)                                                                              \
    REQUIRED(Vyx2_Adapter_TandraX2_Get)                                                                             \
    REQUIRED(Vyx2_Swapra_AncillaryDevices_Get)                                                                      \
    REQUIRED(Vyx2_Adapter_ASICFamilyType_Get)                                                                       \
    REQUIRED(Vyx2_Adapter_RegValueString_Get)                                                                       \
    REQUIRED(Vyx2_Adapter_RegValueString_Set)                                                                       \
    REQUIRED(Vyx2_Display_DisplayInfo_Get)                                                                          \
    REQUIRED(Vyx2_ApplicationProfiles_Profile_Create)                                                               \
    REQUIRED(Vyx2_ApplicationProfiles_Profile_Remove)                                                               \
    REQUIRED(Vyx2_ApplicationProfiles_Applications_Get)                                                             \
    REQUIRED(Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search)                                              \
    REQUIRED(Vyx2_ApplicationProfiles_ProfileApplication_Assign)                                                    \
    REQUIRED(Vyx2_ApplicationProfiles_RemoveApplication)                                                            \
    REQUIRED(Vyx2_Adapter_VideoBiosInfo_Get)                                                                        \
    REQUIRED(Vyx2_Adapter_ObservedClockInfo_Get)                                                                    \
    REQUIRED(Vyx2_Adapter_MemoryInfo2_Get)                                                                          \
    REQUIRED(Vyx2_Adapter_MemoryInfo_Get)                                                                           \
    REQUIRED(Vyx2_Adapter_ChipSetInfo_Get)                                                                          \
    REQUIRED(Vyx2_Graphics_OmbrelVersion_Get)                                                                       \
    REQUIRED(Vyx2_Graphics_Versions_Get)                                                                            \
    REQUIRED(Vyx2_Adapter_ConfigureState_Get)                                                                       \
    REQUIRED(Vyx2_Adapter_Primary_Get)                                                                              \
    REQUIRED(Vyx2_Display_DisplayMapConfig_Get)                                                                     \
    REQUIRED(Vyx2_Display_DisplayMapConfig_Set)                                                                     \
    REQUIRED(Vyx2_Display_SLSMapIndexList_Get)                                                                      \
    REQUIRED(Vyx2_Display_SLSMapConfigX2_Get)                                                                       \
    REQUIRED(Vyx2_Display_Modes_Get)                                                                                \
    REQUIRED(Vyx2_Display_Modes_Set)                                                                                \
    REQUIRED(Vyx2_Display_PossibleMode_Get)                                                                         \
    REQUIRED(Vyx2_Adapter_Caps)                                                                                     \
    REQUIRED(Vyx2_Adapter_Desktop_Caps)                                                                             \
    REQUIRED(Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get)                                                        \
    REQUIRED(Vyx2_Display_SLSBuilder_CommonMode_Get)                                                                \
    REQUIRED(Vyx2_Display_DDCInfo2_Get)                                                                             \
    REQUIRED(Vyx2_Display_SLSMapConfig_Valid)                                                                       \
    REQUIRED(Vyx2_Display_SLSMapConfig_Create)                                                                      \
    REQUIRED(Vyx2_Display_BezelOffset_Set)                                                                          \
    REQUIRED(Vyx2_Display_Overlap_Set)                                                                              \
    REQUIRED(Vyx2_Display_SLSMapConfig_Rearrange)                                                                   \
    REQUIRED(Vyx2_Display_SLSMapConfig_SetState)                                                                    \
    REQUIRED(Vyx2_Display_SLSMapConfig_Delete)                                                                      \
    REQUIRED(Vyx2_Tunara_Caps)                                                                                      \
    REQUIRED(Vyx2_Tunara5_TNParameters_Get)                                                                         \
    REQUIRED(Vyx2_Tunara5_TNPerformanceLevels_Get)                                                                  \
    REQUIRED(Vyx2_Tunara5_TNPerformanceLevels_Set)                                                                  \
    REQUIRED(Vyx2_Tunara5_CurrentActivity_Get)                                                                      \
    REQUIRED(Vyx2_Tunara5_Temperature_Get)                                                                          \
    REQUIRED(Vyx2_Tunara5_FanSpeedInfo_Get)                                                                         \
    REQUIRED(Vyx2_Tunara5_FanSpeed_Get)                                                                             \
    REQUIRED(Vyx2_Tunara5_FanSpeed_Set)                                                                             \
    REQUIRED(Vyx2_Tunara5_FanSpeedToDefault_Set)                                                                    \
    REQUIRED(Vyx2_Tunara5_PowerControl_Caps)                                                                        \
    REQUIRED(Vyx2_Tunara5_PowerControlInfo_Get)                                                                     \
    REQUIRED(Vyx2_Tunara5_PowerControl_Get)                                                                         \
    REQUIRED(Vyx2_Tunara5_PowerControl_Set)                                                                         \
    REQUIRED(Vyx2_Tunara6_StateEx_Set)                                                                              \
    REQUIRED(Vyx2_Tunara6_StateEx_Get)                                                                              \
    REQUIRED(Vyx2_Tunara6_CapabilitiesEx_Get)                                                                       \
    REQUIRED(Vyx2_Tunara6_Capabilities_Get)                                                                         \
    REQUIRED(Vyx2_Tunara6_StateInfo_Get)                                                                            \
    REQUIRED(Vyx2_Tunara6_State_Set)                                                                                \
    REQUIRED(Vyx2_Tunara6_State_Reset)                                                                              \
    REQUIRED(Vyx2_Tunara6_CurrentStatus_Get)                                                                        \
    REQUIRED(Vyx2_Tunara6_ThermalController_Caps)                                                                   \
    REQUIRED(Vyx2_Tunara6_Temperature_Get)                                                                          \
    REQUIRED(Vyx2_Tunara6_FanSpeed_Get)                                                                             \
    REQUIRED(Vyx2_Tunara6_FanSpeed_Set)                                                                             \
    REQUIRED(Vyx2_Tunara6_FanSpeed_Reset)                                                                           \
    REQUIRED(Vyx2_Tunara6_PowerControlInfo_Get)                                                                     \
    REQUIRED(Vyx2_Tunara6_PowerControl_Get)                                                                         \
    REQUIRED(Vyx2_Tunara6_PowerControl_Set)                                                                         \
    REQUIRED(Vyx2_Tunara6_ThermalLimitUnlock_Set)                                                                   \
    REQUIRED(Vyx2_Tunara6_ThermalLimitUnlock_Get)                                                                   \
    REQUIRED(Vyx2_Tunara6_FuzzyController_Caps)                                                                     \
    REQUIRED(Vyx2_Tunara6_TargetTemperatureRangeInfo_Get)                                                           \
    REQUIRED(Vyx2_Tunara6_TargetTemperatureData_Get)                                                                \
    REQUIRED(Vyx2_Tunara6_TargetTemperatureData_Set)                                                                \
    REQUIRED(Vyx2_Tunara6_FanPWMLimitRangeInfo_Get)                                                                 \
    REQUIRED(Vyx2_Tunara6_FanPWMLimitData_Get)                                                                      \
    REQUIRED(Vyx2_Tunara6_FanPWMLimitData_Set)                                                                      \
    REQUIRED(Vyx2_Display_Downscaling_Caps)                                                                         \
    REQUIRED(Vyx2_Display_Property_Get)                                                                             \
    REQUIRED(Vyx2_Display_Property_Set)                                                                             \
    REQUIRED(Vyx2_Display_GlidraState_Get)                                                                          \
    REQUIRED(Vyx2_Display_GlidraState_Set)                                                                          \
    REQUIRED(Vyx2_DFP_GPUScalingEnable_Get)                                                                         \
    REQUIRED(Vyx2_DFP_GPUScalingEnable_Set)                                                                         \
    REQUIRED(Vyx2_Display_PreservedAspectRatio_Get)                                                                 \
    REQUIRED(Vyx2_Display_PreservedAspectRatio_Set)                                                                 \
    REQUIRED(Vyx2_Display_ImageExpansion_Get)                                                                       \
    REQUIRED(Vyx2_Display_ImageExpansion_Set)                                                                       \
    REQUIRED(Vyx2_Adapter_Tandra_Caps)                                                                              \
    REQUIRED(Vyx2_MMD_Features_Caps)                                                                                \
    REQUIRED(Vyx2_MMD_FeatureValues_Get)                                                                            \
    REQUIRED(Vyx2_MMD_FeatureValues_Set)                                                                            \
    REQUIRED(Vyx2_FPS_Caps)                                                                                         \
    REQUIRED(Vyx2_FPS_Settings_Get)                                                                                 \
    REQUIRED(Vyx2_FPS_Settings_Set)                                                                                 \
    REQUIRED(Vyx2_FPS_Settings_Reset)                                                                               \
    REQUIRED(Vyx2_Display_UnderscanSupport_Get)                                                                     \
    REQUIRED(Vyx2_ApplicationProfiles_Release_Get)                                                                  \
    REQUIRED(Vyx2_Adapter_RegValueInt_Set)                                                                          \
    REQUIRED(Vyx2_Adapter_RegValueInt_Get)                                                                          \
    OPTIONAL(Vyx2_RegisterEvent)                                                                                    \
    OPTIONAL(Vyx2_UnRegisterEvent)                                                                                  \
    OPTIONAL(Vyx2_Adapter_VeskDefaults_Restore)                                                                     \
    OPTIONAL(Vyx2_Adapter_AdapterInfoX3_Get)                                                                        \
    OPTIONAL(Vyx2_RegisterEventX2)                                                                                  \
    OPTIONAL(Vyx2_UnRegisterEventX2)                                                                                \
    OPTIONAL(Vyx2_ApplicationProfiles_AppStartStop_Resume)                                                          \
    OPTIONAL(Vyx2_ApplicationProfiles_AppStartStopInfo_Get)                                                         \
    OPTIONAL(Vyx2_ApplicationProfiles_AppInterceptionList_Set)                                                      \
    OPTIONAL(Vyx2_ApplicationProfiles_AppInterception_Set)                                                          \
    OPTIONAL(Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get)

// The entry points whose call is not fixed yet, each declared as taking the
// context and whatever follows; required ones, then optional ones.
#define VYX_DECLARE_OPEN_ENTRY_POINT(name) extern "C" int name(VyxContext context, ...);
#define VYX_OPEN_REQUIRED_ENTRY_POINTS(X) \
    X(Vyx2_Adapter_Active_Get) \
    X(Vyx2_ApplicationProfiles_Profile_Remove) \
    X(Vyx2_Adapter_MemoryInfo_Get) \
    X(Vyx2_Display_DisplayMapConfig_Set) \
    X(Vyx2_Display_Modes_Get) \
    X(Vyx2_Display_BezelOffset_Set) \
    X(Vyx2_Display_Overlap_Set) \
    X(Vyx2_Tunara6_ThermalLimitUnlock_Get)
#define VYX_OPEN_OPTIONAL_ENTRY_POINTS(X) \
    X(Vyx2_RegisterEvent) \
    X(Vyx2_UnRegisterEvent)

VYX_OPEN_REQUIRED_ENTRY_POINTS(VYX_DECLARE_OPEN_ENTRY_POINT)
VYX_OPEN_OPTIONAL_ENTRY_POINTS(VYX_DECLARE_OPEN_ENTRY_POINT)
