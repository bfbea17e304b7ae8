#pragma once
// The stand-in display-control library's test control, outside the driver's
// own names: fire driver events, make a named entry point fail, read the
// journal of calls. Tests reach it through VyxLibControl, which loads the
// library by the same name and search rules as the host, so it talks to the
// instance the host uses.
#include "platform/DriverLibrary.h"
#include "interfaces/VyxLibRemoteDisplay.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
// Signals every handle registered for the driver event number; returns how many.
typedef int (*VyxControl_FireEvent_t)(int eventNumber);
// Handles registered for the number now.
typedef int (*VyxControl_RegisteredEvents_t)(int eventNumber);
// From now on the named entry point answers result without doing anything;
// result 0 lets it work again; a null name lets every entry point work again.
typedef void (*VyxControl_FailCall_t)(const char* name, int result);
// As VyxControl_FailCall, and before answering the entry point writes
// 0xFFFFBEEF into each of its outputs (the display feature queries).
typedef void (*VyxControl_FailCallWritingOutputs_t)(const char* name, int result);
// Copies the journal (one call a line, oldest first) into buffer, which gets
// at most size - 1 characters and a NUL; returns the journal's full length.
typedef int (*VyxControl_Journal_t)(char* buffer, int size);
typedef void (*VyxControl_ClearJournal_t)();
// The layout check (Vyx2_Display_SLSMapConfig_Valid) answers reason for the
// next checks checks (-1: every one) whatever the layout; reason 0 ends it.
typedef void (*VyxControl_ForceValidationReason_t)(int reason, int checks);
// "vyxlibxx" or "vyxlibxy": which build this is.
typedef const char* (*VyxControl_LibraryName_t)();
// Contexts created and not destroyed.
typedef int (*VyxControl_ContextCount_t)();
// HDCP sessions created and not destroyed.
typedef int (*VyxControl_HdcpSessions_t)();
// Copies the last remote-display acquisition request; 0 when none came.
typedef int (*VyxControl_LastRemoteRequest_t)(VyxRemoteDisplayRequest* request);
}

class VyxLibControl {
public:
    explicit VyxLibControl(const std::string& libraryName = "vyxlibxx")
        : library_(Platform::LoadDriverLibrary(libraryName))
    {
    }
    ~VyxLibControl() { Platform::FreeDriverLibrary(library_); }
    VyxLibControl(const VyxLibControl&) = delete;
    VyxLibControl& operator=(const VyxLibControl&) = delete;

    bool Valid() const { return library_ != nullptr; }

    int FireEvent(int eventNumber) { return Call<VyxControl_FireEvent_t>("VyxControl_FireEvent", -1, eventNumber); }
    int RegisteredEvents(int eventNumber)
    {
        return Call<VyxControl_RegisteredEvents_t>("VyxControl_RegisteredEvents", -1, eventNumber);
    }
    void FailCall(const char* name, int result)
    {
        if (auto f = Proc<VyxControl_FailCall_t>("VyxControl_FailCall"))
            f(name, result);
    }
    void FailCallWritingOutputs(const char* name, int result)
    {
        if (auto f = Proc<VyxControl_FailCallWritingOutputs_t>("VyxControl_FailCallWritingOutputs"))
            f(name, result);
    }
    void ClearJournal()
    {
        if (auto f = Proc<VyxControl_ClearJournal_t>("VyxControl_ClearJournal"))
            f();
    }
    void ForceValidationReason(int reason, int checks = -1)
    {
        if (auto f = Proc<VyxControl_ForceValidationReason_t>("VyxControl_ForceValidationReason"))
            f(reason, checks);
    }
    int ContextCount() { return Call<VyxControl_ContextCount_t>("VyxControl_ContextCount", -1); }
    int HdcpSessions() { return Call<VyxControl_HdcpSessions_t>("VyxControl_HdcpSessions", -1); }
    // The delay of the HDCP transmitter's timer requests (0: its default).
    void HdcpTimerMs(int milliseconds)
    {
        if (auto f = Proc<void (*)(int)>("VyxControl_HdcpTimerMs"))
            f(milliseconds);
    }
    std::string LibraryName()
    {
        auto f = Proc<VyxControl_LibraryName_t>("VyxControl_LibraryName");
        return f ? f() : std::string();
    }
    std::vector<std::string> Journal()
    {
        std::vector<std::string> lines;
        auto f = Proc<VyxControl_Journal_t>("VyxControl_Journal");
        if (!f)
            return lines;
        std::string text(static_cast<size_t>(f(nullptr, 0)) + 1, '\0');
        const int length = f(text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(std::min<int>(length, static_cast<int>(text.size()) - 1)));
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool LastRemoteRequest(VyxRemoteDisplayRequest& request)
    {
        return Call<VyxControl_LastRemoteRequest_t>("VyxControl_LastRemoteRequest", 0, &request) == 1;
    }
    // Journal lines that begin with the entry point's name.
    int CountCalls(const std::string& name)
    {
        int n = 0;
        for (const std::string& line : Journal())
            if (line == name || line.rfind(name + " ", 0) == 0)
                ++n;
        return n;
    }

private:
    template <class F>
    F Proc(const char* name)
    {
        return reinterpret_cast<F>(Platform::GetDriverProc(library_, name));
    }
    template <class F, class... A>
    int Call(const char* name, int fallback, A... args)
    {
        auto f = Proc<F>(name);
        return f ? f(args...) : fallback;
    }

    Platform::LibraryHandle library_;
};
