/*
 * Reads and changes window properties over an X connection of its own, and can also act as the
 * settings manager of one X screen. XDpiSetting has a separate connection and a tiny window that
 * owns the screen's settings selection and carries the encoded DPI as a property. Changes end with
 * XSync, so the server has made them before the caller goes on.
 */
#include "tests/support/XProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace KxTest {

XProperties::XProperties() : display_(XOpenDisplay(nullptr))
{
}

XProperties::~XProperties()
{
    if (display_)
        XCloseDisplay(display_);
}

int XProperties::Screens() const
{
    return display_ ? XScreenCount(display_) : 0;
}

std::vector<unsigned long> XProperties::Values(unsigned long window, const char* property)
{
    std::vector<unsigned long> values;
    if (!display_)
        return values;
    const Atom atom = XInternAtom(display_, property, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long bytesAfter = 0;
    // Stays null when the call fails, so the test below and the XFree are skipped.
    unsigned char* data = nullptr;
    // Length in 32-bit units: far more than any property read here.
    const int status = XGetWindowProperty(display_, window, atom, 0, 1L << 20, False, AnyPropertyType, &type, &format,
                                          &count, &bytesAfter, &data);
    // A property of another format (8 or 16 bits) gives an empty result, since its data cannot be
    // read as longs.
    if (status == Success && data && format == 32) {
        // Xlib hands 32-bit values over as longs.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

void XProperties::Delete(unsigned long window, const char* property)
{
    if (!display_)
        return;
    XDeleteProperty(display_, window, XInternAtom(display_, property, False));
    XSync(display_, False);
}

void XProperties::SetScreenResources(int screen, const std::string& text)
{
    // RootWindow does not check the screen number itself, so it is checked here.
    if (!display_ || screen < 0 || screen >= XScreenCount(display_))
        return;
    const Window root = RootWindow(display_, screen);
    if (text.empty())
        XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(display_, False);
}

XDpiSetting::XDpiSetting(int screen, int dpi) : display_(XOpenDisplay(nullptr))
{
    if (!display_ || screen < 0 || screen >= XScreenCount(display_))
        return;
    const std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    const Atom atom = XInternAtom(display_, selection.c_str(), False);
    // A manager that already holds the selection keeps it; window_ stays 0 and Set does nothing.
    if (XGetSelectionOwner(display_, atom) != None)
        return;
    const Window window = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1, 1, 0, 0, 0);
    // Set returns early while window_ is 0, so it is assigned first. The settings are written
    // before the selection is taken, so a program that finds the owner finds them too.
    window_ = window;
    Set(dpi);
    XSetSelectionOwner(display_, atom, window, CurrentTime);
    XSync(display_, False);
    // XSetSelectionOwner returns no result of its own, so the owner is read back to learn whether
    // the claim held.
    if (XGetSelectionOwner(display_, atom) != window) {
        XDestroyWindow(display_, window);
        window_ = 0;
    }
}

XDpiSetting::~XDpiSetting()
{
    // The selection goes with its window: the screen has no manager again.
    if (display_ && window_)
        XDestroyWindow(display_, window_);
    if (display_)
        XCloseDisplay(display_);
}

void XDpiSetting::Set(int dpi)
{
    if (!window_)
        return;
    // The settings in the host's byte order: a header (byte order, serial,
    // count), then one integer setting whose value is the DPI times 1024.
    static const char name[] = "Xft/DPI";
    const std::uint16_t nameLength = sizeof name - 1;
    // Names are padded to a multiple of four bytes: 7 becomes (7 + 3) & ~3 = 8, so one zero byte
    // follows "Xft/DPI".
    const std::size_t paddedName = (nameLength + 3u) & ~3u;
    std::string data;
    const auto put = [&data](const void* bytes, std::size_t size) {
        data.append(static_cast<const char*>(bytes), size);
    };
    const std::uint32_t one = 1;
    // On a little-endian host the first byte in memory of the number 1 is 1.
    const std::uint8_t byteOrder = *reinterpret_cast<const std::uint8_t*>(&one) == 1 ? LSBFirst : MSBFirst;
    // Rises with each change, so the first Set writes 1; a reader can tell new settings from those
    // it has seen.
    ++serial_;
    const std::uint32_t serial = serial_;
    const std::uint32_t count = 1;
    // A DPI of 144 is stored as 147456.
    const std::int32_t value = dpi * 1024;
    put(&byteOrder, 1);
    data.append(3, '\0');
    put(&serial, 4);
    put(&count, 4);
    const std::uint8_t integerType = 0;
    put(&integerType, 1);
    data.append(1, '\0');
    put(&nameLength, 2);
    data.append(name, nameLength);
    data.append(paddedName - nameLength, '\0');
    put(&serial, 4); // the setting's last change
    put(&value, 4);
    const Atom property = XInternAtom(display_, "_XSETTINGS_SETTINGS", False);
    // Replaces the whole block, 12 bytes of header and 20 of setting, in one request, so a reader
    // never sees half of a change. The same atom serves as the property's name and its type.
    XChangeProperty(display_, window_, property, property, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XSync(display_, False);
}

} // namespace KxTest
