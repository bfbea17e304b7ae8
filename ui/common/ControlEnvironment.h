#pragma once
// What the shared controls take of the window they are shown in, as the
// attached type "KXEnvironment" of the QML module "KXQml" 1.0:
//
//   window  the window the object belongs to: the one it is shown in, or,
//           for a pop-up (a window transient for another, up to the first
//           KXApplicationWindow), the window that owns it; null while the
//           object is in no window;
//   dpi     that window's DPI factor when it is a KXApplicationWindow, else 1;
//   shell   the shell's model (benchmark mode, font size, product, help and
//           home actions), null when none is set.
//
// A window document sets the model for its content and pop-ups with
// `KXEnvironment.shell: shell`; a window without one takes the model of the
// window it is transient for. An item or other object takes the environment
// of its window (a non-visual object, that of the nearest item or window
// among its parents), and follows it when it moves to another window. Lives
// on the UI thread.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <qqml.h>

namespace UI_Common {

class ControlEnvironment : public QObject {
    Q_OBJECT
    // One signal for the three: they change seldom, mostly together.
    Q_PROPERTY(QQuickWindow* window READ window NOTIFY changed)
    Q_PROPERTY(double dpi READ dpi NOTIFY changed)
    Q_PROPERTY(QObject* shell READ shell WRITE setShell NOTIFY changed)

public:
    explicit ControlEnvironment(QObject* attachee);

    static ControlEnvironment* qmlAttachedProperties(QObject* attachee);
    // The environment of an object, made when it has none yet.
    static ControlEnvironment* Of(QObject* object);
    // Registers the type in KXQml 1.0, once per process.
    static void RegisterType();

    QQuickWindow* window() const { return window_; }
    double dpi() const { return dpi_; }
    QObject* shell() const { return shell_; }
    // Sets the model for this object (a window: for its content and pop-ups).
    void setShell(QObject* shell);

signals:
    void changed();

private:
    // Takes the environment of this window (null: none) from now on.
    void Inherit(QQuickWindow* window);
    // Follows the window of the attachee's item, or the window it sits in.
    void FollowItemWindow();
    void Update();

    QPointer<QQuickWindow> ownWindow_; // the attachee, when it is a window
    QPointer<QQuickItem> item_;        // else the attachee's nearest item
    QPointer<QQuickWindow> itemWindow_; // else the window the attachee sits in
    QPointer<ControlEnvironment> parent_;
    QMetaObject::Connection parentChanged_;
    QPointer<QObject> ownShell_;
    bool ownShellSet_ = false;
    QMetaObject::Connection ownShellGone_;

    QPointer<QQuickWindow> window_;
    double dpi_ = 1.0;
    QPointer<QObject> shell_;
    // The addresses last announced, only compared.
    const void* announcedWindow_ = nullptr;
    const void* announcedShell_ = nullptr;
};

} // namespace UI_Common

QML_DECLARE_TYPEINFO(UI_Common::ControlEnvironment, QML_HAS_ATTACHED_PROPERTIES)
