#include "ui/common/ControlEnvironment.h"

#include "ui/common/KXApplicationWindow.h"

#include <QEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QUrl>

namespace UI_Common {

namespace {

// The type id of the engine's holder of its sheets (the defaults' and the
// windows'): a singleton, so that the engine deletes it (and with it the
// sheets, its children) while it can still tear a document down.
int defaultStylesType = -1;

// A style sheet in the engine, the child of parent (a window: the sheet
// takes that window's environment; another object: the defaults). Null, with
// a warning, when the document cannot be made.
QObject* MakeStyles(QQmlEngine* engine, QObject* parent)
{
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Qml/Common/KXStyles.qml")));
    QObject* sheet = component.isReady() ? component.beginCreate(engine->rootContext()) : nullptr;
    if (!sheet) {
        qWarning("KXEnvironment: no style sheet: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    // Its environment is made while it sits in parent, before its bindings
    // run, and keeps the window it found there.
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::CppOwnership);
    sheet->setParent(parent);
    ControlEnvironment::Of(sheet);
    component.completeCreate();
    return sheet;
}

// The engine's holder of its sheets, made at the first ask.
QObject* SheetHolder(QQmlEngine* engine)
{
    return defaultStylesType < 0 ? nullptr : engine->singletonInstance<QObject*>(defaultStylesType);
}

} // namespace

ControlEnvironment::ControlEnvironment(QObject* attachee) : QObject(attachee)
{
    if (auto* window = qobject_cast<QQuickWindow*>(attachee)) {
        ownWindow_ = window;
        if (auto* shellWindow = qobject_cast<KXApplicationWindow*>(window))
            connect(shellWindow, &KXApplicationWindow::dpiChanged, this, &ControlEnvironment::Update);
        else
            window->installEventFilter(this);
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

bool ControlEnvironment::eventFilter(QObject* watched, QEvent* event)
{
    // A pop-up's keys: its owner shows the focus frames from now on.
    if (event->type() == QEvent::KeyPress && watched == ownWindow_ && window_ != ownWindow_)
        if (auto* owner = qobject_cast<KXApplicationWindow*>(window_))
            owner->setKeyboardUsed(true);
    return QObject::eventFilter(watched, event);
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
                                    defaultStylesType = qmlRegisterSingletonType<QObject>(
                                        "KXQml", 1, 0, "KXDefaultStyles",
                                        [](QQmlEngine*, QJSEngine*) { return new QObject; }),
                                    true);
    (void)registered;
}

QObject* ControlEnvironment::styles()
{
    QQmlEngine* engine = qmlEngine(parent());
    if (!engine && ownWindow_)
        engine = qmlEngine(ownWindow_->contentItem());
    if (!engine)
        return nullptr;
    if (ControlEnvironment* owner = StylesOwner())
        return owner->OwnStyles(engine);
    QObject* holder = SheetHolder(engine);
    if (!holder)
        return nullptr;
    const QString name = QStringLiteral("kxDefaultStyles");
    if (QObject* sheet = holder->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return sheet;
    QObject* sheet = MakeStyles(engine, holder);
    if (sheet)
        sheet->setObjectName(name);
    return sheet;
}

ControlEnvironment* ControlEnvironment::StylesOwner()
{
    ControlEnvironment* env = ownWindow_ ? this : parent_.data();
    while (env && env->parent_ && !env->ownShellSet_ && !qobject_cast<KXApplicationWindow*>(env->ownWindow_))
        env = env->parent_;
    return env;
}

QObject* ControlEnvironment::OwnStyles(QQmlEngine* engine)
{
    QObject* holder = SheetHolder(engine);
    if (!ownStyles_ && ownWindow_ && holder) {
        // Made in the window, kept by the engine's holder: the window's items
        // (and the styles made from the sheet's components) may outlive the
        // window a moment, so the sheet goes only after it.
        ownStyles_ = MakeStyles(engine, ownWindow_);
        if (ownStyles_) {
            ownStyles_->setParent(holder);
            connect(ownWindow_, &QObject::destroyed, ownStyles_, &QObject::deleteLater);
        }
    }
    return ownStyles_;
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
    const ControlEnvironment* stylesOwner = StylesOwner();
    if (window == announcedWindow_ && dpi == dpi_ && shell == announcedShell_ && stylesOwner == announcedStylesOwner_)
        return;
    window_ = window;
    announcedWindow_ = window;
    dpi_ = dpi;
    shell_ = shell;
    announcedShell_ = shell;
    announcedStylesOwner_ = stylesOwner;
    emit changed();
}

} // namespace UI_Common
