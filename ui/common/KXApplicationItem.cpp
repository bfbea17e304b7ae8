/*
 * Ties a page's root item to the lifecycle: shown and hidden calls come in and drive visibility,
 * while preload and close reports go out. Close reports carry a shell id looked up in the QML
 * context on first need and then kept.
 */
#include "ui/common/KXApplicationItem.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Lifecycle.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>

namespace UI_Common {

KXApplicationItem::KXApplicationItem(QQuickItem* parent) : QQuickItem(parent) {}

void KXApplicationItem::RegisterType()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterType<KXApplicationItem>("KXQml", 1, 0, "KXApplicationItem");
}

void KXApplicationItem::setShowsItself(bool on)
{
    // Only stored, with no change to visibility, so it has to be set before componentComplete to
    // keep the item from being hidden there.
    showsItself_ = on;
}

void KXApplicationItem::SetShownInShell(bool shown)
{
    // Recorded even when the page shows itself; a true that arrives before componentComplete keeps
    // the item visible there.
    shownInShell_ = shown;
    if (!showsItself_)
        setVisible(shown);
}

void KXApplicationItem::componentComplete()
{
    QQuickItem::componentComplete();
    // Built hidden: the page shows when the lifecycle shows it.
    if (!showsItself_ && !shownInShell_)
        setVisible(false);
}

void KXApplicationItem::NotifyLifecyclePreloadComplete()
{
    if (preloadNotified_)
        return;
    // Keeps the lifecycle's answer: after false the next call reports again, after true later
    // calls do nothing.
    preloadNotified_ = ServiceLocator::GetLifecycle()->NotifyApplicationPreloadComplete(applicationId_);
}

void KXApplicationItem::NotifyLifecycleClose()
{
    ServiceLocator::GetLifecycle()->PostHideRequest(ShellId(), applicationId_);
}

int KXApplicationItem::ShellId()
{
    // Failures return 0 without being stored, so the next call looks again.
    if (shellId_ != 0)
        return shellId_;
    QQmlContext* context = QQmlEngine::contextForObject(this);
    if (!context) {
        Log::Error(ComponentId::UiControls, "KXApplicationItem failed to get qml context");
        return 0;
    }
    const QVariant value = context->contextProperty(QStringLiteral("shellId"));
    if (!value.isValid()) {
        Log::Error(ComponentId::UiControls, "KXApplicationItem shellId is not set");
        return 0;
    }
    bool isInteger = false;
    const int id = value.toInt(&isInteger);
    if (!isInteger) {
        Log::Error(ComponentId::UiControls, "KXApplicationItem shellId is not integer");
        return 0;
    }
    shellId_ = id;
    return shellId_;
}

} // namespace UI_Common
