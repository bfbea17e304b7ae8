#pragma once
// Inside the display tracker only: the display-control library's entry
// points it binds, shared by its files.
#include "wireless/server/CWDDisplayTracker.h"

#include "platform/DriverLibrary.h"

struct CWDDisplayTracker::Library {
    Platform::LibraryHandle handle = nullptr;
    Vyx_Main_Control_Create_t create = nullptr;
    Vyx_Main_Control_Destroy_t destroy = nullptr;
    Vyx_Adapter_NumberOfAdapters_Get_t numberOfAdapters = nullptr;
    Vyx_Adapter_AdapterInfo_Get_t adapterInfo = nullptr;
    Vyx_Display_DisplayInfo_Get_t displayInfo = nullptr;
    Vyx_RemoteDisplay_Display_Acquire_t acquire = nullptr;
    Vyx_RemoteDisplay_Display_Release_t release = nullptr;
    Vyx_Display_TargetTiming_Get_t targetTiming = nullptr;
};
