// The 3D settings page service over the stand-in display-control library:
// the settings' rows as the driver's values give them, the models per GPU,
// choices written through the models and read back from the driver, the
// rebuild in place, deleting and restoring profiles, and bad input.
#include "areas/gaming/pages/VelarUI.h"
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "areas/gaming/runtime/VelarKeys.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxProfileStore.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Runtime::VelarAppProfile;
using UI_GameManager::VelarList;
using UI_GameManager::VelarProfileModel;
using UI_GameManager::VelarSettingModel;
using UI_GameManager::VelarUI;
using UI_GameManager::VelarValueModel;
using Values = std::map<std::string, std::string>;

// Stands for all applications at once: its values are the driver's own per GPU, while a store key
// or a file path names one application with a profile of its own.
const QString kGlobal = QStringLiteral(":global");
const QString kStoreKey = QStringLiteral("steamappid:570");
const QString kGame = QStringLiteral("C:\\Games\\Foo\\game.exe");
const QString kGameOnD = QStringLiteral("d:\\games\\racer\\Racer.exe"); // spelled as a user may

// The driver's 3D values of every Ovrin GPU of the machines below, in the
// forms the driver keeps them.
const Values kDriverValues = {
    {"AntiAlias", "1"}, {"AntiAlias_DEF", "1"}, {"EQAA", "0"}, {"AntiAliasSamples", "0"},
    {"AntiAliasSamples_SET", "0 2 4 8"}, {"AAF", "0"}, {"AAF_Value_SET", "Box:0,Narrow:1"},
    {"AAF_Mapping_SET", "2(Box:a,Narrow:b)4(Box:a)"}, {"MLF", "0"}, {"ASTT", "0"}, {"ASD", "-1"}, {"ASE", "0"},
    {"AnisoDegree", "0"}, {"AnisoDegree_SET", "0 2 4 8 16"}, {"TFQ", "1"}, {"TFQ_DEF", "0"},
    {"SurfaceFormatReplacements", "1"}, {"VSyncControl", "1"}, {"VSyncControl_DEF", "1"},
    {"EnableTripleBuffering", "0"}, {"Tessellation_OPTION", "0"}, {"Tessellation", "1"},
    {"Tessellation_SET", "1 2 4 8 16 32 64"}, {"AntiStuttering", "1"}, {"ShaderCache", "1"}, {"TDV", "1"},
    {"TDV_SET", "0,1,2,3"}};

// Names and texts are put between quotes as they are, without escaping, so neither may hold a
// quote or a backslash. A size above 1 means something already follows the opening brace, so {MLF:
// 0, TFQ: 1} gives {"MLF": "0", "TFQ": "1"} and an empty map gives {}.
std::string JsonObject(const Values& values)
{
    std::string out = "{";
    for (const auto& [name, text] : values)
        out += (out.size() > 1 ? ", \"" : "\"") + name + "\": \"" + text + "\"";
    return out + "}";
}

// Takes its first map by value, so kDriverValues itself stays as it is. A change replaces the text
// of a key already there and adds a key that is missing, such as EQAAMapping_SET. An empty text is
// kept as an entry and does not remove the key.
Values With(Values values, const Values& changes)
{
    for (const auto& [name, text] : changes)
        values[name] = text;
    return values;
}

// The machines the page meets: each GPU of the Ovrin make with the values
// above (the first one with its changes), a driver class key each.
struct Gpu {
    // It is spliced between the braces MachineJson writes, so it has to be a list of JSON members
    // without a comma at its end.
    std::string adapter; // the fixture's adapter object without "umd" and "driverPath"
    // Left empty for a GPU of another make, which then gets an empty "umd" object.
    Values umd;
};

// The position in the vector is the adapter's index everywhere else: in Page::Bdf, in Page::Umd
// and in the last digit of the driver path. One digit is put after "000", so the four-digit key
// holds for up to ten GPUs. The four backslashes in the source are two in the text, which JSON
// reads as one.
std::string MachineJson(const std::vector<Gpu>& gpus)
{
    std::string adapters;
    for (std::size_t i = 0; i < gpus.size(); ++i)
        adapters += std::string(i ? ",\n" : "") + "{" + gpus[i].adapter +
                    ", \"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\000" + std::to_string(i) +
                    "\", \"umd\": " + JsonObject(gpus[i].umd) + ", \"displays\": []}";
    return "{\"primaryAdapter\": 0, \"adapters\": [" + adapters + "]}";
}

// On the two switchable machines adapter 0 is the integrated GPU and adapter 1 the discrete one,
// so a test of the discrete GPU has to ask for Bdf(1).
enum class Machine { OneGpu, TwoGpus, SwitchableOvrin, SwitchableOther };

// The changes go only to the first GPU, and on SwitchableOther to none: its first GPU is of
// another make and has no values, and its second has fixed ones. A test that needs the second GPU
// of TwoGpus can compare it with plain kDriverValues.
std::vector<Gpu> MachineGpus(Machine machine, const Values& changes)
{
    const Values first = With(kDriverValues, changes);
    // A discrete GPU of switchable graphics whose driver publishes no lists.
    Values discrete = kDriverValues;
    // Without these three lists the discrete GPU's rows have nothing of their own to offer. On
    // SwitchableOvrin the level row still shows 2X|4X|8X, from the integrated GPU's list; on
    // SwitchableOther there is none to take, and the same value 4 shows as Custom (4).
    for (const char* list : {"AntiAliasSamples_SET", "AnisoDegree_SET", "Tessellation_SET"})
        discrete.erase(list);
    // The mode has to be the overriding one, 2, for the level row to be visible at all. With 4
    // samples it then stands at index 1 of 2X|4X|8X.
    discrete["AntiAlias"] = "2";
    discrete["AntiAliasSamples"] = "4";
    const std::string ovrin = "\"vendorId\": 1701, \"name\": \"Ovrin Korvane\", \"present\": 1";
    switch (machine) {
    case Machine::OneGpu:
        return {{"\"bus\": 3, " + ovrin + ", \"aspects\": \"Velar3D\"", first}};
    case Machine::TwoGpus:
        // Only the first GPU carries the multiGpu member, which makes the multi-GPU mode and frame
        // pacing rows (15 and 17) appear for it and not for the second.
        return {{"\"bus\": 3, " + ovrin + ", \"aspects\": \"Velar3D\", \"multiGpu\": {\"supported\": true}", first},
                {"\"bus\": 6, " + ovrin + ", \"aspects\": \"Velar3D\"", kDriverValues}};
    case Machine::SwitchableOvrin:
        // The ancillary device on bus 1 is what ties the integrated GPU to the adapter listed
        // after it, so the two bus numbers have to agree.
        return {{"\"bus\": 0, \"device\": 1, " + ovrin +
                     ", \"aspects\": \"Swapra;Velar3D\", \"ancillaryDevices\": [{\"bus\": 1}]",
                 first},
                {"\"bus\": 1, " + ovrin + ", \"aspects\": \"Velar3D\"", discrete}};
    case Machine::SwitchableOther:
        return {{"\"bus\": 0, \"device\": 2, \"vendorId\": 5555, \"name\": \"Other\", \"present\": 1, "
                 "\"aspects\": \"Swapra\", \"ancillaryDevices\": [{\"bus\": 1, \"vendorId\": 1701}]",
                 {}},
                {"\"bus\": 1, " + ovrin + ", \"aspects\": \"Velar3D\"", discrete}};
    }
    // Each enumerator returns from the switch; this line only gives a result for a value outside
    // the enumeration.
    return {};
}

// A private machine with the driver's values, the profile store of the
// driver fixtures (two applications with a predefined multi-GPU profile),
// the 3D runtime started and a page service.
struct Page {
    // The setup lambda reads gpus, which is declared before driver and so is filled by the time
    // driver is built. The service is created last, once the runtime has been started. An ASSERT
    // in the lambda leaves the lambda alone, not the constructor, so a test goes on after a failed
    // setup with the failure recorded.
    explicit Page(Machine machine, const Values& changes = {})
        : gpus(MachineGpus(machine, changes)),
          driver(
              [&] {
                  ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::MachineFile(), MachineJson(gpus)));
                  auto store = Platform::ReadFile(fs::path(KX_DRIVER_FIXTURES) / "profile-store.json");
                  ASSERT_TRUE(store);
                  ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::ProfileStoreFile(), *store));
              },
              &ServiceLocator::GetVelar3DRuntime)
    {
        driver.Start();
        ui = std::make_unique<VelarUI>();
    }
    // The service goes first, then the parent object with the QObject children it owns. The
    // members follow in reverse order of declaration, so the driver and its runtime outlast
    // everything of the page that was built on them.
    ~Page()
    {
        ui.reset();
        delete parent;
    }

    static int Bdf(int adapter) { return GpuRuntimeTest::Bdf(adapter); }
    // A null model is reported but still returned, because EXPECT does not leave the method. Tests
    // that dereference the result at once rely on it being there or add an ASSERT of their own.
    // The model is created under the fixture's parent object.
    VelarProfileModel* Model(const QString& path, int bdf)
    {
        VelarProfileModel* model = ui->CreateProfileModel(parent, path, bdf);
        EXPECT_TRUE(model);
        return model;
    }
    // The value the driver keeps for an adapter.
    static std::string Umd(int adapter, const std::string& key)
    {
        std::string out;
        EXPECT_EQ(KxTest::RunTool("kxdriver", {"umd", std::to_string(adapter), key}, &out), 0) << out;
        // Keeps the first line of the tool's output. Without a newline find gives npos, and substr
        // then takes the whole text.
        return out.substr(0, out.find('\n'));
    }
    // The exit status is not checked here, so callers judge by the text: a listing that holds a
    // name, or an empty answer when a value was set.
    static std::string Tool(const std::vector<std::string>& args)
    {
        std::string out;
        KxTest::RunTool("kxdriver", args, &out);
        return out;
    }
    // The application's profile as a new library context reads it.
    static std::unique_ptr<VelarAppProfile> Stored(const QString& fileName, const QString& directory)
    {
        // Reloading the library first makes the profile come from what was really stored and not
        // from what a context still holds in memory. The profile is fetched before Destroy and
        // handed out by unique_ptr, so it can be examined after the runtime that read it has gone.
        VyxApi::Unload();
        VyxApi::Load();
        Runtime::Velar3DRuntime fresh;
        fresh.Initialize();
        auto profile = fresh.GetApplicationProfile(fileName, directory);
        fresh.Destroy();
        return profile;
    }

    // The order of these members matters: gpus is read while driver is being set up, and ui is
    // destroyed before driver.
    std::vector<Gpu> gpus;
    GpuRuntimeTest::RuntimeMachine<Runtime::Velar3DRuntime> driver;
    QObject* parent = new QObject;
    std::unique_ptr<VelarUI> ui;
};

