#pragma once
// Input as a user gives it: pointer moves, button clicks, wheel steps and
// keys sent through the X server's XTest extension, so that they reach a
// program the way a real mouse and keyboard do (through the X connection's
// reader, not as events handed to a window object). Free of the test
// framework, so that the benchmarks use it too.
#include <string>

typedef struct _XDisplay Display;

namespace KxTest {

class XInput {
public:
    // Opens the display that DISPLAY names.
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // False without a display or without the XTest extension.
    bool Available() const { return display_ != nullptr; }
    // Why it is not available.
    const std::string& Error() const { return error_; }

    // Screen coordinates of the root window.
    void MoveTo(int x, int y);
    // A left click (or another button's) at the point.
    void Click(int x, int y, int button = 1);
    // The button (left by default) pressed, or released, at the point; a
    // MoveTo between the two drags.
    void Press(int x, int y, int button = 1);
    void Release(int x, int y, int button = 1);
    // Wheel steps at the point: positive away from the user, negative towards.
    void Wheel(int x, int y, int steps);
    // A key pressed and released, by its X key symbol name ("Tab", "Return",
    // "Escape", "space", "a"...), "Shift+" before it with Shift held; false
    // for a name the keyboard lacks.
    bool Key(const char* keysym);
    // Types printable ASCII text, with Shift held for the characters the
    // keyboard gives only shifted; false (and nothing more typed) at the
    // first character the keyboard lacks.
    bool Type(const std::string& text);
    // Asks the X server to expose the whole window (by its X window id), as
    // it does when what covered the window goes away.
    void ExposeWindow(unsigned long window);

private:
    void Button(int button, bool down);
    void Flush();

    Display* display_ = nullptr;
    std::string error_;
};

} // namespace KxTest
