// The tuning page's native side over the stand-in driver: edits applied to
// the driver (global entry; kept too for the end of a game running
// meanwhile) or into a game's saved tuning in the library file, discarded
// and reset; the range and heat-map models it builds; the
// agreement's page by language and its acceptance; and edits it refuses.
#include "areas/gaming/pages/TunaraUI.h"

#include "areas/gaming/runtime/RuntimeGame.h"
#include "areas/gaming/tests/support/PageMachine.h"
#include "areas/gaming/tests/support/TunaraTestSupport.h"
#include "core/base/RegistryAccess.h"
#include "core/host/Localization.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PageTest;
using TunaraTest::Driver;
using TunaraTest::DriverFeature;
using UI_GameManager::TunaraProfileModel;
using UI_GameManager::TunaraRangeModel;
using UI_GameManager::TunaraUI;

// tuning.json: adapters 0 and 1 use interface version 5, 2 and 3 version 6,
// 4 has no tuning.
constexpr int kV5 = 0;
constexpr int kV6 = 2;
constexpr int kNoTuning = 4;

TunaraRangeModel* Range(TunaraProfileModel* model, int featureId)
{
    for (QObject* object : model->RangeModels()) {
        auto* range = qobject_cast<TunaraRangeModel*>(object);
        if (range && range->id() == featureId)
            return range;
    }
    ADD_FAILURE() << "no range model of feature " << featureId;
    return nullptr;
}

// A value of the feature's range other than its current one.
int OtherValue(const TunaraRangeModel& range)
{
    const int step = std::max(range.step(), 1);
    return range.currentValue() - step >= range.min() ? range.currentValue() - step : range.currentValue() + step;
}

class TunaraPage : public ::testing::Test {
protected:
    TunaraPage() : page("tuning.json") {}
    static int Bdf(int adapterIndex) { return GpuRuntimeTest::Bdf(adapterIndex); }
    TunaraProfileModel* Show(RuntimeGame* game, int adapterIndex)
    {
        return ui.CreateProfileModel(page.models.get(), game, Bdf(adapterIndex));
    }

    PageMachine page;
    TunaraUI ui;
};

// Global entry: the last edit of a feature reaches the driver on apply, on
// both interface versions, and the models show what the driver then holds.
TEST_F(TunaraPage, AppliedGlobalEditsReachTheDriver)
{
    struct Row {
        int adapter;
        int featureId;
    };
    for (const Row row : {Row{kV5, GPU_CLOCK_ABS}, Row{kV5, POWER_CONTROL_ABS}, Row{kV6, POWER_CONTROL_ABS},
                          Row{kV6, GPU_TEMPERATURE_ABS}}) {
        SCOPED_TRACE(testing::Message() << "adapter " << row.adapter << " feature " << row.featureId);
        TunaraProfileModel* model = Show(nullptr, row.adapter);
        TunaraRangeModel* range = Range(model, row.featureId);
        ASSERT_TRUE(range && range->rangeVisible());
        const int wanted = OtherValue(*range);
        model->TNSettingChanged(Bdf(row.adapter), row.featureId, range->max()); // replaced by the next edit
        model->TNSettingChanged(Bdf(row.adapter), row.featureId, wanted);
        EXPECT_TRUE(model->HasChanges());
        model->apply(Bdf(row.adapter));

        EXPECT_FALSE(model->HasChanges());
        EXPECT_TRUE(ui.PendingValues().empty());
        EXPECT_EQ(Range(model, row.featureId)->currentValue(), wanted);
        EXPECT_EQ(DriverFeature(row.adapter, row.featureId).current, wanted);
    }
}

