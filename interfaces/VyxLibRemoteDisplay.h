#pragma once
// The display-control library's calls for the wireless-display server: its
// "Vyx_*" family. Unlike the "Vyx2_*" calls they take no context: the library
// keeps one of its own from Vyx_Main_Control_Create to
// Vyx_Main_Control_Destroy. Adapters and displays are the records of
// VyxLib.h; a display is named by its VyxDisplayIDRecord, passed by value.
// A remote display (connector 17) is acquired with the sink's EDID and its
// capability masks, and then drives a target timing the server encodes at.
//
// The server loads the library by name and resolves every call by name;
// older builds name acquire and release "Vyx_Wireless_Display_Acquire" and
// "Vyx_Wireless_Display_Release".
#include "interfaces/VyxLib.h"

#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    VYX_CONNECTOR_REMOTE_DISPLAY = 17,
    VYX_REMOTE_EDID_AREA = 512,
    // The answer of the timing query once the remote display is gone for good.
    VYX_ERR_DISPLAY_LOST = -5,
};

// What an acquisition asks for (1032 bytes, zero-filled by the caller).
struct VyxRemoteDisplayRequest {
    std::int32_t iSize;                           // 0: 1032
    std::int32_t iEdidSize;                       // 4: bytes of edid used, 0-512
    std::uint8_t edid[VYX_REMOTE_EDID_AREA];      // 8
    std::uint32_t uiCEAModeBitMap;                // 520
    std::uint32_t uiVESAModeBitMap;               // 524
    std::uint32_t uiHHModeBitMap;                 // 528
    std::uint32_t uiStereo3DModeBitMap;           // 532
    std::uint32_t uiAudioModeBitMap;              // 536
    std::uint8_t reserved[492];                   // 540
};

// The timing a display drives (56 bytes). The pixel clock is in 10 kHz and
// unsigned: clocks above 327.67 MHz use its top bit.
struct VyxTargetTiming {
    std::int32_t reserved0[3];   // 0
    std::int32_t iHView;         // 12
    std::int32_t iVView;         // 16
    std::uint8_t reserved1[6];   // 20
    std::int16_t sHTotal;        // 26
    std::int16_t sHActive;       // 28
    std::int16_t reserved2[2];   // 30
    std::int16_t sVTotal;        // 34
    std::int16_t sVActive;       // 36
    std::int16_t reserved3[2];   // 38
    std::uint16_t usPixelClock;  // 42
    std::uint8_t reserved4[12];  // 44
};

typedef int (*Vyx_Main_Control_Create_t)(VyxMallocCallback callback, int connectedAdaptersOnly);
typedef int (*Vyx_Main_Control_Destroy_t)();
typedef int (*Vyx_Adapter_NumberOfAdapters_Get_t)(int* count);
typedef int (*Vyx_Adapter_AdapterInfo_Get_t)(VyxAdapterInfo* buffer, int bufferSize);
// The list is allocated through the callback given at creation; the caller frees it.
typedef int (*Vyx_Display_DisplayInfo_Get_t)(int adapterIndex, int* count, VyxDisplayInfo** list, int forceDetect);
// On success *handle names the acquired display (never 0).
typedef int (*Vyx_RemoteDisplay_Display_Acquire_t)(int adapterIndex, VyxDisplayIDRecord display,
                                                    const VyxRemoteDisplayRequest* request, int* handle);
typedef int (*Vyx_RemoteDisplay_Display_Release_t)(int adapterIndex, VyxDisplayIDRecord display, int handle);
typedef int (*Vyx_Display_TargetTiming_Get_t)(int adapterIndex, VyxDisplayIDRecord display, VyxTargetTiming* timing);

} // extern "C"

static_assert(sizeof(VyxDisplayIDRecord) == 16);
static_assert(sizeof(VyxRemoteDisplayRequest) == 1032);
static_assert(offsetof(VyxRemoteDisplayRequest, edid) == 8);
static_assert(offsetof(VyxRemoteDisplayRequest, uiCEAModeBitMap) == 520);
static_assert(offsetof(VyxRemoteDisplayRequest, uiAudioModeBitMap) == 536);
static_assert(sizeof(VyxTargetTiming) == 56);
static_assert(offsetof(VyxTargetTiming, iHView) == 12);
static_assert(offsetof(VyxTargetTiming, iVView) == 16);
static_assert(offsetof(VyxTargetTiming, sHTotal) == 26);
static_assert(offsetof(VyxTargetTiming, sHActive) == 28);
static_assert(offsetof(VyxTargetTiming, sVTotal) == 34);
static_assert(offsetof(VyxTargetTiming, sVActive) == 36);
static_assert(offsetof(VyxTargetTiming, usPixelClock) == 42);
