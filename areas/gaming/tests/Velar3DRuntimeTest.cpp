// The 3D runtime over the stand-in display-control library: each GPU's
// driver values as the global profile, the quality presets, the restore of
// the defaults, applications' own profiles in the driver's store, the watch
// on the driver keys, and the removal of the shader caches.
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "standins/vyxlib/VyxProfileStore.h"
#include "tests/support/HomeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Runtime::VelarAppProfile;

// Relative to the LocalMachine hive. The trailing backslash is part of the constant, so DriverKey
// can append a bare instance such as "0000".
constexpr const char* kClassKey = "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\";
// The GPUs of two-gpus.json: their BDFs and driver key instances.
constexpr int kFirstGpu = 0x300;
constexpr int kSecondGpu = 0x600;
// The instances are not consecutive ("0000", then "0002"), so a test must look the instance up
// here and not derive it from the GPU's position.
constexpr std::array<std::pair<int, const char*>, 2> kGpus = {{{kFirstGpu, "0000"}, {kSecondGpu, "0002"}}};
// The order matters: kPresets holds its values in the same columns, and SetPreset joins the two by
// index. A key moved here must be moved in the three rows as well.
constexpr std::array<const char*, 7> kKeys = {"AntiAlias", "EQAA", "AntiAliasSamples", "AnisoDegree", "VSyncControl",
                                              "TFQ", "SurfaceFormatReplacements"};
// Row 0 is performance, 1 balanced, 2 image quality, the numbers GetSimpleProfile returns. Rows 0
// and 1 differ just in VSyncControl ("0" against "1") and TFQ ("2" against "1"), so one changed
// value is enough to leave a preset.
constexpr std::array<std::array<const char*, 7>, 3> kPresets = {{{"1", "0", "0", "0", "0", "2", "1"},
                                                                 {"1", "0", "0", "0", "1", "1", "1"},
                                                                 {"2", "0", "4", "16", "2", "0", "0"}}};

// An empty subKey gives the instance key itself without a trailing backslash: "0000" ends in
// "\0000\UMD" by default and in "\0000" with "".
std::string DriverKey(const char* instance, const char* subKey = "UMD")
{
    std::string key = std::string(kClassKey) + instance;
    return *subKey ? key + "\\" + subKey : key;
}

// A driver value as another program stores it (8-bit text).
void SetDriverValue(const char* instance, const char* subKey, const std::string& name, const std::string& text)
{
    // A fatal assertion needs a function returning void, and it leaves this helper alone: the
    // calling test goes on after a failed write.
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, DriverKey(instance, subKey), name,
                                             Platform::RegValue::String(text)));
}