// An object in the list that is no setting gives a null entry and is not skipped, so the result
// has the length and order of the list. The test of a list written through its property looks for
// exactly such nulls.
std::vector<VelarSettingModel*> Settings(const VelarProfileModel& model, VelarList list)
{
    std::vector<VelarSettingModel*> settings;
    for (QObject* object : model.List(list))
        settings.push_back(qobject_cast<VelarSettingModel*>(object));
    return settings;
}

// Searches the six lists of settings and passes over null entries. The list of predefined profiles
// is left out, as it holds objects of another type. The result is null for an id that no list has,
// such as 15 on a GPU that works alone, so callers that dereference it have to know the row
// exists.
VelarSettingModel* Setting(const VelarProfileModel& model, int id)
{
    for (VelarList list : {VelarList::Aa, VelarList::Texture, VelarList::FrameRate, VelarList::Tess, VelarList::Td,
                           VelarList::DisplayScaling})
        for (VelarSettingModel* setting : Settings(model, list))
            if (setting && setting->id() == id)
                return setting;
    return nullptr;
}

// "label|label@current", a dash for an empty label, " hidden" when not visible.
std::string Shown(const VelarSettingModel& setting)
{
    std::string out;
    for (QObject* object : setting.availableValues()) {
        const QString label = qobject_cast<VelarValueModel*>(object)->label();
        // The dash keeps the text from staying empty after a choice without a label, so the
        // separator test holds. It also tells two hidden rows apart: "-@0 hidden" has one choice
        // with an empty label, "@0 hidden" has no choice at all.
        out += (out.empty() ? "" : "|") + (label.isEmpty() ? std::string("-") : label.toStdString());
    }
    out += "@" + std::to_string(setting.currentIndex());
    return setting.visible() ? out : out + " hidden";
}

// The user picks the choice with that label, as the page's controls do.
void Choose(VelarProfileModel& model, const QString& path, int bdf, int id, const char* label)
{
    // Finds the choice by label and sends both its number and its text, since the model accepts
    // only a pair that belongs together. A missing label fails the test with the row as shown.
    // ASSERT and FAIL leave only this function, so the caller goes on afterwards.
    const VelarSettingModel* setting = Setting(model, id);
    ASSERT_TRUE(setting) << id;
    for (QObject* object : setting->availableValues()) {
        const auto* value = qobject_cast<VelarValueModel*>(object);
        if (value->label() == QLatin1String(label)) {
            // The call goes by name through the meta-object, which is how a page document reaches
            // it too. Model and caller are on the same thread, so the write and the rebuild are
            // done when it returns.
            ASSERT_TRUE(QMetaObject::invokeMethod(&model, "velarSettingChanged", Q_ARG(QString, path), Q_ARG(int, bdf),
                                                  Q_ARG(int, id), Q_ARG(int, value->ivalue()),
                                                  Q_ARG(QString, value->svalue())));
            // Leaves at once: the rebuild has given the row new choices, so neither the list being
            // walked nor value should be used any more.
            return;
        }
    }
    FAIL() << "no choice " << label << " in " << Shown(*setting);
}

// Looks into the page's cache without asking the driver. The two marks keep three cases apart: no
// cached profile, a profile without this key or slot, and a value that is there but empty, which
// comes back as an empty text.
std::string Cached(const VelarUI& ui, const QString& path, const char* key, int bdf)
{
    const VelarAppProfile* profile = ui.CachedProfile(path);
    return profile ? profile->values.value(QLatin1String(key)).value(bdf, "<none>").toStdString() : "<no profile>";
}

// kGame, and kGameOnD on drive D:.
void CreateGameFiles()
{
    // The C: drive of the test machine is the machine root itself, while D: is the folder D below
    // it. The folders have to be made first, because ofstream creates none. The files hold just
    // the two letters that open a DOS or Windows executable.
    fs::create_directories(Platform::MachineRoot() / "Games" / "Foo");
    std::ofstream(Platform::MachineRoot() / "Games" / "Foo" / "game.exe") << "MZ";
    fs::create_directories(Platform::MachineRoot() / "D" / "Games" / "Racer");
    std::ofstream(Platform::MachineRoot() / "D" / "Games" / "Racer" / "Racer.exe") << "MZ";
}

