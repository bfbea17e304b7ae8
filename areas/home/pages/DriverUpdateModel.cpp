/*
 * Carries a driver check between the launcher's page and the driver-update runtime. checkForUpdate
 * posts an event and returns; the reply arrives through the UI-thread subscription in OnEvent,
 * which passes it to OnResponse, and that reports either availability or an error text.
 * EmitAvailability and EmitError record the kind of answer before they emit, so a page created
 * later can still read it. An index from the page counts into this model's list for release notes,
 * but into the runtime's own list for the installer.
 */
#include "areas/home/pages/DriverUpdateModel.h"

#include "areas/home/runtime/DriverUpdate.h"
#include "areas/home/runtime/NewsFeedDocument.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "ui/common/UIThreadSubscription.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstring>
#include <optional>
#include <utility>

namespace UI_Launcher {
namespace {

// The installed driver version, from the local 8-bit code page; none when
// the library could not tell.
std::optional<QString> InstalledDriverVersion()
{
    const VyxVersionsInfo* versions = VyxApi::GraphicsVersions();
    if (!versions) {
        Log::DebugF(ComponentId::DriverUpdateUi,
                    "EnsureSWInfoCache - WARNING  - Failed to fetch release version information");
        return std::nullopt;
    }
    // The length is bounded by the array's size, so a version that fills the whole field without a
    // terminating null is not read past its end.
    const std::size_t length = strnlen(versions->strDriverVersion, sizeof versions->strDriverVersion);
    return QString::fromLocal8Bit(versions->strDriverVersion, static_cast<int>(length));
}

QString Translated(const QString& text)
{
    // The text itself is the lookup key. Qt returns the key when it has no translation, so version
    // numbers and addresses normally come through unchanged.
    return QCoreApplication::translate("UI_Launcher::DriverUpdateModel", text.toUtf8().constData());
}

} // namespace

DriverUpdateItemModel::DriverUpdateItemModel(QString versionNumber, QString buildName, QString releaseNote)
    : versionNumber_(std::move(versionNumber)), buildName_(std::move(buildName)), releaseNote_(std::move(releaseNote))
{
}

DriverUpdateModel::DriverUpdateModel(QObject* parent)
    : QObject(parent), subscription_(std::make_unique<UI_Common::UIThreadSubscription>(
                           ComponentId::DriverUpdateUi, std::initializer_list<std::uint32_t>{KX_EVENT_DRIVER_RESPONSE},
                           this, &DriverUpdateModel::OnEvent))
{
    // When no version could be read, currentVersion_ stays empty and no signal is emitted.
    if (std::optional<QString> version = InstalledDriverVersion()) {
        currentVersion_ = *version;
        emit currentVersionChanged();
    }
}

DriverUpdateModel::~DriverUpdateModel()
{
    // The subscription ends first, so that no answer is delivered to a model whose items are
    // already deleted.
    subscription_.reset();
    // The items have no parent object; this list is what owns them.
    qDeleteAll(buildDetailsList_);
}

void DriverUpdateModel::setCurrentVersion(const QString& value)
{
    if (value == currentVersion_)
        return;
    currentVersion_ = value;
    emit currentVersionChanged();
}

void DriverUpdateModel::setUpdateAvailable(bool value)
{
    if (value == updateAvailable_)
        return;
    updateAvailable_ = value;
    // This counts as an answer too: lastAnswer becomes AvailabilityAnswer even though no reply
    // came from the runtime.
    EmitAvailability();
}

void DriverUpdateModel::setError(const QString& value)
{
    if (value == error_)
        return;
    error_ = value;
    EmitError();
}

void DriverUpdateModel::checkForUpdate()
{
    Log::DebugF(ComponentId::DriverUpdateUi, "Check For Update");
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
    Log::DebugF(ComponentId::DriverUpdateUi, "KX_EVENT_CHECK_DRIVER_UPDATE event is sent for Diver Update Runtime");
}

void DriverUpdateModel::openReleaseNotes(int index)
{
    // With two builds on offer, 0 and 1 pass, while -1 and 2 are ignored.
    if (index < 0 || index >= buildDetailsList_.size())
        return;
    // The cast holds because the list is filled only from RuntimeBuilds, which appends nothing but
    // DriverUpdateItemModel objects.
    const QString address = static_cast<DriverUpdateItemModel*>(buildDetailsList_.at(index))->releaseNote();
    if (!Runtime::NewsFeedDocument::IsWebAddress(address)) {
        Log::WarningF(ComponentId::DriverUpdateUi, "The release notes \"%s\" are not an http or https address; not opened",
                      address.left(200).toUtf8().constData());
        return;
    }
    QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

void DriverUpdateModel::updateDriver(int value_)
{
    Runtime::DriverUpdate* runtime = ServiceLocator::GetDriverUpdate();
    // A missing runtime is treated like an installer that could not be started, so both end in the
    // same message.
    const auto outcome = runtime ? runtime->UpdateDriver(value_) : Runtime::DriverUpdate::InstallerStart::Unavailable;
    Log::DebugF(ComponentId::DriverUpdateUi, "Update driver");
    if (outcome == Runtime::DriverUpdate::InstallerStart::Unavailable) {
        // The page shows it as it shows a failed check.
        error_ = QCoreApplication::translate("QObject",
                                             "Unable to launch Installer. Check that it is installed and try again.");
        // Goes past setError on purpose of repetition: setError stays silent when the text is
        // unchanged, whereas a second failed attempt has to be reported again.
        EmitError();
    }
}

int DriverUpdateModel::OnEvent(QObject* owner, const EventArgs* args)
{
    Log::DebugF(ComponentId::DriverUpdateUi, "DriverUpdateModel::OnEvent is Start");
    if (args->eventId == KX_EVENT_DRIVER_RESPONSE) {
        Log::DebugF(ComponentId::DriverUpdateUi,
                    "KX_DRIVER_CHECK_RESPONSE_EVENT is received wparam is %d and lparam is %d",
                    static_cast<int>(args->wParam), static_cast<int>(args->lParam));
        // wParam tells whether an update exists. lParam matters only when it does not: 0 means
        // nothing newer, and other values describe an error.
        static_cast<DriverUpdateModel*>(owner)->OnResponse(args->wParam != 0, static_cast<long long>(args->lParam));
    }
    Log::DebugF(ComponentId::DriverUpdateUi, "DriverUpdateModel::OnEvent is End");
    return 0;
}

void DriverUpdateModel::OnResponse(bool available, long long detail)
{
    // Stored without its signal: the answer's own signals follow.
    updateAvailable_ = available;
    if (available) {
        // The list is replaced before availability is announced, so a handler of isUpdateAvailable
        // already finds the new builds.
        SetBuildList(RuntimeBuilds());
        EmitAvailability();
        return;
    }
    if (detail == 0) {
        // Nothing newer: builds of an earlier answer are no longer on offer.
        if (!buildDetailsList_.isEmpty())
            SetBuildList({});
        EmitAvailability();
        return;
    }
    // The build list is left alone on an error, unlike in the case above, since a failed check
    // does not say that the earlier builds are gone.
    if (detail == AnswerCheckFailed)
        error_ = QCoreApplication::translate(
            "QObject", "Unable to check for updates. Check your internet connection and try again.");
    else if (detail == AnswerDownloadFailed)
        error_ = QCoreApplication::translate("QObject", "Unable to connect to the server and check for updates.");
    EmitError();
}

void DriverUpdateModel::EmitAvailability()
{
    // exchange stores the new kind and returns the old one, so lastAnswerChanged is emitted only
    // on a switch. Two availability answers in a row emit it at most once, but isUpdateAvailable
    // both times.
    if (std::exchange(lastAnswer_, AvailabilityAnswer) != AvailabilityAnswer)
        emit lastAnswerChanged();
    emit isUpdateAvailable(updateAvailable_);
}

void DriverUpdateModel::EmitError()
{
    if (std::exchange(lastAnswer_, ErrorAnswer) != ErrorAnswer)
        emit lastAnswerChanged();
    emit isError(error_);
}

QList<QObject*> DriverUpdateModel::RuntimeBuilds()
{
    // Stays empty without a runtime. The items are made without a parent, so whoever takes the
    // list must free them; SetBuildList does so when the next list arrives, the destructor at the
    // end.
    QList<QObject*> builds;
    if (Runtime::DriverUpdate* runtime = ServiceLocator::GetDriverUpdate())
        for (const Runtime::DriverUpdateEntry& entry : runtime->GetUpdateList())
            builds.append(new DriverUpdateItemModel(Translated(entry.version), Translated(entry.buildName),
                                                    Translated(entry.releaseNotes)));
    return builds;
}

void DriverUpdateModel::SetBuildList(QList<QObject*> builds)
{
    // The new list is in place before the signal, so a page that reads it in its handler gets the
    // new items. The old ones are deleted only once control is back in the event loop.
    const QList<QObject*> previous = std::exchange(buildDetailsList_, std::move(builds));
    emit buildDetailsListChanged();
    // The page has let go of the previous items once it re-read the list.
    for (QObject* item : previous)
        item->deleteLater();
}

} // namespace UI_Launcher
