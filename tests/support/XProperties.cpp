#include "tests/support/XProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
    unsigned char* data = nullptr;
    // Length in 32-bit units: far more than any property read here.
    const int status = XGetWindowProperty(display_, window, atom, 0, 1L << 20, False, AnyPropertyType, &type, &format,
                                          &count, &bytesAfter, &data);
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

} // namespace KxTest
