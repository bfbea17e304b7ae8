#pragma once
// Properties of X windows, read and changed as another X client does (a
// window manager reading a window's icon, xrdb setting a screen's resources,
// a settings manager changing the DPI).
// Free of the test framework, as XInput is.
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace KxTest {

class XProperties {
public:
    // Opens the display that DISPLAY names.
    XProperties();
    ~XProperties();
    XProperties(const XProperties&) = delete;
    XProperties& operator=(const XProperties&) = delete;

    bool Available() const { return display_ != nullptr; }
    // The X screens of the display (Xvfb's -screen options); 0 without one.
    int Screens() const;

    // The values of a window's 32-bit property (by the property's name), in
    // order; empty when the window has no such property.
    std::vector<unsigned long> Values(unsigned long window, const char* property);
    void Delete(unsigned long window, const char* property);

    // The resource database of an X screen, as xrdb sets it: the
    // RESOURCE_MANAGER text of the screen's root window ("Xft.dpi:\t144\n").
    // Empty text removes it. Programs read it when they connect.
    void SetScreenResources(int screen, const std::string& text);

private:
    Display* display_ = nullptr;
};

// The desktop's settings as a settings manager shares them with the
// programs of an X screen (the XSETTINGS protocol), here only "Xft/DPI": the
// logical DPI that programs draw at, which they follow while they run. Made
// before a program connects, it is the screen's manager until it goes.
class XDpiSetting {
public:
    XDpiSetting(int screen, int dpi);
    ~XDpiSetting();
    XDpiSetting(const XDpiSetting&) = delete;
    XDpiSetting& operator=(const XDpiSetting&) = delete;

    // False without a display or when another manager holds the screen.
    bool Available() const { return window_ != 0; }
    // Changes the DPI; the programs hear of it at once.
    void Set(int dpi);

private:
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned serial_ = 0;
};

} // namespace KxTest