// Each case sets driver values, builds the one row and compares its text, its caption and the
// cached values behind it. The cached part matters as much as the text: a value no choice stands
// for has to survive being shown, so that a later write for another setting cannot change it.
TEST(VelarSettingTable, EachSettingShowsWhatTheDriverHolds)
{
    struct Case {
        const char* name;
        Values driver;
        QString path;
        // Stored before the model is made, so that the first lookup already finds the
        // application's own profile. Only kStoreKey gets one, whatever path the case shows.
        Values stored; // the application's own values (GPU-independent keys) in the store
        int id;
        // In the form Shown writes. Scaling shows how value and index differ: 1 is Off at index 0,
        // 4 is Preserve aspect ratio at index 3, and 5 fits nothing and becomes Custom (5) at
        // index 4.
        const char* shown;
        Values cached; // the cached profile afterwards, for the GPU (GPU-independent keys: slot 0)
    };
    // Traces through the level and filter rows: AntiAliasSamples_SET "0 2 4 8" offers 2X, 4X and
    // 8X, without the 0. With an EQAA mapping each count appears twice, so 4 samples with EQAA 1
    // are at index 3 instead of 1. The filter mapping "2(Box:a,Narrow:b)4(Box:a)" gives two
    // filters at 2 samples but only Box at 4, so AAF 1 is Narrow in the first case and Custom (1)
    // in the second.
    const Case cases[] = {
        {"a value no choice stands for is shown as it is, one more entry, and kept", {{"AntiAlias", "0"}}, kGlobal,
         {}, 2, "Use application settings|Override application settings|Custom (0)@2", {{"AntiAlias", "0"}}},
        {"with EQAA both values the mode stands for", {{"EQAAMapping_SET", "2(0:1)"}, {"EQAA", "7"}}, kGlobal, {}, 2,
         "Use application settings|Enhance application settings|Override application settings|Custom (1,7)@3",
         {{"EQAA", "7"}}},
        {"with EQAA the application's settings can be enhanced",
         {{"EQAAMapping_SET", "2(0:1)"}, {"EQAA", "1"}}, kGlobal, {}, 2,
         "Use application settings|Enhance application settings|Override application settings@1", {}},
        {"the sample counts the driver offers", {{"AntiAlias", "2"}, {"AntiAliasSamples", "4"}}, kGlobal, {}, 3,
         "2X|4X|8X@1", {}},
        {"each sample count also with EQAA",
         {{"AntiAlias", "2"}, {"AntiAliasSamples", "4"}, {"EQAA", "1"}, {"EQAAMapping_SET", "2(0:1)"}}, kGlobal, {},
         3, "2X|2xEQ|4X|4xEQ|8X|8xEQ@3", {}},
        {"no level unless the application is overridden; the count is kept",
         {{"AntiAlias", "1"}, {"AntiAliasSamples", "4"}}, kGlobal, {}, 3, "-@0 hidden", {{"AntiAliasSamples", "4"}}},
        {"a sample count the driver does not offer", {{"AntiAlias", "2"}, {"AntiAliasSamples", "6"}}, kGlobal, {}, 3,
         "2X|4X|8X|Custom (6)@3", {{"AntiAliasSamples", "6"}}},
        {"the filters of the sample count, by name",
         {{"AntiAlias", "2"}, {"AntiAliasSamples", "2"}, {"AAF", "1"}}, kGlobal, {}, 4, "Box|Narrow@1", {}},
        {"no filter unless the application is overridden", {{"AAF", "1"}}, kGlobal, {}, 4, "-@0 hidden",
         {{"AAF", "1"}}},
        {"a filter the sample count has not", {{"AntiAlias", "2"}, {"AntiAliasSamples", "4"}, {"AAF", "1"}}, kGlobal,
         {}, 4, "Box|Custom (1)@1", {{"AAF", "1"}}},
        {"the method of three values", {{"ASTT", "1"}, {"ASD", "1"}, {"ASE", "1"}}, kGlobal, {}, 5,
         "Multisampling|Adaptive multisampling|Supersampling@2", {}},
        {"an unknown method is shown as its three values", {{"ASTT", "7"}}, kGlobal, {}, 5,
         "Multisampling|Adaptive multisampling|Supersampling|Custom (7,-1,0)@3", {{"ASTT", "7"}, {"ASD", "-1"}}},
        {"a number past the choices", {{"VSyncControl", "7"}}, kGlobal, {}, 11,
         "Always off|Off, unless application specifies|On, unless application specifies|Always on|Custom (7)@4",
         {{"VSyncControl", "7"}}},
        {"an on/off value past on: three entries", {{"MLF", "2"}}, kGlobal, {}, 6, "Off|On|Custom (2)@2",
         {{"MLF", "2"}}},
        {"a number that is no number", {{"TFQ", "01"}}, kGlobal, {}, 9, "High|Standard|Performance|Custom (01)@3",
         {{"TFQ", "01"}}},
        {"no value: the first choice, and none written", {{"EnableTripleBuffering", ""}}, kGlobal, {}, 12,
         "Off|On@0", {{"EnableTripleBuffering", ""}}},
        {"no values of three", {{"ASTT", ""}, {"ASD", ""}, {"ASE", ""}}, kGlobal, {}, 5,
         "Multisampling|Adaptive multisampling|Supersampling@0", {{"ASD", ""}}},
        {"one value of three", {{"ASTT", ""}, {"ASE", ""}}, kGlobal, {}, 5,
         "Multisampling|Adaptive multisampling|Supersampling|Custom (,-1,)@3", {{"ASD", "-1"}}},
        {"a degree the driver does not list", {{"AnisoDegree", "3"}}, kGlobal, {}, 8, "2x|4x|8x|16x|Custom (3)@4", {}},
        {"a multi-GPU mode the driver does not list", {{"TDV", "9"}}, kStoreKey, {}, 15,
         "Disabled|Default mode|AFR friendly|Optimize 1x1|Use Ovrin pre-defined profile|Custom (9)@5", {}},
        {"unavailable: hidden, and kept", {{"AntiAlias", "0"}, {"AntiAlias_NA", "1"}}, kGlobal, {}, 2,
         "Use application settings|Override application settings|Custom (0)@2 hidden", {{"AntiAlias", "0"}}},
        {"any other availability text shows it", {{"TFQ_NA", "false"}, {"TFQ", "2"}}, kGlobal, {}, 9,
         "High|Standard|Performance@2", {}},
        {"the override offers the first degree", {}, kGlobal, {}, 7,
         "Use application settings|Override application settings@0", {}},
        {"no degree while the application decides", {}, kGlobal, {}, 8, "@0 hidden", {}},
        {"the degrees", {{"AnisoDegree", "8"}}, kGlobal, {}, 8, "2x|4x|8x|16x@2", {}},
        {"no tessellation level unless overridden", {{"Tessellation_OPTION", "1"}}, kGlobal, {}, 14, "@0 hidden",
         {}},
        {"the tessellation levels, 1 being off", {{"Tessellation_OPTION", "2"}, {"Tessellation", "8"}}, kGlobal, {},
         14, "Off|2x|4x|8x|16x|32x|64x@3", {}},
        {"the multi-GPU modes with the predefined profile last", {{"TDV", "2"}}, kStoreKey, {}, 15,
         "Disabled|Default mode|AFR friendly|Optimize 1x1|Use Ovrin pre-defined profile@2", {}},
        {"the predefined profile names its application", {{"TDV", "4"}, {"TDV_EXE", "racer.exe"}}, kStoreKey, {}, 15,
         "Disabled|Default mode|AFR friendly|Optimize 1x1|Use Ovrin pre-defined profile (racer.exe)@4", {}},
        {"no multi-GPU mode for all applications", {}, kGlobal, {}, 15, "@0 hidden", {}},
        {"scaling 1 is off, and kept", {}, kStoreKey, {{"ScalingOverride", "1"}}, 20,
         "Off|Center|Full panel|Preserve aspect ratio@0", {{"ScalingOverride", "1"}}},
        {"scaling past the choices", {}, kStoreKey, {{"ScalingOverride", "5"}}, 20,
         "Off|Center|Full panel|Preserve aspect ratio|Custom (5)@4", {{"ScalingOverride", "5"}}},
        {"scaling 4 keeps the aspect ratio", {}, kStoreKey, {{"ScalingOverride", "4"}}, 20,
         "Off|Center|Full panel|Preserve aspect ratio@3", {{"ScalingOverride", "4"}}},
        {"no scaling for all applications", {}, kGlobal, {}, 20, "@0 hidden", {}},
        {"the shader cache of all applications", {}, kGlobal, {}, 18, "Off|Ovrin optimized@1", {}},
        {"the shader cache of an application", {{"ShaderCache", "2"}}, kStoreKey, {}, 18,
         "Off|Ovrin optimized|On@2", {}},
        {"frame pacing", {{"AntiStuttering", "0"}}, kGlobal, {}, 17, "Off|On@0", {}},
        {"no setting 19", {}, kGlobal, {}, 19, "@0 hidden", {}},
        {"no setting 0", {}, kGlobal, {}, 0, "@0 hidden", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A whole new machine for each case, so no driver value, stored profile or cache entry
        // reaches the next one.
        Page page(Machine::OneGpu, c.driver);
        const int bdf = Page::Bdf(0);
        if (!c.stored.empty()) {
            VelarAppProfile own;
            // Slot 0 is right only for keys that do not depend on the GPU, as ScalingOverride is.
            // A key kept per GPU would have to go under the BDF.
            for (const auto& [key, value] : c.stored)
                own.values[QString::fromStdString(key)][0] = QString::fromStdString(value);
            ASSERT_EQ(page.driver.runtime->CreateApplicationProfile(kStoreKey, "", own, false), 0);
        }
        VelarProfileModel* model = page.Model(c.path, bdf);
        ASSERT_TRUE(model);
        // The row is created directly and not looked up in the model's lists, because ids 0 and 19
        // are in none of them. Such an id still gives a row: empty, hidden and at index 0.
        VelarSettingModel* setting = page.ui->CreateSettingModel(model, c.path, bdf, c.id);
        EXPECT_EQ(Shown(*setting), c.shown);
        EXPECT_EQ(setting->name(), VelarUI::GetSettingCaption(c.id));
        for (const auto& [key, value] : c.cached) {
            const int slot = Runtime::Velar::IsGpuIndependent(QString::fromStdString(key)) ? 0 : bdf;
            EXPECT_EQ(Cached(*page.ui, c.path, key.c_str(), slot), value) << key;
        }
    }
}

// Guards against a key that only the page knows: after every setting has been read and written,
// each key in the cached profile has to be one the runtime also handles. A misspelt key in the
// page's table would otherwise be cached and lead nowhere.
TEST(VelarSettingTable, EveryKeyItReadsOrWritesIsTheRuntimes)
{
    // Every branch of the rows read: overridden anti-aliasing with EQAA,
    // anisotropic degree and tessellation level, and an application.
    Page page(Machine::TwoGpus, {{"AntiAlias", "2"},
                                 {"EQAAMapping_SET", "2(0:1)"},
                                 {"AnisoDegree", "8"},
                                 {"Tessellation_OPTION", "2"}});
    const int bdf = Page::Bdf(0);
    std::vector<int> ids;
    for (int id = 0; id <= 21; ++id)
        if (!VelarUI::GetSettingCaption(id).isEmpty())
            ids.push_back(id);
    // The ids that are absent have no caption and no row: 0, 1, 16, 19 and 21. Id 16 can still be
    // written, as the application of a predefined multi-GPU profile.
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 20}));
    const Runtime::Velar3DRuntime& runtime = *page.driver.runtime;
    // A key counts as known if the runtime lists it, or if it is a default or availability key
    // whose base the runtime lists as having a default. TFQ_DEF loses four characters and TFQ_NA
    // three, and both lead to TFQ. TDV is accepted as a base by name, beside the runtime's list.
    const auto known = [&](const QString& key) {
        if (runtime.SettingKeys().count(key))
            return true;
        for (const char* suffix : {"_DEF", "_NA"}) {
            if (!key.endsWith(QLatin1String(suffix)))
                continue;
            const QString base = key.chopped(static_cast<int>(strlen(suffix)));
            if (runtime.DefaultedKeys().count(base) || base == QLatin1String("TDV"))
                return true;
        }
        return false;
    };
    for (const QString& path : {kGlobal, kStoreKey}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(page.Model(path, bdf));
        // Runs over 16 and 19 as well, which have no row. The level needs a text of two parts and
        // the method one of three to be taken as given; with a plain "1" both would fall back to
        // fixed values.
        for (int id = 2; id <= 20; ++id)
            page.ui->SetSettingValue(path, bdf, id, 1, id == 3 ? "2,1" : id == 5 ? "1,1,1" : "1");
        for (const QString& key : page.ui->CachedProfile(path)->values.keys())
            EXPECT_TRUE(known(key)) << key.toStdString();
    }
}

