#include "ui/common/KXApplicationWindow.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Lifecycle.h"
#include "core/host/Preferences.h"
#include "core/host/SystemServices.h"
#include "platform/QtWindowBridge.h"
#include "ui/common/AccessibleShowing.h"
#include "ui/common/FocusInView.h"
#include "ui/common/HiddenWindowMemory.h"
#include "ui/common/WindowGeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QScreen>
#include <QtQml>

#include <cmath>

namespace UI_Common {

namespace {

// The window flags of a frameless window that keeps its system menu and its
// minimise and maximise buttons.
constexpr Qt::WindowFlags kFramelessFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                                            Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

// The screen under the window's centre, among the screens of the window's
// own desktop: separate X screens each start at (0, 0), so a point alone
// does not tell them apart.
QScreen* ScreenNearest(const QWindow& window)
{
    const QRect g = window.geometry();
    const QPoint centre((g.left() + g.right() + 1) / 2, (g.top() + g.bottom() + 1) / 2);
    QScreen* own = window.screen();
    if (!own)
        return QGuiApplication::primaryScreen();
    for (QScreen* screen : own->virtualSiblings())
        if (screen->geometry().contains(centre))
            return screen;
    return own;
}

// The program's icon at the small icon size; null when it cannot be read.
const QImage& ProgramIcon()
{
    constexpr int side = KXApplicationWindow::ProgramIconSize;
    static const QImage icon = QImage(QStringLiteral(":/img/icon_kx.ico"))
                                   .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return icon;
}

Qt::Edges EdgesOf(int hitCode)
{
    switch (hitCode) {
    case HitCode::Left: return Qt::LeftEdge;
    case HitCode::Right: return Qt::RightEdge;
    case HitCode::Top: return Qt::TopEdge;
    case HitCode::Bottom: return Qt::BottomEdge;
    case HitCode::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case HitCode::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case HitCode::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case HitCode::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

} // namespace

KXApplicationWindow::KXApplicationWindow(QWindow* parent) : QQuickWindow(parent)
{
    // A resident host keeps a hidden launcher for its next show, which needs
    // its items but not what they were drawn with: as the lifecycle trims the
    // memory of a host whose windows are hidden, unless TrimMemory says no,
    // the window lets go of it once it stays hidden, and draws anew when
    // shown; shown again at once, it draws with what it kept.
    if (ServiceLocator::GetPreferences()->GetTrimMemory())
        LetGoOfDrawingWhenHidden(this, LetGoAfterHiddenMs);
    visibleRepeater_ = connect(this, static_cast<void (QWindow::*)(bool)>(&QWindow::visibleChanged), this,
                               static_cast<void (KXApplicationWindow::*)(bool)>(&KXApplicationWindow::visibleChanged));
    connect(this, &QWindow::screenChanged, this, &KXApplicationWindow::OnScreenChanged);
    WatchScreenDpi(screen());
    focusInView_ = new FocusInView(this);
}

KXApplicationWindow::~KXApplicationWindow()
{
    // QWindow still reports the window hidden while it goes.
    disconnect(visibleRepeater_);
    delete tooltip_.data();
    mirror_.reset();
}

void KXApplicationWindow::classBegin()
{
    completing_ = true;
    // Qt Quick has added its accessibility factory by now: ours goes before it.
    InstallAccessibleShowing();
}

void KXApplicationWindow::componentComplete()
{
    completing_ = false;
    if (visibleRequested_)
        setVisible(true);
}

void KXApplicationWindow::setVisibleFromQml(bool visible)
{
    if (completing_) {
        visibleRequested_ = visible;
        return;
    }
    setVisible(visible);
}

void KXApplicationWindow::RegisterType()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterType<KXApplicationWindow>("KXQml", 1, 0, "KXApplicationWindow");
}

void KXApplicationWindow::setCaptionRect(const QRectF& rect)
{
    if (captionRect_ == rect) // QRectF compares fuzzily
        return;
    captionRect_ = rect;
    emit captionRectChanged();
}

void KXApplicationWindow::setCaptionButtonRect(const QRectF& rect)
{
    if (captionButtonRect_ == rect) // QRectF compares fuzzily
        return;
    captionButtonRect_ = rect;
    emit captionButtonRectChanged();
}

void KXApplicationWindow::setCaptionLogoRect(const QRectF& rect)
{
    if (captionLogoRect_ == rect) // QRectF compares fuzzily
        return;
    captionLogoRect_ = rect;
    emit captionLogoRectChanged();
}

void KXApplicationWindow::setDpi(double dpi)
{
    // The documents divide by the factor.
    if (!std::isfinite(dpi) || dpi <= 0) {
        Log::ErrorF(ComponentId::UiControls, "KXApplicationWindow refused the DPI factor %g; keeping %g", dpi, dpi_);
        return;
    }
    if (dpi_ == dpi)
        return;
    dpi_ = dpi;
    emit dpiChanged();
}

void KXApplicationWindow::setTopMost(bool topMost)
{
    if (topMost_ == topMost)
        return;
    topMost_ = topMost;
    setFlag(Qt::WindowStaysOnTopHint, topMost);
    emit topMostChanged(topMost);
}

void KXApplicationWindow::setKeyboardUsed(bool used)
{
    if (keyboardUsed_ == used)
        return;
    keyboardUsed_ = used;
    emit keyboardUsedChanged();
}

void KXApplicationWindow::setIsBlurSupported(bool supported)
{
    if (isBlurSupported_ == supported)
        return;
    isBlurSupported_ = supported;
    emit isBlurSupportedChanged();
}

void KXApplicationWindow::setUiId(UiId id)
{
    uiId_ = id;
    PublishUiIdAsWindowsProperty();
}

void KXApplicationWindow::setInitialPosition(InitialPositions position)
{
    if (initialPosition_ == position)
        return;
    initialPosition_ = position;
    emit initPosChanged();
}

Platform::Hwnd KXApplicationWindow::desktopHandle() const
{
    return mirror_ ? mirror_->Handle() : 0;
}

bool KXApplicationWindow::EnsureDesktopEntry()
{
    if (!mirror_)
        mirror_ = std::make_unique<Platform::QtWindowMirror>(this, DesktopClassName);
    return mirror_->Handle() != 0;
}

void KXApplicationWindow::PublishUiIdAsWindowsProperty()
{
    if (uiIdPublished_)
        return;
    if (uiId_ == Unknown) {
        Log::Error(ComponentId::UiControls, "PublishUiIdAsWindowsPropertyfFailed. Unknown UiId");
        return;
    }
    if (!EnsureDesktopEntry()) {
        Log::Error(uiId_, "PublishUiIdAsWindowsProperty failed. No window handle found");
        return;
    }
    if (!mirror_->SetProperty(ComponentIdProperty, uiId_)) {
        Log::Error(uiId_, "PublishUiIdAsWindowsProperty failed. SetProp failed.");
        return;
    }
    uiIdPublished_ = true;
}

void KXApplicationWindow::NotifyLifecyclePreloadComplete()
{
    if (preloadNotified_)
        return;
    preloadNotified_ = ServiceLocator::GetLifecycle()->NotifyShellPreloadComplete(uiId_);
}

void KXApplicationWindow::NotifyLifecycleClose()
{
    ServiceLocator::GetLifecycle()->PostHideRequest(uiId_, 0);
}

void KXApplicationWindow::showTooltip(QString text_)
{
    if (!tooltip_) {
        QQmlApplicationEngine* engine = ServiceLocator::GetLifecycle()->GetQmlEngine();
        if (!engine)
            return;
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Qml/Common/Tooltip.qml")));
        tooltip_ = qobject_cast<QWindow*>(component.create());
        if (!tooltip_)
            return;
    }
    tooltip_->setProperty("owner", QVariant::fromValue<QObject*>(this));
    tooltip_->setProperty("windowDPI", dpi_);
    tooltip_->setProperty("tooltip", text_);
    const QPoint cursor = QCursor::pos();
    QMetaObject::invokeMethod(tooltip_, "popup", Q_ARG(QVariant, QVariant(cursor.x() + 8)),
                              Q_ARG(QVariant, QVariant(cursor.y() + 24)));
    tooltip_->setFlag(Qt::WindowStaysOnTopHint, true);
}

void KXApplicationWindow::hideTooltip()
{
    if (tooltip_)
        QMetaObject::invokeMethod(tooltip_, "close");
}

int KXApplicationWindow::hitTest(QPoint screenPoint) const
{
    const QRect g = geometry();
    return HitTestWindow(screenPoint, g.left(), g.top(), g.left() + g.width(), g.top() + g.height(), captionRect_,
                         captionButtonRect_, captionLogoRect_);
}

bool KXApplicationWindow::event(QEvent* event)
{
    // The close box, Alt+F4 and the window manager never close the window:
    // the lifecycle is asked to hide it.
    if (event->type() == QEvent::Close) {
        event->ignore();
        NotifyLifecycleClose();
        return true;
    }
    return QQuickWindow::event(event);
}

void KXApplicationWindow::showEvent(QShowEvent* event)
{
    OnShowWindow();
    QQuickWindow::showEvent(event);
    activationPending_ = true;
}

void KXApplicationWindow::exposeEvent(QExposeEvent* event)
{
    QQuickWindow::exposeEvent(event);
    // A window shown takes the keyboard, as a shown window does on Windows;
    // without a window manager nothing else would give it the input focus.
    // Asked for once the window is on the screen: the X server refuses to
    // focus a window that is not, and Qt, which waits for the mapping on a
    // first show, asks at once when it has not yet heard of the last hide.
    if (activationPending_ && isExposed()) {
        activationPending_ = false;
        requestActivate();
    }
}

void KXApplicationWindow::hideEvent(QHideEvent* event)
{
    OnShowWindow();
    QQuickWindow::hideEvent(event);
}

void KXApplicationWindow::keyPressEvent(QKeyEvent* event)
{
    if (!keyboardUsed_) {
        keyboardUsed_ = true;
        emit keyboardUsedChanged();
    }
    if (focusInView_->BeforeKey(event))
        return;
    QQuickWindow::keyPressEvent(event);
    focusInView_->AfterKey(event);
}

void KXApplicationWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int code = hitTest(event->globalPos());
        if (code == HitCode::Caption && startSystemMove()) {
            event->accept();
            return;
        }
        const Qt::Edges edges = EdgesOf(code);
        if (edges && startSystemResize(edges)) {
            event->accept();
            return;
        }
    }
    QQuickWindow::mousePressEvent(event);
}

