#pragma once
// A window that never takes activation, registered as "HiddenPreloadWindow"
// in the QML module "KXQml" 1.0: the root of the hidden preload window and of
// the display identify windows. The preload window (the one named
// "preloadWindowObjectName") is shown off every screen, outside the window
// manager's reach; its first paint tells the lifecycle that the hidden
// preload window is up (component 33). Once hidden, its renderer releases
// what it drew. Lives on the UI thread.
#include <QQmlParserStatus>
#include <QQuickWindow>

#include <memory>

namespace Platform {
class QtWindowMirror;
}

namespace UI_Common {

class HiddenPreloadWindow : public QQuickWindow, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // A document's "visible: true" takes effect once the whole document is
    // set, so that the first show sees the final flags and size.
    Q_PROPERTY(bool visible READ isVisible WRITE setVisibleFromQml NOTIFY visibleChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)

public:
    static constexpr const char* DesktopClassName = "HiddenPreloadWindow";

    explicit HiddenPreloadWindow(QWindow* parent = nullptr);

    void classBegin() override;
    void componentComplete() override;
    void setVisibleFromQml(bool visible);
    ~HiddenPreloadWindow() override;

    // Registers the type in KXQml 1.0; on every call.
    static void RegisterType();

    double opacity() const { return QWindow::opacity(); }
    void setOpacity(double opacity);

signals:
    void opacityChanged(double opacity_);
    // QWindow's visibleChanged, repeated for the "visible" property above.
    void visibleChanged(bool arg);

protected:
    void exposeEvent(QExposeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool isPreloadWindow() const;

    bool preloadNotified_ = false;
    std::unique_ptr<Platform::QtWindowMirror> mirror_;
    QMetaObject::Connection visibleRepeater_;
    bool completing_ = false;      // the document is being set
    bool visibleRequested_ = false; // "visible" as the document set it
};

} // namespace UI_Common
