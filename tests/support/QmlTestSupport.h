#pragma once
// Support of the tests that build real Qt Quick windows (under Xvfb): a GUI
// application per test, a UI runner that records the reports of the windows
// and pages, the service locator's event manager running its loop with a
// recorder for hide requests, and waits that keep Qt's events flowing.
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/IUIThreadRunner.h"
#include "core/host/Lifecycle.h"
#include "platform/Desktop.h"
#include "platform/Window.h"
#include "tests/support/EventWait.h"
#include "ui/common/HiddenPreloadWindow.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/common/KXApplicationWindow.h"
#include "platform/OpenGLDriver.h"
#include "ui/common/QmlResources.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KxTest {

// Keeps Qt's events flowing until done() holds or the time-out passes.
inline bool WaitWithEvents(const std::function<bool()>& done, int timeoutMs = 20000)
{
    return KxTest::RunEventsUntil(done, timeoutMs);
}

// Waits until the page shown in a launcher window has slid in: the window
// exposed with the page's panel (appPanel) in it, and the page's host
// (pageHost) at rest. find: the window's item of that object name.
inline bool WaitUntilThePageSlidIn(QQuickWindow* window, const std::function<QQuickItem*(const QString&)>& find)
{
    if (!WaitWithEvents([&] { return window->isExposed() && find(QStringLiteral("appPanel")); }))
        return false;
    QQuickItem* host = find(QStringLiteral("pageHost"));
    return host && WaitWithEvents([&] { return host->y() == 0 && host->opacity() == 1; });
}

// Every item below root, depth first (the rows that repeaters and loaders
// make are items of the visual tree, not all object children).
inline std::vector<QQuickItem*> Descendants(QQuickItem* root)
{
    std::vector<QQuickItem*> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            out.push_back(child);
            walk(child);
        }
    };
    if (root)
        walk(root);
    return out;
}

