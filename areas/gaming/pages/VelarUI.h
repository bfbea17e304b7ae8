#pragma once
// The page service of the 3D settings: the driver's 3D settings of one
// application (or the global ones) on one GPU as the models of the page, and
// the user's choices written back through the 3D runtime. Profiles are named
// by a path: ":global", an executable's full path, or a store key
// ("steamappid:...", "upc_product_id:...", "contentid:..."). A profile read is
// cached for the page's lists; a new model, a choice and a restore read the
// driver again first and again after their write, so the page shows what the
// driver holds (also when it refused the write). Showing a page writes
// nothing: values that no choice stands for are shown as they are. A choice
// writes only what it changed of the global settings. The current model is rebuilt in place after every change and
// when the driver's values change, so the page's delegates stay bound to the
// same objects. UI thread only; not a QObject.
#include "areas/gaming/pages/VelarProfileModel.h"
#include "areas/gaming/pages/VelarSettingTable.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <set>

namespace UI_GameManager {

class VelarUI final : public IVelarUI {
public:
    static constexpr const char* kGlobalPath = ":global";

    VelarUI();
    ~VelarUI() override;
    VelarUI(const VelarUI&) = delete;
    VelarUI& operator=(const VelarUI&) = delete;

    // A new model of the path's profile on the GPU, made the current one;
    // null when there is no profile. The previous model stays its owner's.
    VelarProfileModel* CreateProfileModel(QObject* parent, const QString& path, int bdf);
    // The application has settings of its own, as the driver's store holds
    // them now (read past the cached copies: another program may have
    // assigned, switched or removed them since).
    bool HasProfile(const QString& path);
    // Its profile in the store now is switched off or holds nothing of its own.
    bool IsProfileInactive(const QString& path);
    // An application's own profile as the store holds it now, uncached;
    // null for the global settings or without the runtime.
    static std::unique_ptr<Runtime::VelarAppProfile> StoredProfile(const QString& path);
    // Writes the profile as the driver holds it now in the form asked for
    // (an application's own settings switched on or off); an application's
    // profile in the store is replaced whole, and stays as it was when the
    // driver refuses the new one. 0, else the driver's error (logged).
    int ApplyProfile(const QString& path, bool disabled);
    // Drops the path's cached profile; an empty path drops every one.
    void RemoveCachedProfile(const QString& path);
    // The driver's values changed: every cached profile goes and the current
    // model shows the values read again, in place.
    void ReloadFromDriver();
    // An application's profile in the driver's store changed since it was
    // read (another program wrote it): the current model of an application
    // shows it, in place. The store announces no change, so the page asks
    // while it shows. True when the model was rebuilt.
    bool FollowStore();
    // The cached profile of a path, null when none is cached.
    const Runtime::VelarAppProfile* CachedProfile(const QString& path) const;

    // IVelarUI: the page's choices. Bad input (an unknown GPU or setting, a
    // choice the setting does not offer) is logged and changes nothing.
    void SettingChanged(const QString& path, int bdf, int id, int ivalue, const QString& svalue) override;
    void DeleteProfile(const QString& path) override;
    void RestoreDefaultProfile(const QString& path, int bdf) override;

    // The setting table: a model of one setting (always one; an unknown id
    // gives a hidden one without choices), its caption, and a choice
    // written into the cached profile.
    VelarSettingModel* CreateSettingModel(QObject* parent, const QString& path, int bdf, int id);
    static QString GetSettingCaption(int id);
    void SetSettingValue(const QString& path, int bdf, int id, int ivalue, const QString& svalue);

private:
    using VelarValues = Runtime::VelarAppProfile::Values;
    Runtime::VelarAppProfile* FindProfile(const QString& path);
    // Builds the model's lists from the values as they are; writes nothing.
    void BuildProfileModel(const QString& path, VelarProfileModel* model);
    // Writes the cached profile to the driver: 0, else the driver's error
    // (logged).
    int StoreProfile(const QString& path, bool disabled);
    // The path's cached profile and the global one it is built over go, so
    // the next lookup reads the driver.
    void DropDriverCopies(const QString& path);
    // Writes what differs from the values read: the changed global values,
    // or an application's profile (whole, as the store keeps it) unless it
    // holds no settings of its own.
    int WriteChanges(const QString& path, const VelarValues& before);
    // The rows shown with values no choice stands for (set by another
    // program), and the rows a choice left so, given their fallback choice.
    static std::set<int> RowsSetElsewhere(Runtime::VelarAppProfile& profile, bool global, int bdf);
    void SettleRows(const QString& path, int bdf, int chosen, const std::set<int>& setElsewhere);
    void Rebuild(const QString& path);
    // The row of a setting as the profile's values give it on that GPU.
    static VelarSettingRow ReadSettingRow(Runtime::VelarAppProfile& profile, bool global, int bdf, int id);
    // Why a choice cannot be taken; empty when it can, with held set when
    // the choice is the driver's values that no choice stands for.
    QString RefuseChoice(const QString& path, int bdf, int id, int ivalue, const QString& svalue, bool* held);
    static bool KnownGpu(int bdf);

    QPointer<VelarProfileModel> current_;
    QString currentPath_;
    std::map<QString, std::unique_ptr<Runtime::VelarAppProfile>> cache_;
    // An application's profile as the store held it when it was cached,
    // before the global values were filled in.
    std::map<QString, Runtime::VelarAppProfile> stored_;
};

} // namespace UI_GameManager
