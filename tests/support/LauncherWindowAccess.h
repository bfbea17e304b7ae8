#pragma once
// Reaching the launcher window on the host's UI thread from another thread:
// running code there, finding the window's items by object name and
// clicking them as the window system does. Free of the test framework, so
// that the benchmarks use it too.
#include "core/host/Lifecycle.h"
#include "ui/common/KXApplicationWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace KxTest {

// Runs fn on the UI thread and waits for it; false when no UI thread runs.
inline bool OnUiThread(Core::Lifecycle* lifecycle, const std::function<void()>& fn)
{
    QQmlApplicationEngine* engine = lifecycle->GetQmlEngine();
    if (!engine)
        return false;
    // Qt hands the call over and back inside itself, out of ThreadSanitizer's
    // sight: the flag makes what each side wrote before visible to the other.
    std::atomic<bool> handedOver{false};
    handedOver.store(true, std::memory_order_release);
    const bool ran = QMetaObject::invokeMethod(
        engine,
        [&] {
            handedOver.load(std::memory_order_acquire);
            fn();
            handedOver.store(true, std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
    handedOver.load(std::memory_order_acquire);
    return ran;
}

// The launcher window among the UI thread's top-level windows.
inline UI_Common::KXApplicationWindow* LauncherWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* shell = qobject_cast<UI_Common::KXApplicationWindow*>(window); shell && shell->uiId() == 12)
            return shell;
    return nullptr;
}

// The item and every item below it. Items that a Repeater made have no
// QObject parent, so the items are walked rather than the objects.
inline std::vector<QQuickItem*> Items(QQuickItem* root)
{
    std::vector<QQuickItem*> items{root};
    for (std::size_t i = 0; i < items.size(); ++i)
        for (QQuickItem* child : items[i]->childItems())
            items.push_back(child);
    return items;
}

// The window's object of that name, or of a path of names ("dialog/button":
// the button below the dialog).
inline QObject* Find(QQuickWindow* window, const char* path)
{
    const QStringList names = QString::fromLatin1(path).split(QLatin1Char('/'));
    if (names.size() == 1)
        if (QObject* object = window->findChild<QObject*>(names.front()))
            return object;
    QQuickItem* found = window->contentItem();
    for (const QString& name : names) {
        const std::vector<QQuickItem*> items = Items(found);
        auto it = std::find_if(items.begin(), items.end(), [&](QQuickItem* item) { return item->objectName() == name; });
        if (it == items.end())
            return nullptr;
        found = *it;
    }
    return found;
}

// The screen point at the centre of the item (UI thread).
inline QPoint ScreenCentre(QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return item->window()->mapToGlobal(centre.toPoint());
}

// Left clicks at the centre of an item, as the window system gives them: a
// press and a release sent to the item's window (UI thread only).
class MouseClicks {
public:
    void Click(QQuickItem* item)
    {
        QQuickWindow* window = item->window();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, centre, centre, window->mapToGlobal(centre.toPoint()), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            // Clicks far apart in time: never a double click.
            time_ += 1000;
            event.setTimestamp(time_);
            QCoreApplication::sendEvent(window, &event);
        }
    }

private:
    ulong time_ = 0;
};

} // namespace KxTest
