/*
 * Routes http, https and mailto links opened through Qt to the platform's shell, using one handler
 * object owned by the application.
 */
#include "ui/common/ShellUrlHandler.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace UI_Common {

void ShellUrlHandler::Install()
{
    QCoreApplication* application = QCoreApplication::instance();
    // The handler itself marks the work as done: a second call finds it among the application's
    // direct children.
    if (!application || application->findChild<ShellUrlHandler*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* handler = new ShellUrlHandler(application);
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), handler, "open");
}

void ShellUrlHandler::open(const QUrl& url)
{
    Platform::ShellOpen(url.toString(QUrl::FullyEncoded).toStdString());
}

} // namespace UI_Common