// Discarded edits never reach the driver; a refresh while edits are pending
// keeps the user's values in the models but takes the measured ones, and the
// discard shows the driver's.
TEST_F(TunaraPage, DiscardedEditsLeaveTheDriverAlone)
{
    TunaraGpuSettings before = Driver(kV6);
    TunaraProfileModel* model = Show(nullptr, kV6);
    TunaraRangeModel* range = Range(model, POWER_CONTROL_ABS);
    ASSERT_NE(range, nullptr);
    const int driverValue = range->currentValue();
    const int edited = OtherValue(*range);
    range->setProperty("currentValue", edited); // as the page's slider does
    model->TNSettingChanged(Bdf(kV6), POWER_CONTROL_ABS, edited);
    model->TNBoolSettingChanged(Bdf(kV6), TUNARA_ENABLE_DISABLE_SWITCH, true);

    std::string error;
    ASSERT_TRUE(VyxSim::SetTuningFact(kV6, "activity", 88, &error)) << error; // the GPU got busier
    before.settings[GPU_ACTIVILITY_PERCENTAGE].actual = 88;
    model->RefreshTN(Bdf(kV6));
    EXPECT_EQ(Range(model, POWER_CONTROL_ABS), range) << "a list of the same length keeps its models";
    EXPECT_EQ(range->currentValue(), edited);
    EXPECT_EQ(Range(model, GPU_ACTIVILITY_PERCENTAGE)->actualValue(), 88) << "measured values follow the driver";
    EXPECT_TRUE(model->HasChanges());

    model->discard(Bdf(kV6));
    EXPECT_EQ(range->currentValue(), driverValue);
    EXPECT_FALSE(model->HasChanges());
    EXPECT_TRUE(ui.PendingValues().empty() && ui.PendingSwitches().empty());
    model->apply(Bdf(kV6)); // nothing pending: nothing changes
    EXPECT_EQ(Driver(kV6), before);
}

// A game's apply keeps every GPU of the working copy in the game's saved
// tuning, in the library file, and leaves the driver alone; the game's page
// shows the saved values; its reset restores the defaults and switches the
// game's tuning off.
TEST_F(TunaraPage, GameEditsAreKeptInTheLibraryFileNotTheDriver)
{
    const TunaraGpuSettings driverV5 = Driver(kV5);
    const TunaraGpuSettings driverV6 = Driver(kV6);
    RuntimeGame game = page.LibraryGame("Alpha");
    Show(&game, kV6); // the working copy now holds the version-6 GPU too
    TunaraProfileModel* model = Show(&game, kV5);
    TunaraRangeModel* clock = Range(model, GPU_CLOCK_ABS);
    ASSERT_NE(clock, nullptr);
    const int wanted = OtherValue(*clock);
    model->TNSettingChanged(Bdf(kV5), GPU_CLOCK_ABS, wanted);
    model->apply(Bdf(kV5));

    EXPECT_EQ(Driver(kV5), driverV5);
    EXPECT_EQ(Driver(kV6), driverV6);
    RuntimeGame saved = SavedGame("Alpha");
    EXPECT_TRUE(saved.tunara_enabled);
    EXPECT_TRUE(saved.profileCustomized);
    ASSERT_EQ(saved.tuning.count(Bdf(kV5)), 1u);
    EXPECT_EQ(saved.tuning.count(Bdf(kV6)), 1u) << "every GPU of the working copy is kept";
    EXPECT_EQ(saved.tuning[Bdf(kV5)].settings[GPU_CLOCK_ABS].current, wanted);
    EXPECT_FALSE(SavedGame("Beta").tunara_enabled);

    // A new page for the game, as after a restart: the saved value over the driver's.
    TunaraUI again;
    TunaraProfileModel* shown = again.CreateProfileModel(page.models.get(), &saved, Bdf(kV5));
    EXPECT_EQ(Range(shown, GPU_CLOCK_ABS)->currentValue(), wanted);
    EXPECT_TRUE(shown->property("mainOnOff").toBool()) << "the page's switch shows the game's tuning on";

    shown->setTNToDefault(Bdf(kV5));
    saved = SavedGame("Alpha");
    EXPECT_FALSE(saved.tunara_enabled);
    int resetRanges = 0;
    for (const auto& [id, feature] : saved.tuning[Bdf(kV5)].settings) {
        const auto driver = driverV5.settings.find(id);
        if (driver == driverV5.settings.end())
            continue;
        EXPECT_TRUE(!driver->second.enableDisableVisible || !feature.enableDisableValue) << "feature " << id;
        if (!driver->second.rangeVisible)
            continue;
        EXPECT_EQ(feature.current, driver->second.defaultValue) << "feature " << id;
        ++resetRanges;
    }
    EXPECT_GT(resetRanges, 0);
    EXPECT_EQ(Range(shown, GPU_CLOCK_ABS)->currentValue(), driverV5.settings.at(GPU_CLOCK_ABS).defaultValue);
    EXPECT_EQ(Driver(kV5), driverV5);
}