// Tests SetSettingValue alone, without a model and its check that a choice is offered. That is why
// the table can hold modes, part counts and ids that a page could not send through a model.
TEST(VelarSettingTable, AChoiceIsWrittenIntoItsKeys)
{
    struct Case {
        int id;
        int ivalue;
        const char* svalue;
        Values written; // the cached values afterwards (GPU-independent keys: slot 0)
    };
    // The text decides in most rows, not the number: id 3 with 8 and "8" writes 0 samples because
    // the second part is missing, and id 20 with 2 and "3" writes 3. Id 2 goes by the number, and
    // 3 is no mode, so it writes 1 and 0. The level drops empty parts, so ",8,,1" reads as 8 and
    // 1. The method keeps them in place and falls back to 0, -1, 0 unless there are exactly three.
    // Ids 19 and 1 change nothing.
    const Case cases[] = {
        {2, 1, "1,1", {{"AntiAlias", "1"}, {"EQAA", "1"}}},
        {2, 2, "", {{"AntiAlias", "2"}, {"EQAA", "0"}}},
        {2, 3, "2", {{"AntiAlias", "1"}, {"EQAA", "0"}}}, // no mode 3
        {3, 8, "8,1", {{"AntiAliasSamples", "8"}, {"EQAA", "1"}}},
        {3, 8, "8", {{"AntiAliasSamples", "0"}, {"EQAA", "0"}}}, // one part alone
        {3, 8, ",8,,1", {{"AntiAliasSamples", "8"}, {"EQAA", "1"}}}, // empty parts dropped
        {4, 0, "1", {{"AAF", "1"}}},
        {5, 0, "1,1,0", {{"ASTT", "1"}, {"ASD", "1"}, {"ASE", "0"}}},
        {5, 0, "1,1", {{"ASTT", "0"}, {"ASD", "-1"}, {"ASE", "0"}}},
        {5, 0, "1,,0", {{"ASTT", "1"}, {"ASD", ""}, {"ASE", "0"}}}, // each part in place
        {5, 0, "1,1,0,", {{"ASTT", "0"}, {"ASD", "-1"}, {"ASE", "0"}}},
        {6, 1, "1", {{"MLF", "1"}}},
        {7, 16, "16", {{"AnisoDegree", "16"}}},
        {8, 4, "4", {{"AnisoDegree", "4"}}},
        {9, 2, "2", {{"TFQ", "2"}}},
        {10, 0, "0", {{"SurfaceFormatReplacements", "0"}}},
        {11, 3, "3", {{"VSyncControl", "3"}}},
        {12, 1, "1", {{"EnableTripleBuffering", "1"}}},
        {13, 2, "2", {{"Tessellation_OPTION", "2"}}},
        {14, 8, "8", {{"Tessellation", "8"}}},
        {15, 2, "2", {{"TDV", "2"}}},
        {16, 0, "racer.exe", {{"TDV_EXE", "racer.exe"}}},
        {17, 0, "0", {{"AntiStuttering", "0"}}},
        {18, 0, "0", {{"ShaderCache", "0"}}},
        {19, 1, "1", {{"TFQ", "1"}, {"VSyncControl", "1"}}},
        {20, 2, "3", {{"ScalingOverride", "3"}}},
        {1, 1, "1", {{"AntiAlias", "1"}, {"TFQ", "1"}}},
    };
    // The second GPU is written so that the first can serve as the one that must not change.
    Page page(Machine::TwoGpus);
    const int bdf = Page::Bdf(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.svalue);
        // Lets each case start from the driver's values. This is enough because SetSettingValue
        // changes the cached profile and not the driver: id 9 caches TFQ 2, and id 19 further down
        // finds TFQ 1 again.
        page.ui->RemoveCachedProfile(kGlobal);
        page.ui->SetSettingValue(kGlobal, bdf, c.id, c.ivalue, c.svalue);
        for (const auto& [key, value] : c.written) {
            const bool independent = Runtime::Velar::IsGpuIndependent(QString::fromStdString(key));
            EXPECT_EQ(Cached(*page.ui, kGlobal, key.c_str(), independent ? 0 : bdf), value) << key;
            if (!independent) { // the other GPU keeps its value
                // Here at() throws for a key missing from kDriverValues, so a new case with a key
                // kept per GPU needs that key in kDriverValues too.
                EXPECT_EQ(Cached(*page.ui, kGlobal, key.c_str(), Page::Bdf(0)), kDriverValues.at(key)) << key;
            }
        }
    }
}

// A round trip over the whole table: index i is written and index i has to come back. It catches a
// row that reads a key, a part or an order of values other than the one SetSettingValue writes.
TEST(VelarSettingTable, EachChoiceWrittenIsTheOneItsRowShows)
{
    // Every setting with a row writes each choice it offers where its row
    // reads it back. The values make every row offer choices: overridden
    // anti-aliasing with EQAA, an anisotropic degree, a tessellation level.
    Page page(Machine::TwoGpus, {{"AntiAlias", "2"},
                                 {"AntiAliasSamples", "2"},
                                 {"EQAAMapping_SET", "2(0:1)"},
                                 {"AnisoDegree", "8"},
                                 {"Tessellation_OPTION", "2"}});
    // The first GPU is the one that works with others, so the multi-GPU mode offers choices for an
    // application. On the second GPU it would offer none and the list of settings without choices
    // would be longer.
    const int bdf = Page::Bdf(0);
    // An application with settings of its own: one without shows the global
    // ones again at every lookup.
    VelarAppProfile own;
    own.values[QStringLiteral("ScalingOverride")][0] = QStringLiteral("2");
    ASSERT_EQ(page.driver.runtime->CreateApplicationProfile(kStoreKey, "", own, false), 0);
    for (const QString& path : {kGlobal, kStoreKey}) {
        VelarProfileModel* model = page.Model(path, bdf);
        ASSERT_TRUE(model);
        std::vector<int> withoutChoices;
        // Goes by caption and not by the model's lists, so that a setting with a caption which
        // some list forgot is tested too.
        for (int id = 0; id <= 21; ++id) {
            if (VelarUI::GetSettingCaption(id).isEmpty())
                continue;
            SCOPED_TRACE(path.toStdString() + " " + std::to_string(id));
            page.ui->RemoveCachedProfile(QString()); // each setting from the driver's values
            const QList<QObject*> choices = page.ui->CreateSettingModel(model, path, bdf, id)->availableValues();
            if (choices.isEmpty())
                withoutChoices.push_back(id);
            // Each choice is read back through a newly created row and not through the one whose
            // choices are being walked. The profile is not dropped in between, since the written
            // value is only in the cache.
            for (int i = 0; i < choices.size(); ++i) {
                const auto* choice = qobject_cast<VelarValueModel*>(choices[i]);
                page.ui->SetSettingValue(path, bdf, id, choice->ivalue(), choice->svalue());
                EXPECT_EQ(page.ui->CreateSettingModel(model, path, bdf, id)->currentIndex(), i)
                    << choice->label().toStdString();
            }
        }
        // Only the settings no profile of all applications has.
        const std::vector<int> expected = path == kGlobal ? std::vector<int>{15, 20} : std::vector<int>();
        EXPECT_EQ(withoutChoices, expected);
    }
}

// Which rows a model has depends on the GPU, and whether they are visible depends on the path as
// well. Each machine is therefore read for all applications and for one, with ids and order,
// levels, visibility and predefined profiles compared.
TEST(VelarProfileModels, EachGpuOfEachMachine)
{
    struct Case {
        const char* name;
        Machine machine;
        int adapter;
        bool multiGpu;
        const char* levels; // anti-aliasing levels of the GPU (the first GPU's AntiAlias overridden)
    };
    // The second of two GPUs keeps the plain value AntiAlias 1, so its level row is hidden
    // although the first GPU is overridden. The discrete GPUs have mode 2 and 4 samples from
    // MachineGpus, not from the changes passed here.
    const Case cases[] = {
        {"one GPU", Machine::OneGpu, 0, false, "2X|4X|8X@1"},
        {"two GPUs: the first works with others", Machine::TwoGpus, 0, true, "2X|4X|8X@1"},
        {"two GPUs: the second, alone and not overridden", Machine::TwoGpus, 1, false, "-@0 hidden"},
        {"switchable: the discrete GPU takes the integrated one's lists", Machine::SwitchableOvrin, 1, false,
         "2X|4X|8X@1"},
        {"switchable with another make's GPU: no list to take, the level shown as it is", Machine::SwitchableOther, 1,
         false, "Custom (4)@0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.machine, {{"AntiAlias", "2"}, {"AntiAliasSamples", "4"}});
        const int bdf = Page::Bdf(c.adapter);
        for (const QString& path : {kGlobal, kStoreKey}) {
            SCOPED_TRACE(path.toStdString());
            const bool global = path == kGlobal;
            VelarProfileModel* model = page.Model(path, bdf);
            ASSERT_TRUE(model);
            std::vector<int> ids;
            for (VelarList list : {VelarList::Aa, VelarList::Texture, VelarList::FrameRate, VelarList::Tess,
                                   VelarList::Td, VelarList::DisplayScaling})
                for (VelarSettingModel* setting : Settings(*model, list))
                    ids.push_back(setting->id());
            // The order is that of the lists and their rows and not that of the ids: 18 stands
            // before 13 and 14. The multi-GPU rows 15 and 17 come just before scaling, so they
            // have to be added before 20 is.
            std::vector<int> expected = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 13, 14};
            if (c.multiGpu)
                expected.insert(expected.end(), {15, 17});
            expected.push_back(20);
            EXPECT_EQ(ids, expected);
            EXPECT_EQ(Shown(*Setting(*model, 3)), c.levels);
            // Scaling has a row for all applications too, but a hidden one. The multi-GPU mode
            // behaves the same way where it exists.
            EXPECT_EQ(Setting(*model, 20)->visible(), !global);
            // Without multi-GPU support no list has row 15, and Setting would give null here.
            if (c.multiGpu) {
                EXPECT_EQ(Setting(*model, 15)->visible(), !global);
            }
            // Joined into one text, so that a single comparison checks the number, the order and
            // the fields of the entries. Each entry ends with a space, which is why the expected
            // text does too.
            std::string applications;
            for (QObject* object : model->List(VelarList::InternalTd)) {
                const auto* entry = qobject_cast<UI_GameManager::VelarInternalTandraModel*>(object);
                applications += entry->title().toStdString() + "=" + entry->exe().toStdString() + ":" +
                                std::to_string(entry->type()) + " ";
            }
            // The driver's applications with a predefined profile for any folder.
            EXPECT_EQ(applications, c.multiGpu && !global ? "Anywhere=any.exe:1 " : "");
            EXPECT_TRUE(model->shaderCacheSupport());
            // Read by name, as a page document does. An unknown property name would give an
            // invalid value and so 0, which cannot pass for 15.
            EXPECT_EQ(model->property("tdSettingId").toInt(), 15);
            EXPECT_EQ(model->property("tdExeSettingId").toInt(), 16);
        }
    }
}

