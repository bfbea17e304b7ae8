#pragma once
// The driver-update page's model, "driverUpdate" to the launcher's documents:
// the builds on offer, the installed driver version, whether an update is
// available and the last error. A child of the launcher's model, so it goes
// with it. UI thread only.
#include <QList>
#include <QObject>
#include <QString>

namespace UI_Launcher {

class DriverUpdateModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> buildDetailsList READ buildDetailsList NOTIFY buildDetailsListChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion WRITE setCurrentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(bool UpdateAvailable READ updateAvailable WRITE setUpdateAvailable NOTIFY isUpdateAvailable)
    Q_PROPERTY(QString Error READ error WRITE setError NOTIFY isError)

public:
    explicit DriverUpdateModel(QObject* parent = nullptr);

    QList<QObject*> buildDetailsList() const { return buildDetailsList_; }
    QString currentVersion() const { return currentVersion_; }
    bool updateAvailable() const { return updateAvailable_; }
    QString error() const { return error_; }

    // Each stores the value and emits its signal only when it changed.
    void setCurrentVersion(const QString& value);
    void setUpdateAvailable(bool value);
    void setError(const QString& value);

    Q_INVOKABLE int BuildListCount() const { return static_cast<int>(buildDetailsList_.size()); }

signals:
    void isUpdateAvailable(bool UpdateAvailable);
    void updateReleaseNotes(int ReleaseNotes);
    void isError(QString ErrorMsg);
    void buildDetailsListChanged();
    void currentVersionChanged();

private:
    bool updateAvailable_ = false;
    QString error_;
    QList<QObject*> buildDetailsList_;
    QString currentVersion_;
};

} // namespace UI_Launcher
