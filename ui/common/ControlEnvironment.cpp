#include "ui/common/ControlEnvironment.h"

#include "ui/common/KXApplicationWindow.h"

#include <QQuickItem>

namespace UI_Common {

ControlEnvironment::ControlEnvironment(QObject* attachee) : QObject(attachee)
{
    if (auto* window = qobject_cast<QQuickWindow*>(attachee)) {
        ownWindow_ = window;
        if (auto* shellWindow = qobject_cast<KXApplicationWindow*>(window))
            connect(shellWindow, &KXApplicationWindow::dpiChanged, this, &ControlEnvironment::Update);
        connect(window, &QWindow::transientParentChanged, this,
                [this](QWindow* parent) { Inherit(qobject_cast<QQuickWindow*>(parent)); });
        Inherit(qobject_cast<QQuickWindow*>(window->transientParent()));
        return;
    }
    // A non-visual object (a style sheet, an animation) sits in the nearest
    // item or window among its parents.
    for (QObject* object = attachee; object; object = object->parent()) {
        if ((item_ = qobject_cast<QQuickItem*>(object)))
            break;
        if ((itemWindow_ = qobject_cast<QQuickWindow*>(object)))
            break;
    }
    if (item_)
        connect(item_, &QQuickItem::windowChanged, this, &ControlEnvironment::FollowItemWindow);
    FollowItemWindow();
}

ControlEnvironment* ControlEnvironment::qmlAttachedProperties(QObject* attachee)
{
    return new ControlEnvironment(attachee);
}

ControlEnvironment* ControlEnvironment::Of(QObject* object)
{
    return static_cast<ControlEnvironment*>(qmlAttachedPropertiesObject<ControlEnvironment>(object, true));
}

void ControlEnvironment::RegisterType()
{
    static const bool registered = (qmlRegisterUncreatableType<ControlEnvironment>(
                                        "KXQml", 1, 0, "KXEnvironment",
                                        QStringLiteral("KXEnvironment is an attached type")),
                                    true);
    (void)registered;
}

void ControlEnvironment::setShell(QObject* shell)
{
    if (ownShellSet_ && ownShell_ == shell)
        return;
    ownShellSet_ = true;
    disconnect(ownShellGone_);
    ownShell_ = shell;
    if (shell)
        ownShellGone_ = connect(shell, &QObject::destroyed, this, &ControlEnvironment::Update);
    Update();
}

void ControlEnvironment::Inherit(QQuickWindow* window)
{
    ControlEnvironment* parent = window ? Of(window) : nullptr;
    if (parent != parent_) {
        disconnect(parentChanged_);
        parent_ = parent;
        if (parent)
            parentChanged_ = connect(parent, &ControlEnvironment::changed, this, &ControlEnvironment::Update);
    }
    Update();
}

void ControlEnvironment::FollowItemWindow()
{
    Inherit(item_ ? item_->window() : itemWindow_.data());
}

void ControlEnvironment::Update()
{
    QQuickWindow* window = parent_ ? parent_->window() : nullptr;
    double dpi = parent_ ? parent_->dpi() : 1.0;
    if (ownWindow_) {
        // A window is its own environment's window unless it is a pop-up of another.
        auto* shellWindow = qobject_cast<KXApplicationWindow*>(ownWindow_);
        if (shellWindow || !parent_)
            window = ownWindow_;
        if (shellWindow)
            dpi = shellWindow->dpi();
    }
    QObject* shell = ownShellSet_ ? ownShell_.data() : parent_ ? parent_->shell() : nullptr;

    // Compared with what was last announced: a model or window that has gone
    // since is a change too.
    if (window == announcedWindow_ && dpi == dpi_ && shell == announcedShell_)
        return;
    window_ = window;
    announcedWindow_ = window;
    dpi_ = dpi;
    shell_ = shell;
    announcedShell_ = shell;
    emit changed();
}

} // namespace UI_Common