// The whole way from a choice to the driver. A choice for all applications goes into the adapter's
// values at once; a choice for one application creates its profile in the store, filled from the
// global settings as they are at that moment.
TEST(VelarProfileModels, ChoicesReachTheDriverForAllApplicationsAndForOne)
{
    for (Machine machine : {Machine::OneGpu, Machine::TwoGpus}) {
        SCOPED_TRACE(machine == Machine::OneGpu ? "one GPU" : "two GPUs");
        Page page(machine);
        CreateGameFiles();
        const int gpus = static_cast<int>(page.gpus.size());
        // The last GPU is the one changed. With two GPUs that leaves the first as the witness;
        // with one GPU both are the same, which is why the check of adapter 0 below needs its
        // guard.
        const int last = gpus - 1;
        const int bdf = Page::Bdf(last);

        // All applications: only the GPU chosen changes.
        VelarProfileModel* global = page.Model(kGlobal, bdf);
        Choose(*global, kGlobal, bdf, 11, "Always on");
        Choose(*global, kGlobal, bdf, 9, "Performance");
        EXPECT_EQ(Page::Umd(last, "VSyncControl"), "3");
        EXPECT_EQ(Page::Umd(last, "TFQ"), "2");
        if (gpus == 2) {
            EXPECT_EQ(Page::Umd(0, "VSyncControl"), "1");
        }
        EXPECT_EQ(Shown(*Setting(*global, 11)),
                  "Always off|Off, unless application specifies|On, unless application specifies|Always on@3");

        // A game on C:, one on D: and a store's game: the first choice stores a profile with
        // every key of the global settings for every GPU, the choice in place.
        struct App {
            QString path;
            QString fileName;
            QString directory;
            std::string listed; // how the driver's store shows the assignment
        };
        // The game on D: is given in other letters than its folders and file have, and has to be
        // stored as they are spelled on disk. A game's folder is stored with a star at its end,
        // while a store's key goes in whole as the name, with an empty folder.
        const App apps[] = {{kGame, "game.exe", "C:\\Games\\Foo", "\"game.exe\"  path \"C:\\Games\\Foo*\""},
                            {kGameOnD, "Racer.exe", "D:\\Games\\Racer", "\"Racer.exe\"  path \"D:\\Games\\Racer*\""},
                            {kStoreKey, kStoreKey, "", "\"steamappid:570\"  path \"\""}};
        for (const App& app : apps) {
            SCOPED_TRACE(app.path.toStdString());
            VelarProfileModel* model = page.Model(app.path, bdf);
            Choose(*model, app.path, bdf, 5, "Supersampling");
            Choose(*model, app.path, bdf, 20, "Full panel");
            EXPECT_NE(Page::Tool({"profiles", "3D_User"}).find(app.listed), std::string::npos)
                << Page::Tool({"profiles", "3D_User"});
            const auto stored = Page::Stored(app.fileName, app.directory);
            EXPECT_FALSE(stored->empty);
            for (int adapter = 0; adapter < gpus; ++adapter) {
                // What a value should be depends on who set it. Supersampling (1,1,1) went to the
                // chosen GPU only, so the other keeps 0 in ASTT and ASE. VSyncControl is 3 on the
                // chosen GPU although it was never picked for this application: it was copied from
                // the global choice made above.
                const int gpu = Page::Bdf(adapter);
                const bool chosen = gpu == bdf;
                EXPECT_EQ(stored->values.value("ASTT").value(gpu).toStdString(), chosen ? "1" : "0");
                EXPECT_EQ(stored->values.value("ASE").value(gpu).toStdString(), chosen ? "1" : "0");
                EXPECT_EQ(stored->values.value("VSyncControl").value(gpu).toStdString(), chosen ? "3" : "1");
                EXPECT_EQ(stored->values.value("MLF").value(gpu).toStdString(), "0");
            }
            // Full panel is stored as 3, though it is at index 2, and in slot 0, as scaling does
            // not depend on the GPU.
            EXPECT_EQ(stored->values.value("ScalingOverride").value(0).toStdString(), "3");
            // The page finds it again in the driver's store.
            page.ui->RemoveCachedProfile(app.path);
            EXPECT_TRUE(page.ui->HasProfile(app.path));
            EXPECT_FALSE(page.ui->IsProfileInactive(app.path));
        }
    }
}

// What another program changed while the page is open stays: a choice goes
// onto the driver's values as they are now, globally and for a game, and a
// page entered again shows them.
TEST(VelarProfileModels, ChoicesKeepWhatAnotherProgramChanged)
{
    Page page(Machine::TwoGpus);
    CreateGameFiles();
    const int bdf = Page::Bdf(0);
    VelarProfileModel* global = page.Model(kGlobal, bdf);
    // The starting point: value 1 is at index 1, so the 3 and the 2 set from outside below can
    // both be told from it.
    ASSERT_EQ(Setting(*global, 11)->currentIndex(), 1);

    // Once the runtime has seen the driver key change (its watch), the page's
    // next choice or model reads it.
    const auto outside = [&](const char* key, const char* value) {
        // With a value as its last argument the tool sets the key, and its empty answer means that
        // nothing went wrong. Without the wait that follows, the page could still read the
        // runtime's older values and the test would depend on timing.
        ASSERT_EQ(Page::Tool({"umd", "0", key, value}), "");
        ASSERT_TRUE(KxTest::WaitUntil([&] {
            return page.driver.runtime->GetGlobalProfile()->values.value(QLatin1String(key)).value(bdf) ==
                   QLatin1String(value);
        }));
    };
    outside("VSyncControl", "3");
    // The choice is made for another setting than the one changed outside. Had the page written
    // back its cached values, VSyncControl would be 1 again; instead it stays 3, and the open
    // model shows it after its rebuild.
    Choose(*global, kGlobal, bdf, 6, "On");
    EXPECT_EQ(Page::Umd(0, "MLF"), "1");
    EXPECT_EQ(Page::Umd(0, "VSyncControl"), "3");
    EXPECT_EQ(Setting(*global, 11)->currentIndex(), 3);
    outside("VSyncControl", "2");
    EXPECT_EQ(Setting(*page.Model(kGlobal, bdf), 11)->currentIndex(), 2);

    // A game's own profile, changed in the driver's store by another program.
    VelarProfileModel* game = page.Model(kGame, bdf);
    Choose(*game, kGame, bdf, 11, "Always off");
    {
        auto stored = Page::Stored("game.exe", "C:\\Games\\Foo");
        ASSERT_FALSE(stored->empty);
        stored->values["TFQ"][bdf] = "2";
        Runtime::Velar3DRuntime other;
        other.Initialize();
        // The application is removed and created again to change one value. Both calls take the
        // folder as the store keeps it, with the star, whereas the lookup in Stored takes the
        // plain folder.
        ASSERT_EQ(other.RemoveApplication("game.exe", "C:\\Games\\Foo*"), 0);
        ASSERT_EQ(other.CreateApplicationProfile("game.exe", "C:\\Games\\Foo*", *stored, false), 0);
        other.Destroy();
    }
    // Three sources have to meet in the stored profile: TFQ 2 from the other runtime, MLF 1 from
    // this choice and VSyncControl 0 from the page's earlier one. Losing the first would mean the
    // page wrote an old copy over the store.
    Choose(*game, kGame, bdf, 6, "On");
    const auto stored = Page::Stored("game.exe", "C:\\Games\\Foo");
    EXPECT_EQ(stored->values.value("TFQ").value(bdf).toStdString(), "2");
    EXPECT_EQ(stored->values.value("MLF").value(bdf).toStdString(), "1");
    EXPECT_EQ(stored->values.value("VSyncControl").value(bdf).toStdString(), "0");
    EXPECT_EQ(Setting(*game, 9)->currentIndex(), 2);
    EXPECT_EQ(Setting(*page.Model(kGame, bdf), 9)->currentIndex(), 2);
}