// The value as the driver's readers see it: zero bytes do not count.
std::string StoredText(const char* instance, const std::string& name)
{
    // Reads the UMD subkey, the default of DriverKey. A missing value gives "<missing>", so that a
    // test can tell it from a value that is stored but empty.
    auto value = Platform::Registry::GetValue(Platform::Hive::LocalMachine, DriverKey(instance), name);
    if (!value)
        return "<missing>";
    std::string text = value->text;
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// Writes straight to the registry, past the runtime, which has to notice the values by itself. The
// preset indexes kPresets unchecked and must be 0 to 2; the tests' results 3 and 4 have no row.
void SetPreset(const char* instance, int preset)
{
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        SetDriverValue(instance, "UMD", kKeys[i], kPresets[preset][i]);
}

// The surroundings of a test: a simulated machine, the library loaded over a fixture's GPUs, and
// the initialized runtime. The runtime belongs to ServiceLocator; this struct just brackets its
// use with Initialize and Destroy.
struct Graphics {
    // The event given to the machine is the one whose posts tests later read back through
    // machine.Log().
    explicit Graphics(const char* fixture) : machine({KX_EVENT_GAME_MANAGER_PROFILE_CHANGED})
    {
        // The fixture has to be chosen before Reload, since the library loaded there is to find
        // these GPUs, and the runtime is initialized last, on top of both.
        VyxTest::UseFixture(fixture);
        Reload();
        runtime = ServiceLocator::GetVelar3DRuntime();
        runtime->Initialize();
    }
    // The destructor's body runs before the members go, so the runtime is shut down while the
    // machine still exists.
    ~Graphics() { runtime->Destroy(); }
    // A new library context: what the runtime reads next comes from the
    // driver's persisted state.
    static void Reload()
    {
        // Unloading first is what drops the old context; values a test wrote straight to the
        // registry or the store are unaffected by it.
        VyxApi::Unload();
        VyxApi::Load();
        ServiceLocator::GetSystemServices()->GetGPUs();
    }
    HomeTest::Machine machine;
    Runtime::Velar3DRuntime* runtime = nullptr;
};

QString Value(const VelarAppProfile& profile, const char* key, int bdf)
{
    return profile.values.value(QLatin1String(key)).value(bdf, QStringLiteral("<none>"));
}

// The value's name picks the decoding: lists turn blanks into commas, mappings are rewritten pair
// by pair, and other names keep their text. The same bytes under another name may thus give
// another result.
TEST(AdapterValues, DriverTextsReadAsTheProfilesHoldThem)
{
    // The length is given because the text holds zero bytes. The literal is split before the 2, as
    // "\02" in one piece would be read as a single octal escape: 4 + 2 = 6 bytes.
    const std::string utf16List("1\0 \0" "2\0", 6);
    struct Case {
        const char* name;
        const char* valueName;
        std::string bytes;
        const char* expected;
    };
    // In the mappings read as numbers the prefix lands in the middle: "8(2:4,4:8)" gives 2_8_4 and
    // 4_8_8. AAF_Mapping_SET puts it first instead, so 0:1 under 2 gives 2_0_1. Written pairs end
    // in a comma, the last one too. In the plain pairs "4" has one piece and "5:6:7" three, so
    // both are dropped.
    const Case cases[] = {
        {"blanks become commas", "AnisoDegree_SET", "4 8 16", "4,8,16"},
        {"pairs under a prefix", "AntiAliasMapping_SET", "8(2:4,4:8)", "2_8_4,4_8_8,"},
        {"several groups; an item that is no pair is skipped", "EQAAMapping_SET", "2(0:1,x:2,4:8)4(1:1)",
         "0_2_1,4_2_8,1_4_1,"},
        {"a prefix that is no number counts as 0", "AntiAliasMapping_SET", "a(1:2)", "1_0_2,"},
        {"what follows a scanned pair is not read", "AntiAliasMapping_SET", "2(1:2z)", "1_2_2,"},
        {"a number past the int range is skipped", "AntiAliasMapping_SET", "2(99999999999:1,3:4)", "3_2_4,"},
        {"pairs kept as text", "AAF_Mapping_SET", "2(0:1,a:b,c)", "2_0_1,2_a_b,"},
        {"plain pairs", "AAF_Value_SET", "0:1,2:3,4,5:6:7", "0_1,2_3,"},
        {"UTF-16 of ASCII", "AntiAlias", std::string("1\0", 2), "1"},
        {"a UTF-16 list", "Tessellation_SET", utf16List, "1,2"},
        {"odd-length UTF-16", "AntiAlias", std::string("1\0" "6", 3), "16"},
        {"empty", "AntiAlias", "", ""},
        {"other names unchanged", "TDV_EXE", "a b", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new zeroed buffer for each case keeps bytes of a longer earlier text out. The decoder
        // is told the full 1024 bytes, not the text's length, so it has to find the end of the
        // text itself.
        std::array<char, 1024> buffer{};
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        EXPECT_EQ(Runtime::Velar3DRuntime::DecodeAdapterValue(c.valueName, buffer.data(), 1024).toStdString(),
                  c.expected);
    }
}

// An application's value for several GPUs is one text of items "BDF::value", each closed by ";;".
// GetValueForGpu picks one GPU's item and returns 0, or -1 when there is none; MultiValueText
// builds such a text.
TEST(ApplicationProfiles, PerGpuValueTexts)
{
    KxTest::CapturedLog log;
    struct Case {
        const char* name;
        const char* text;
        int bdf;
        int result;
        const char* value;
        const char* logged; // a BDF the log names as unreadable
    };
    // For 0x300, "0x0300;;0x0300::5::6;;0x0300::7;;" gives 7: the first item has one piece and the
    // second three, so the search goes on to the third. The last case asks for BDF 0 to show that
    // an empty text is not taken as an item for GPU 0.
    const Case cases[] = {
        {"the GPU's item", "0x0100::2;;0x0300::4;;", 0x300, 0, "4", nullptr},
        {"no item for the GPU", "0x0100::2;;0x0300::4;;", 0x200, -1, "", nullptr},
        {"a BDF that is not hexadecimal is logged, the rest still read", "zz::1;;0x0300::4;;", 0x300, 0, "4", "zz"},
        {"a negative BDF is refused", "-0x1::1;;0x0300::5;;", 0x300, 0, "5", "-0x1"},
        {"the first of duplicate items", "0x0300::1;;0x0300::2;;", 0x300, 0, "1", nullptr},
        {"items not made of two pieces are skipped", "0x0300;;0x0300::5::6;;0x0300::7;;", 0x300, 0, "7", nullptr},
        {"no prefix needed", "0300::3", 0x300, 0, "3", nullptr},
        {"empty", "", 0, -1, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString value;
        EXPECT_EQ(Runtime::Velar3DRuntime::GetValueForGpu(c.text, c.bdf, value), c.result);
        EXPECT_EQ(value.toStdString(), c.value);
        // The log is shared by the cases and still holds the lines of earlier ones. This works
        // because the unreadable BDFs, "zz" and "-0x1", differ from case to case.
        if (c.logged) {
            const std::string line = std::string("Could not parse BDF number \"") + c.logged + "\" for appprofile";
            const auto texts = log.WrittenTexts();
            // Searches for a part of the line, so whatever the log puts around the message does
            // not matter.
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [&](const std::string& t) { return t.find(line) != std::string::npos; }));
        }
    }
    // One item is left of three values: 0x300 is empty, 0x200 has no value, and 0x500 is not among
    // the GPUs asked for.
    const QHash<int, QString> values{{0x100, "1"}, {0x300, ""}, {0x500, "2"}};
    EXPECT_EQ(Runtime::Velar3DRuntime::MultiValueText(values, {0x100, 0x300, 0x200}).toStdString(), "0x0100::1;;");
    // Keys must survive the way to a property name and back, or a stored setting would be read
    // under another key.
    for (const char* key : {"AntiAliasSamples", "EQAAMapping_SET", "AntiAliasSamples_SET", "MLF"}) {
        const QString name = Runtime::Velar3DRuntime::KeyToPropertyName(key);
        EXPECT_EQ(Runtime::Velar3DRuntime::PropertyNameToKey(name).toStdString(), key);
    }
    // The round trip alone would also hold if both functions returned their argument, so one name
    // that differs from its key is pinned here.
    EXPECT_EQ(Runtime::Velar3DRuntime::KeyToPropertyName("AntiAliasSamples_SET").toStdString(), "AASet");
}

// Gives each key and GPU a value of its own, so that a value stored under the wrong key or the
// wrong GPU shows up as a mismatch.
TEST(GlobalProfile, EveryDefaultedKeyOfEveryGpuIsKeptByTheDriver)
{
    Graphics g("two-gpus.json");
    auto profile = g.runtime->GetGlobalProfile();
    int n = 0;
    // The texts carry a running number and the BDF in hexadecimal: the first key gets "1-300" and
    // "2-600", the second "3-300" and "4-600".
    for (const QString& key : g.runtime->DefaultedKeys())
        for (const auto& [bdf, instance] : kGpus)
            profile->values[key][bdf] = QStringLiteral("%1-%2").arg(++n).arg(bdf, 0, 16);
    // The result is not looked at here; the comparison below, through another runtime, decides
    // whether the values arrived.
    g.runtime->WriteGlobalProfile(*profile);

    // A fresh runtime on a new context reads what the driver kept.
    Graphics::Reload();
    // A second runtime object cannot answer from anything the first one holds in memory. It needs
    // its own Initialize, and its Destroy below comes before g shuts down the shared one.
    Runtime::Velar3DRuntime fresh;
    fresh.Initialize();
    const auto read = fresh.GetGlobalProfile();
    for (const QString& key : fresh.DefaultedKeys())
        for (const auto& [bdf, instance] : kGpus)
            EXPECT_EQ(read->values.value(key).value(bdf).toStdString(), profile->values.value(key).value(bdf).toStdString())
                << key.toStdString() << " of " << instance;
    fresh.Destroy();
}

// A value the driver refuses is reported to the caller and logged, the
// others are still written, and the next read gives what the driver kept.
TEST(GlobalProfile, ARefusedValueIsReportedAndReadAgain)
{
    Graphics g("two-gpus.json");
    VyxLibControl control;
    KxTest::CapturedLog log;
    auto profile = g.runtime->GetGlobalProfile();
    // Must be a copy taken before the edits: it is both the base WriteGlobalChanges compares
    // against and the record of what the driver is expected to keep.
    const VelarAppProfile::Values before = profile->values;
    const auto held = [&](const char* key, int bdf) { return before.value(key).value(bdf).toStdString(); };
    // The new values have to differ from the held ones. Otherwise there would be no change to
    // write, and a kept value could not be told from a written one.
    ASSERT_NE(held("VSyncControl", kFirstGpu), "3");
    ASSERT_NE(held("TFQ", kSecondGpu), "2");
    profile->values["VSyncControl"][kFirstGpu] = "3";
    profile->values["TFQ"][kSecondGpu] = "2";
    // Both ways of writing must behave alike: the first writes the differences from before, the
    // second the whole profile.
    for (const bool changesOnly : {true, false}) {
        SCOPED_TRACE(changesOnly ? "the changes" : "the whole profile");
        // From here the library's setter fails with -3, until the same call with 0 lifts the
        // failure.
        control.FailCall("Vyx2_Adapter_RegValueString_Set", -3);
        EXPECT_EQ(changesOnly ? g.runtime->WriteGlobalChanges(*profile, before)
                              : g.runtime->WriteGlobalProfile(*profile),
                  -3);
        control.FailCall("Vyx2_Adapter_RegValueString_Set", 0);
        // The profile object still carries "3" and "2" after the refusal, so a read that merely
        // returned the caller's values would fail here.
        const auto read = g.runtime->GetGlobalProfile();
        EXPECT_EQ(Value(*read, "VSyncControl", kFirstGpu).toStdString(), held("VSyncControl", kFirstGpu));
        EXPECT_EQ(Value(*read, "TFQ", kSecondGpu).toStdString(), held("TFQ", kSecondGpu));
    }
    for (const char* refused :
         {"The driver refused VSyncControl \"3\" of the GPU 0x0300 (-3); it keeps what it held",
          "The driver refused TFQ \"2\" of the GPU 0x0600 (-3); it keeps what it held"})
        EXPECT_EQ(log.LinesHolding(refused), 2u) << refused; // once by each write

    // Written: 0, and the driver holds both.
    EXPECT_EQ(g.runtime->WriteGlobalChanges(*profile, before), 0);
    // Read from the registry and not through the runtime, to prove that the values reached the
    // driver's own key.
    EXPECT_EQ(StoredText("0000", "VSyncControl"), "3");
    EXPECT_EQ(StoredText("0002", "TFQ"), "2");
}

// One odd driver value per key, all read in a single GetGlobalProfile. In the table, BDF 0 is the
// slot of values that hold for all GPUs together, such as TDV and ScalingOverride.
TEST(GlobalProfile, DefaultsSlotsAndBadDriverValues)
{
    Graphics g("two-gpus.json");
    SetDriverValue("0000", "UMD", "AntiAlias_DEF", "2");
    // The empty subkey is intended: this flag is looked for in the GPU's instance key, while the
    // value and its default lie in UMD.
    SetDriverValue("0000", "", "AntiAlias_NA", "false");
    SetDriverValue("0000", "UMD", "ScalingOverride", "1");
    // The two GPUs disagree on a value that has just one slot. They are read in order, so the
    // second one's "6" replaces the "5".
    SetDriverValue("0000", "UMD", "TDV", "5");
    SetDriverValue("0002", "UMD", "TDV", "6");
    SetDriverValue("0000", "UMD", "MLF", "");
    SetDriverValue("0000", "UMD", "TFQ", std::string(4096, '7'));
    // Three bytes cannot be whole UTF-16 units; the zero is passed over and the result is "31".
    // Binary is used so that exactly these bytes are stored.
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, DriverKey("0000"), "ASD",
                                             Platform::RegValue::Binary({'3', 0, '1'})));
    const auto profile = g.runtime->GetGlobalProfile();
    struct Case {
        const char* key;
        int bdf;
        const char* value;
    };
    const Case cases[] = {
        {"AntiAlias", kFirstGpu, "2"},          // no value: its default
        {"AntiAlias_DEF", kFirstGpu, "2"},
        {"AntiAlias_NA", kFirstGpu, "false"},
        {"AntiAlias_NA", kSecondGpu, ""},       // no flag
        {"AntiStuttering_DEF", kFirstGpu, "1"}, // no default given: "1"
        {"ShaderCache", kSecondGpu, "1"},       // nor a value: the default
        {"ScalingOverride", 0, "0"},            // whatever the driver holds
        {"TDV", 0, "6"},                        // one value for all GPUs: the last GPU's
        {"TDV", kFirstGpu, "<none>"},
        {"TDV_DEF", 0, "1"},
        {"MLF", kFirstGpu, ""},                 // an empty value is a value
        {"TFQ", kFirstGpu, ""},                 // too long to read: its (empty) default
        {"ASD", kFirstGpu, "31"},               // odd-length UTF-16
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(*profile, c.key, c.bdf).toStdString(), c.value) << c.key << " of " << std::hex << c.bdf;
    // 30 + 36 = 66 entries. The count also catches a key that is added or lost without a case
    // above, so it has to change together with the runtime's key lists.
    EXPECT_EQ(profile->values.size(), 30 + 2 * 18);
}

