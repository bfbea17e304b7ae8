#include "platform/QtAccessibility.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>

#include <atomic>

namespace Platform {

namespace {

QAccessibleInterface* NoInterface(const QString&, QObject*)
{
    return nullptr;
}

} // namespace

void PrepareQtAccessibility()
{
    static std::atomic<bool> prepared{false};
    if (QCoreApplication::instance() || prepared.exchange(true))
        return;
    // The first factory installed registers Qt's clean-up of the factories
    // with the application objects' end; this application object, made and
    // ended at once, runs it while only this factory is there.
    QAccessible::installFactory(&NoInterface);
    int argc = 1;
    char name[] = "sorvek";
    char* argv[] = {name, nullptr};
    {
        QCoreApplication first(argc, argv);
    }
    QAccessible::removeFactory(&NoInterface);
}

void LeaveQtAccessibilityBus()
{
    // The name under which Qt's accessibility bridge connects.
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
}

} // namespace Platform