// Showing the settings writes nothing, whatever the driver holds: values no
// choice stands for are shown as they are, and choosing them again writes
// nothing either. A choice writes what it changed; a setting the choice
// leaves without a choice standing for its value (the level of an
// anti-aliasing mode just overridden) takes its first choice with it.
TEST(VelarProfileModels, ShowingWritesNothingAndAChoiceOnlyWhatItChanged)
{
    // None of these fits what its row offers here: mode 0 has no choice, 6 samples are not in the
    // driver's list, EQAA 1 has no mapping to go with it, and 7 is past the last choice of setting
    // 11.
    const Values outside = {{"AntiAlias", "0"}, {"AntiAliasSamples", "6"}, {"EQAA", "1"}, {"VSyncControl", "7"}};
    Page page(Machine::OneGpu, outside);
    CreateGameFiles();
    const int bdf = Page::Bdf(0);
    const auto kept = [&](const Values& values) {
        for (const auto& [key, value] : values)
            EXPECT_EQ(Page::Umd(0, key), value) << key;
    };
    VyxLibControl control;
    // Clears what starting the runtime has called, so that the counts below are those of showing
    // and choosing alone.
    control.ClearJournal();
    for (const QString& path : {kGlobal, kGame}) {
        SCOPED_TRACE(path.toStdString());
        VelarProfileModel* model = page.Model(path, bdf);
        EXPECT_EQ(Shown(*Setting(*model, 2)), "Use application settings|Override application settings|Custom (0)@2");
        EXPECT_EQ(Shown(*Setting(*model, 3)), "-@0 hidden");
        EXPECT_EQ(Shown(*Setting(*model, 11)), "Always off|Off, unless application specifies|"
                                               "On, unless application specifies|Always on|Custom (7)@4");
    }
    // Counting calls catches more than comparing values would: writing the same value again leaves
    // the driver as it was but is still a write. The second count shows that a game merely looked
    // at gets no profile.
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_RegValueString_Set"), 0);
    EXPECT_EQ(control.CountCalls("Vyx2_ApplicationProfiles_Profile_Create"), 0);
    kept(outside);

    VelarProfileModel* global = page.Model(kGlobal, bdf);
    // The entry for the present value can be picked like any other, and leads to no write since
    // the value is the same.
    Choose(*global, kGlobal, bdf, 2, "Custom (0)");
    EXPECT_EQ(control.CountCalls("Vyx2_Adapter_RegValueString_Set"), 0);
    Choose(*global, kGlobal, bdf, 6, "On");
    kept(With(outside, {{"MLF", "1"}}));
    EXPECT_EQ(Shown(*Setting(*global, 2)), "Use application settings|Override application settings|Custom (0)@2");

    Choose(*global, kGlobal, bdf, 2, "Override application settings");
    // Overriding makes the level row visible, and 6 samples with EQAA 1 match none of its choices,
    // so they become the first one: 2 samples and EQAA 0. VSyncControl keeps its 7, because its
    // row was not affected by this choice.
    kept({{"AntiAlias", "2"}, {"AntiAliasSamples", "2"}, {"EQAA", "0"}, {"AAF", "0"}, {"VSyncControl", "7"}});
    EXPECT_EQ(Shown(*Setting(*global, 3)), "2X|4X|8X@0");
    EXPECT_EQ(Shown(*Setting(*global, 4)), "Box|Narrow@0");
    // A level whose filters lack the one chosen takes the first of its own.
    Choose(*global, kGlobal, bdf, 4, "Narrow");
    // Narrow is 1 and exists only at 2 samples. At 4 samples the mapping lists Box alone, so AAF
    // goes back to 0 together with the new level.
    Choose(*global, kGlobal, bdf, 3, "4X");
    kept({{"AntiAliasSamples", "4"}, {"AAF", "0"}});
    EXPECT_EQ(Shown(*Setting(*global, 4)), "Box@0");
}

// A write the driver refuses is logged and the page shows what the driver
// kept: a global value, and a game's profile, which stays in the store as it
// was (the new one is refused before the old one would go).
TEST(VelarProfileModels, ARefusedWriteShowsWhatTheDriverKept)
{
    Page page(Machine::OneGpu);
    CreateGameFiles();
    const int bdf = Page::Bdf(0);
    VyxLibControl control;
    KxTest::CapturedLog log;

    VelarProfileModel* global = page.Model(kGlobal, bdf);
    // From here each call of that name fails with -3, until setting it to 0 ends it. The failure
    // is lifted before the checks, so that they and the steps after them meet a working driver.
    control.FailCall("Vyx2_Adapter_RegValueString_Set", -3);
    Choose(*global, kGlobal, bdf, 11, "Always on");
    control.FailCall("Vyx2_Adapter_RegValueString_Set", 0);
    EXPECT_EQ(Page::Umd(0, "VSyncControl"), "1");
    EXPECT_EQ(Setting(*global, 11)->currentIndex(), 1);
    // Each refusal said once, by the runtime that made the write.
    EXPECT_EQ(log.LinesHolding("The driver refused"), 1u);
    // Checked beside the total, so that the one refusal is known to name the key. A total of one
    // alone would also allow a line about something else.
    EXPECT_EQ(log.LinesHolding("The driver refused VSyncControl \""), 1u);

    VelarProfileModel* game = page.Model(kGame, bdf);
    // Gives the game a profile that works before anything is refused. Its MLF 1 is what has to
    // survive both failures below.
    Choose(*game, kGame, bdf, 6, "On");
    // Two separate points of failure: the new profile cannot be created, or it is created but
    // cannot be assigned to the game. In both the stored profile has to remain complete, with TFQ
    // still at the 1 copied from the global settings.
    for (const char* failing :
         {"Vyx2_ApplicationProfiles_Profile_Create", "Vyx2_ApplicationProfiles_ProfileApplication_Assign"}) {
        SCOPED_TRACE(failing);
        control.FailCall(failing, -3);
        Choose(*game, kGame, bdf, 9, "Performance");
        control.FailCall(failing, 0);
        EXPECT_EQ(Setting(*game, 9)->currentIndex(), 1);
        EXPECT_EQ(Setting(*game, 6)->currentIndex(), 1);
        const auto stored = Page::Stored("game.exe", "C:\\Games\\Foo");
        EXPECT_FALSE(stored->empty);
        EXPECT_EQ(stored->values.value("MLF").value(bdf).toStdString(), "1");
        EXPECT_EQ(stored->values.value("TFQ").value(bdf).toStdString(), "1");
    }
    // The log has been collecting since the start of the test: one refusal of the global value and
    // one for each of the two failing calls make three.
    EXPECT_EQ(log.LinesHolding("The driver refused"), 3u);
    EXPECT_EQ(log.LinesHolding("The driver refused the 3D profile of \"game.exe\" in \""), 2u);

    // Switching it off refused: it stays on.
    control.FailCall("Vyx2_ApplicationProfiles_Profile_Create", -3);
    // The second argument true asks for the profile to be switched off. The driver's code comes
    // back as it is, and neither the page nor the store may show the new state until the same
    // request succeeds.
    EXPECT_EQ(page.ui->ApplyProfile(kGame, true), -3);
    control.FailCall("Vyx2_ApplicationProfiles_Profile_Create", 0);
    EXPECT_FALSE(page.ui->IsProfileInactive(kGame));
    EXPECT_FALSE(Page::Stored("game.exe", "C:\\Games\\Foo")->disabled);
    EXPECT_EQ(page.ui->ApplyProfile(kGame, true), 0);
    EXPECT_TRUE(page.ui->IsProfileInactive(kGame));
}