TEST(GlobalProfile, SwitchableGraphicsLendTheIntegratedGpusValues)
{
    Graphics g("switchable-ovrin.json");
    // The lending depends on this arrangement of GPUs; with another one the checks below would say
    // nothing, hence the fatal assertion.
    ASSERT_EQ(ServiceLocator::GetSystemServices()->GetSwapraType(), Core::SystemServices::SwapraTwoOvrinGpus);
    // The BDFs come from the services, because kFirstGpu and kSecondGpu describe the other
    // fixture.
    const int integrated = ServiceLocator::GetSystemServices()->GetSwapraPowerSavingGPU().bdf;
    const int discrete = ServiceLocator::GetSystemServices()->GetSwapraHighPerfGPU().bdf;
    SetDriverValue("0000", "UMD", "AnisoType", "3"); // the integrated GPU's own
    SetDriverValue("0000", "UMD", "AntiAlias", "2");
    const auto profile = g.runtime->GetGlobalProfile();
    // AnisoType was written for instance "0000" alone, yet it is read in the discrete GPU's slot.
    EXPECT_EQ(Value(*profile, "AnisoType", discrete).toStdString(), "3");
    EXPECT_EQ(Value(*profile, "AntiAlias", integrated).toStdString(), "2");
    EXPECT_NE(Value(*profile, "AntiAlias", discrete).toStdString(), "2"); // the presets' keys stay each GPU's own
}

