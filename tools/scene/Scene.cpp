#include "tools/scene/Scene.h"

#include "core/base/ServiceLocator.h"
#include "core/host/IUIThreadRunner.h"
#include "core/host/Lifecycle.h"
#include "platform/OpenGLDriver.h"
#include "platform/ProgramStart.h"
#include "platform/XDisplay.h"
#include "tools/scene/SceneApplications.h"
#include "ui/common/BrandingImageProvider.h"
#include "ui/common/HiddenPreloadWindow.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/common/KXApplicationWindow.h"
#include "ui/common/UIFoundation.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlContext>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

// The entries of Qt's GUI library through which its test library hands a
// window input as if it came from the window system.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers modifiers, int timestamp);
QT_END_NAMESPACE

namespace KxScene {

namespace {

// How long a window may take to be exposed, and then to be activated.
constexpr int kExposeTimeoutMs = 20000;
constexpr int kActivateTimeoutMs = 5000;

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double fraction)
{
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * sorted.size()));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

// The times of the window's swapped frames; the render thread records them.
class FrameClock {
public:
    void Start()
    {
        std::lock_guard lock(mutex_);
        start_ = std::chrono::steady_clock::now();
        times_.clear();
    }
    void Swapped()
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        times_.push_back(std::chrono::duration<double, std::milli>(now - start_).count());
    }
    std::vector<double> Times()
    {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::vector<double> times_;
};

// The lifecycle's view of the scene: its engine, and the windows' reports.
class SceneRunner : public Core::IUIThreadRunner {
public:
    explicit SceneRunner(QQmlApplicationEngine* engine) : engine_(engine) {}

    bool HasRunner() const override { return false; }
    void PreloadUIs() override {}
    void ShowNotPreloadedUI(Core::UIShellParticipantRecord*, Core::UIApplicationParticipantRecord*) override {}
    void ShowOnUIThread(Core::UIShellParticipantRecord*, Core::UIApplicationParticipantRecord*) override {}
    void HideOnUIThread(Core::UIShellParticipantRecord*) override {}
    void StopUIThread() override {}
    bool NotifyShellPreloadComplete(int uiId) override
    {
        shells_.push_back(uiId);
        return true;
    }
    bool NotifyApplicationPreloadComplete(int) override { return true; }
    QQmlApplicationEngine* GetQmlEngine() const override { return engine_; }

    std::vector<int> Shells() const { return shells_; }

private:
    QPointer<QQmlApplicationEngine> engine_;
    std::vector<int> shells_;
};

FrameStats Summarise(const std::vector<double>& swapTimesMs)
{
    FrameStats stats;
    stats.frames = static_cast<int>(swapTimesMs.size());
    std::vector<double> intervals;
    for (std::size_t i = 1; i < swapTimesMs.size(); ++i)
        intervals.push_back(swapTimesMs[i] - swapTimesMs[i - 1]);
    if (intervals.empty())
        return stats;
    std::sort(intervals.begin(), intervals.end());
    const std::size_t middle = intervals.size() / 2;
    stats.medianMs = intervals.size() % 2 ? intervals[middle] : (intervals[middle - 1] + intervals[middle]) / 2;
    stats.p95Ms = Percentile(intervals, 0.95);
    return stats;
}

QString Format(const FrameStats& stats)
{
    return QStringLiteral("frames=%1 median_ms=%2 p95_ms=%3")
        .arg(stats.frames)
        .arg(stats.medianMs, 0, 'f', 2)
        .arg(stats.p95Ms, 0, 'f', 2);
}

void PrepareScreen(double dpi)
{
    ::setenv("QT_FONT_DPI", std::to_string(static_cast<int>(std::lround(96 * dpi))).c_str(), 1);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

Scene::Scene(const Options& options)
    : model_(options.shellNone ? nullptr : std::make_unique<SceneModel>(options.shellWords)),
      clock_(std::make_shared<FrameClock>()),
      engine_(std::make_unique<QQmlApplicationEngine>())
{
    UI_Common::InitApplication();
    UI_Common::KXApplicationWindow::RegisterType();
    UI_Common::KXApplicationItem::RegisterType();
    UI_Common::HiddenPreloadWindow::RegisterType();
    SceneApplications::RegisterType();
    engine_->addImageProvider(QLatin1String(UI_Common::BrandingImageProvider::ProviderId),
                              new UI_Common::BrandingImageProvider);
    engine_->rootContext()->setContextProperty(QStringLiteral("shellId"), UI_Common::KXApplicationWindow::Launcher);
    engine_->rootContext()->setContextProperty(QStringLiteral("shell"), model_.get());
    QObject::connect(engine_.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            warnings_.append(warning.toString());
    });
    auto runner = std::make_unique<SceneRunner>(engine_.get());
    runner_ = runner.get();
    ServiceLocator::GetLifecycle()->SetUIThreadRunner(std::move(runner));
}

Scene::~Scene()
{
    ServiceLocator::GetLifecycle()->SetUIThreadRunner(nullptr);
    engine_.reset();
}

