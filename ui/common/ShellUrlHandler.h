#pragma once
// Web and mail addresses opened from the UI (Qt.openUrlExternally,
// QDesktopServices::openUrl) go to the shell's "open" verb, which hands them
// to the user's browser or mail program.
#include <QObject>
#include <QUrl>

namespace UI_Common {

class ShellUrlHandler final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Once per application object: a handler, a child of the application,
    // for http, https and mailto.
    static void Install();

public slots:
    void open(const QUrl& url);
};

} // namespace UI_Common