// The result is the preset's number when the GPUs agree on it, 3 for custom and 4 without a GPU.
// Performance beside balanced is custom too, although each GPU by itself matches a preset.
TEST(SimpleProfile, TheGpusTogetherGiveOnePresetOrCustom)
{
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::pair<const char*, int>> presets;
        int expected;
    };
    const Case cases[] = {
        {"both balanced", "two-gpus.json", {{"0000", 1}, {"0002", 1}}, 1},
        {"both on image quality", "two-gpus.json", {{"0000", 2}, {"0002", 2}}, 2},
        {"performance and balanced", "two-gpus.json", {{"0000", 0}, {"0002", 1}}, 3},
        {"values the driver never had", "two-gpus.json", {}, 3},
        {"no GPU", "no-adapter.json", {}, 4},
    };
    // Graphics is built inside the loop, so each case gets its own fixture and a runtime that was
    // destroyed and initialized again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graphics g(c.fixture);
        // The presets are stored after Initialize, so GetSimpleProfile has to pick up values newer
        // than the start of the runtime.
        for (const auto& [instance, preset] : c.presets)
            SetPreset(instance, preset);
        EXPECT_EQ(g.runtime->GetSimpleProfile(), c.expected);
    }
}

TEST(SimpleProfile, ApplyingWritesEveryGpuAndTellsTheGamePage)
{
    // The GPUs start on different presets, so the result 2 below cannot come from values that were
    // there before.
    Graphics g("two-gpus.json");
    SetPreset("0000", 0);
    SetPreset("0002", 2);
    g.runtime->ApplySimpleProfile(2);
    EXPECT_EQ(g.runtime->GetSimpleProfile(), 2);
    for (const auto& [bdf, instance] : kGpus)
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            EXPECT_EQ(StoredText(instance, kKeys[i]), kPresets[2][i]) << instance << " " << kKeys[i];
    // 7 lies outside the presets 0 to 2. It must leave the values alone, but it still announces
    // itself with a post, counted below.
    g.runtime->ApplySimpleProfile(7); // no preset: the current values are written back
    EXPECT_EQ(g.runtime->GetSimpleProfile(), 2);
    // Posts are handled later than the call that made them, so the log is read after a Sync.
    g.machine.Sync();
    std::size_t presetPosts = 0;
    // wParam 0 marks the posts meant here: 2, one for each ApplySimpleProfile, the one without a
    // preset included.
    for (const auto& posted : g.machine.Log().Of(KX_EVENT_GAME_MANAGER_PROFILE_CHANGED))
        presetPosts += posted.wParam == 0 ? 1 : 0;
    EXPECT_EQ(presetPosts, 2u);
}

