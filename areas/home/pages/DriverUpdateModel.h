#pragma once
// The driver-update page's model, "driverUpdate" to the launcher's documents:
// the builds on offer, the installed driver version, whether an update is
// available and the last error. Asks the driver-update runtime for a check
// and takes its answer (KX_EVENT_DRIVER_RESPONSE) on the UI thread. A child
// of the launcher's model, so it goes with it. UI thread only.
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

struct EventArgs;

namespace UI_Common {
class UIThreadSubscription;
}

namespace UI_Launcher {

// One build on offer; its texts never change.
class DriverUpdateItemModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionNumber READ versionNumber CONSTANT)
    Q_PROPERTY(QString buildName READ buildName CONSTANT)
    Q_PROPERTY(QString releaseNote READ releaseNote CONSTANT)

public:
    DriverUpdateItemModel(QString versionNumber, QString buildName, QString releaseNote);

    QString versionNumber() const { return versionNumber_; }
    QString buildName() const { return buildName_; }
    QString releaseNote() const { return releaseNote_; }

private:
    QString versionNumber_;
    QString buildName_;
    QString releaseNote_;
};

class DriverUpdateModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> buildDetailsList READ buildDetailsList NOTIFY buildDetailsListChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion WRITE setCurrentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(bool UpdateAvailable READ updateAvailable WRITE setUpdateAvailable NOTIFY isUpdateAvailable)
    Q_PROPERTY(QString Error READ error WRITE setError NOTIFY isError)
    // Which of the two came last, isUpdateAvailable or isError: what a page
    // made after them shows.
    Q_PROPERTY(int lastAnswer READ lastAnswer NOTIFY lastAnswerChanged)

public:
    // The check's answers, as the runtime posts them in lParam.
    static constexpr int AnswerCheckFailed = 1;
    static constexpr int AnswerDownloadFailed = 404;
    // lastAnswer: none yet, isUpdateAvailable, isError.
    static constexpr int NoAnswer = 0;
    static constexpr int AvailabilityAnswer = 1;
    static constexpr int ErrorAnswer = 2;

    // Subscribes to the runtime's answers and reads the installed driver
    // version from the display-control library.
    explicit DriverUpdateModel(QObject* parent = nullptr);
    ~DriverUpdateModel() override;

    QList<QObject*> buildDetailsList() const { return buildDetailsList_; }
    QString currentVersion() const { return currentVersion_; }
    bool updateAvailable() const { return updateAvailable_; }
    QString error() const { return error_; }
    int lastAnswer() const { return lastAnswer_; }

    // Each stores the value and emits its signal only when it changed.
    void setCurrentVersion(const QString& value);
    void setUpdateAvailable(bool value);
    void setError(const QString& value);

    Q_INVOKABLE int BuildListCount() const { return static_cast<int>(buildDetailsList_.size()); }
    // Asks the runtime for a check; the answer comes later.
    Q_INVOKABLE void checkForUpdate();
    // Opens the release notes of the build at the index when they are an
    // http or https address; any other address is logged and ignored.
    Q_INVOKABLE void openReleaseNotes(int index);
    // Hands the build at that index of the runtime's list to the installer;
    // the host ends when the installer starts. When no installer can be
    // started, sets Error and emits isError, as a failed check does.
    Q_INVOKABLE void updateDriver(int value_);

signals:
    void isUpdateAvailable(bool UpdateAvailable);
    void updateReleaseNotes(int ReleaseNotes);
    void isError(QString ErrorMsg);
    void buildDetailsListChanged();
    void currentVersionChanged();
    void lastAnswerChanged();

private:
    static int OnEvent(QObject* owner, const EventArgs* args);
    void OnResponse(bool available, long long detail);
    // The builds the runtime offers, as new items.
    static QList<QObject*> RuntimeBuilds();
    // Takes the list, tells the page, and lets the previous items go.
    void SetBuildList(QList<QObject*> builds);
    // Emit the answer's signal, noting which came last.
    void EmitAvailability();
    void EmitError();

    bool updateAvailable_ = false;
    QString error_;
    int lastAnswer_ = NoAnswer;
    QList<QObject*> buildDetailsList_;
    QString currentVersion_;
    std::unique_ptr<UI_Common::UIThreadSubscription> subscription_;
};

} // namespace UI_Launcher