void KXApplicationWindow::OnShowWindow()
{
    EnsureDesktopEntry();
    ReadMonitorDpi();
    PlaceFirstTime();
    UpdateWindowComposition();
    SetProgramIcon();
}

void KXApplicationWindow::SetProgramIcon()
{
    const QImage& icon = ProgramIcon();
    if (icon.isNull()) {
        Log::ErrorF(ComponentId::UiControls, "The program icon cannot be read; window %d has none",
                    static_cast<int>(uiId_));
        return;
    }
    // Set at every show: the window system may have dropped it meanwhile.
    setIcon(QIcon(QPixmap::fromImage(icon)));
}

void KXApplicationWindow::ReadMonitorDpi()
{
    QScreen* screen = ScreenNearest(*this);
    if (!screen)
        return;
    monitorDpi_ = qRound(screen->logicalDotsPerInchX());
    dpi_ = monitorDpi_ / 96.0;
    emit dpiChanged();
}

void KXApplicationWindow::PlaceFirstTime()
{
    if (!positionPending_)
        return;
    positionPending_ = false;
    QScreen* screen = ScreenNearest(*this);
    if (!screen)
        return;
    setGeometry(FirstPlacement(screen->availableGeometry(), size(), dpi_, initialPosition_));
}

void KXApplicationWindow::UpdateWindowComposition()
{
    Qt::WindowFlags wanted = kFramelessFlags;
    if (topMost_)
        wanted |= Qt::WindowStaysOnTopHint;
    if (flags() != wanted)
        setFlags(wanted);
    const int osType = ServiceLocator::GetSystemServices()->GetOSType();
    if (osType == 4 || osType == 1) {
        // Blur behind the window and the frame extended into the client
        // area exist only with the Windows desktop compositor.
        if (!compositionLogged_) {
            compositionLogged_ = true;
            Log::DebugF(ComponentId::UiControls, "Blur behind and frame extension are not available; window %d drawn as is",
                        static_cast<int>(uiId_));
        }
        return;
    }
    isBlurSupported_ = false;
    emit isBlurSupportedChanged();
}

void KXApplicationWindow::OnScreenChanged(QScreen* screen)
{
    WatchScreenDpi(screen);
    OnMonitorDpiChanged();
}

void KXApplicationWindow::WatchScreenDpi(QScreen* screen)
{
    disconnect(screenDpiWatch_);
    if (screen)
        screenDpiWatch_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                  &KXApplicationWindow::OnMonitorDpiChanged);
}

void KXApplicationWindow::OnMonitorDpiChanged()
{
    QScreen* screen = this->screen();
    if (!screen)
        return;
    const int newDpi = qRound(screen->logicalDotsPerInchX());
    if (newDpi == monitorDpi_ || newDpi <= 0)
        return;
    const int oldDpi = monitorDpi_;
    monitorDpi_ = newDpi;
    dpi_ = newDpi / 96.0;
    emit dpiChanged();
    // The window keeps its size in units of 96 DPI: its pixels grow or
    // shrink with the DPI, its top-left corner stays. A maximised or
    // full-screen window has the size of its screen instead.
    if (!(windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        setGeometry(ScaledForDpi(geometry(), oldDpi, newDpi));
    update();
}

} // namespace UI_Common
