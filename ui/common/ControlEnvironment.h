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
//           home actions), null when none is set;
//   styles  the style sheet (KXStyles.qml) of those values, one shared by
//           every object of a window and its pop-ups (a pop-up with a model
//           of its own has its own), made at the first ask; an object in no
//           window gets the engine's sheet of the defaults.
//
// Documents name the sheet `kxstyle` by a property of their root object,
// `readonly property QtObject kxstyle: KXEnvironment.styles`, rather than
// each making a sheet of their own.
//
// A key pressed in a pop-up counts as keyboard use of the window that owns
// it (KXApplicationWindow.keyboardUsed), which the pop-up's controls read
// through `window`: their focus frames show after keys there as in the
// window itself.
//
// A window document sets the model for its content and pop-ups with
// `KXEnvironment.shell: shell`; a window without one takes the model of the
// window it is transient for. An item or other object takes the environment
// of its window (a non-visual object, that of the nearest item or window
// among its parents), and follows it when it moves to another window. Lives
// on the UI thread.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <qqml.h>

namespace UI_Common {

class ControlEnvironment : public QObject {
    Q_OBJECT
    // One signal for the three: they change seldom, mostly together.
    Q_PROPERTY(QQuickWindow* window READ window NOTIFY changed)
    Q_PROPERTY(double dpi READ dpi NOTIFY changed)
    Q_PROPERTY(QObject* shell READ shell WRITE setShell NOTIFY changed)
    Q_PROPERTY(QObject* styles READ styles NOTIFY changed)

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
    // Null only when the style sheet's document cannot be made.
    QObject* styles();
    // Sets the model for this object (a window: for its content and pop-ups).
    void setShell(QObject* shell);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the environment of this window (null: none) from now on.
    void Inherit(QQuickWindow* window);
    // Follows the window of the attachee's item, or the window it sits in.
    void FollowItemWindow();
    void Update();
    // The window environment whose sheet this object shares (the first
    // from its window up the pop-ups' owners that does not take all its
    // values from another); null while in no window.
    ControlEnvironment* StylesOwner();
    // This window environment's own sheet, made in the engine when asked first.
    QObject* OwnStyles(QQmlEngine* engine);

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
    QPointer<QObject> ownStyles_;
    // The addresses last announced, only compared.
    const void* announcedWindow_ = nullptr;
    const void* announcedShell_ = nullptr;
    const void* announcedStylesOwner_ = nullptr;
};

} // namespace UI_Common

QML_DECLARE_TYPEINFO(UI_Common::ControlEnvironment, QML_HAS_ATTACHED_PROPERTIES)
