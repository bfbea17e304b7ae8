#pragma once
// The root item of every application page document, registered as
// "KXApplicationItem" in the QML module "KXQml" 1.0. It knows its page's
// application id and the shell that hosts it (the context property "shellId"
// of the shell), and reports to the lifecycle that the page is built and that
// the user closed it. Lives on the UI thread.
#include <QQuickItem>

namespace UI_Common {

class KXApplicationItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int applicationId READ applicationId WRITE setApplicationId)

public:
    enum UiId { Unknown = 0, Video = 14, SimplifiedWydex = 16, HdmiScaling = 15, Infocenter = 17, GameManager = 13, DisplayUi = 47 };
    Q_ENUM(UiId)

    explicit KXApplicationItem(QQuickItem* parent = nullptr);

    // Registers the type in KXQml 1.0, once per process.
    static void RegisterType();

    int applicationId() const { return applicationId_; }
    void setApplicationId(int id) { applicationId_ = id; }

    Q_INVOKABLE void NotifyLifecyclePreloadComplete();
    Q_INVOKABLE void NotifyLifecycleClose();

    // The id of the hosting shell; 0 when it cannot be found (logged).
    int ShellId();

private:
    int applicationId_ = 0;
    bool preloadNotified_ = false;
    int shellId_ = 0; // 0: not resolved yet
};

} // namespace UI_Common