// Where the centre of the item that find gives is on the screen, once it
// stays there for three frames of the window (layouts and transitions are
// over); none when find gives no item at the end. find is asked anew each
// frame: a rebuilt list gives a new item of the same name.
inline std::optional<QPoint> SettledCentre(QQuickWindow* window, const std::function<QQuickItem*()>& find)
{
    const auto where = [&]() -> std::optional<QPoint> {
        QQuickItem* item = find();
        if (!item)
            return std::nullopt;
        return window->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    std::optional<QPoint> last = where();
    int stable = 0;
    // Counted on the render thread, read here.
    std::atomic<int> frames = 0;
    QMetaObject::Connection c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    WaitWithEvents([&] {
        if (frames == 0) {
            window->update();
            return false;
        }
        frames = 0;
        const std::optional<QPoint> now = where();
        stable = now && now == last ? stable + 1 : 0;
        last = now;
        window->update();
        return stable >= 3;
    });
    QObject::disconnect(c);
    return last;
}

// A runner without a UI thread: what would build or show a window does
// nothing.
class NoUIThreadRunner : public Core::IUIThreadRunner {
public:
    bool HasRunner() const override { return false; }
    void PreloadUIs() override {}
    void ShowNotPreloadedUI(Core::UIShellParticipantRecord*, Core::UIApplicationParticipantRecord*) override {}
    void ShowOnUIThread(Core::UIShellParticipantRecord*, Core::UIApplicationParticipantRecord*) override {}
    void HideOnUIThread(Core::UIShellParticipantRecord*) override {}
    void StopUIThread() override {}
};

// The reports of the windows and pages, recorded instead of building anything.
class ReportRecorder : public NoUIThreadRunner {
public:
    bool NotifyShellPreloadComplete(int uiId) override
    {
        std::lock_guard lock(mutex_);
        shells_.push_back(uiId);
        return true;
    }
    bool NotifyApplicationPreloadComplete(int applicationId) override
    {
        std::lock_guard lock(mutex_);
        applications_.push_back(applicationId);
        return true;
    }
    QQmlApplicationEngine* GetQmlEngine() const override { return nullptr; }

    std::vector<int> Shells()
    {
        std::lock_guard lock(mutex_);
        return shells_;
    }
    std::vector<int> Applications()
    {
        std::lock_guard lock(mutex_);
        return applications_;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        shells_.clear();
        applications_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<int> shells_;
    std::vector<int> applications_;
};

// The lifecycle's view of a test's own engine, for what opens windows on the
// lifecycle's engine (the identify windows); reports are accepted and
// dropped. Install it with Lifecycle::SetUIThreadRunner, remove it with null.
class EngineRunner : public NoUIThreadRunner {
public:
    explicit EngineRunner(QQmlApplicationEngine* engine) : engine_(engine) {}
    bool NotifyShellPreloadComplete(int) override { return true; }
    bool NotifyApplicationPreloadComplete(int) override { return true; }
    QQmlApplicationEngine* GetQmlEngine() const override { return engine_; }

private:
    QPointer<QQmlApplicationEngine> engine_;
};

// The hide requests that reach the event window: (wParam, lParam).
class HideRequests {
public:
    void Add(Platform::WParam w, Platform::LParam l)
    {
        std::lock_guard lock(mutex_);
        requests_.emplace_back(static_cast<int>(w), static_cast<int>(l));
    }
    std::vector<std::pair<int, int>> All()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, int>> requests_;
};

// The service locator's lifecycle with a recording runner, and its event
// manager running on a thread of its own, for the whole test program.
class LocatorEnvironment : public ::testing::Environment {
public:
    static ReportRecorder* Reports() { return reports_; }
    static HideRequests& Hides() { return hides_; }

    void SetUp() override
    {
        auto recorder = std::make_unique<ReportRecorder>();
        reports_ = recorder.get();
        ServiceLocator::GetLifecycle()->SetUIThreadRunner(std::move(recorder));
        Core::EventManager* manager = ServiceLocator::GetEventManager();
        manager->RegisterEventHandler(ComponentId::Lifecycle, WMKX_HIDE, &OnHide, &hides_);
        std::atomic<bool> created{false};
        manager->RegisterEventHandler(
            ComponentId::Lifecycle, Platform::WM_CREATE,
            [](const EventArgs* args) {
                static_cast<std::atomic<bool>*>(args->context)->store(true);
                return 0;
            },
            &created);
        thread_ = std::thread([manager] { manager->Run(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!created.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(created.load());
        manager->UnregisterEventHandler(ComponentId::Lifecycle, Platform::WM_CREATE, &created);
    }
    void TearDown() override
    {
        if (thread_.joinable()) {
            ServiceLocator::GetEventManager()->PostEvent(WMKX_EXIT, 0, 0);
            thread_.join();
        }
        ServiceLocator::DestroyAll();
    }

private:
    static int OnHide(const EventArgs* args)
    {
        static_cast<HideRequests*>(args->context)->Add(args->wParam, args->lParam);
        return 0;
    }

    static inline ReportRecorder* reports_ = nullptr;
    static inline HideRequests hides_;
    std::thread thread_;
};

// A GUI application object for one test, made with the given environment
// (QT_FONT_DPI sets the screens' DPI), with the KXQml types registered.
class GuiApplication {
public:
    explicit GuiApplication(int fontDpi = 0)
    {
        if (fontDpi > 0)
            ::setenv("QT_FONT_DPI", std::to_string(fontDpi).c_str(), 1);
        else
            ::unsetenv("QT_FONT_DPI");
        ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        application_ = std::make_unique<QGuiApplication>(argc_, argv_);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        UI_Common::InitQmlResources();
        UI_Common::KXApplicationWindow::RegisterType();
        UI_Common::KXApplicationItem::RegisterType();
        UI_Common::HiddenPreloadWindow::RegisterType();
    }
    ~GuiApplication()
    {
        // As the host's UI thread does: what the driver allocated stays its own.
        Platform::KeepOpenGLDriverLoaded();
        application_.reset();
        ::unsetenv("QT_FONT_DPI");
    }

private:
    int argc_ = 1;
    char name_[16] = "kx_ui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};

// Creates an object from QML text; nullptr (with the errors reported) when it fails.
template <typename T>
std::unique_ptr<T> CreateFromQml(QQmlEngine& engine, const QByteArray& qml, QQmlContext* context = nullptr)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject* object = component.create(context);
    auto* typed = qobject_cast<T*>(object);
    if (!typed) {
        delete object;
        ADD_FAILURE() << "not of the expected type";
        return nullptr;
    }
    return std::unique_ptr<T>(typed);
}

// Log lines captured from the debugger output that contain text, each line
// of a folded run counted.
template <typename Capture>
std::vector<std::string> Matching(Capture& log, const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& line : log.WrittenTexts())
        if (line.find(text) != std::string::npos)
            out.push_back(line);
    return out;
}

// The desktop entry of the first window with this "UIComponentId".
inline std::optional<Platform::WindowInfo> WindowWithComponentId(std::int64_t id)
{
    for (const auto& window : Platform::EnumWindows()) {
        auto it = window.properties.find("UIComponentId");
        if (it != window.properties.end() && it->second == id)
            return window;
    }
    return std::nullopt;
}

} // namespace KxTest
