/*
 * Fakes pointer and keyboard input through XTest on an X connection that the constructor opens and
 * the destructor closes. Without a usable connection display_ stays null, and the public methods
 * then return without sending anything. Otherwise they queue their events in order and finish with
 * Flush, so the server has handled the input before the caller goes on to look at its effect.
 */
#include "tests/support/XInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string_view>

namespace KxTest {

XInput::XInput()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        error_ = std::string("cannot open the X display \"") + (name ? name : "") + "\"";
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The connection stays in the local variable until this check passes, so a non-null display_
    // means that both the display and XTest are there.
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        error_ = "the X server has no XTest extension";
        XCloseDisplay(display);
        return;
    }
    display_ = display;
}

XInput::~XInput()
{
    if (display_)
        XCloseDisplay(display_);
}

void XInput::Flush()
{
    // Every request has reached the server, which has passed the events on.
    XSync(display_, False);
}

void XInput::MoveTo(int x, int y)
{
    if (!display_)
        return;
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    Flush();
}

// Neither checks display_ nor flushes: the callers do both, so that a press and its release go out
// together.
void XInput::Button(int button, bool down)
{
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
}

void XInput::Click(int x, int y, int button)
{
    if (!display_)
        return;
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    Button(button, true);
    Button(button, false);
    Flush();
}

void XInput::Press(int x, int y, int button)
{
    if (!display_)
        return;
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    Button(button, true);
    Flush();
}

void XInput::Release(int x, int y, int button)
{
    if (!display_)
        return;
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    Button(button, false);
    Flush();
}

void XInput::Wheel(int x, int y, int steps)
{
    if (!display_)
        return;
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    // Buttons 4 and 5 are the wheel's steps away from and towards the user.
    const int button = steps > 0 ? 4 : 5;
    // The X protocol has no wheel event: a step is a press and a release. Steps of -3 click button
    // 5 three times; 0 only moves the pointer.
    for (int i = 0; i < std::abs(steps); ++i) {
        Button(button, true);
        Button(button, false);
    }
    Flush();
}

bool XInput::Key(const char* keysym)
{
    if (!display_)
        return false;
    const std::string_view shiftPrefix = "Shift+";
    const bool shifted = std::string_view(keysym).substr(0, shiftPrefix.size()) == shiftPrefix;
    // For "Shift+Tab" the pointer skips the six characters of the prefix and "Tab" is looked up.
    const KeySym symbol = XStringToKeysym(shifted ? keysym + shiftPrefix.size() : keysym);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    // Tested before the first event goes out, so a failure cannot leave Shift held down.
    if (code == 0 || (shifted && shift == 0))
        return false;
    if (shifted)
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    Flush();
    return true;
}

bool XInput::Type(const std::string& text)
{
    if (!display_)
        return false;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (const char c : text) {
        // Latin-1 characters have their code as their key symbol.
        const KeySym symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        if (code == 0)
            return false;
        int perCode = 0;
        KeySym* symbols = XGetKeyboardMapping(display_, code, 1, &perCode);
        // A key lists its plain symbol first and its shifted one second. For 'A' on a key with 'a'
        // and 'A', the second matches and Shift is needed; for 'a' the first matches and it is
        // not.
        const bool shifted = symbols && perCode > 1 && symbols[0] != symbol && symbols[1] == symbol;
        if (symbols)
            XFree(symbols);
        if (shifted && shift == 0)
            return false;
        if (shifted)
            XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    Flush();
    return true;
}

void XInput::ExposeWindow(unsigned long window)
{
    if (!display_)
        return;
    // From the corner 0,0, a width and height of 0 reach to the window's far edges; True asks for
    // the Expose events.
    XClearArea(display_, window, 0, 0, 0, 0, True);
    Flush();
}

} // namespace KxTest
