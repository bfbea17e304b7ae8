/*
 * Holds the setters behind the model's writable properties. The early return on an equal value
 * also stops a QML binding that writes back what it has just read from looping.
 */
#include "ui/launcher/DriverUpdateModel.h"

namespace UI_Launcher {

DriverUpdateModel::DriverUpdateModel(QObject* parent) : QObject(parent) {}

void DriverUpdateModel::setCurrentVersion(const QString& value)
{
    if (value == currentVersion_)
        return;
    // Stored before the signal, so a handler that reads the property back already sees the new
    // version.
    currentVersion_ = value;
    emit currentVersionChanged();
}

void DriverUpdateModel::setUpdateAvailable(bool value)
{
    if (value == updateAvailable_)
        return;
    updateAvailable_ = value;
    emit isUpdateAvailable(value);
}

void DriverUpdateModel::setError(const QString& value)
{
    if (value == error_)
        return;
    error_ = value;
    emit isError(error_);
}

} // namespace UI_Launcher