// A rebuild has to update the row objects in place, since a page document holds on to them. The
// test compares the pointers before and after, counts the signals and checks that the replaced
// choices are released.
TEST(VelarProfileModels, ARebuildKeepsTheSettingsAndSignalsEachOne)
{
    char name[] = "test";
    char* argv[] = {name, nullptr};
    int argc = 1;
    // Qt keeps references to argc and argv, so both are declared before the application and
    // outlive it.
    QCoreApplication application(argc, argv); // releases what a rebuild let go
    Page page(Machine::TwoGpus);
    // Carries out deletions still pending from before, so that the later call only has to do with
    // what the rebuild let go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int bdf = Page::Bdf(0);
    VelarProfileModel* model = page.Model(kGlobal, bdf);
    ASSERT_TRUE(model->shaderCacheSupport());
    std::vector<VelarSettingModel*> before;
    // Counts all three signals of a row together. A row that never signals has no entry, and
    // reading it later with [] gives 0, which fails the comparison with 3.
    std::map<VelarSettingModel*, int> signalled;
    for (VelarList list : {VelarList::Aa, VelarList::Texture, VelarList::FrameRate, VelarList::Tess, VelarList::Td,
                           VelarList::DisplayScaling})
        for (VelarSettingModel* setting : Settings(*model, list)) {
            before.push_back(setting);
            for (auto signal : {&VelarSettingModel::visibleChanged, &VelarSettingModel::availableValuesChanged,
                                &VelarSettingModel::currentIndexChanged})
                QObject::connect(setting, signal, [&signalled, setting] { ++signalled[setting]; });
        }
    int listSignals = 0;
    for (auto signal : {&VelarProfileModel::aaSettingsChanged, &VelarProfileModel::textureSettingsChanged,
                        &VelarProfileModel::frameRateSettingsChanged, &VelarProfileModel::tessSettingsChanged,
                        &VelarProfileModel::tdSettingsChanged, &VelarProfileModel::displayScalingSettingsChanged})
        QObject::connect(model, signal, [&listSignals] { ++listSignals; });
    // A QPointer becomes null when its object is deleted, so it can be asked about the old choice
    // afterwards where a plain pointer could not.
    QPointer<QObject> oldChoice = Setting(*model, 11)->availableValues().front();

    // The driver stops offering the shader cache; the next rebuild hides it.
    ASSERT_EQ(page.driver.runtime->WriteAdapterValue(bdf, "", "ShaderCache_NA", "1"), 0);
    page.ui->RemoveCachedProfile(kGlobal);
    Choose(*model, kGlobal, bdf, 11, "Always on");
    // No event loop runs in this test, so objects given to deleteLater stay until their deletion
    // events are sent here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::vector<VelarSettingModel*> after;
    for (VelarList list : {VelarList::Aa, VelarList::Texture, VelarList::FrameRate, VelarList::Tess, VelarList::Td,
                           VelarList::DisplayScaling})
        for (VelarSettingModel* setting : Settings(*model, list))
            after.push_back(setting);
    EXPECT_EQ(after, before);
    for (VelarSettingModel* setting : before)
        EXPECT_EQ(signalled[setting], 3) << setting->id();
    // The lists still hold the same objects, so announcing them would only make a page build its
    // rows anew.
    EXPECT_EQ(listSignals, 0);
    EXPECT_TRUE(oldChoice.isNull()); // the choices shown before were released
    EXPECT_EQ(Setting(*model, 11)->currentIndex(), 3);
    EXPECT_FALSE(Setting(*model, 18)->visible());
    // Hiding the row does not withdraw the support: the row is still in its list, and the driver
    // still keeps a value for the shader cache.
    EXPECT_TRUE(model->shaderCacheSupport());
    // Only this model's objects and the shown settings' choices are left.
    EXPECT_EQ(model->findChildren<VelarSettingModel*>(QString(), Qt::FindDirectChildrenOnly).size(),
              static_cast<int>(before.size()));
}

// Goes through a real QML document, so it depends on what the meta-object offers: the property
// names, the change signals and the types of the arguments.
TEST(VelarProfileModels, APageDocumentReadsAndChoosesThroughThem)
{
    char name[] = "test";
    char* argv[] = {name, nullptr};
    int argc = 1;
    QCoreApplication application(argc, argv);
    Page page(Machine::TwoGpus);
    const int bdf = Page::Bdf(1);
    VelarProfileModel* model = page.Model(kGlobal, bdf);
    QQmlEngine engine;
    // The names have to be set before the document is created, as its bindings are evaluated
    // during creation.
    engine.rootContext()->setContextProperty(QStringLiteral("velarProfile"), model);
    engine.rootContext()->setContextProperty(QStringLiteral("currentGPU"), bdf);
    QQmlComponent component(&engine);
    // The text bound to shown reads the current index and the choices of the first frame rate
    // setting. It is evaluated again only when those properties signal a change, so a rebuild
    // without signals would leave the old text in place.
    component.setData(R"(import QtQml 2.15
QtObject {
    property var setting: velarProfile.frameRateSettings[0]
    property string shown: setting.name + ": " + setting.availableValues[setting.currentIndex].label
    function choose(index) {
        var value = setting.availableValues[index]
        velarProfile.velarSettingChanged(":global", currentGPU, setting.id, value.ivalue, value.svalue)
    }
})",
                      QUrl());
    const std::unique_ptr<QObject> document(component.create());
    ASSERT_TRUE(document) << component.errorString().toStdString();
    EXPECT_EQ(document->property("shown").toString().toStdString(),
              "Wait for Vertical Refresh: Off, unless application specifies");
    // A QML function without declared types takes its arguments as QVariant, hence the wrapped 3.
    // It is the index of Always on, and the document itself looks up the number and text to send.
    ASSERT_TRUE(QMetaObject::invokeMethod(document.get(), "choose", Q_ARG(QVariant, 3)));
    EXPECT_EQ(document->property("shown").toString().toStdString(), "Wait for Vertical Refresh: Always on");
    EXPECT_EQ(Page::Umd(1, "VSyncControl"), "3");
    EXPECT_EQ(Page::Umd(0, "VSyncControl"), "1");
}

// A choice made while a profile is switched off has to change it without switching it on. The
// profile owns one value, TFQ 0, which differs from the global 1, so its survival can be seen too.
TEST(VelarProfileModels, ASwitchedOffProfileStaysSwitchedOff)
{
    Page page(Machine::OneGpu);
    const int bdf = Page::Bdf(0);
    VelarAppProfile own;
    own.values["TFQ"][bdf] = "0";
    // The last argument stores the profile as switched off; the other tests pass false.
    ASSERT_EQ(page.driver.runtime->CreateApplicationProfile(kStoreKey, "", own, true), 0);
    EXPECT_TRUE(page.ui->IsProfileInactive(kStoreKey));
    EXPECT_TRUE(page.ui->HasProfile(kStoreKey));
    VelarProfileModel* model = page.Model(kStoreKey, bdf);
    EXPECT_EQ(Shown(*Setting(*model, 9)), "High|Standard|Performance@0");
    Choose(*model, kStoreKey, bdf, 11, "Always off");
    const std::string store = Page::Tool({"profiles", "3D_User"});
    // A switched-off profile is kept under the application's name with ":disabled" added. The
    // second search includes the closing quote, so it finds only an entry under the plain name,
    // which would mean a second, active profile had been left beside it.
    EXPECT_NE(store.find("\"steamappid:570:disabled\""), std::string::npos) << store;
    EXPECT_EQ(store.find("\"steamappid:570\" "), std::string::npos) << store;
    const auto stored = Page::Stored(kStoreKey, "");
    EXPECT_TRUE(stored->disabled);
    EXPECT_EQ(stored->values.value("VSyncControl").value(bdf).toStdString(), "0");
    EXPECT_EQ(stored->values.value("TFQ").value(bdf).toStdString(), "0");
}

// For one application, deleting and restoring come to the same: its entry goes and the open model
// shows the global values again. For all applications, restoring instead writes the driver's
// defaults, and only to the GPU named.
TEST(VelarProfileModels, DeletedAndRestoredProfilesShowTheGlobalSettings)
{
    Page page(Machine::TwoGpus);
    CreateGameFiles();
    const int first = Page::Bdf(0);
    const int second = Page::Bdf(1);

    // An application's own settings go under the name they were stored by.
    struct Reset {
        const char* slot;
        QString path;
        const char* removed; // the journal's arguments of the removal
    };
    const Reset resets[] = {
        {"deleteVelarProfile", kStoreKey, "\"steamappid:570\" \"\" \"\" \"3D_User\""},
        {"deleteVelarProfile", kGame, "\"game.exe\" \"C:\\Games\\Foo*\" \"\" \"3D_User\""},
        {"restoreDefaultVelarProfile", kStoreKey, "\"steamappid:570\" \"\" \"\" \"3D_User\""},
        {"restoreDefaultVelarProfile", kGame, "\"game.exe\" \"C:\\Games\\Foo*\" \"\" \"3D_User\""},
    };
    for (const Reset& r : resets) {
        SCOPED_TRACE(std::string(r.slot) + " " + r.path.toStdString());
        VelarProfileModel* model = page.Model(r.path, first);
        Choose(*model, r.path, first, 11, "Always on");
        EXPECT_TRUE(page.ui->HasProfile(r.path));
        // The choice above may itself have removed and created the profile, so the journal is
        // cleared to leave only the removal under test.
        page.driver.control.ClearJournal();
        // The two slots differ in their arguments: restoring also takes a GPU. A call by name
        // fails when the arguments do not match, which the ASSERT below reports.
        const bool removed = std::string(r.slot) == "deleteVelarProfile"
                                 ? QMetaObject::invokeMethod(model, r.slot, Q_ARG(QString, r.path))
                                 : QMetaObject::invokeMethod(model, r.slot, Q_ARG(QString, r.path), Q_ARG(int, first));
        ASSERT_TRUE(removed);
        const auto removals = page.driver.CallsOf("Vyx2_ApplicationProfiles_RemoveApplication");
        // Has to stop the test on an empty list, because front() is read next.
        ASSERT_FALSE(removals.empty());
        EXPECT_NE(removals.front().find(r.removed), std::string::npos) << removals.front();
        EXPECT_NE(Page::Tool({"profiles", "3D_User"}).find("0 applications"), std::string::npos);
        EXPECT_FALSE(page.ui->HasProfile(r.path));
        EXPECT_EQ(Setting(*model, 11)->currentIndex(), 1); // the global value again
    }

    // All applications: one GPU back to the driver's defaults, the other
    // untouched; a value without any default stays.
    VelarProfileModel* global = page.Model(kGlobal, first);
    // The model was made for the first GPU, yet the BDF sent with the choice decides which one is
    // written. Both GPUs therefore start with Always on and On.
    for (int bdf : {first, second}) {
        Choose(*global, kGlobal, bdf, 11, "Always on");
        Choose(*global, kGlobal, bdf, 12, "On");
    }
    Choose(*global, kGlobal, first, 9, "Performance");
    // The defaults come from the driver's _DEF values and not from what was there before:
    // VSyncControl goes from 3 to 1, and TFQ from 2 to 0 although it began at 1.
    // EnableTripleBuffering has no _DEF value, so the 1 chosen above stays.
    ASSERT_TRUE(QMetaObject::invokeMethod(global, "restoreDefaultVelarProfile", Q_ARG(QString, kGlobal),
                                          Q_ARG(int, first)));
    EXPECT_EQ(Page::Umd(0, "VSyncControl"), "1");
    EXPECT_EQ(Page::Umd(0, "TFQ"), "0");
    EXPECT_EQ(Page::Umd(0, "EnableTripleBuffering"), "1");
    EXPECT_EQ(Page::Umd(1, "VSyncControl"), "3");
    EXPECT_EQ(Page::Umd(1, "EnableTripleBuffering"), "1");
    EXPECT_EQ(Shown(*Setting(*global, 9)), "High|Standard|Performance@0");
}

