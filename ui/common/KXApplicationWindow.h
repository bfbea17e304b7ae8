#pragma once
// The frameless top-level window of a shell (the launcher window is one),
// registered as "KXApplicationWindow" in the QML module "KXQml" 1.0.
//
// It owns the DPI factor `dpi` (the window's screen DPI / 96) that the QML
// content scales by, and follows its screen's DPI (moved to another screen,
// it keeps its size in units of 96 DPI); it places itself on its screen's
// work area at its first show, sets the program's icon at every show, lets
// the frame drawn in QML act as caption and resize borders, takes the
// keyboard whenever it is shown, keeps the focused item in view (FocusInView.h),
// keeps itself
// above other windows while `topMost` is set, publishes "UIComponentId" on
// the desktop so other programs find it, and reports to the lifecycle: built
// (NotifyLifecyclePreloadComplete) and closed (a hide request instead of
// closing). Lives on the UI thread.
#include "platform/Types.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QRectF>

#include <memory>

namespace Platform {
class QtWindowMirror;
}

namespace UI_Common {

class FocusInView;

class KXApplicationWindow : public QQuickWindow, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // A document's "visible: true" takes effect once the whole document is
    // set, so that the first show sees the final flags and size.
    Q_PROPERTY(bool visible READ isVisible WRITE setVisibleFromQml NOTIFY visibleChanged)
    Q_PROPERTY(QRectF captionRect READ captionRect WRITE setCaptionRect NOTIFY captionRectChanged)
    Q_PROPERTY(QRectF captionButtonRect READ captionButtonRect WRITE setCaptionButtonRect NOTIFY captionButtonRectChanged)
    Q_PROPERTY(QRectF captionLogoRect READ captionLogoRect WRITE setCaptionLogoRect NOTIFY captionLogoRectChanged)
    Q_PROPERTY(double dpi READ dpi WRITE setDpi NOTIFY dpiChanged)
    Q_PROPERTY(bool topMost READ topMost WRITE setTopMost NOTIFY topMostChanged)
    Q_PROPERTY(bool keyboardUsed READ keyboardUsed WRITE setKeyboardUsed NOTIFY keyboardUsedChanged)
    Q_PROPERTY(bool isBlurSupported READ isBlurSupported WRITE setIsBlurSupported NOTIFY isBlurSupportedChanged)
    Q_PROPERTY(UiId uiId READ uiId WRITE setUiId)
    Q_PROPERTY(InitialPositions initialPosition READ initialPosition WRITE setInitialPosition NOTIFY initPosChanged)

public:
    enum UiId { Unknown = 0, Launcher = 12, Popup = 32, HiddenPreload = 33, QorrSlim = 40 };
    Q_ENUM(UiId)
    enum InitialPositions {
        Top = 0,
        TopLeft = 1,
        TopRight = 2,
        Left = 3,
        Right = 4,
        Center = 5,
        Bottom = 6,
        BottomLeft = 7,
        BottomRight = 8
    };
    Q_ENUM(InitialPositions)

    // The desktop window class under which the window is published.
    static constexpr const char* DesktopClassName = "KXApplicationWindow";
    static constexpr const char* ComponentIdProperty = "UIComponentId";
    // The side of the program's icon that every show sets on the window.
    static constexpr int ProgramIconSize = 16;
    // How long the window stays hidden before it lets go of what it drew.
    static constexpr int LetGoAfterHiddenMs = 5000;

    explicit KXApplicationWindow(QWindow* parent = nullptr);

    void classBegin() override;
    void componentComplete() override;
    void setVisibleFromQml(bool visible);
    ~KXApplicationWindow() override;

    // Registers the type in KXQml 1.0, once per process.
    static void RegisterType();

    QRectF captionRect() const { return captionRect_; }
    void setCaptionRect(const QRectF& rect);
    QRectF captionButtonRect() const { return captionButtonRect_; }
    void setCaptionButtonRect(const QRectF& rect);
    QRectF captionLogoRect() const { return captionLogoRect_; }
    void setCaptionLogoRect(const QRectF& rect);
    double dpi() const { return dpi_; }
    // A factor of 0 or less, NaN or infinity is refused (logged; the old
    // factor stays).
    void setDpi(double dpi);
    bool topMost() const { return topMost_; }
    void setTopMost(bool topMost);
    bool keyboardUsed() const { return keyboardUsed_; }
    void setKeyboardUsed(bool used);
    bool isBlurSupported() const { return isBlurSupported_; }
    void setIsBlurSupported(bool supported);
    UiId uiId() const { return uiId_; }
    void setUiId(UiId id);
    InitialPositions initialPosition() const { return initialPosition_; }
    void setInitialPosition(InitialPositions position);

    Q_INVOKABLE void NotifyLifecyclePreloadComplete();
    Q_INVOKABLE void NotifyLifecycleClose();
    Q_INVOKABLE void showTooltip(QString text_);
    Q_INVOKABLE void hideTooltip();

    // The window's screen DPI as last read (96 until the first show).
    int monitorDpi() const { return monitorDpi_; }
    // The part of the window at a point in screen pixels (the HitCode values).
    int hitTest(QPoint screenPoint) const;
    // The desktop handle of the window; 0 until it is published.
    Platform::Hwnd desktopHandle() const;

signals:
    // QWindow's visibleChanged, repeated for the "visible" property above.
    void visibleChanged(bool arg);
    void captionRectChanged();
    void captionButtonRectChanged();
    void captionLogoRectChanged();
    void dpiChanged();
    void topMostChanged(bool value);
    void keyboardUsedChanged();
    void isBlurSupportedChanged();
    void initPosChanged();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // What Windows does at every WM_SHOWWINDOW, shown or hidden.
    void OnShowWindow();
    void ReadMonitorDpi();
    void PlaceFirstTime();
    void UpdateWindowComposition();
    void SetProgramIcon();
    // The window moved to another screen, or its screen's DPI changed: the
    // factor follows the screen and the window keeps its size in units.
    void OnScreenChanged(QScreen* screen);
    void WatchScreenDpi(QScreen* screen);
    void OnMonitorDpiChanged();
    void PublishUiIdAsWindowsProperty();
    bool EnsureDesktopEntry();

    QRectF captionRect_;
    QRectF captionButtonRect_;
    QRectF captionLogoRect_;
    double dpi_ = 1.0;
    bool topMost_ = false;
    bool keyboardUsed_ = false;
    bool isBlurSupported_ = true;
    UiId uiId_ = Unknown;
    InitialPositions initialPosition_ = Center;

    int monitorDpi_ = 96;
    bool positionPending_ = true;
    bool preloadNotified_ = false;
    bool uiIdPublished_ = false;
    bool compositionLogged_ = false;
    QPointer<QWindow> tooltip_;
    // Keeps the keyboard's focus in view; a child of the window.
    FocusInView* focusInView_ = nullptr;
    std::unique_ptr<Platform::QtWindowMirror> mirror_;
    QMetaObject::Connection visibleRepeater_;
    QMetaObject::Connection screenDpiWatch_;
    bool activationPending_ = false; // shown, to be activated once exposed
    bool completing_ = false;      // the document is being set
    bool visibleRequested_ = false; // "visible" as the document set it
};

} // namespace UI_Common
