#pragma once
// The root item of every application page document, registered as
// "KXApplicationItem" in the QML module "KXQml" 1.0. It knows its page's
// application id and the shell that hosts it (the context property "shellId"
// of the shell), and reports to the lifecycle that the page is built and that
// the user closed it. Lives on the UI thread.
//
// The lifecycle that builds the page hands the item the page's application
// id from the component table; a document that names another id is not
// built. Unless its document shows and hides the page itself (showsItself,
// as a page does that follows its page model), the item is visible exactly
// while the lifecycle shows the page: a page without a model of its own
// hides when another page or the home page shows.
#include "core/host/Foundations.h"

#include <QQuickItem>

namespace UI_Common {

class KXApplicationItem : public QQuickItem, public Foundations::IPageItem {
    Q_OBJECT
    Q_INTERFACES(Foundations::IPageItem)
    Q_PROPERTY(int applicationId READ applicationId WRITE setApplicationId)
    Q_PROPERTY(bool showsItself READ showsItself WRITE setShowsItself)

public:
    enum UiId { Unknown = 0, Video = 14, SimplifiedWydex = 16, HdmiScaling = 15, Infocenter = 17, GameManager = 13, DisplayUi = 47 };
    Q_ENUM(UiId)

    explicit KXApplicationItem(QQuickItem* parent = nullptr);

    // Registers the type in KXQml 1.0, once per process.
    static void RegisterType();

    int applicationId() const { return applicationId_; }
    void setApplicationId(int id) { applicationId_ = id; }
    bool showsItself() const { return showsItself_; }
    void setShowsItself(bool on);

    // Foundations::IPageItem
    int DocumentApplicationId() const override { return applicationId_; }
    void TakeApplicationId(int applicationId) override { applicationId_ = applicationId; }
    void SetShownInShell(bool shown) override;

    Q_INVOKABLE void NotifyLifecyclePreloadComplete();
    Q_INVOKABLE void NotifyLifecycleClose();

    // The id of the hosting shell; 0 when it cannot be found (logged).
    int ShellId();

protected:
    void componentComplete() override;

private:
    int applicationId_ = 0;
    bool showsItself_ = false;
    bool shownInShell_ = false;
    bool preloadNotified_ = false;
    int shellId_ = 0; // 0: not resolved yet
};

} // namespace UI_Common