// The tray marks its preset from the driver's values as they are, whether
// or not the gaming page was ever built (no Preload) or is gone again
// (Unload); the pages are told that the values changed.
TEST(SimpleProfile, TheMarkFollowsTheDriverWithoutThePage)
{
    Graphics g("two-gpus.json");
    SetPreset("0000", 1);
    SetPreset("0002", 1);
    // Counts the posts that tell of changed driver values, after a Sync so that those still under
    // way are included.
    const auto changedPosts = [&] {
        g.machine.Sync();
        std::size_t posts = 0;
        for (const auto& posted : g.machine.Log().Of(KX_EVENT_GAME_MANAGER_PROFILE_CHANGED))
            posts += posted.wParam == Runtime::Velar3DRuntime::kDriverValuesChanged ? 1 : 0;
        return posts;
    };
    // The values were written past the runtime and their change is noticed some time later, so the
    // preset is waited for, not expected at once.
    EXPECT_TRUE(KxTest::WaitUntil([&] { return g.runtime->GetSimpleProfile() == 1; }));
    const std::size_t before = changedPosts();
    // The pages have read the values since: the runtime tells them of the
    // next change (until a read, one telling stands for every change, and
    // the presets' own change may be seen only after the wait above).
    g.runtime->GetSimpleProfile();
    // Run as a separate program, as another tool would change the driver. Balanced has TFQ "1", so
    // "0" on one GPU makes the whole custom (3).
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", "TFQ", "0"}), 0);
    EXPECT_TRUE(KxTest::WaitUntil([&] { return g.runtime->GetSimpleProfile() == 3; }));
    // Compares with more than before, not with a fixed count, since one change may lead to several
    // posts.
    EXPECT_TRUE(KxTest::WaitUntil([&] { return changedPosts() > before; }));

    // The pair stands for a gaming page that was opened and closed again. Setting TFQ back to "1"
    // must still bring the mark back to balanced.
    g.runtime->Preload();
    g.runtime->Unload();
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "0", "TFQ", "1"}), 0);
    EXPECT_TRUE(KxTest::WaitUntil([&] { return g.runtime->GetSimpleProfile() == 1; }));
}

TEST(DriverKeys, AChangeOfAnyGpusKeyIsReadAgainAndEachGpuKnowsItsId)
{
    Graphics g("two-gpus.json");
    SetPreset("0000", 1);
    SetPreset("0002", 1);
    g.runtime->Preload();
    g.machine.Sync();
    EXPECT_EQ(g.runtime->GetSimpleProfile(), 1);
    // Each GPU's key holds its own BDF as text, "0x" and four hexadecimal digits, the form the
    // items of the application profiles use.
    EXPECT_EQ(StoredText("0000", "AppGpuId"), "0x0300");
    EXPECT_EQ(StoredText("0002", "AppGpuId"), "0x0600");
    // Another program changes the second GPU's value.
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKLM\\" + DriverKey("0002"), "/v", "VSyncControl", "/d", "2", "/f"}),
              0);
    // Balanced has VSyncControl "1". The "2" on the second GPU leaves the first one balanced, and
    // the two together are custom.
    EXPECT_TRUE(KxTest::WaitUntil([&] { return g.runtime->GetSimpleProfile() == 3; }));
    EXPECT_EQ(Value(*g.runtime->GetGlobalProfile(), "VSyncControl", kSecondGpu).toStdString(), "2");
    // Unloaded, the runtime no longer follows the keys; a new preload does again.
    g.runtime->Unload();
    // The next change comes after this second Preload, so it shows that following the keys
    // survives an Unload followed by a Preload.
    g.runtime->Preload();
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKLM\\" + DriverKey("0002"), "/v", "VSyncControl", "/d", "1", "/f"}),
              0);
    EXPECT_TRUE(KxTest::WaitUntil([&] { return g.runtime->GetSimpleProfile() == 1; }));
}

// The user's applications as the runtime lists them: folder, file name, version.
std::vector<std::string> UserApplications(Runtime::Velar3DRuntime& runtime)
{
    std::vector<std::string> listed;
    // An empty part keeps its place between the bars, so a profile without a version ends in "|".
    // The order is the runtime's own, unsorted.
    for (const VelarAppProfile& a : runtime.GetApplications("3D_User"))
        listed.push_back((a.path + "|" + a.fileName + "|" + a.version).toStdString());
    return listed;
}