bool Scene::Load(const QString& path)
{
    const QUrl url = path.startsWith(QLatin1String("qrc:")) ? QUrl(path)
                                                            : QUrl::fromLocalFile(QDir::current().absoluteFilePath(path));
    const int before = engine_->rootObjects().size();
    engine_->load(url);
    if (engine_->rootObjects().size() == before) {
        std::fprintf(stderr, "kxscene: %s did not load\n", qUtf8Printable(path));
        return false;
    }
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constLast());
    if (!window_) {
        std::fprintf(stderr, "kxscene: the root of %s is not a window\n", qUtf8Printable(path));
        return false;
    }
    auto clock = clock_;
    QObject::connect(window_, &QQuickWindow::frameSwapped, window_, [clock] { clock->Swapped(); },
                     Qt::DirectConnection);
    return true;
}

template <class Signal>
bool Scene::RunEventsUntilSignal(Signal signal, const std::function<bool()>& holds, int timeoutMs)
{
    if (holds())
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(window_, signal, &loop, [&] {
        if (holds())
            loop.quit();
    });
    loop.exec();
    return holds();
}

bool Scene::Activate()
{
    if (!window_)
        return false;
    window_->show();
    // The first frame comes once the window is on the screen.
    if (!RunEventsUntilSignal(&QQuickWindow::frameSwapped, [this] { return window_ && window_->isExposed(); },
                              kExposeTimeoutMs))
        return false;
    // Activation makes the keyboard focus visible to the items; the keys reach
    // the window without it, so a window manager that refuses does not stop the scene.
    window_->requestActivate();
    RunEventsUntilSignal(&QWindow::activeChanged, [this] { return window_ && window_->isActive(); },
                         kActivateTimeoutMs);
    return window_ != nullptr;
}

void Scene::SendKeys(const QStringList& keys)
{
    for (const QString& name : keys) {
        const SceneKey* key = FindKey(name);
        if (!key || !window_)
            continue;
        const QString text = QString::fromLatin1(key->text);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            qt_handleKeyEvent(window_, type, key->key, Qt::NoModifier, text);
            QCoreApplication::processEvents();
        }
    }
}

void Scene::Click(QPoint point, QWindow* target)
{
    MoveMouse(point, target);
    PressMouse(point, target);
    ReleaseMouse(point, target);
    // The next click is never taken for the second half of a double click.
    mouseTime_ += QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void Scene::MoveMouse(QPoint point, QWindow* target)
{
    SendMouse(target, point, QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
}

void Scene::PressMouse(QPoint point, QWindow* target)
{
    SendMouse(target, point, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
}

void Scene::ReleaseMouse(QPoint point, QWindow* target)
{
    SendMouse(target, point, QEvent::MouseButtonRelease, Qt::NoButton, Qt::LeftButton);
}

void Scene::SendMouse(QWindow* target, QPoint point, QEvent::Type type, Qt::MouseButtons state,
                      Qt::MouseButton button)
{
    QWindow* window = target ? target : window_.data();
    if (!window)
        return;
    qt_handleMouseEvent(window, point, window->mapToGlobal(point), state, button, type, Qt::NoModifier,
                        ++mouseTime_);
    QCoreApplication::processEvents();
}

void Scene::Wait(int ms)
{
    clock_->Start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    frameStats_ = Summarise(clock_->Times());
}

QImage Scene::Grab()
{
    return window_ ? window_->grabWindow() : QImage();
}

std::vector<int> Scene::ShellReports() const
{
    return runner_->Shells();
}

namespace {

int RunScene(const Options& options)
{
    Scene scene(options);
    if (!scene.Load(options.scene))
        return ExitFailed;
    if (!scene.Activate()) {
        std::fprintf(stderr, "kxscene: the window of %s was never shown\n", qUtf8Printable(options.scene));
        return ExitFailed;
    }
    scene.SendKeys(options.keys);
    for (const QPoint& point : options.clicks)
        scene.Click(point);
    scene.Wait(options.waitMs);
    if (!options.output.isEmpty() && !scene.Grab().save(options.output, "PNG")) {
        std::fprintf(stderr, "kxscene: cannot write %s\n", qUtf8Printable(options.output));
        return ExitFailed;
    }
    const QVariant verdict = scene.Root()->property("verdict");
    if (verdict.userType() == QMetaType::QString)
        std::printf("verdict=%s\n", qUtf8Printable(verdict.toString()));
    if (options.frameStats)
        std::printf("%s\n", qUtf8Printable(Format(scene.LastFrameStats())));
    std::fflush(stdout);
    return options.strict && !scene.Warnings().isEmpty() ? ExitWarnings : ExitOk;
}

} // namespace

int RunTool(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, Usage().toStdString()))
        return *help;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const std::optional<Options> options = ParseOptions(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "kxscene: %s\n%s\n", qUtf8Printable(error), qUtf8Printable(Usage()));
        return ExitUsage;
    }
    if (!Platform::XDisplayReachable()) {
        std::fprintf(stderr, "kxscene: no X display \"%s\"; run it under tests/support/run-with-xvfb\n",
                     Platform::XDisplayName().c_str());
        return ExitFailed;
    }
    PrepareScreen(options->dpi);
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const int code = RunScene(*options);
    // As the host's UI thread does: what the driver allocated stays its own.
    Platform::KeepOpenGLDriverLoaded();
    return code;
}

} // namespace KxScene
