/*
 * Shows the frame-rate targets of one GPU and writes the user's changes back, either to the driver
 * or to a game's profile. The model works on its own clone of the runtime's settings: Build takes
 * it, lays an enabled game's targets over it and copies the GPU's record into the data object, and
 * the change slots look up their record in that same clone. With a game set, an edit goes into the
 * clone and from there to the game; without one it goes to the runtime and the clone is taken
 * anew. The holder forwards the page's calls to the current model.
 */
#include "areas/gaming/pages/FrameRateUI.h"

#include "areas/gaming/pages/GameProfileStore.h"
#include "areas/gaming/runtime/RuntimeGameDatabase.h"
#include "areas/gaming/runtime/FramerateRuntime.h"
#include "areas/gaming/runtime/GameManagerRuntime.h"
#include "areas/gaming/runtime/RuntimeGame.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "ui/common/ModelObjects.h"
#include "ui/common/UIThreadSubscription.h"

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace UI_GameManager {

namespace {

using Runtime::FramerateRuntime;
using FramerateChange = Runtime::GameManagerRuntime::FramerateChange;

constexpr int kFrameRatePage = ComponentId::FramerateUi;

// A shown value: every value's signal goes out when the page is built, only
// a changed value's when the page follows the driver.
template <class T, class Signal>
void ShowValue(FrameRateDataModel* data, T& member, const T& value, Signal signal, bool everyValue)
{
    if (everyValue)
        UI_Common::StoreAndNotify(data, member, value, signal);
    else
        UI_Common::StoreIfChanged(data, member, value, signal);
}

// A change of the user's to the global targets: to the driver, and into the
// snapshot of a game running now.
void ChangeGlobalTargets(int bdf, int side, FramerateChange change, const std::function<void()>& write)
{
    // The callbacks handed in here capture their caller's arguments by reference, so they are
    // valid only until this call returns.
    ServiceLocator::GetGameManagerRuntime()->ChangeGlobalFramerate(bdf, side, change, write);
}

// Whether a slot's side id names a power source; another is logged.
bool KnownSide(int id_, const char* slot)
{
    if (id_ == FramerateRuntime::kAC || id_ == FramerateRuntime::kDC)
        return true;
    Log::ErrorF(kFrameRatePage, "FrameRate UI %s: unknown power source %d; ignored", slot, id_);
    return false;
}

} // namespace

// ------------------------------------------------------------ profile model

FrameRateProfileModel::FrameRateProfileModel(QObject* parent, FrameRateUI* holder_,
                                             Runtime_GameManager::RuntimeGame* game_, int bdf_)
    : QObject(parent),
      holder(holder_),
      bdf(bdf_),
      game(game_),
      bridge(std::make_unique<UI_Common::UIThreadSubscription>(
          kFrameRatePage, std::initializer_list<std::uint32_t>{KX_EVENT_RESTORE_FACTORY_DEFAULTS}, this,
          &FrameRateProfileModel::OnResetEvent))
{
}

// Defined here, where UIThreadSubscription is a complete type, as deleting it through the
// unique_ptr requires.
FrameRateProfileModel::~FrameRateProfileModel() = default;

void FrameRateProfileModel::SetProfileData(QObject* data)
{
    // An object of another type casts to null, so passing one clears the profile data.
    const QPointer<FrameRateDataModel> values = qobject_cast<FrameRateDataModel*>(data);
    UI_Common::StoreIfChanged(this, profileData, values, &FrameRateProfileModel::profileDataChanged);
}

int FrameRateProfileModel::OnResetEvent(QObject* model, const EventArgs*)
{
    auto* shown = static_cast<FrameRateProfileModel*>(model);
    // Without the mark Refresh would do nothing, since the last completed build cleared it.
    shown->refreshable = true;
    shown->Refresh();
    return 0;
}

void FrameRateProfileModel::Refresh()
{
    // The mark lets repeated calls cost nothing: a completed build clears it, while one that stops
    // early leaves it set, so a later call tries again.
    if (refreshable)
        Build(true);
}

void FrameRateProfileModel::FollowDriver()
{
    // Skips the refreshable check, but a completed build still clears the mark. An enabled game's
    // targets cover the driver's here too.
    Build(false);
}

void FrameRateProfileModel::Build(bool everyValue)
{
    if (bdf <= 0)
        return;
    // Replaces the whole clone, so a record pointer obtained before a build must not be used after
    // it.
    settings = ServiceLocator::GetFramerateRuntime()->CloneSettings();
    FramerateSetting* rec = settings.Find(bdf);
    if (!rec) {
        // A GPU the runtime has no record of: nothing to show.
        Log::ErrorF(kFrameRatePage, "FrameRate UI has no frame-rate record for GPU %d", bdf);
        return;
    }
    if (game && game->framerate_enabled) {
        // The game's targets over the driver's ranges and capabilities.
        for (const auto& [gpu, saved] : game->framerate) {
            // Both the saved entry and the GPU's record can be absent; such a GPU keeps the
            // driver's values.
            FramerateSetting* shown = saved ? settings.Find(gpu) : nullptr;
            if (!shown)
                continue;
            // Only the switch and target of each side are copied, in place, so rec below already
            // sees them. With a driver range of 30 to 120 at 90 and a saved target of 60, the page
            // shows 60 within 30 to 120.
            shown->acFPSEnabled_ = saved->acFPSEnabled_;
            shown->acFPSCurrent_ = saved->acFPSCurrent_;
            shown->dcFPSEnabled_ = saved->dcFPSEnabled_;
            shown->dcFPSCurrent_ = saved->dcFPSCurrent_;
        }
    }
    if (!profileData) {
        // Made on first need, or again after SetProfileData cleared it. The model is its parent,
        // and the object is announced before its values are filled in, which then send their own
        // signals.
        profileData = new FrameRateDataModel(this);
        emit profileDataChanged();
    }

    using D = FrameRateDataModel;
    D* data = profileData;
    ShowValue(data, data->framerateACSupport, rec->acFPSSupported_ != 0, &D::framerateACSupportChanged, everyValue);
    // For an unsupported side only the support flag is updated; its name, range, target and switch
    // keep what they last held.
    if (data->framerateACSupport) {
        ShowValue(data, data->framerateACName, QStringLiteral("Frame Rate Target"), &D::framerateACNameChanged,
                  everyValue);
        ShowValue(data, data->framerateACMin, rec->acFPSMin_, &D::framerateACMinChanged, everyValue);
        ShowValue(data, data->framerateACMax, rec->acFPSMax_, &D::framerateACMaxChanged, everyValue);
        ShowValue(data, data->framerateACCurrent, rec->acFPSCurrent_, &D::framerateACCurrentChanged, everyValue);
        ShowValue(data, data->framerateACEnable, rec->acFPSEnabled_ != 0, &D::framerateACEnableChanged, everyValue);
    }
    ShowValue(data, data->framerateDCSupport, rec->dcFPSSupported_ != 0, &D::framerateDCSupportChanged, everyValue);
    if (data->framerateDCSupport) {
        ShowValue(data, data->framerateDCName, QStringLiteral("Frame Rate Target (On Battery)"),
                  &D::framerateDCNameChanged, everyValue);
        ShowValue(data, data->framerateDCMin, rec->dcFPSMin_, &D::framerateDCMinChanged, everyValue);
        ShowValue(data, data->framerateDCMax, rec->dcFPSMax_, &D::framerateDCMaxChanged, everyValue);
        ShowValue(data, data->framerateDCCurrent, rec->dcFPSCurrent_, &D::framerateDCCurrentChanged, everyValue);
        ShowValue(data, data->framerateDCEnable, rec->dcFPSEnabled_ != 0, &D::framerateDCEnableChanged, everyValue);
    }
    refreshable = false;
}

FramerateSetting* FrameRateProfileModel::SlotRecord(int bdf_, const char* slot)
{
    if (!holder)
        return nullptr;
    // Only the GPU this model shows is accepted, so a late call from a control built for another
    // GPU cannot change a record the user doesn't see.
    FramerateSetting* record = bdf_ == bdf && bdf > 0 ? settings.Find(bdf_) : nullptr;
    if (!record)
        Log::ErrorF(kFrameRatePage, "FrameRate UI %s: no shown frame-rate record for GPU %d; ignored", slot, bdf_);
    return record;
}

void FrameRateProfileModel::StoreInGame()
{
    // Needs a game, which both callers check first. The whole clone is handed over, so the values
    // of the side not edited go along with the changed one.
    game->SetFramerateSettings(true, FramerateSettingsByGpu(settings));
    StoreGameProfile(*game, Runtime_GameManager::RuntimeGameDatabase::FrameRatePart, kFrameRatePage);
}

// Shared by the switch and target slots: target selects which of the two is changed and id_ which
// side. The result is false on every path, so it doesn't tell whether the change was taken.
bool FrameRateProfileModel::ChangeSide(int bdf_, int id_, int value, bool target, const char* slot)
{
    FramerateSetting* record = SlotRecord(bdf_, slot);
    if (!record || !KnownSide(id_, slot))
        return false;
    const bool ac = id_ == FramerateRuntime::kAC;
    if (target) {
        // Both bounds are allowed: with 30 to 120, a target of 120 passes and 121 is logged and
        // dropped. Switch values skip this check.
        const int min = ac ? record->acFPSMin_ : record->dcFPSMin_;
        const int max = ac ? record->acFPSMax_ : record->dcFPSMax_;
        if (value < min || value > max) {
            Log::ErrorF(kFrameRatePage, "FrameRate UI %s: %d is outside %d..%d; ignored", slot, value, min, max);
            return false;
        }
    }
    if (game) {
        using R = FramerateSetting;
        // Picks one of four fields: a target of 60 for the battery side writes 60 to
        // dcFPSCurrent_, while a switch is stored as 0 or 1.
        int R::*field = target ? (ac ? &R::acFPSCurrent_ : &R::dcFPSCurrent_) : (ac ? &R::acFPSEnabled_ : &R::dcFPSEnabled_);
        record->*field = target ? value : (value != 0 ? 1 : 0);
        StoreInGame();
    } else {
        if (target)
            ChangeGlobalTargets(bdf_, id_, FramerateChange::Target,
                                [&] { ServiceLocator::GetFramerateRuntime()->SetValue(bdf_, id_, value); });
        else
            ChangeGlobalTargets(bdf_, id_, FramerateChange::Switch,
                                [&] { ServiceLocator::GetFramerateRuntime()->SetEnabled(bdf_, id_, value != 0); });
        // What the driver holds now is shown; a control whose value the
        // driver refused (logged by the runtime) is told again to show the
        // driver's.
        FollowDriver();
        if (!profileData)
            return false;
        using D = FrameRateDataModel;
        D* data = profileData;
        // If the driver keeps 60 after a request for 75, the stored value never changed and the
        // build sent no signal, so the control would stay at 75; this extra signal makes it read
        // 60 again.
        if (target && (ac ? data->framerateACCurrent : data->framerateDCCurrent) != value)
            emit(data->*(ac ? &D::framerateACCurrentChanged : &D::framerateDCCurrentChanged))();
        else if (!target && (ac ? data->framerateACEnable : data->framerateDCEnable) != (value != 0))
            emit(data->*(ac ? &D::framerateACEnableChanged : &D::framerateDCEnableChanged))();
        return false;
    }
    if (!profileData)
        return false;
    using D = FrameRateDataModel;
    D* data = profileData;
    if (target)
        UI_Common::StoreAndNotify(data, ac ? data->framerateACCurrent : data->framerateDCCurrent, value,
                                  ac ? &D::framerateACCurrentChanged : &D::framerateDCCurrentChanged);
    else
        UI_Common::StoreAndNotify(data, ac ? data->framerateACEnable : data->framerateDCEnable, value != 0,
                                  ac ? &D::framerateACEnableChanged : &D::framerateDCEnableChanged);
    return false;
}

bool FrameRateProfileModel::frBoolSettingChanged(int bdf_, int id_, bool newValue_)
{
    return ChangeSide(bdf_, id_, newValue_ ? 1 : 0, false, "frBoolSettingChanged");
}

bool FrameRateProfileModel::frIntSettingChanged(int bdf_, int id_, int newValue_)
{
    return ChangeSide(bdf_, id_, newValue_, true, "frIntSettingChanged");
}

bool FrameRateProfileModel::frReset(int bdf_)
{
    FramerateSetting* record = SlotRecord(bdf_, "frReset");
    if (!record)
        return false;
    if (!game) {
        ChangeGlobalTargets(bdf_, 0, FramerateChange::Reset,
                            [&] { ServiceLocator::GetFramerateRuntime()->Reset(bdf_); });
        // The page shows the driver's defaults as the driver now holds them.
        refreshable = true;
        // Marking first makes this a full build that signals every value, so controls reread even
        // values the reset left alike.
        Refresh();
        return false;
    }
    // A game's targets stay; both sides are switched off.
    record->acFPSEnabled_ = 0;
    record->dcFPSEnabled_ = 0;
    // Stored through the same path as an edit, so a target of 60 stays in the profile with its
    // side switched off.
    StoreInGame();
    if (profileData) {
        using D = FrameRateDataModel;
        D* data = profileData;
        UI_Common::StoreAndNotify(data, data->framerateACEnable, false, &D::framerateACEnableChanged);
        UI_Common::StoreAndNotify(data, data->framerateDCEnable, false, &D::framerateDCEnableChanged);
    }
    return false;
}

// ------------------------------------------------------------------ holder

FrameRateProfileModel* FrameRateUI::CreateProfileModel(QObject* parent, Runtime_GameManager::RuntimeGame* game,
                                                       int bdf)
{
    // The replaced model waits for its deletion; it must not reach a game
    // copy that the page may free before then.
    if (current)
        current->SetGame(nullptr);
    current = new FrameRateProfileModel(parent, this, game, bdf);
    current->Refresh();
    return current;
}

void FrameRateUI::Refresh()
{
    if (!current)
        return;
    // Marks before refreshing, so the page's request always rebuilds, even right after a completed
    // build.
    current->SetRefreshable();
    current->Refresh();
}

void FrameRateUI::FollowDriver()
{
    if (current)
        current->FollowDriver();
}

void FrameRateUI::SetCurrentGame(Runtime_GameManager::RuntimeGame* game)
{
    // Asks for no rebuild itself; the values shown follow the new game at the next Refresh or
    // FollowDriver.
    if (current)
        current->SetGame(game);
}

} // namespace UI_GameManager
