/*
 * Runs the tuning page between its model, the driver and a game's saved settings. Each GPU has a
 * working copy in runtimeData, made of the driver's values with the game's saved tuning laid over
 * them, and the range models are built from it. Edits wait in pendingValues and pendingSwitches
 * until Apply sends them to the current game's profile or, when no game is set, to the driver;
 * Discard drops them. Requests for a GPU other than the shown one are logged and ignored. The
 * agreement's text and its accepted state are handled here too.
 */
#include "areas/gaming/pages/TunaraUI.h"

#include "areas/gaming/pages/GameProfileStore.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGame.h"
#include "areas/gaming/runtime/TunaraRuntime.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/host/Localization.h"

#include <QFile>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

// The agreement pages, compiled into this module. Outside any namespace, as
// the resource initialiser requires.
static void InitEulaResources()
{
    Q_INIT_RESOURCE(Eulas);
}

namespace UI_GameManager {

namespace {

constexpr int kTunaraPage = ComponentId::GameManagerUi;
constexpr const char* kEulaAccepted = "EulaAccepted";
// The feature ids a GPU may report, in the order of the page's rows.
constexpr int kLastFeatureId = 13;

QString EulaPagePath(const QString& language)
{
    return QStringLiteral(":/eulas/eula_") + language + QStringLiteral(".htm");
}

// The page's text; none when there is no such page.
std::optional<QString> ReadEulaPage(const QString& language)
{
    QFile page(EulaPagePath(language));
    // An empty language is refused before the file is opened, so it can never count as a page of
    // its own.
    if (language.isEmpty() || !page.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    return QString::fromUtf8(page.readAll());
}

} // namespace

ITunaraUI::~ITunaraUI() = default;

// ------------------------------------------------------------ agreement

QString EulaPageText(const QString& language)
{
    // The initialiser of a function static runs once, so the pages are registered before the first
    // lookup and not again on later calls.
    static const bool registered = (InitEulaResources(), true);
    (void)registered;
    // Tries the full language, then its first part, then the default. For example " de-DE "
    // becomes "de_DE", so the pages tried are de_DE, de and the default language's. If none opens,
    // the result is empty.
    const QString trimmed = language.trimmed().replace(QLatin1Char('-'), QLatin1Char('_'));
    for (const QString& candidate :
         {trimmed, trimmed.section(QLatin1Char('_'), 0, 0), QString::fromLatin1(Localization::DefaultLanguage)})
        if (auto text = ReadEulaPage(candidate))
            return *text;
    return {};
}

EulaModel* CreateEulaModel(ITunaraUI* ui, QObject* parent)
{
    EulaModel* model = nullptr;
    // Once accepted, the model still exists but carries an empty name and text, so the page has an
    // object to bind to in both states.
    if (ui->IsEulaAccepted()) {
        model = new EulaModel(parent, ui, QString(), QString());
    } else {
        const QString language = ServiceLocator::GetLocalization()->GetLanguage();
        const QString text = EulaPageText(language);
        // A missing page is only logged; the model is made all the same, named "Eula" and with no
        // text.
        if (text.isEmpty())
            Log::ErrorF(kTunaraPage, "No tuning agreement page for the language \"%s\"",
                        language.toUtf8().constData());
        model = new EulaModel(parent, ui, QStringLiteral("Eula"), text);
    }
    ui->eulaModel = model;
    return model;
}

// Returns whether the write succeeded. The models already made are not changed; the new state
// shows when IsEulaAccepted is next asked.
bool TunaraUI::AcceptEula()
{
    return RegistryAccess::WriteString(RegistryAccess::kHostKey, kEulaAccepted, "true");
}

bool TunaraUI::IsEulaAccepted()
{
    std::string text;
    // A value that is missing, unreadable or empty counts as not accepted.
    if (!RegistryAccess::ReadString(RegistryAccess::kHostKey, kEulaAccepted, &text) || text.empty())
        return false;
    // Compared without regard to case, so the "true" written by AcceptEula matches, and so would
    // "True".
    return QString::fromStdString(text).toUpper() == QLatin1String("TRUE");
}

// ------------------------------------------------------------- captions

void TunaraUI::GetFeatureCaptions(int featureId, QString& name, QString& subName, QString& unit)
{
    // A null subName or unit leaves the caller's string as it was, so callers should pass in empty
    // strings.
    struct Captions {
        const char* name;
        const char* subName; // null: not assigned
        const char* unit;    // null: not assigned
    };
    // The feature id is the index into this table, so the order of the rows matters and a new row
    // belongs at the position of its id.
    static const Captions table[] = {
        {"Enable Graphics Tunara", nullptr, nullptr},
        {"Activity", nullptr, "%"},
        {"GPU Clock", "GPU Clock", "%"},
        {"Power Limit ", "Power Limit ", "%"},
        {"GPU Clock", "GPU Clock", " MHz"},
        {"Memory Clock ", "Memory Clock ", " MHz"},
        {"Power Control ", "Power Control ", "%"},
        {"Fan Speed", "Fan Speed", nullptr},
        {"Temperature", "Target GPU Temperature", "\u2103"},
        {"Fan Speed", "Fan Speed", " RPM"},
        {"Fan Speed", "Fan Speed", "%"},
        {"Fan Speed", "Target Fan Speed", "%"},
    };
    // Outside the table only the name is emptied; subName and unit are not touched.
    if (featureId < 0 || featureId >= static_cast<int>(std::size(table))) {
        name = QString();
        return;
    }
    const Captions& row = table[featureId];
    name = QString::fromUtf8(row.name);
    if (row.subName)
        subName = QString::fromUtf8(row.subName);
    if (row.unit)
        unit = QString::fromUtf8(row.unit);
}

// ------------------------------------------------------------ the page

TunaraUI::TunaraUI() = default;
TunaraUI::~TunaraUI() = default;

TunaraProfileModel* TunaraUI::CreateProfileModel(QObject* parent, Runtime_GameManager::RuntimeGame* game, int bdf)
{
    // The game and the model must be set before Discard: it checks the GPU against the model and
    // lays the game's tuning over the driver's values. Discard then does the first fill, so the
    // model is returned with its rows in place.
    currentGame = game;
    profileModel = new TunaraProfileModel(parent, this, bdf);
    Discard(bdf);
    return profileModel;
}

void TunaraUI::SetCurrentGame(Runtime_GameManager::RuntimeGame* game)
{
    // Changes the pointer only. The working copy and the rows still show the previous game until a
    // Discard or Refresh reads them again.
    currentGame = game;
}

// Guards the public operations that take a GPU; operation is used only for the log text. It also
// fails while there is no profile model, so callers may use profileModel once it returned true.
bool TunaraUI::IsShownGpu(int bdf, const char* operation) const
{
    if (profileModel && profileModel->Bdf() == bdf)
        return true;
    Log::ErrorF(kTunaraPage, "Tunara UI %s for GPU %d, which is not shown; ignored", operation, bdf);
    return false;
}

const TunaraSetting* TunaraUI::EditedFeature(int bdf, int id, const char* operation)
{
    if (!IsShownGpu(bdf, operation))
        return nullptr;
    const TunaraFeatureMap& features = GetGpuRuntimeData(bdf)->settings;
    const auto feature = features.find(id);
    if (feature == features.end()) {
        Log::ErrorF(kTunaraPage, "Tunara UI %s: GPU %d has no feature %d; ignored", operation, bdf, id);
        return nullptr;
    }
    // Points into the working copy, so it must not be kept across RefreshRuntimeData, which
    // replaces that GPU's settings.
    return &feature->second;
}

void TunaraUI::SettingChanged(int bdf, int id, int value)
{
    const TunaraSetting* feature = EditedFeature(bdf, id, "SettingChanged");
    if (!feature)
        return;
    // Both ends are allowed: with limits 0..100, 100 is accepted while 101 is logged and dropped,
    // leaving an earlier pending value for the feature in place.
    if (value < feature->min || value > feature->max) {
        Log::ErrorF(kTunaraPage, "Tunara UI SettingChanged: %d is outside %d..%d of feature %d; ignored", value,
                    feature->min, feature->max, id);
        return;
    }
    // One entry per feature: moving a slider to 60 and then to 70 leaves only 70 to apply. The
    // working copy is not changed yet.
    pendingValues[id] = value;
}

void TunaraUI::BoolSettingChanged(int bdf, int id, bool value)
{
    if (EditedFeature(bdf, id, "BoolSettingChanged"))
        pendingSwitches[id] = value;
}

void TunaraUI::Refresh(int bdf)
{
    if (!IsShownGpu(bdf, "Refresh"))
        return;
    ServiceLocator::GetTunaraRuntime()->ReadGpu(bdf);
    RefreshRuntimeData(bdf);
    // With unsaved changes the rows take only measured values and control states. The edits
    // themselves are safe in the pending maps, which a refresh does not clear.
    RebuildRangeModels(profileModel->HasChanges());
}

void TunaraUI::Apply(int bdf)
{
    if (!IsShownGpu(bdf, "Apply"))
        return;
    // The edits enter the working copy only now. Had they been written there as they were made, a
    // Refresh in between would have overwritten them.
    TunaraFeatureMap& features = GetGpuRuntimeData(bdf)->settings;
    for (const auto& [id, value] : pendingValues)
        features[id].current = value;
    for (const auto& [id, on] : pendingSwitches)
        features[id].enableDisableValue = on;

    if (currentGame) {
        // The game keeps every GPU of the working copy; the driver is left alone.
        SaveGameTuning(true);
    } else {
        // Only what the user changed; kept too in the snapshot of a game
        // running now.
        Runtime::TunaraRuntime* runtime = ServiceLocator::GetTunaraRuntime();
        // Lists the ids of edited values and edited switches. A feature edited both ways appears
        // twice: a value and a switch for id 5 give 5, 5.
        std::vector<int> changed;
        for (const auto& [id, value] : pendingValues)
            changed.push_back(id);
        for (const auto& [id, on] : pendingSwitches)
            changed.push_back(id);
        // A refused write is logged by the runtime that made it.
        ServiceLocator::GetGameManagerRuntime()->ChangeGlobalTunara(bdf, changed, [&] {
            // Switches go before values, since a fan speed in percent can be set only once the fan
            // is in manual mode; both may be part of the same edit.
            runtime->SetSwitches(bdf, pendingSwitches);
            runtime->SetValues(bdf, pendingValues);
        });
        // What the driver holds now is shown, a refused write included.
        runtime->ReadGpu(bdf);
        // No game is set in this branch, so the copy is rebuilt from the driver's values alone.
        RefreshRuntimeData(bdf);
        RebuildRangeModels(false);
    }
    // Comes last, because the code above still reads the pending maps, also by reference from
    // within the lambda.
    ClearPending();
}

// Goes back to the stored state by reading the driver and overlaying the saved tuning again. The
// pending edits must go as well, or the next Apply would write values the page no longer shows.
void TunaraUI::Discard(int bdf)
{
    if (!IsShownGpu(bdf, "Discard"))
        return;
    ServiceLocator::GetTunaraRuntime()->ReadGpu(bdf);
    RefreshRuntimeData(bdf);
    RebuildRangeModels(false);
    ClearPending();
    // Needed here too, as CreateProfileModel calls Discard directly and not through the model's
    // slot.
    profileModel->SetHasChanges(false);
}

void TunaraUI::SetToDefault(int bdf)
{
    if (!IsShownGpu(bdf, "SetToDefault"))
        return;
    if (currentGame) {
        // Touches only what the page offers: a visible range returns to its default value and a
        // visible switch is turned off. Other features keep their values.
        for (auto& [id, feature] : GetGpuRuntimeData(bdf)->settings) {
            if (feature.rangeVisible)
                feature.current = feature.defaultValue;
            if (feature.enableDisableVisible)
                feature.enableDisableValue = false;
        }
        // Stored as not enabled, unlike in Apply: the game keeps the default values but its tuning
        // is marked as off.
        SaveGameTuning(false);
    } else {
        Runtime::TunaraRuntime* runtime = ServiceLocator::GetTunaraRuntime();
        // Passes no list of ids, since a reset is not limited to the features the user edited.
        ServiceLocator::GetGameManagerRuntime()->ChangeGlobalTunara(bdf, std::nullopt,
                                                                    [&] { runtime->ResetToDefaults(bdf); });
        runtime->ReadGpu(bdf);
        RefreshRuntimeData(bdf);
    }
    // Edits made before the reset are dropped, so a later Apply cannot bring them back.
    ClearPending();
    RebuildRangeModels(false);
}

void TunaraUI::ClearRuntimeData()
{
    // Forgets the copies of all GPUs; the next GetGpuRuntimeData reads each one again when it is
    // needed. Pending edits and the rows on show are not affected.
    runtimeData.clear();
}

// Needs a current game; both callers test for one first. The whole of runtimeData is handed over,
// so GPUs looked at earlier are saved along with the shown one.
void TunaraUI::SaveGameTuning(bool enabled)
{
    currentGame->SetTunaraSettings(enabled, TunaraSettingsByGpu(runtimeData));
    StoreGameProfile(*currentGame, Runtime_GameManager::RuntimeGameDatabase::TuningPart, kTunaraPage);
}

void TunaraUI::ClearPending()
{
    pendingValues.clear();
    pendingSwitches.clear();
}

// ------------------------------------------------------- working copy

TunaraGpuSettings* TunaraUI::GetGpuRuntimeData(int bdf)
{
    // Filled on first use. After a failed read an empty entry remains, so the pointer is still
    // valid and the driver is not asked again until the next refresh.
    if (!runtimeData.count(bdf))
        RefreshRuntimeData(bdf);
    return &runtimeData[bdf];
}

void TunaraUI::RefreshRuntimeData(int bdf)
{
    std::optional<TunaraGpuSettings> driver = ServiceLocator::GetTunaraRuntime()->GetGpuSettings(bdf);
    if (!driver) {
        Log::ErrorF(kTunaraPage, "Tunara UI failed retrieve runtime data for GPU %d", bdf);
        // An empty set of settings takes the place of the failed read, replacing any older copy of
        // this GPU.
        driver.emplace();
    }
    // The old copy is replaced as a whole before the overlay, so nothing from a previously shown
    // game remains in it.
    TunaraGpuSettings& gpu = runtimeData[bdf] = std::move(*driver);

    // The global entry, and a game whose tuning is not enabled, show the driver's values as they
    // are.
    if (!currentGame || !currentGame->tunara_enabled)
        return;
    const auto saved = currentGame->tuning.find(bdf);
    if (saved == currentGame->tuning.end())
        return;
    for (const auto& [id, value] : saved->second.settings) {
        TunaraSetting& feature = gpu.settings[id];
        // Getting here means the game's tuning is enabled, so the main switch is shown as on
        // whatever value was saved for it.
        if (id == TUNARA_ENABLE_DISABLE_SWITCH) {
            feature.enableDisableValue = true;
            continue;
        }
        feature.featureId = id;
        // Only the set value and the switch come from the game; limits, default and measured value
        // stay the driver's. With a driver range of 0..100 at 50 and a saved 70, the row shows 70
        // within 0..100.
        feature.current = value.current;
        feature.enableDisableValue = value.enableDisableValue;
    }
}

// --------------------------------------------------------- range models

TunaraRangeModel* TunaraUI::CreateRangeModel(TunaraProfileModel* parent, int bdf, int featureId)
{
    const TunaraFeatureMap& features = GetGpuRuntimeData(bdf)->settings;
    const auto feature = features.find(featureId);
    // A feature the GPU does not report gives null, and RebuildRangeModels then makes no row for
    // it.
    if (feature == features.end())
        return nullptr;
    QString name, subName, unit;
    GetFeatureCaptions(featureId, name, subName, unit);
    // Works on a copy so that the id can be filled in without changing the working copy. The model
    // needs the right id: its constructor tests for the fan speed, and the heat map's axes are
    // chosen by it.
    TunaraSetting values = feature->second;
    values.featureId = featureId;
    return new TunaraRangeModel(parent, values, name, subName, unit);
}

void TunaraUI::RebuildRangeModels(bool keepEdits)
{
    if (!profileModel)
        return;
    const int bdf = profileModel->Bdf();
    // The main switch is the page's own control, not a row.
    if (!keepEdits) {
        // Skipped while edits are kept, as the user may have flipped the main switch without
        // applying it yet.
        const TunaraFeatureMap& features = GetGpuRuntimeData(bdf)->settings;
        const auto mainSwitch = features.find(TUNARA_ENABLE_DISABLE_SWITCH);
        if (mainSwitch != features.end())
            profileModel->SetMainOnOff(mainSwitch->second.enableDisableValue);
    }
    QList<TunaraRangeModel*> models;
    // Rows are built in ascending id order, leaving out missing features. The same set of features
    // therefore gives the same positions each time, which UpdateRangeModels relies on when it
    // updates row by row.
    for (int id = TUNARA_ENABLE_DISABLE_SWITCH + 1; id <= kLastFeatureId; ++id)
        if (TunaraRangeModel* model = CreateRangeModel(profileModel, bdf, id))
            models.append(model);
    // Hands the new models over; from here on the profile model decides which of them stay.
    profileModel->UpdateRangeModels(models, keepEdits);
}

} // namespace UI_GameManager