// Takes one profile through its life: created, read back both as raw properties and as a profile,
// switched off, and removed. A second one is assigned to a store key instead of a file in a
// folder.
TEST(ApplicationProfiles, CreatedSwitchedOffSearchedAndRemovedLeavesTheStoreAsItWas)
{
    Graphics g("two-gpus.json");
    // The store may hold applications from the start, so the end of the test compares with this
    // list and not with an empty one.
    const auto before = UserApplications(*g.runtime);
    VelarAppProfile profile;
    // The profile is uneven on purpose: AntiAlias for both GPUs, AntiAliasSamples for the second
    // alone, and two values in the common slot 0.
    profile.values["AntiAlias"][kFirstGpu] = "2";
    profile.values["AntiAlias"][kSecondGpu] = "1";
    profile.values["AntiAliasSamples"][kSecondGpu] = "8";
    profile.values["TDV"][0] = "1";
    profile.values["ScalingOverride"][0] = "1";
    profile.values["AnisoType"][kFirstGpu] = "1"; // no key of an application profile
    const QString folder = "C:\\Games\\Foo\\";
    // An assignment is made and removed with the folder plus "*", while the lookups below pass the
    // bare folder.
    ASSERT_EQ(g.runtime->CreateApplicationProfile("game.exe", folder + "*", profile, false), 0);

    // Every key of an application profile is a property, also without values.
    const auto properties = g.runtime->SearchApplicationProfile("3D_User", "game.exe", folder);
    EXPECT_EQ(properties.size(), 26);
    EXPECT_EQ(properties.value("AntiAlias").toStdString(), "0x0300::2;;0x0600::1;;");
    EXPECT_EQ(properties.value("AntiAliasSmpls").toStdString(), "0x0600::8;;");
    EXPECT_EQ(properties.value("MLF", "<none>").toStdString(), "");
    EXPECT_EQ(properties.value("TDV").toStdString(), "1");
    EXPECT_EQ(properties.value("ScalingOverride").toStdString(), "1"); // a number in the store
    EXPECT_FALSE(properties.contains("AnisoType"));

    const auto expectValues = [&](const VelarAppProfile& read) {
        EXPECT_FALSE(read.empty);
        EXPECT_EQ(Value(read, "AntiAlias", kFirstGpu).toStdString(), "2");
        EXPECT_EQ(Value(read, "AntiAlias", kSecondGpu).toStdString(), "1");
        EXPECT_EQ(Value(read, "AntiAliasSamples", kSecondGpu).toStdString(), "8");
        EXPECT_EQ(Value(read, "AntiAliasSamples", kFirstGpu).toStdString(), "<none>");
        EXPECT_EQ(Value(read, "TDV", 0).toStdString(), "1");
        EXPECT_EQ(Value(read, "ScalingOverride", 0).toStdString(), "1");
    };
    auto read = g.runtime->GetApplicationProfile("game.exe", folder);
    expectValues(*read);
    EXPECT_FALSE(read->disabled);
    auto listed = UserApplications(*g.runtime);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "C:\\Games\\Foo\\|game.exe|"), listed.end())
        << ::testing::PrintToString(listed);

    // Switched off: the settings stay, under the disabled form.
    EXPECT_EQ(g.runtime->RemoveApplication("game.exe", folder + "*"), 0);
    ASSERT_EQ(g.runtime->CreateApplicationProfile("game.exe", folder + "*", profile, true), 0);
    read = g.runtime->GetApplicationProfile("game.exe", folder);
    expectValues(*read);
    EXPECT_TRUE(read->disabled);
    listed = UserApplications(*g.runtime);
    // The disabled form lives in the store as "game.exe:disabled". Callers still pass the plain
    // name and learn the state from the disabled member.
    EXPECT_NE(std::find(listed.begin(), listed.end(), "C:\\Games\\Foo\\|game.exe:disabled|"), listed.end())
        << ::testing::PrintToString(listed);

    // A store key has no folder: an empty path and "*" name one assignment.
    ASSERT_EQ(g.runtime->CreateApplicationProfile("steamappid570", "", profile, false), 0);
    expectValues(*g.runtime->GetApplicationProfile("steamappid570", ""));
    EXPECT_EQ(g.runtime->RemoveApplication("steamappid570", "*"), 0);
    EXPECT_TRUE(g.runtime->GetApplicationProfile("steamappid570", "")->empty);

    // The plain name is enough although the disabled form is the one stored, because
    // RemoveApplication tries both forms.
    EXPECT_EQ(g.runtime->RemoveApplication("game.exe", folder + "*"), 0);
    read = g.runtime->GetApplicationProfile("game.exe", folder);
    // For an application without a profile there is still an object to read: marked empty, not
    // disabled and without values.
    EXPECT_TRUE(read->empty);
    EXPECT_FALSE(read->disabled);
    EXPECT_TRUE(read->values.isEmpty());
    EXPECT_EQ(UserApplications(*g.runtime), before);
}