// The global reset gives the driver's defaults back.
TEST_F(TunaraPage, GlobalResetRestoresTheDriversDefaults)
{
    TunaraProfileModel* model = Show(nullptr, kV6);
    TunaraRangeModel* power = Range(model, POWER_CONTROL_ABS);
    ASSERT_NE(power, nullptr);
    const int defaultValue = Driver(kV6).settings.at(POWER_CONTROL_ABS).defaultValue;
    const int changed = defaultValue == power->max() ? power->min() : power->max();
    model->TNSettingChanged(Bdf(kV6), POWER_CONTROL_ABS, changed);
    model->apply(Bdf(kV6));
    ASSERT_EQ(DriverFeature(kV6, POWER_CONTROL_ABS).current, changed);

    model->setTNToDefault(Bdf(kV6));
    EXPECT_EQ(DriverFeature(kV6, POWER_CONTROL_ABS).current, defaultValue);
    EXPECT_EQ(Range(model, POWER_CONTROL_ABS)->currentValue(), defaultValue);
}

// While a game's own values are in the driver (a snapshot is pending), an
// applied global edit is kept in the snapshot too, so the game's end keeps
// it; what the game set of the other features is not. The global reset keeps
// the GPU's defaults.
TEST_F(TunaraPage, GlobalEditsWhileAGameRunsAreKeptForItsEnd)
{
    const auto snapshot = [] {
        QFile file(ServiceLocator::GetPreferences()->GetLocalDataFolder() + QStringLiteral("/gmrevert.blb"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        int result = -1;
        RuntimeGame game = RuntimeGame::FromJson(QJsonDocument::fromJson(file.readAll()).object(), &result);
        EXPECT_EQ(result, 0);
        return game.tuning[Bdf(kV6)].settings;
    };
    ASSERT_TRUE(page.library->SaveGlobalSettings());
    const TunaraFeatureMap before = snapshot();
    ASSERT_TRUE(before.count(POWER_CONTROL_ABS) && before.count(GPU_TEMPERATURE_ABS));
    TunaraProfileModel* model = Show(nullptr, kV6);
    const int power = OtherValue(*Range(model, POWER_CONTROL_ABS));
    // A game's target temperature switched in.
    page.tuning->SetValues(Bdf(kV6), {{GPU_TEMPERATURE_ABS, OtherValue(*Range(model, GPU_TEMPERATURE_ABS))}});
    ASSERT_NE(DriverFeature(kV6, GPU_TEMPERATURE_ABS).current, before.at(GPU_TEMPERATURE_ABS).current);

    model->TNSettingChanged(Bdf(kV6), POWER_CONTROL_ABS, power);
    model->apply(Bdf(kV6));
    TunaraFeatureMap kept = snapshot();
    EXPECT_EQ(kept.at(POWER_CONTROL_ABS).current, power);
    EXPECT_EQ(kept.at(GPU_TEMPERATURE_ABS).current, before.at(GPU_TEMPERATURE_ABS).current);

    model->setTNToDefault(Bdf(kV6));
    kept = snapshot();
    const TunaraGpuSettings driver = Driver(kV6);
    for (const auto& [id, feature] : kept) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(driver.settings.count(id));
        EXPECT_EQ(feature.current, driver.settings.at(id).current);
    }
    EXPECT_EQ(kept.at(POWER_CONTROL_ABS).current, driver.settings.at(POWER_CONTROL_ABS).defaultValue);
}

// Each write of interface version 5 that the driver refuses (as `kxdriver
// fail` makes it) is logged by the runtime and by the page, and the page
// shows what the driver kept: the values, the switches, the reset's; and
// version 6's values the same way.
TEST_F(TunaraPage, RefusedTuningWritesAreLoggedAndShowWhatTheDriverKept)
{
    const int bdf = Bdf(kV5);
    const auto edit = [](int featureId, int adapter = kV5) {
        return [featureId, adapter](TunaraProfileModel* shown) {
            shown->TNSettingChanged(Bdf(adapter), featureId, OtherValue(*Range(shown, featureId)));
            shown->apply(Bdf(adapter));
        };
    };
    const auto fanSwitch = [bdf](bool user) {
        return [bdf, user](TunaraProfileModel* shown) {
            shown->TNBoolSettingChanged(bdf, FAN_SPEED_PERCENTAGE, user);
            shown->apply(bdf);
        };
    };
    const auto reset = [bdf](TunaraProfileModel* shown) { shown->setTNToDefault(bdf); };
    const auto nothing = [](TunaraProfileModel*) {};
    struct Row {
        const char* what;
        const char* call;
        std::function<void(TunaraProfileModel*)> before; // works: the state the row starts from
        std::function<void(TunaraProfileModel*)> act;    // refused
        int featureId;
        const char* refused; // what the runtime's line names
        int adapter = kV5;
    };
    const Row rows[] = {
        {"the GPU clock", "Vyx2_Tunara5_TNPerformanceLevels_Set", nothing, edit(GPU_CLOCK_ABS), GPU_CLOCK_ABS,
         "the performance levels"},
        {"the power control", "Vyx2_Tunara5_PowerControl_Set", nothing, edit(POWER_CONTROL_ABS), POWER_CONTROL_ABS,
         "the power control"},
        {"the fan speed", "Vyx2_Tunara5_FanSpeed_Set", nothing, edit(FAN_SPEED_PERCENTAGE), FAN_SPEED_PERCENTAGE,
         "the fan speed"},
        {"the fan to the user", "Vyx2_Tunara5_FanSpeed_Set", fanSwitch(false), fanSwitch(true), FAN_SPEED_PERCENTAGE,
         "the fan speed"},
        {"the fan to automatic", "Vyx2_Tunara5_FanSpeedToDefault_Set", fanSwitch(true), fanSwitch(false),
         FAN_SPEED_PERCENTAGE, "the automatic fan"},
        {"the reset's power control", "Vyx2_Tunara5_PowerControl_Set", edit(POWER_CONTROL_ABS), reset,
         POWER_CONTROL_ABS, "the power control"},
        {"the reset's automatic fan", "Vyx2_Tunara5_FanSpeedToDefault_Set", fanSwitch(true), reset,
         FAN_SPEED_PERCENTAGE, "the automatic fan"},
        {"version 6's power control", "Vyx2_Tunara6_PowerControl_Set", nothing, edit(POWER_CONTROL_ABS, kV6),
         POWER_CONTROL_ABS, "the power control", kV6},
        {"version 6's target temperature", "Vyx2_Tunara6_TargetTemperatureData_Set", nothing,
         edit(GPU_TEMPERATURE_ABS, kV6), GPU_TEMPERATURE_ABS, "the target temperature", kV6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TunaraProfileModel* model = Show(nullptr, row.adapter);
        row.before(model);
        const TunaraSetting kept = DriverFeature(row.adapter, row.featureId);
        std::string error;
        ASSERT_TRUE(VyxSim::SetCallFailure(row.call, -3, &error)) << error;
        KxTest::CapturedLog log;
        row.act(model);
        ASSERT_TRUE(VyxSim::SetCallFailure(row.call, 0, &error)) << error;
        // Said once, by the runtime that made the write.
        EXPECT_EQ(log.LinesHolding("The driver refused"), 1u);
        EXPECT_EQ(log.LinesHolding("The driver refused " + std::string(row.refused) + " of adapter " +
                                   std::to_string(row.adapter) + " (-3); it keeps what it held"),
                  1u);
        const TunaraSetting now = DriverFeature(row.adapter, row.featureId);
        EXPECT_EQ(now.current, kept.current);
        EXPECT_EQ(now.enableDisableValue, kept.enableDisableValue);
        TunaraRangeModel* shown = Range(model, row.featureId);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->currentValue(), now.current);
        EXPECT_EQ(shown->property("enableDisableValue").toBool(), now.enableDisableValue);
    }

    // The fan's automatic switch among the values (a game's saved state
    // gives it): the runtime answers the refusal.
    std::string error;
    ASSERT_TRUE(VyxSim::SetCallFailure("Vyx2_Tunara5_FanSpeedToDefault_Set", -3, &error)) << error;
    KxTest::CapturedLog log;
    EXPECT_EQ(ServiceLocator::GetTunaraRuntime()->SetValues(bdf, {{FAN_SPEEND_ATUOMANUAL_SWITCH, 0}}), -3);
    EXPECT_EQ(log.LinesHolding("The driver refused the automatic fan of adapter 0 (-3)"), 1u);
    ASSERT_TRUE(VyxSim::SetCallFailure("Vyx2_Tunara5_FanSpeedToDefault_Set", 0, &error)) << error;
}

// Edits for another GPU, unknown features and values outside a feature's
// range are logged and dropped; apply for another GPU writes nothing.
TEST_F(TunaraPage, BadEditsAreLoggedAndChangeNothing)
{
    TunaraProfileModel* model = Show(nullptr, kV5);
    TunaraRangeModel* clock = Range(model, GPU_CLOCK_ABS);
    ASSERT_NE(clock, nullptr);
    const TunaraGpuSettings before = Driver(kV5);
    struct Row {
        const char* what;
        int bdf;
        int featureId;
        int value;
        const char* logged;
    };
    const Row rows[] = {
        {"another GPU", Bdf(kV6), GPU_CLOCK_ABS, clock->min(), "not shown"},
        {"no GPU", -1, GPU_CLOCK_ABS, clock->min(), "not shown"},
        {"unknown feature", Bdf(kV5), 42, 1, "has no feature 42"},
        {"above the range", Bdf(kV5), GPU_CLOCK_ABS, clock->max() + 1, "outside"},
        {"below the range", Bdf(kV5), GPU_CLOCK_ABS, clock->min() - 1, "outside"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KxTest::CapturedLog log;
        model->TNSettingChanged(row.bdf, row.featureId, row.value);
        if (row.value == 1)
            model->TNBoolSettingChanged(row.bdf, row.featureId, true);
        EXPECT_TRUE(ui.PendingValues().empty() && ui.PendingSwitches().empty());
        EXPECT_TRUE(Logged(log, row.logged));
    }
    KxTest::CapturedLog log;
    model->TNSettingChanged(Bdf(kV5), GPU_CLOCK_ABS, OtherValue(*clock));
    model->apply(-1);
    model->setTNToDefault(Bdf(kV6));
    EXPECT_TRUE(Logged(log, "Apply for GPU -1"));
    EXPECT_EQ(ui.PendingValues().size(), 1u) << "the shown GPU's edit is still pending";
    EXPECT_EQ(Driver(kV5), before);
}

// A GPU without tuning gets an empty working copy (logged) and no rows.
TEST_F(TunaraPage, AGpuWithoutTuningShowsNoRows)
{
    KxTest::CapturedLog log;
    TunaraProfileModel* model = Show(nullptr, kNoTuning);
    EXPECT_TRUE(model->RangeModels().empty());
    EXPECT_EQ(model->HeatMapClock(), nullptr);
    EXPECT_TRUE(Logged(log, "Tunara UI failed retrieve runtime data for GPU"));
}

// A profile model with the application object that releases what
// deleteLater hands it.
class TunaraModelList : public ::testing::Test {
protected:
    // New models of the GPU clock, memory clock and power control, of the
    // given measured value; the memory clock's range is always shown, the
    // others' when visible.
    QList<TunaraRangeModel*> List(bool visible, int actual)
    {
        QList<TunaraRangeModel*> models;
        for (int id : {GPU_CLOCK_ABS, MEMORY_CLOCK_ABS, POWER_CONTROL_ABS}) {
            TunaraSetting feature;
            feature.featureId = id;
            feature.max = 100;
            feature.actual = actual;
            feature.rangeVisible = visible || id == MEMORY_CLOCK_ABS;
            models.append(new TunaraRangeModel(&model, feature, QString(), QString(), QString()));
        }
        return models;
    }

    int argc = 1;
    char name[14] = "tunara_models";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    TunaraProfileModel model;
};

// The heat map's axes refer to models of the list, also when a list of the
// same length brings the first visible clock or power range: the new models
// are released then.
TEST_F(TunaraModelList, HeatMapAxesReferToKeptModelsOnly)
{
    model.UpdateRangeModels(List(false, 1), false);
    EXPECT_EQ(model.HeatMapClock(), nullptr);
    EXPECT_FALSE(model.HeatMapSupported());
    const QList<QObject*> kept = model.RangeModels();

    const QList<TunaraRangeModel*> fresh = List(true, 2);
    QPointer<TunaraRangeModel> released(fresh[0]);
    model.UpdateRangeModels(fresh, false);
    ReleaseDeferred();
    EXPECT_TRUE(released.isNull()) << "the new models of a same-length list are released";
    EXPECT_EQ(model.RangeModels(), kept);
    EXPECT_EQ(model.HeatMapClock(), kept[0]);
    EXPECT_EQ(model.HeatMapPower(), kept[2]);
    EXPECT_TRUE(model.HeatMapSupported());
    EXPECT_EQ(qobject_cast<TunaraRangeModel*>(model.HeatMapClock())->actualValue(), 2);

    // A list of another length replaces the models and chooses the axes again.
    QList<TunaraRangeModel*> longer = List(true, 3);
    TunaraSetting fan;
    fan.featureId = FAN_SPEED_PERCENTAGE;
    longer.append(new TunaraRangeModel(&model, fan, QString(), QString(), QString()));
    QPointer<QObject> old(kept[0]);
    model.UpdateRangeModels(longer, false);
    ReleaseDeferred();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(model.HeatMapClock(), longer[0]);
    EXPECT_EQ(model.HeatMapPower(), longer[2]);
}

// The page may write the list and the axes: a same-length list updates only
// the entries and axes that are range models.
TEST_F(TunaraModelList, WrittenEntriesThatAreNoRangeModelsAreSkipped)
{
    QObject stranger;
    TunaraSetting clock;
    clock.featureId = GPU_CLOCK_ABS;
    TunaraRangeModel shown(nullptr, clock, QString(), QString(), QString());
    const QList<QObject*> written{&shown, nullptr, &stranger};
    ASSERT_TRUE(model.setProperty("tnRangeSettings", QVariant::fromValue(written)));
    ASSERT_TRUE(model.setProperty("heatMapClockSettings", QVariant::fromValue<QObject*>(&stranger)));

    model.UpdateRangeModels(List(true, 7), false);
    ReleaseDeferred();
    EXPECT_EQ(model.RangeModels(), written);
    EXPECT_EQ(shown.actualValue(), 7);
    EXPECT_EQ(model.HeatMapClock(), &stranger);
    EXPECT_EQ(model.HeatMapPower(), nullptr) << "the power row is no range model";
}

// The fan speed in percent is set only in manual mode; the RPM control always.
TEST(TunaraModels, TheFanPercentControlFollowsItsManualSwitch)
{
    struct Row {
        int featureId;
        bool manual;
        bool controlEnabled;
    };
    for (const Row row : {Row{FAN_SPEED_PERCENTAGE, false, false}, Row{FAN_SPEED_PERCENTAGE, true, true},
                          Row{FAN_SPEED_ABS, false, true}, Row{GPU_CLOCK_ABS, false, true}}) {
        TunaraSetting feature;
        feature.featureId = row.featureId;
        feature.enableDisableValue = row.manual;
        TunaraRangeModel range(nullptr, feature, QString(), QString(), QString());
        EXPECT_EQ(range.controlEnabled(), row.controlEnabled) << row.featureId << " manual " << row.manual;
    }
}

// The agreement page of a language: the full locale name, else its language,
// else English.
TEST(TunaraAgreement, ThePageFollowsTheLanguage)
{
    struct Row {
        const char* language;
        const char* page; // the page's lang attribute
    };
    const Row rows[] = {
        {"de_DE", "de"},    {"de_AT", "de"},       {"cs_CZ", "cs"},      {"ja_JP", "ja"},      {"no_NO", "no"},
        {"pt_BR", "pt-BR"}, {"pt_PT", "en-US"},    {"zh_TW", "zh-TW"},   {"zh_CN", "zh-CN"},   {"fr_FR", "fr-FR"},
        {"fr_CA", "en-US"}, {"xx_YY", "en-US"},    {"", "en-US"},        {"de-DE", "de"},      {"en_US", "en-US"},
    };
    for (const Row& row : rows) {
        const QString text = UI_GameManager::EulaPageText(QString::fromUtf8(row.language));
        EXPECT_TRUE(text.contains(QStringLiteral("lang=\"%1\"").arg(QString::fromUtf8(row.page))))
            << row.language << " -> " << text.left(80).toStdString();
    }
    for (const char* code : {"cs", "de", "th", "no", "pl", "ja", "pt_BR", "zh_CN", "el_GR", "hu_HU", "it_IT",
                             "da_DK", "fi_FI", "es_ES", "fr_FR", "sv_SE", "ru_RU", "ko_KR", "nl_NL", "zh_TW", "tr_TR",
                             "en_US"}) {
        const QString lang = QString::fromUtf8(code).replace(QLatin1Char('_'), QLatin1Char('-'));
        EXPECT_TRUE(UI_GameManager::EulaPageText(QString::fromUtf8(code)).contains(QStringLiteral("lang=\"%1\"").arg(lang)))
            << code;
    }
}

// Accepted: EulaAccepted reads "true" in any case; then the model is empty.
TEST(TunaraAgreement, AcceptanceIsKeptInTheRegistry)
{
    KxTest::TempMachine machine;
    ServiceLocator::DestroyAll();
    TunaraUI ui;
    QObject parent;
    UI_GameManager::EulaModel* shown = UI_GameManager::CreateEulaModel(&ui, &parent);
    EXPECT_EQ(shown->eulaName(), QStringLiteral("Eula"));
    EXPECT_EQ(shown->eulaContext(),
              UI_GameManager::EulaPageText(ServiceLocator::GetLocalization()->GetLanguage()));
    EXPECT_FALSE(shown->eulaContext().isEmpty());

    shown->tunaraUserAcceptEula();
    EXPECT_TRUE(ui.IsEulaAccepted());
    UI_GameManager::EulaModel* accepted = UI_GameManager::CreateEulaModel(&ui, &parent);
    EXPECT_TRUE(accepted->eulaName().isEmpty());
    EXPECT_TRUE(accepted->eulaContext().isEmpty());

    struct Row {
        const char* stored;
        bool accepted;
    };
    for (const Row row : {Row{"TRUE", true}, Row{"tRuE", true}, Row{"1", false}, Row{"true ", false},
                          Row{"yes", false}}) {
        ASSERT_TRUE(RegistryAccess::WriteString(RegistryAccess::kHostKey, "EulaAccepted", row.stored));
        EXPECT_EQ(ui.IsEulaAccepted(), row.accepted) << '"' << row.stored << '"';
    }
    ServiceLocator::DestroyAll();
}

} // namespace
