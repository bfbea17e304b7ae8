#pragma once
// The native side of the GPU tuning page: a working copy of the GPUs' tuning
// state (the driver's, with the shown game's saved values laid over it), the
// user's pending edits for the shown GPU, and their apply, discard and reset
// either to the driver (the global entry) or into the game's saved tuning in
// the game library. It builds the page's profile, range and agreement models.
// Owned by the gaming application UI; UI thread only.
#include "areas/gaming/pages/TunaraModels.h"
#include "core/host/TunaraSettings.h"

#include <QPointer>
#include <QString>

#include <unordered_map>

namespace Runtime_GameManager {
class RuntimeGame;
}

namespace UI_GameManager {

class ITunaraUI {
public:
    virtual ~ITunaraUI();

    // Pending edits of the shown GPU.
    virtual void SettingChanged(int bdf, int id, int value) = 0;
    virtual void BoolSettingChanged(int bdf, int id, bool value) = 0;
    // Reads the GPU again; pending edits stay in the models.
    virtual void Refresh(int bdf) = 0;
    virtual void SetToDefault(int bdf) = 0;
    // The user accepted the tuning agreement (registry value EulaAccepted).
    virtual bool AcceptEula() = 0;
    virtual bool IsEulaAccepted() = 0;
    virtual void ClearRuntimeData() = 0;
    virtual void Apply(int bdf) = 0;
    virtual void Discard(int bdf) = 0;

protected:
    friend EulaModel* CreateEulaModel(ITunaraUI* ui, QObject* parent);
    // The model of the last CreateEulaModel; owned by its Qt parent.
    QPointer<EulaModel> eulaModel;
};

// The agreement model: empty once accepted, else the agreement page in the
// UI language.
EulaModel* CreateEulaModel(ITunaraUI* ui, QObject* parent);

// The agreement page of a language: the page of the full locale name
// ("pt_BR"), else of its language part ("de"), else the English page; empty
// when none can be read.
QString EulaPageText(const QString& language);

class TunaraUI final : public ITunaraUI {
public:
    TunaraUI();
    ~TunaraUI() override;

    void SettingChanged(int bdf, int id, int value) override;
    void BoolSettingChanged(int bdf, int id, bool value) override;
    void Refresh(int bdf) override;
    void SetToDefault(int bdf) override;
    bool AcceptEula() override;
    bool IsEulaAccepted() override;
    void ClearRuntimeData() override;
    void Apply(int bdf) override;
    void Discard(int bdf) override;

    // A new profile model for the game (null: the global entry) and GPU,
    // filled from the driver; pending edits are dropped. The caller releases
    // the previous model.
    TunaraProfileModel* CreateProfileModel(QObject* parent, Runtime_GameManager::RuntimeGame* game, int bdf);
    // The game the shown entry now refers to (the gaming UI rebuilt its list).
    void SetCurrentGame(Runtime_GameManager::RuntimeGame* game);

    // The working copy of a GPU, read first when absent.
    TunaraGpuSettings* GetGpuRuntimeData(int bdf);
    // Replaces the GPU's working copy by the driver's state with the current
    // game's saved values laid over it.
    void RefreshRuntimeData(int bdf);
    // A model of one feature of the GPU's working copy; null when it has none.
    TunaraRangeModel* CreateRangeModel(TunaraProfileModel* parent, int bdf, int featureId);
    // Builds the shown GPU's range models anew and hands them to the profile
    // model; keepEdits leaves the user's values in the kept models.
    void RebuildRangeModels(bool keepEdits);

    static void GetFeatureCaptions(int featureId, QString& name, QString& subName, QString& unit);

    const std::unordered_map<int, int>& PendingValues() const { return pendingValues; }
    const std::unordered_map<int, bool>& PendingSwitches() const { return pendingSwitches; }

private:
    // Whether bdf is the shown GPU; a call for another is logged and ignored.
    bool IsShownGpu(int bdf, const char* operation) const;
    // The shown GPU's feature that an edit names; null (logged) when none.
    const TunaraSetting* EditedFeature(int bdf, int id, const char* operation);
    // Stores the working copy as the game's saved tuning and saves the library.
    void SaveGameTuning(bool enabled);
    void ClearPending();

    QPointer<TunaraProfileModel> profileModel;
    Runtime_GameManager::RuntimeGame* currentGame = nullptr;
    TunaraSettingsByGpu runtimeData;
    std::unordered_map<int, int> pendingValues;
    std::unordered_map<int, bool> pendingSwitches;
};

} // namespace UI_GameManager
