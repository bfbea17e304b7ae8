#pragma once
// What the quick-setup page asks of the rest of the host: the multi-display
// services, the preferences it reads, the launcher and the event window, the
// advanced-settings program, the machine's task bar and the screen. The
// default object goes to the real ones; a test replaces some answers.
#include "areas/display/runtime/WydexManager.h"
#include "areas/display/runtime/WydexTopology.h"
#include "platform/Types.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace UI_Wydex {

class WydexServices {
public:
    virtual ~WydexServices() = default;

    // The multi-display services.
    virtual bool IsWydexSupported();
    virtual bool IsWydexEnabled();
    virtual bool IsEnoughDisplaysForWydex();
    virtual bool IsEasyWydexAvailable(int mode);
    virtual int EnableWydex(int mode, Runtime::WydexEnableResult* result);
    virtual bool DeleteWydex(int adapterIndex, int slsMapIndex);
    virtual bool DisableWydex(int adapterIndex, int slsMapIndex);
    virtual bool DisableWydex();
    virtual bool RearrangeWydex(int slsMapIndex, std::vector<Runtime::TopologyDisplay> order);
    virtual bool WydexOK(int slsMapIndex);
    virtual std::vector<Runtime::DesktopTopology> GetTopology();

    // The preferences.
    virtual bool IsComponentAvailable(int componentId);
    virtual bool IsDebug();
    virtual bool IsUserAdmin();
    virtual int GetProductType();
    virtual QString GetPellorPath();
    virtual QString GetWydexProPath();

    // The host.
    virtual void PostShowRequest(int shellId, int applicationId);
    virtual void PostEvent(std::uint32_t eventId, Platform::WParam wParam, Platform::LParam lParam);
    virtual bool StartProgram(const QString& path, const QStringList& arguments);

    // The task bar: a top-level window of class "Shell_TrayWnd" with an empty title.
    virtual std::optional<Platform::Hwnd> FindTaskBar();
    virtual void ShowTaskBar(Platform::Hwnd window, bool show);
    virtual bool IsTaskBarVisible(Platform::Hwnd window);

    // The part of the screen the rectangle covers (the desktop's coordinates),
    // shrunk to size (no side larger than the rectangle's); parts off the
    // screen are black.
    virtual QImage GrabScreen(int x, int y, int width, int height, QSize size);
    // Lets go of the memory the screen reader keeps for the next grab.
    virtual void ReleaseScreenGrab();
};

} // namespace UI_Wydex
