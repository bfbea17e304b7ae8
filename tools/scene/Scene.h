#pragma once
// A scene: one QML document rooted in a window (a KXApplicationWindow, or any
// other), loaded as the host's UI thread would load it, driven by keys and
// clicks, and grabbed. The library of kxscene and of the tests that look at
// the controls.
//
// Make the QGuiApplication first, with QT_FONT_DPI = 96 x the DPI factor and
// QT_ENABLE_HIGHDPI_SCALING = 0 (PrepareScreen). A scene gives the documents the
// context names "shellId" (12) and "shell" (a SceneModel, or null), as the
// launcher's context gives a page; a window document hands the model on to
// its controls as the launcher window does (`KXEnvironment.shell: shell`).
// It also gives them the KXQml types with a stand-in "Applications"
// (SceneApplications), the "branding" image provider and the common
// documents and pictures; while it lives, the lifecycle's UI-thread runner is
// the scene's, whose engine makes the tooltips and the identify windows. One
// scene at a time.
#include "tools/scene/SceneModel.h"
#include "tools/scene/SceneOptions.h"

#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <vector>

namespace KxScene {

// Exit codes of kxscene.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;   // no display, the scene did not load or never showed, the picture not written
inline constexpr int ExitUsage = 2;    // bad command line
inline constexpr int ExitWarnings = 3;  // --strict and QML logged a warning

// Frames swapped during a wait: their number and the intervals between them.
struct FrameStats {
    int frames = 0;
    double medianMs = 0;
    double p95Ms = 0;
};
// The statistics of the frames swapped at these times (milliseconds, in
// order); median and 95th percentile of the intervals, 0 without one.
FrameStats Summarise(const std::vector<double>& swapTimesMs);
// "frames=N median_ms=X p95_ms=Y".
QString Format(const FrameStats& stats);

// Sets the environment that the next QGuiApplication reads: screens of
// 96 x dpi DPI, device pixel ratio 1.
void PrepareScreen(double dpi);

class SceneRunner;
class FrameClock;

class Scene {
public:
    explicit Scene(const Options& options);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Loads the document (a file path or a "qrc:" address). False, with the
    // errors printed, when it does not load or its root is not a window.
    bool Load(const QString& path);
    QQuickWindow* Window() const { return window_; }
    QObject* Root() const { return window_; }
    // Null for a scene without shell.
    SceneModel* Model() const { return model_.get(); }
    QQmlEngine& Engine() { return *engine_; }

    // Shows the window, asks for activation and waits until it is exposed;
    // false when it never is.
    bool Activate();
    // Keys by name (kKeys; others are skipped), each pressed and released,
    // events running between; delivered as if they came from the window system.
    void SendKeys(const QStringList& keys);
    // A left click at a point in window pixels: the pointer moves there, presses and releases.
    // The mouse calls take the pixels of another window of the scene (a
    // pop-up menu) when they are given one.
    void Click(QPoint point, QWindow* target = nullptr);
    // The left button's parts of a click, one at a time.
    void MoveMouse(QPoint point, QWindow* target = nullptr);
    void PressMouse(QPoint point, QWindow* target = nullptr);
    void ReleaseMouse(QPoint point, QWindow* target = nullptr);
    // Runs events for this long; the frames swapped meanwhile are counted.
    void Wait(int ms);
    // The frames of the last Wait.
    FrameStats LastFrameStats() const { return frameStats_; }
    QImage Grab();
    // What the engine warned of since the scene was made.
    QStringList Warnings() const { return warnings_; }
    // The shell ids that windows reported built (NotifyLifecyclePreloadComplete).
    std::vector<int> ShellReports() const;

private:
    // Runs the events until holds() is true, checked at first and at each
    // emission of the window's signal, or until timeoutMs; whether it holds.
    template <class Signal>
    bool RunEventsUntilSignal(Signal signal, const std::function<bool()>& holds, int timeoutMs);
    void SendMouse(QWindow* target, QPoint point, QEvent::Type type, Qt::MouseButtons state, Qt::MouseButton button);

    std::unique_ptr<SceneModel> model_;
    std::shared_ptr<FrameClock> clock_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    SceneRunner* runner_ = nullptr; // owned by the lifecycle
    QPointer<QQuickWindow> window_;
    QStringList warnings_;
    FrameStats frameStats_;
    int mouseTime_ = 0; // the time stamp of the last mouse event, in milliseconds
};

// kxscene: parses the command line, makes the application and runs the
// scene; returns the exit code.
int RunTool(int argc, char** argv);

} // namespace KxScene
