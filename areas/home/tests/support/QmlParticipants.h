#pragma once
// The launcher shell and QML pages for the lifecycle harness with the real UI
// thread: the shell is the real launcher, journalled, with its document
// replaceable; each page is a KXApplicationItem that reports itself built.
#include "tests/support/LauncherWindowAccess.h"
#include "tests/support/LifecycleTestHarness.h"
#include "tests/support/QmlTestSupport.h"

#include "areas/home/pages/Launcher.h"
#include "ui/common/KXApplicationItem.h"
#include "ui/common/KXApplicationWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace KxTest {

// The launcher shell, journalled, with its document replaceable.
class QmlShell : public FakeShell {
public:
    QmlShell(Journal* journal, int id, std::vector<int> prerequisites, QString url)
        : FakeShell(journal, id, std::move(prerequisites)), url_(std::move(url))
    {
    }
    void RegisterQmlTypes() override { launcher_.RegisterQmlTypes(); }
    int ConnectModel(QQmlEngine* engine, QQmlContext** context) override
    {
        return launcher_.ConnectModel(engine, context);
    }
    QQmlContext* GetContext() const override { return launcher_.GetContext(); }
    void Show() override
    {
        FakeShell::Show();
        launcher_.Show();
    }
    void Hide() override
    {
        FakeShell::Hide();
        launcher_.Hide();
    }
    void Pause() override
    {
        FakeShell::Pause();
        launcher_.Pause();
    }
    void Unpause() override
    {
        FakeShell::Unpause();
        launcher_.Unpause();
    }
    void NavigateToDefault() override
    {
        FakeShell::NavigateToDefault();
        launcher_.NavigateToDefault();
    }
    void NavigateToApp(int applicationId) override
    {
        FakeShell::NavigateToApp(applicationId);
        launcher_.NavigateToApp(applicationId);
    }
    QString GetQmlUrl() const override { return url_; }
    void Unload() override
    {
        FakeShell::Unload();
        launcher_.Unload();
    }

private:
    UI_Launcher::Launcher launcher_;
    QString url_;
};

// A page whose document is a KXApplicationItem that reports itself built.
class QmlPage : public FakeApplication {
public:
    QmlPage(Journal* journal, int id, std::vector<int> prerequisites, std::vector<int> hostShells, QString url)
        : FakeApplication(journal, id, std::move(prerequisites), std::move(hostShells)), url_(std::move(url))
    {
    }
    void RegisterQmlTypes() override { UI_Common::KXApplicationItem::RegisterType(); }
    QString GetQmlUrl(int) const override { return url_; }

private:
    QString url_;
};

// QML documents written for one test.
class Documents {
public:
    Documents()
    {
        Write("page13.qml", Page(13));
        Write("page47.qml", Page(47));
        Write("unnamed.qml", Page(0));
        Write("broken.qml", "import QtQuick 2.3\nItem { width: \n");
        Write("nocanvas.qml", R"(import QtQuick 2.3
import KXQml 1.0
KXApplicationWindow {
    uiId: KXApplicationWindow.Launcher
    visible: shell.visible
    width: 300; height: 200
    Component.onCompleted: NotifyLifecyclePreloadComplete()
}
)");
    }
    QString Url(const char* name) const { return QUrl::fromLocalFile(dir_.filePath(name)).toString(); }

private:
    // A page without a model; id 0: one that names no application id.
    static QByteArray Page(int id)
    {
        const QByteArray named = id != 0 ? "    applicationId: " + QByteArray::number(id) + "\n" : QByteArray();
        return "import QtQuick 2.3\nimport KXQml 1.0\nKXApplicationItem {\n" + named + "    objectName: \"page" +
               QByteArray::number(id) +
               "\"\n    width: 100; height: 100\n    Component.onCompleted: NotifyLifecyclePreloadComplete()\n}\n";
    }
    void Write(const char* name, const QByteArray& text)
    {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTemporaryDir dir_;
};

struct Layout {
    QString shellUrl = QString::fromLatin1(UI_Launcher::Launcher::QmlUrl);
    QString page13Url;
    QString page47Url;
};

// The runtimes the launcher's pages use and the launcher, a shell of kind
// Shell on runtime 10.
template <class Shell = QmlShell>
Shell* AddLauncher(LifecycleHarness& h, const QString& shellUrl)
{
    for (int id : {3, 4, 10, 1})
        h.AddRuntime(id);
    return h.AddShellOf<Shell>(12, std::vector<int>{10}, shellUrl);
}

// The host's shape with QML participants: runtimes 1, 3, 4 and 10, the
// launcher (12, needing 10), pages 13 (needing 4) and 47 (needing 3).
inline void AddParticipants(LifecycleHarness& h, const Layout& layout)
{
    AddLauncher(h, layout.shellUrl);
    h.AddApplicationOf<QmlPage>(13, std::vector<int>{4}, std::vector<int>{12}, layout.page13Url);
    h.AddApplicationOf<QmlPage>(47, std::vector<int>{3}, std::vector<int>{12}, layout.page47Url);
}

inline Layout DefaultLayout(const Documents& documents)
{
    return {QString::fromLatin1(UI_Launcher::Launcher::QmlUrl), documents.Url("page13.qml"), documents.Url("page47.qml")};
}

// Runs fn on the harness's UI thread and waits for it; false when no UI thread runs.
inline bool OnUiThread(LifecycleHarness& h, const std::function<void()>& fn)
{
    return OnUiThread(h.lifecycle, fn);
}

inline bool LauncherVisibleOnDesktop()
{
    auto entry = WindowWithComponentId(12);
    return entry && entry->visible;
}

} // namespace KxTest