// Id 16 has no row of its own, so its value cannot be checked against a row's choices. It is
// compared with the model's list of predefined profiles instead, and letter by letter: any.exe is
// taken and ANY.EXE is not.
TEST(VelarProfileModels, APredefinedProfileIsOneThePageOffered)
{
    Page page(Machine::TwoGpus);
    struct Pick {
        const char* name;
        QString path;
        int adapter;
        QString exe;
        bool taken;
    };
    const Pick picks[] = {
        {"an application the list offers", kStoreKey, 0, "any.exe", true},
        {"a name the list does not offer", kStoreKey, 0, "ANY.EXE", false},
        {"no name", kStoreKey, 0, "", false},
        {"a GPU that works alone offers none", kStoreKey, 1, "any.exe", false},
        {"all applications have none", kGlobal, 0, "any.exe", false},
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.name);
        const int bdf = Page::Bdf(p.adapter);
        VelarProfileModel* model = page.Model(p.path, bdf);
        // Begins after the model is made, so the lines examined come from the pick alone.
        KxTest::CapturedLog log;
        page.driver.control.ClearJournal();
        ASSERT_TRUE(QMetaObject::invokeMethod(model, "velarSettingChanged", Q_ARG(QString, p.path), Q_ARG(int, bdf),
                                              Q_ARG(int, 16), Q_ARG(int, 0), Q_ARG(QString, p.exe)));
        // The pick is checked against the page's list, not the driver's store.
        EXPECT_EQ(page.driver.CallsOf("Vyx2_ApplicationProfiles_Release_Get").size(), 0u);
        const auto lines = log.Lines();
        const bool refused = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("no predefined multi-GPU profile") != std::string::npos;
        });
        EXPECT_EQ(refused, !p.taken) << ::testing::PrintToString(lines);
        if (p.taken) {
            // The name is stored in slot 0, as it applies to the application and not to one GPU.
            EXPECT_EQ(Page::Stored(kStoreKey, "")->values.value("TDV_EXE").value(0), p.exe);
        }
    }
}

// A property that can be written may hold objects that are no settings, and a rebuild in place
// would have nothing to update in them. The rebuild then has to put in a new list and, unlike an
// ordinary one, signal it.
TEST(VelarProfileModels, AListWrittenThroughItsPropertyIsReplacedWhole)
{
    Page page(Machine::OneGpu);
    const int bdf = Page::Bdf(0);
    VelarProfileModel* model = page.Model(kGlobal, bdf);
    QList<QObject*> written;
    // As many plain objects as there were settings, so that the length of the list cannot give
    // them away and only their type can.
    for (int i = 0; i < model->List(VelarList::Aa).size(); ++i)
        written.append(new QObject(model));
    model->setAaSettings(written);
    int signalled = 0;
    // Connected after the list was set, so that the one signal counted is that of the rebuild.
    QObject::connect(model, &VelarProfileModel::aaSettingsChanged, [&signalled] { ++signalled; });
    Choose(*model, kGlobal, bdf, 11, "Always on"); // rebuilds the lists
    EXPECT_EQ(signalled, 1);
    for (VelarSettingModel* setting : Settings(*model, VelarList::Aa))
        EXPECT_TRUE(setting);
    EXPECT_EQ(Shown(*Setting(*model, 2)), "Use application settings|Override application settings@0");
}

// Each bad call has to be refused before anything is written: one line with its reason, no writing
// driver call, the same row shown and, at the end, the same store and values as at the start.
TEST(VelarProfileModels, BadInputIsLoggedAndChangesNothing)
{
    Page page(Machine::TwoGpus);
    const int bdf = Page::Bdf(0);
    VelarProfileModel* global = page.Model(kGlobal, bdf);
    VelarProfileModel* app = page.Model(kStoreKey, bdf);
    // Gives the application a profile of its own, so that a call wrongly carried out has something
    // to change or delete.
    Choose(*app, kStoreKey, bdf, 11, "Always on");
    struct Call {
        const char* name;
        VelarProfileModel* model;
        QString path;
        int bdf;
        int id;
        int ivalue;
        QString svalue;
        const char* logged;
    };
    // A choice is accepted only when number and text belong to the same entry: setting 9 with 0
    // and "2" is refused although each exists on its own. The BDF is logged in decimal, so 0x7700
    // appears as 30464.
    const Call calls[] = {
        {"no setting 19", global, kGlobal, bdf, 19, 0, "0", "no setting 19"},
        {"no setting 21", global, kGlobal, bdf, 21, 0, "0", "no setting 21"},
        {"a negative id", app, kStoreKey, bdf, -3, 0, "0", "no setting -3"},
        {"BDF -1", global, kGlobal, -1, 11, 3, "3", "no GPU of BDF -1"},
        {"a BDF no GPU has", app, kStoreKey, 0x7700, 11, 3, "3", "no GPU of BDF 30464"},
        {"a choice past the list", global, kGlobal, bdf, 11, 7, "7", "setting 11 offers no choice 7 \"7\""},
        {"a mode no code stands for", global, kGlobal, bdf, 2, 5, "2", "setting 2 offers no choice 5"},
        {"a code with another choice's value", app, kStoreKey, bdf, 9, 0, "2", "setting 9 offers no choice 0"},
        {"the multi-GPU mode of all applications", global, kGlobal, bdf, 15, 1, "1", "setting 15 offers no choice"},
        {"a predefined profile the driver does not list", app, kStoreKey, bdf, 16, 0, "nothere.exe",
         "no predefined multi-GPU profile of \"nothere.exe\""},
        {"no path", app, "", bdf, 11, 3, "3", "no profile named"},
    };
    // The whole store and every value of both adapters as text, so a change to a key nobody
    // thought of is noticed too.
    const auto snapshot = [] {
        return Page::Tool({"profiles"}) + Page::Tool({"umd", "0"}) + Page::Tool({"umd", "1"});
    };
    const std::string before = snapshot();
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        KxTest::CapturedLog log;
        // Cleared for each call, so that a write is reported under the name of the call that made
        // it.
        page.driver.control.ClearJournal();
        const std::string shown = Shown(*Setting(*c.model, 11));
        ASSERT_TRUE(QMetaObject::invokeMethod(c.model, "velarSettingChanged", Q_ARG(QString, c.path),
                                              Q_ARG(int, c.bdf), Q_ARG(int, c.id), Q_ARG(int, c.ivalue),
                                              Q_ARG(QString, c.svalue)));
        const auto lines = log.Lines();
        // All three parts have to be in the same line: the component with the tab after it, the
        // reason, and the statement that nothing changed.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("game_manager_ui_component\t") != std::string::npos &&
                   line.find(c.logged) != std::string::npos && line.find("nothing changed") != std::string::npos;
        })) << ::testing::PrintToString(lines);
        EXPECT_EQ(page.driver.CallsOf("Vyx2_Adapter_RegValueString_Set").size(), 0u);
        // Reading the store is allowed, writing is not. The calls with the common prefix have to
        // add up to those of the three reading functions, so any other call of that family, a
        // creation or a removal for example, makes the total too large.
        EXPECT_EQ(page.driver.CallsOf("Vyx2_ApplicationProfiles_").size(),
                  page.driver.CallsOf("Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search").size() +
                      page.driver.CallsOf("Vyx2_ApplicationProfiles_Release_Get").size() +
                      page.driver.CallsOf("Vyx2_ApplicationProfiles_Applications_Get").size());
        EXPECT_EQ(Shown(*Setting(*c.model, 11)), shown);
    }
    // Deleting all applications' settings, or restoring those of no GPU.
    {
        KxTest::CapturedLog log;
        ASSERT_TRUE(QMetaObject::invokeMethod(global, "deleteVelarProfile", Q_ARG(QString, kGlobal)));
        ASSERT_TRUE(QMetaObject::invokeMethod(app, "deleteVelarProfile", Q_ARG(QString, QString())));
        ASSERT_TRUE(QMetaObject::invokeMethod(global, "restoreDefaultVelarProfile", Q_ARG(QString, kGlobal),
                                              Q_ARG(int, -1)));
        ASSERT_TRUE(QMetaObject::invokeMethod(app, "restoreDefaultVelarProfile", Q_ARG(QString, kStoreKey),
                                              Q_ARG(int, -1)));
        const auto lines = log.Lines();
        const auto refused = [](const std::string& line) { return line.find("nothing changed") != std::string::npos; };
        // One line for each of the four calls: deleting for all applications, deleting without a
        // path, and restoring with BDF -1 for all applications and for one.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), refused), 4)
            << ::testing::PrintToString(lines);
    }
    // Compared after the last group too, so it covers the refused deletions and restorations as
    // well as the table of calls.
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(page.ui->HasProfile(kStoreKey));
}

} // namespace