TEST(ApplicationProfiles, StoreFailuresReachTheCaller)
{
    Graphics g("two-gpus.json");
    VyxLibControl control;
    VelarAppProfile profile;
    profile.values["AntiAlias"][kFirstGpu] = "2";
    struct Case {
        const char* failing;
        int create;
        int remove;
    };
    // Each row fails one library call. When creating fails, nothing is assigned and the removal
    // that follows returns 0; when removing fails, the creation before it has succeeded.
    const Case cases[] = {
        {"Vyx2_ApplicationProfiles_Profile_Create", -3, 0},
        {"Vyx2_ApplicationProfiles_ProfileApplication_Assign", -3, 0},
        {"Vyx2_ApplicationProfiles_RemoveApplication", 0, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        control.FailCall(c.failing, -3);
        // Starts the count anew for each case, so the two removals below belong to this case
        // alone.
        control.ClearJournal();
        EXPECT_EQ(g.runtime->CreateApplicationProfile("a.exe", "C:\\A\\*", profile, false), c.create);
        EXPECT_EQ(g.runtime->RemoveApplication("a.exe", "C:\\A\\*"), c.remove);
        // Both forms are always removed.
        EXPECT_EQ(control.CountCalls("Vyx2_ApplicationProfiles_RemoveApplication"), 2);
        control.FailCall(c.failing, 0);
    }
    control.FailCall("Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search", -1);
    // The refused removal of the last case left a.exe its profile, so the empty results here and
    // below come from the failing calls and not from an empty store.
    EXPECT_TRUE(g.runtime->GetApplicationProfile("a.exe", "C:\\A\\")->empty);
    control.FailCall("Vyx2_ApplicationProfiles_Applications_Get", -1);
    EXPECT_TRUE(g.runtime->GetApplications("3D_User").empty());
}

// Replacing an application's profile puts the new one in place first: a
// profile or assignment the store refuses leaves the old one in force, and a
// switch between the normal and the disabled form leaves one form.
TEST(ApplicationProfiles, AReplacedProfileStaysUntilTheNewOneIsInPlace)
{
    Graphics g("two-gpus.json");
    VyxLibControl control;
    const QString folder = "C:\\Games\\Foo\\";
    VelarAppProfile old;
    old.values["AntiAlias"][kFirstGpu] = "1";
    ASSERT_EQ(g.runtime->CreateApplicationProfile("game.exe", folder + "*", old, false), 0);
    VelarAppProfile changed;
    changed.values["AntiAlias"][kFirstGpu] = "2";
    // Puts value and form in one text, such as "1" or "2 disabled", so that one comparison also
    // notices an unwanted switch of the form.
    const auto stored = [&] {
        const auto read = g.runtime->GetApplicationProfile("game.exe", folder);
        return Value(*read, "AntiAlias", kFirstGpu).toStdString() + (read->disabled ? " disabled" : "");
    };
    for (const char* failing :
         {"Vyx2_ApplicationProfiles_Profile_Create", "Vyx2_ApplicationProfiles_ProfileApplication_Assign"}) {
        SCOPED_TRACE(failing);
        // Both targets are tried: a replacement of the same form and one that would switch to the
        // disabled form. The old "1" must stay enabled in either case.
        for (const bool disabled : {false, true}) {
            control.FailCall(failing, -3);
            EXPECT_EQ(g.runtime->ReplaceApplicationProfile("game.exe", folder + "*", changed, disabled), -3);
            control.FailCall(failing, 0);
            EXPECT_EQ(stored(), "1");
        }
    }
    EXPECT_EQ(g.runtime->ReplaceApplicationProfile("game.exe", folder + "*", changed, false), 0);
    EXPECT_EQ(stored(), "2");
    EXPECT_EQ(g.runtime->ReplaceApplicationProfile("game.exe", folder + "*", changed, true), 0);
    EXPECT_EQ(stored(), "2 disabled");
    const auto listed = UserApplications(*g.runtime);
    // The search for "game.exe" also matches "game.exe:disabled", so a leftover of the other form
    // would make the count 2.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const std::string& a) { return a.find("game.exe") != std::string::npos; }),
              1)
        << ::testing::PrintToString(listed);
    // The old form that the store refuses to remove is reported; the new one is in place.
    control.FailCall("Vyx2_ApplicationProfiles_RemoveApplication", -3);
    // The store holds the disabled "2" here. The new normal form is put in place, then removing
    // the disabled one fails, and that failure is what the caller gets.
    EXPECT_EQ(g.runtime->ReplaceApplicationProfile("game.exe", folder + "*", old, false), -3);
    control.FailCall("Vyx2_ApplicationProfiles_RemoveApplication", 0);
    // "1" without " disabled": with the refused form still stored, the lookup prefers the normal
    // one.
    EXPECT_EQ(stored(), "1");
}

TEST(ApplicationProfiles, TheDriversAreasAsTheStoreGivesThem)
{
    Graphics g("two-gpus.json");
    KxTest::CapturedLog log;
    // The runtime is already initialized when the prepared store replaces the simulated driver's
    // file, so the areas have to be read from the store at the time of the call.
    auto store = Platform::ReadFile(fs::path(KX_DRIVER_FIXTURES) / "profile-store.json");
    ASSERT_TRUE(store);
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::ProfileStoreFile(), *store));

    // Texts the store does not hold come back empty; wildcards leave the folder.
    std::vector<std::string> listed;
    for (const VelarAppProfile& a : g.runtime->GetApplications("TDX"))
        listed.push_back((a.title + "|" + a.path + "|" + a.fileName + "|" + a.version).toStdString());
    // The first folder reads "Racr" because a wildcard was taken out of it; the search below asks
    // with the real folder name, "Racer".
    EXPECT_EQ(listed, (std::vector<std::string>{"Racer|C:\\Games\\Racr\\|Racer.exe|1.0", "||faulty.exe|",
                                                "Anywhere||any.exe|2.1"}));

    // Outside the user's area every value is a number.
    const auto racer = g.runtime->SearchApplicationProfile("TDX", "Racer.exe", "C:\\Games\\Racer\\");
    EXPECT_EQ(racer.value("TandraProf").toStdString(), "1");
    // The property is text in the store but is read as a number here: "F" has the code 70.
    EXPECT_EQ(racer.value("Comment").toStdString(), "70"); // UTF-16 "F"
    EXPECT_EQ(racer.value("Unset").toStdString(), "0");
    // A record that claims more bytes than the list holds ends it.
    EXPECT_TRUE(g.runtime->SearchApplicationProfile("TDX", "faulty.exe", "").isEmpty());
    const auto texts = log.WrittenTexts();
    // The damaged list must not vanish silently: the log names the application, the property's
    // index and the size it claimed.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("Profile of faulty.exe: property 0 claims 4096 bytes past the end of its list") !=
               std::string::npos;
    }));
}

