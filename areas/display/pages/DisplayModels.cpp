/*
 * Backs the display page with one model per display row and, for each of three features, a column
 * of cells paired with the rows by display id. Values come in from the runtime's GetDisplays
 * records; a change by the user goes out through the cell's part and is then read back, so the
 * cell shows what the driver holds. A display change rebuilds a column, at once or when the page
 * next shows, while changed driver values are copied into the existing cells. A cell without a
 * part stands for an unlisted display and writes nothing.
 */
#include "areas/display/pages/DisplayModels.h"

#include "areas/display/runtime/DisplayScalingRuntime.h"
#include "areas/display/runtime/GlidraRuntime.h"
#include "areas/display/runtime/VirtualResolutionRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/DisplayTopology.h"
#include "core/host/EventManager.h"
#include "core/host/Foundations.h"
#include "core/host/Lifecycle.h"
#include "core/host/Preferences.h"
#include "platform/Process.h"
#include "ui/common/IdentifyWindow.h"
#include "ui/common/ModelObjects.h"

#include <string>

namespace UI_Display {

namespace {

constexpr unsigned kIdentifySeconds = 3;
constexpr int kRefreshUnitsPerHertz = 1000000;


// The first record of the display, none when the runtime does not list it.
template <class Record>
const Record* RecordOf(const std::vector<Record>& records, const VyxDisplayID& row)
{
    // The result points into the caller's vector, which must stay alive and unchanged while the
    // record is in use.
    for (const Record& record : records)
        if (VyxDisplayID::Equals(row, record.id))
            return &record;
    return nullptr;
}

// A write the driver did not take: what was asked and what the display keeps.
void LogRefused(int component, const VyxDisplayID& id, const QString& asked, const QString& kept)
{
    Log::DriverRefused(component,
                       QStringLiteral("%1 for display %2 of adapter %3")
                           .arg(asked)
                           .arg(id.displayLogicalIndex)
                           .arg(id.logicalAdapterIndex),
                       kept);
}

QString OnOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString ScalingModeName(int mode)
{
    // ValidScalingMode keeps the index inside the three names: a mode of 7 is named as mode 1,
    // "full panel".
    static const char* const kNames[] = {"preserve aspect ratio", "full panel", "center"};
    return QLatin1String(kNames[ValidScalingMode(mode)]);
}

// The cells of a column shown with the runtime's records read now, in
// place; false, with no cell changed, when a cell's display is listed and
// was not, or the other way.
template <class Cell, class FeatureRuntime>
bool UpdateCells(const QList<QObject*>& cells, FeatureRuntime* runtime)
{
    // One snapshot serves both loops. All cells are checked before the first is written, and since
    // the records can't change in between, what the first loop found still holds in the second.
    const auto records = runtime->GetDisplays();
    for (QObject* object : cells) {
        // The cast is unchecked, so the list must come from CellsOfRows with the same Cell type.
        const auto* cell = static_cast<Cell*>(object);
        if ((RecordOf(records, cell->id()) != nullptr) != cell->listed())
            return false;
    }
    for (QObject* object : cells) {
        auto* cell = static_cast<Cell*>(object);
        // After the first loop, a missing record can only belong to an unlisted cell, which has
        // nothing to show.
        if (const auto* record = RecordOf(records, cell->id()))
            cell->Update(*record);
    }
    return true;
}

// A feature column's cells, one per row in row order: the model of the
// runtime's record of the row's display, else an unlisted cell.
template <class Cell, class Part, class FeatureRuntime>
QList<QObject*> CellsOfRows(QObject* parent, Part* part, FeatureRuntime* runtime, const std::vector<VyxDisplayID>& rows)
{
    const auto records = runtime->GetDisplays();
    QList<QObject*> cells;
    for (const VyxDisplayID& row : rows) {
        // The constructor chosen here fixes for good whether the cell is listed. The cell copies
        // its values out of the record, because the records are gone when this function returns.
        if (const auto* record = RecordOf(records, row))
            cells << new Cell(parent, part, *record);
        else
            cells << new Cell(parent, row);
    }
    return cells;
}

} // namespace

// DisplayModel

DisplayModel::DisplayModel(QObject* parent, const VyxDisplayID& id) : QObject(parent), id_(id) {}

void DisplayModel::setDisplayenabled(bool value)
{
    UI_Common::StoreAndNotify(this, enabled_, value, &DisplayModel::displayenabledChanged);
}

void DisplayModel::setDisplayprefix(const QString& value)
{
    UI_Common::StoreAndNotify(this, prefix_, value, &DisplayModel::displayprefixChanged);
}

void DisplayModel::setDisplayinfostr(const QString& value)
{
    UI_Common::StoreAndNotify(this, info_, value, &DisplayModel::displayinfostrChanged);
}

void DisplayModel::showIdentity()
{
    DisplayTopologyInfo info;
    // The topology is asked at the moment of the call, not kept in the row, so the numbers shown
    // fit the current desktop.
    if (!Core::GetDisplayTopologyInfo(id_, info) || !info.found)
        return;
    UI_Common::ShowIdentifyWindow(id_, info.displayNumbers, kIdentifySeconds, false);
}

// DisplayScalingDisplayModel

namespace {

QVariantList ModeList(const std::vector<int>& modes)
{
    QVariantList list;
    for (int mode : modes)
        list.append(mode);
    return list;
}

} // namespace

// heldMode_ is initialised from mode_, which relies on the header declaring mode_ first: members
// are initialised in declaration order, whatever the order written here.
DisplayScalingDisplayModel::DisplayScalingDisplayModel(QObject* parent, IDisplayScalingUI* part,
                                                       const Runtime::DisplayScalingState& state)
    : QObject(parent), part_(part), id_(state.id), support_(state.gpuScalingSupported),
      state_(state.gpuScalingOn), mode_(ValidScalingMode(state.scalingMode)), heldMode_(mode_),
      modes_(ModeList(state.scalingModes))
{
}

// part_ stays null, which makes listed() false and stops the change slots before they write; the
// other values keep their defaults.
DisplayScalingDisplayModel::DisplayScalingDisplayModel(QObject* parent, const VyxDisplayID& id)
    : QObject(parent), id_(id)
{
}

void DisplayScalingDisplayModel::setGpuscalingsupport(bool value)
{
    UI_Common::StoreIfChanged(this, support_, value, &DisplayScalingDisplayModel::gpuscalingsupportChanged);
}

void DisplayScalingDisplayModel::setGpuscalingstate(bool value)
{
    UI_Common::StoreIfChanged(this, state_, value, &DisplayScalingDisplayModel::gpuscalingstateChanged);
}

void DisplayScalingDisplayModel::setScalingmodestate(int value)
{
    UI_Common::StoreIfChanged(this, mode_, ValidScalingMode(value),
                              &DisplayScalingDisplayModel::scalingmodestateChanged);
}

void DisplayScalingDisplayModel::Update(const Runtime::DisplayScalingState& state)
{
    setGpuscalingsupport(state.gpuScalingSupported);
    setGpuscalingstate(state.gpuScalingOn);
    // The list is stored before the mode, so a handler of the mode's signal already finds the
    // modes that belong to it.
    UI_Common::StoreIfChanged(this, modes_, ModeList(state.scalingModes),
                              &DisplayScalingDisplayModel::scalingmodesChanged);
    // Kept apart from mode_, because the page writes mode_ through the property before the driver
    // has answered. This copy is what a refused mode is put back from.
    heldMode_ = ValidScalingMode(state.scalingMode);
    setScalingmodestate(heldMode_);
}

bool DisplayScalingDisplayModel::ReadAgain()
{
    // Uses part_ without a test: the slots that call this have returned already when it is null.
    const auto held = part_->Read(id_);
    if (held)
        Update(*held);
    return held.has_value();
}

void DisplayScalingDisplayModel::changedGPUScalingState(bool newValue)
{
    if (!part_)
        return;
    const bool taken = part_->SetGPUScaling(id_, newValue);
    // ReadAgain stands first because it has to run after a refused write too; with taken in front,
    // the && would skip it. The new value is shown unread only when the write was taken but the
    // display is no longer listed.
    if (!ReadAgain() && taken)
        setGpuscalingstate(newValue);
    // Logged after the read, so state_ names what the display kept and not what the cell showed
    // before.
    if (!taken)
        LogRefused(ComponentId::DisplayScalingUi, id_, QStringLiteral("GPU scaling ") + OnOff(newValue),
                   OnOff(state_));
}

void DisplayScalingDisplayModel::changedScalingModeState(int newValue)
{
    if (!part_) {
        // With no part to ask, the mode the page has already written is undone from heldMode_.
        setScalingmodestate(heldMode_);
        return;
    }
    const bool taken = part_->SetScalingMode(id_, newValue);
    // A successful read has already set both modes through Update. Without one, the answer to the
    // write decides: with 0 held and 2 asked, a taken write leaves both at 2, while a refused one
    // keeps heldMode_ at 0 and moves mode_ from 2 back to 0.
    if (!ReadAgain()) {
        if (taken)
            heldMode_ = ValidScalingMode(newValue);
        setScalingmodestate(heldMode_);
    }
    if (!taken)
        LogRefused(ComponentId::DisplayScalingUi, id_, QStringLiteral("scaling mode ") + ScalingModeName(newValue),
                   ScalingModeName(heldMode_));
}

// GlidraDisplayModel

namespace {

QString RefreshRange(const Runtime::GlidraDisplayState& state)
{
    // A record that was not queried gives an empty text instead of a range. Otherwise the limits
    // are scaled to hertz: 48000000 and 144000000 read as "48 to 144".
    if (!state.queried)
        return QString();
    return GlidraDisplayModel::tr("%1 to %2")
        .arg(state.minimumRefresh / kRefreshUnitsPerHertz)
        .arg(state.maximumRefresh / kRefreshUnitsPerHertz);
}

} // namespace

// The state is on only when the record was queried and current is above zero. Update applies the
// same rule, so the two must change together.
GlidraDisplayModel::GlidraDisplayModel(QObject* parent, IGlidraUI* part, const Runtime::GlidraDisplayState& state)
    : QObject(parent), part_(part), id_(state.id), support_(state.queried),
      state_(state.queried && state.current > 0), refreshRate_(RefreshRange(state))
{
}

GlidraDisplayModel::GlidraDisplayModel(QObject* parent, const VyxDisplayID& id) : QObject(parent), id_(id) {}

void GlidraDisplayModel::setGlidrasupport(bool value)
{
    UI_Common::StoreIfChanged(this, support_, value, &GlidraDisplayModel::glidrasupportChanged);
}

void GlidraDisplayModel::setGlidrastate(bool value)
{
    UI_Common::StoreIfChanged(this, state_, value, &GlidraDisplayModel::glidrastateChanged);
}

void GlidraDisplayModel::setRefreshrate(const QString& value)
{
    UI_Common::StoreIfChanged(this, refreshRate_, value, &GlidraDisplayModel::refreshrateChanged);
}

void GlidraDisplayModel::Update(const Runtime::GlidraDisplayState& state)
{
    setGlidrasupport(state.queried);
    setGlidrastate(state.queried && state.current > 0);
    setRefreshrate(RefreshRange(state));
}

bool GlidraDisplayModel::ReadAgain()
{
    const auto held = part_->Read(id_);
    if (held)
        Update(*held);
    return held.has_value();
}

void GlidraDisplayModel::changedGlidraState(bool newValue)
{
    if (!part_)
        return;
    const bool taken = part_->SetGlidraState(id_, newValue);
    // As in the scaling cell, the read must run whatever the write answered, and newValue is shown
    // directly only for a taken write on a display that is no longer listed.
    if (!ReadAgain() && taken)
        setGlidrastate(newValue);
    if (!taken)
        LogRefused(ComponentId::GlidraUi, id_, QStringLiteral("variable refresh ") + OnOff(newValue), OnOff(state_));
}

// VirtualResolutionDisplayModel

VirtualResolutionDisplayModel::VirtualResolutionDisplayModel(QObject* parent, IVirtualResolutionUI* part,
                                                             const Runtime::DravexDisplayState& state)
    : QObject(parent), part_(part), id_(state.id), support_(state.supported),
      state_(state.supported && state.current > 0)
{
}

VirtualResolutionDisplayModel::VirtualResolutionDisplayModel(QObject* parent, const VyxDisplayID& id)
    : QObject(parent), id_(id)
{
}

void VirtualResolutionDisplayModel::setSupported(bool value)
{
    UI_Common::StoreIfChanged(this, support_, value, &VirtualResolutionDisplayModel::supportedChanged);
}

void VirtualResolutionDisplayModel::setState(bool value)
{
    UI_Common::StoreIfChanged(this, state_, value, &VirtualResolutionDisplayModel::stateChanged);
}

void VirtualResolutionDisplayModel::Update(const Runtime::DravexDisplayState& state)
{
    setSupported(state.supported);
    // Without support the cell shows off, even if current is above zero; the constructor uses the
    // same test.
    setState(state.supported && state.current > 0);
}

bool VirtualResolutionDisplayModel::ReadAgain()
{
    const auto held = part_->Read(id_);
    if (held)
        Update(*held);
    return held.has_value();
}

void VirtualResolutionDisplayModel::changedState(bool newValue)
{
    if (!part_)
        return;
    const bool taken = part_->SetVirtualResolutionState(id_, newValue);
    // If the display has left the runtime's list, a taken write shows newValue and a refused one
    // leaves the old state, which the log line then reports as kept.
    if (!ReadAgain() && taken)
        setState(newValue);
    if (!taken)
        LogRefused(ComponentId::VirtualResolutionUi, id_, QStringLiteral("virtual resolution ") + OnOff(newValue),
                   OnOff(state_));
}

// Profile models

DisplayProfileModel::DisplayProfileModel(QObject* parent) : QObject(parent) {}

void DisplayProfileModel::SetRows(const std::vector<VyxDisplayID>& rows)
{
    // Builds even while the page is hidden, since the old cells no longer stand for the new rows.
    // Build also clears stale_, so the next pageShow does not build a second time.
    rows_ = rows;
    Build();
}

void DisplayProfileModel::OnDisplayChange()
{
    // While the page is hidden the flag just stays set, so several display changes in a row cost a
    // single build at the next pageShow.
    stale_ = true;
    Rebuild();
}

void DisplayProfileModel::FollowDriver()
{
    // Has to come before the update, which would otherwise be free to show the runtime's older
    // records again.
    ForgetReads();
    // Cells updated in place leave stale_ alone, so a display change still waiting for pageShow is
    // not lost. An empty column counts as updated and is not built here.
    if (!UpdateSettings(settings_))
        Build();
}

void DisplayProfileModel::pageShow()
{
    shown_ = true;
    Rebuild();
}

void DisplayProfileModel::pageHide()
{
    // The cells stay in place; hiding only makes later display changes wait.
    shown_ = false;
}

void DisplayProfileModel::Rebuild()
{
    // stale_ starts out true, so the first pageShow builds the column unless SetRows has done so
    // before.
    if (!stale_ || !shown_)
        return;
    Build();
}

void DisplayProfileModel::Build()
{
    // Built from the runtime of the moment: current until the next display change.
    stale_ = false;
    // The new cells are built before the old ones are replaced, and the signal follows last, so a
    // reader it wakes gets the new list.
    UI_Common::ReplaceObjects(settings_, BuildSettings(rows_));
    emit settingsChanged();
}

DisplayScalingProfileModel::DisplayScalingProfileModel(QObject* parent, IDisplayScalingUI* part,
                                                       Runtime::DisplayScalingRuntime* runtime)
    : DisplayProfileModel(parent), part_(part), runtime_(runtime)
{
}

QList<QObject*> DisplayScalingProfileModel::BuildSettings(const std::vector<VyxDisplayID>& rows)
{
    // The cells get this model as their QObject parent, so those still alive are deleted along
    // with it.
    return CellsOfRows<DisplayScalingDisplayModel>(this, part_, runtime_, rows);
}

bool DisplayScalingProfileModel::UpdateSettings(const QList<QObject*>& cells)
{
    return UpdateCells<DisplayScalingDisplayModel>(cells, runtime_);
}

void DisplayScalingProfileModel::ForgetReads()
{
    runtime_->MarkDirty();
}

GlidraProfileModel::GlidraProfileModel(QObject* parent, IGlidraUI* part, Runtime::GlidraRuntime* runtime)
    : DisplayProfileModel(parent), part_(part), runtime_(runtime)
{
}

QList<QObject*> GlidraProfileModel::BuildSettings(const std::vector<VyxDisplayID>& rows)
{
    return CellsOfRows<GlidraDisplayModel>(this, part_, runtime_, rows);
}

bool GlidraProfileModel::UpdateSettings(const QList<QObject*>& cells)
{
    return UpdateCells<GlidraDisplayModel>(cells, runtime_);
}

void GlidraProfileModel::ForgetReads()
{
    runtime_->MarkDirty();
}

VirtualResolutionProfileModel::VirtualResolutionProfileModel(QObject* parent, IVirtualResolutionUI* part,
                                                             Runtime::VirtualResolutionRuntime* runtime)
    : DisplayProfileModel(parent), part_(part), runtime_(runtime)
{
}

QList<QObject*> VirtualResolutionProfileModel::BuildSettings(const std::vector<VyxDisplayID>& rows)
{
    return CellsOfRows<VirtualResolutionDisplayModel>(this, part_, runtime_, rows);
}

bool VirtualResolutionProfileModel::UpdateSettings(const QList<QObject*>& cells)
{
    // The cell type must be the one BuildSettings creates, because UpdateCells casts to it
    // unchecked.
    return UpdateCells<VirtualResolutionDisplayModel>(cells, runtime_);
}

void VirtualResolutionProfileModel::ForgetReads()
{
    runtime_->MarkDirty();
}

// DisplayUIModel

DisplayUIModel::DisplayUIModel(QObject* parent) : BaseUiModel(parent) {}

void DisplayUIModel::setAdvancesettingfound(bool value)
{
    UI_Common::StoreAndNotify(this, advanceSettingFound_, value, &DisplayUIModel::advancesettingfoundChanged);
}

void DisplayUIModel::setDriverupdateok(bool value)
{
    UI_Common::StoreAndNotify(this, driverUpdateOk_, value, &DisplayUIModel::driverupdateokChanged);
}

void DisplayUIModel::setDisplays(const QList<QObject*>& displays)
{
    // Replaces the rows only. The feature columns keep their old pairing until SetRows is called
    // on each profile, so a caller that changes the rows has to do both.
    UI_Common::ReplaceObjects(displays_, displays);
    emit displaysChanged();
}

void DisplayUIModel::setDisplayscalingProfile(DisplayProfileModel* profile)
{
    UI_Common::ReplaceObject(scalingProfile_, profile);
    emit displayscalingProfileChanged();
}

void DisplayUIModel::setGlidraProfile(DisplayProfileModel* profile)
{
    UI_Common::ReplaceObject(glidraProfile_, profile);
    emit glidraProfileChanged();
}

void DisplayUIModel::setVirtualresolutionProfile(DisplayProfileModel* profile)
{
    UI_Common::ReplaceObject(resolutionProfile_, profile);
    emit virtualresolutionProfileChanged();
}

std::vector<DisplayProfileModel*> DisplayUIModel::Profiles() const
{
    // The pointers are those of this moment: a list kept across one of the profile setters may
    // still name the replaced profile.
    return {scalingProfile_, glidraProfile_, resolutionProfile_};
}

void DisplayUIModel::runAdvanceDisplay()
{
    // The advanced-settings program goes first: when both flags are set, the driver-update page is
    // not opened.
    if (advanceSettingFound_) {
        const QString path = ServiceLocator::GetPreferences()->GetPellorPath();
        // The path decides the arguments: only a path containing this text, matched with case,
        // gets the dashboard command and the page argument. Any other program is started with
        // "start" alone.
        if (path.contains(QStringLiteral("Pellor"))) {
            Log::DebugF(ComponentId::DisplayUi, "Advanced settings page: %s", pageArgument_.toUtf8().constData());
            Platform::StartProcess(path.toStdString(), {"start", "dashboard", pageArgument_.toStdString()});
        } else {
            Platform::StartProcess(path.toStdString(), {"start"});
        }
        return;
    }
    if (driverUpdateOk_) {
        // The launcher is asked to show before the section event is posted.
        ServiceLocator::GetLifecycle()->PostShowRequest(Foundations::LauncherShell, 0);
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_LAUNCHER_SECTION, 1, 0);
    }
}

int ValidScalingMode(int mode)
{
    // 0, 1 and 2 pass unchanged, while -1 and 3 both become 1. ScalingModeName indexes its table
    // with this result, so a wider range here needs more names there.
    return mode >= 0 && mode <= 2 ? mode : 1;
}

} // namespace UI_Display
