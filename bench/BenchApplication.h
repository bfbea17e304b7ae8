#pragma once
// The one Qt application object of a benchmark program. Qt allows a single
// QGuiApplication per process: a second one constructed while the first
// lives takes over the global instance and, when it is destroyed, tears down
// the platform integration the first one still refers to (the first one's
// destructor at exit then crashes). Every benchmark of a program that needs
// Qt's GUI classes (pixmaps, the screen) uses this one, made on first use.
#include <QGuiApplication>

#include <cstdlib>

namespace KxBench {

// Without an X server (DISPLAY unset) and no platform chosen, Qt draws
// offscreen. A program whose main makes its own application object (one
// that must go before the process's globals do) gets that one.
inline QGuiApplication& GuiApplication()
{
    if (auto* running = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return *running;
    static int argc = 1;
    static char name[] = "kx_bench";
    static char* argv[] = {name, nullptr};
    static const bool platformChosen = [] {
        if (!std::getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return true;
    }();
    static QGuiApplication application(argc, argv);
    (void)platformChosen;
    return application;
}

} // namespace KxBench