TEST(RestoreFactoryDefaults, EveryDefaultComesBackAndNoApplicationKeepsItsOwn)
{
    Graphics g("two-gpus.json");
    // The number makes each default and value unique over both GPUs: "d1" and "v1" for the first
    // key, and so on. The check below counts again in the same order, by GPU and then by key, so
    // the two loops must stay alike.
    int n = 0;
    for (const auto& [bdf, instance] : kGpus) {
        for (const QString& key : g.runtime->DefaultedKeys()) {
            ++n;
            SetDriverValue(instance, "UMD", key.toStdString() + "_DEF", "d" + std::to_string(n));
            SetDriverValue(instance, "UMD", key.toStdString(), "v" + std::to_string(n));
        }
        // TDV gets a value but is not among the keys restored, to show that the restore leaves it
        // alone.
        SetDriverValue(instance, "UMD", "TDV", "4");
    }
    VelarAppProfile profile;
    profile.values["AntiAlias"][kFirstGpu] = "2";
    ASSERT_EQ(g.runtime->CreateApplicationProfile("a.exe", "C:\\A\\*", profile, false), 0);
    // One normal and one disabled profile, the second without a folder, so the restore has to
    // clear both forms.
    ASSERT_EQ(g.runtime->CreateApplicationProfile("b.exe", "", profile, true), 0);

    // The restore is started by the event, not by a call to the runtime; Sync lets the handling
    // finish before the results are read.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_RESTORE_FACTORY_DEFAULTS, 0, 0);
    g.machine.Sync();
    n = 0;
    for (const auto& [bdf, instance] : kGpus) {
        for (const QString& key : g.runtime->DefaultedKeys())
            EXPECT_EQ(StoredText(instance, key.toStdString()), "d" + std::to_string(++n)) << key.toStdString();
        EXPECT_EQ(StoredText(instance, "TDV"), "4"); // never written by the global profile
    }
    EXPECT_TRUE(g.runtime->GetApplications("3D_User").empty());
}

// A removal the driver refuses during the restore (kxdriver fail) is logged
// with the application, which keeps its profile; the others go.
TEST(RestoreFactoryDefaults, ARefusedRemovalIsLoggedAndTheProfileStays)
{
    Graphics g("two-gpus.json");
    KxTest::CapturedLog log;
    VelarAppProfile profile;
    profile.values["AntiAlias"][kFirstGpu] = "2";
    ASSERT_EQ(g.runtime->CreateApplicationProfile("a.exe", "C:\\A\\*", profile, false), 0);
    std::string error;
    // Here the failure is set in the simulated driver itself, and a problem in setting it is
    // returned as text in error.
    ASSERT_TRUE(VyxSim::SetCallFailure("Vyx2_ApplicationProfiles_RemoveApplication", -3, &error)) << error;
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_RESTORE_FACTORY_DEFAULTS, 0, 0);
    g.machine.Sync();
    // The failure is lifted before the checks, so that it does not reach past this test.
    ASSERT_TRUE(VyxSim::SetCallFailure("Vyx2_ApplicationProfiles_RemoveApplication", 0, &error)) << error;
    const auto kept = g.runtime->GetApplications("3D_User");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().fileName.toStdString(), "a.exe");
    const auto texts = log.WrittenTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        // The application is named with its folder as assigned, "*" included.
        return t.find("The driver refused the removal of the 3D profile of \"a.exe\" in \"C:\\A\\*\" (-3); it "
                      "keeps it") != std::string::npos;
    }));
}

// Builds a cache in both places, each with a link to a folder outside, and checks that the
// deletion stays within the caches.
TEST(ShaderCache, BothCachesGoAndNothingALinkPointsAt)
{
    Graphics g("two-gpus.json");
    const fs::path local = Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData);
    // LocalLow is found as the sibling of the local folder, and Precious beside them plays the
    // user's own data.
    const fs::path low = local.parent_path() / "LocalLow";
    const fs::path outside = local.parent_path() / "Precious";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "x";
    for (const fs::path& base : {local, low}) {
        fs::create_directories(base / "Ovrin" / "DxCache" / "sub");
        std::ofstream(base / "Ovrin" / "DxCache" / "sub" / "a.bin") << "x";
        // The link lies inside the cache, so the deletion has to remove the link itself without
        // entering its target.
        fs::create_directory_symlink(outside, base / "Ovrin" / "DxCache" / "link");
    }
    // A neighbour of DxCache, to prove that the deletion does not take the whole Ovrin folder.
    fs::create_directories(local / "Ovrin" / "Keep");
    g.runtime->DeleteShaderCache();
    EXPECT_FALSE(fs::exists(local / "Ovrin" / "DxCache"));
    EXPECT_FALSE(fs::exists(low / "Ovrin" / "DxCache"));
    EXPECT_TRUE(fs::exists(local / "Ovrin" / "Keep"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // A folder on the way that is a link is not followed.
    fs::remove_all(low / "Ovrin");
    // With Ovrin now a link to Precious, the path Ovrin/DxCache leads to this folder. Without it
    // the second run would find nothing to delete and the check would prove nothing.
    fs::create_directories(outside / "DxCache");
    fs::create_directory_symlink(outside, low / "Ovrin");
    // This run also meets a local cache that is already gone and has to pass over it.
    g.runtime->DeleteShaderCache();
    EXPECT_TRUE(fs::exists(outside / "DxCache"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

} // namespace
