// Preferences: the hive rule of every kind of value, feature switches, the
// product type and its overrides, links, the administrator test, parental
// controls, folders and related programs, setters, restore to factory, the
// saved language, the transcode threshold, and bad registry values.
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Platform::Hive;
using Platform::RegValue;

namespace {

// The key that the helpers below use, in either hive, unless a test passes another one.
constexpr const char* kKey = "SOFTWARE\\Ovrin\\KX";

// A failed write is fatal to this helper alone: the test that called it is marked as failed but
// runs on.
void SetString(Hive hive, const char* name, const std::string& text, const char* key = kKey)
{
    ASSERT_TRUE(Platform::Registry::SetValue(hive, key, name, RegValue::String(text)));
}

void SetDword(Hive hive, const char* name, std::uint32_t value, const char* key = kKey)
{
    ASSERT_TRUE(Platform::Registry::SetValue(hive, key, name, RegValue::Dword(value)));
}

// Gives an empty optional when nothing is stored. That equals no RegValue, so comparing the result
// with an expected value also fails when the value is missing.
std::optional<RegValue> UserValue(const char* name, const char* key = kKey)
{
    return Platform::Registry::GetValue(Hive::CurrentUser, key, name);
}

// Looks for a part of a line, so tests can name the telling words without repeating the full
// message.
bool Logged(KxTest::CapturedLog& log, const std::string& text)
{
    for (const auto& line : log.Texts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

using KxTest::WaitUntil;

// Gives each test its own simulated machine and clears the state that outlives a test: the GPU
// source and the located services.
class PreferencesTest : public ::testing::Test {
protected:
    // The body runs before machine_ is destroyed, so the services end while the machine's folder
    // still exists. Locals of the test body are gone by then, which lets them use the services in
    // their own destructors.
    ~PreferencesTest() override
    {
        // The source is set through a static call and is not tied to one Preferences object, so
        // without this the next test would start with the GPUs of this one.
        Preferences::SetGpuSource({});
        ServiceLocator::DestroyAll();
    }

    // Replaces the whole system.json: facts from an earlier call do not carry over unless they are
    // written again.
    void WriteFacts(const std::string& json)
    {
        ASSERT_TRUE(Platform::WriteFileAtomic(machine_.Root() / "system.json", json));
    }

    // The lambda holds its own copy of the list, so the source stays valid after the argument is
    // gone and gives the same GPUs each time it is asked.
    static void SetGpus(std::vector<Preferences::GpuFacts> gpus)
    {
        Preferences::SetGpuSource([gpus] { return gpus; });
    }

    KxTest::TempMachine machine_;
};

TEST_F(PreferencesTest, FeatureSwitchesFollowTheNaValue)
{
    struct Case {
        const char* user;
        const char* machine;
        bool available;
    };
    // The whole text must be true in any case: "true " with a trailing blank does not switch the
    // feature off. A user value that is not empty decides alone, so false beats the machine's
    // true, while an empty one counts as missing and lets the machine's value through.
    const Case cases[] = {
        {"TRUE", nullptr, false},  {"true", nullptr, false}, {"True", nullptr, false},
        {"true ", nullptr, true},  {"false", nullptr, true}, {"", nullptr, true},
        {"", "true", false},       {nullptr, "tRUE", false}, {"false", "true", true},
        {nullptr, nullptr, true},
    };
    const int video = ComponentId::VideoRuntime;
    for (const Case& c : cases) {
        // The registry keeps its values from row to row, so both hives are cleared before the row
        // sets its own.
        Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "video_runtime_component_NA");
        Platform::Registry::DeleteValue(Hive::LocalMachine, kKey, "video_runtime_component_NA");
        if (c.user)
            SetString(Hive::CurrentUser, "video_runtime_component_NA", c.user);
        if (c.machine)
            SetString(Hive::LocalMachine, "video_runtime_component_NA", c.machine);
        // A new object for each row, because one object keeps its first answer for a component.
        Preferences preferences;
        EXPECT_EQ(preferences.IsComponentAvailable(&video), c.available)
            << "user " << (c.user ? c.user : "-") << ", machine " << (c.machine ? c.machine : "-");
    }
}

TEST_F(PreferencesTest, FeatureSwitchIsCachedAndEndIdsAreAlwaysAvailable)
{
    // This value would switch the component off if the end ids were looked up at all; the test
    // expects it to have no effect.
    SetString(Hive::CurrentUser, "component_id_unknown_NA", "true");
    SetString(Hive::CurrentUser, "launcher_ui_component_NA", "true");
    Preferences preferences;
    const int unknown = ComponentId::Unknown, end = ComponentId::ListEnd, launcher = ComponentId::LauncherUi;
    const int outOfRange = 4711;
    EXPECT_TRUE(preferences.IsComponentAvailable(&unknown));
    EXPECT_TRUE(preferences.IsComponentAvailable(&end));
    EXPECT_TRUE(preferences.IsComponentAvailable(&outOfRange));
    // A null id is answered with true, like an id outside the list, and is not read through.
    EXPECT_TRUE(preferences.IsComponentAvailable(nullptr));
    EXPECT_FALSE(preferences.IsComponentAvailable(&launcher));
    // The value is gone now, but the same object has already answered; a new object would be
    // needed to see the change.
    Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "launcher_ui_component_NA");
    EXPECT_FALSE(preferences.IsComponentAvailable(&launcher)) << "the answer is kept";
}

TEST_F(PreferencesTest, ProductTypeFromGpusAndOverrides)
{
    struct Case {
        std::vector<Preferences::GpuFacts> gpus;
        std::optional<std::uint32_t> isWs, productType;
        int type;
        const char* name;
    };
    // As the rows show, a first number of 0 leaves the GPU out, so absentWorkstation alone gives
    // type 0, the same as no GPU. With a first number of 1, a second number of 1 leads to type 1,
    // and 2, 3 or 4 lead to type 2.
    const Preferences::GpuFacts consumer{1, 1, {}}, workstation{1, 2, {}}, absentWorkstation{0, 4, {}};
    // One workstation GPU is enough, wherever it stands in the list. OverrideIsWS replaces that
    // finding first; OverrideProductType then counts only for a product that is not a workstation.
    // So a workstation GPU with 0 and 3 becomes type 3, a consumer GPU with 1 and 3 stays at 2,
    // and a product type of 0 changes nothing.
    const Case cases[] = {
        {{}, {}, {}, 0, "Velar"},
        {{consumer}, {}, {}, 1, "Velar"},
        {{consumer, {1, 3, {}}}, {}, {}, 2, "Workstation"},
        {{{1, 4, {}}, consumer}, {}, {}, 2, "Workstation"},
        {{absentWorkstation}, {}, {}, 0, "Velar"},
        {{workstation}, 0u, {}, 1, "Velar"},
        {{workstation}, 0u, 3u, 3, "Commercial"},
        {{consumer}, 1u, 3u, 2, "Workstation"},
        {{consumer}, {}, 3u, 3, "Commercial"},
        {{workstation}, {}, 3u, 2, "Workstation"},
        {{consumer}, {}, 0u, 1, "Velar"},
    };
    for (const Case& c : cases) {
        Platform::Registry::DeleteValue(Hive::LocalMachine, kKey, "OverrideIsWS");
        Platform::Registry::DeleteValue(Hive::LocalMachine, kKey, "OverrideProductType");
        // Tests whether the row has an override, not its value: an override of 0 must be written,
        // as it differs from none.
        if (c.isWs)
            SetDword(Hive::LocalMachine, "OverrideIsWS", *c.isWs);
        if (c.productType)
            SetDword(Hive::LocalMachine, "OverrideProductType", *c.productType);
        SetGpus(c.gpus);
        Preferences preferences;
        // The loop variable is a reference into the table, so its distance from the start is the
        // row's index.
        EXPECT_EQ(preferences.GetProductType(), c.type) << "case " << (&c - cases);
        EXPECT_EQ(preferences.GetProductTypeName().toStdString(), c.name) << "case " << (&c - cases);
    }
}

TEST_F(PreferencesTest, ProductTypeOverridesComeFromTheMachineOnly)
{
    SetGpus({{1, 2, {}}});
    // Taken into account, this 0 would turn the workstation GPU into type 1, as the table above
    // shows for the machine's value.
    SetDword(Hive::CurrentUser, "OverrideIsWS", 0);
    Preferences preferences;
    EXPECT_EQ(preferences.GetProductType(), 2);
}

TEST_F(PreferencesTest, BenchmarkAndDebugNeedExactlyTrue)
{
    struct Case {
        const char* text;
        bool present;
        bool value;
    };
    // The result tells whether a text is stored, the pointer what it says. So "yes" and "true "
    // are present but false, and an empty text counts as missing.
    const Case cases[] = {{"TRUE", true, true}, {"true", true, true},  {"true ", true, false},
                          {"yes", true, false}, {nullptr, false, false}, {"", false, false}};
    for (const Case& c : cases) {
        Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "Benchmark");
        Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "IsDebug");
        if (c.text) {
            SetString(Hive::CurrentUser, "Benchmark", c.text);
            SetString(Hive::CurrentUser, "IsDebug", c.text);
        }
        Preferences preferences;
        // Both start as true so that a missing value can be told apart: writing false through the
        // pointer in that case would show.
        bool benchmark = true, debug = true;
        EXPECT_EQ(preferences.GetBenchmark(&benchmark), c.present) << (c.text ? c.text : "-");
        EXPECT_EQ(preferences.GetIsDebug(&debug), c.present);
        // Not present: the pointer is left alone.
        EXPECT_EQ(benchmark, c.present ? c.value : true);
        EXPECT_EQ(debug, c.present ? c.value : true);
    }
}

TEST_F(PreferencesTest, DelaysAreSignedDwordsAndOtherTypesAreLoggedAsMissing)
{
    KxTest::CapturedLog log;
    SetDword(Hive::LocalMachine, "PreloadDelay", 30);
    // All 32 bits set read as -1 when taken as signed. The machine's 30 would show if the hives
    // were asked in the wrong order.
    SetDword(Hive::CurrentUser, "PreloadDelay", 0xFFFFFFFFu);
    SetString(Hive::CurrentUser, "UnloadDelay", "abc");
    Preferences preferences;
    // 77 is neither a default nor a stored value, so finding it again proves that the failed read
    // left the pointer alone.
    int preload = 0, unload = 77;
    ASSERT_TRUE(preferences.GetPreloadDelay(&preload));
    EXPECT_EQ(preload, -1) << "the user's value first, as a signed number";
    EXPECT_FALSE(preferences.GetUnloadDelay(&unload));
    EXPECT_EQ(unload, 77);
    EXPECT_TRUE(Logged(log, "UnloadDelay is not a DWORD"));
}

TEST_F(PreferencesTest, LinksDefaultsHideAndMachineOnlyValues)
{
    // The word HIDE takes the link away: the getter gives an empty text, not the built-in link
    // that an unset value would give.
    SetString(Hive::CurrentUser, "FaceBookUrl", "HIDE");
    SetString(Hive::LocalMachine, "TwitterUrl", "https://example.org/t");
    SetString(Hive::CurrentUser, "StaticBannerUrl", "https://example.org/user-banner");
    SetString(Hive::CurrentUser, "OEMLogo", "C:\\logo.png");
    SetString(Hive::LocalMachine, "OEMLogoUrl", "https://oem.example.org");
    // An empty user value does not hide the machine's name; the lookup goes on and finds Acme.
    SetString(Hive::CurrentUser, "CompanyName", "");
    SetString(Hive::LocalMachine, "CompanyName", "Acme");
    Preferences preferences;
    EXPECT_EQ(preferences.GetFaceBookUrl(), QString());
    EXPECT_EQ(preferences.GetTwitterUrl(), QStringLiteral("https://example.org/t"));
    // Nothing is stored for this link, so the text must come from the built-in defaults.
    EXPECT_FALSE(preferences.GetInstagramUrl().isEmpty());
    EXPECT_FALSE(preferences.GetStaticBannerUrl().contains("user-banner")) << "machine only";
    EXPECT_EQ(preferences.GetOEMLogo(), QString()) << "machine only";
    EXPECT_EQ(preferences.GetOEMLogoUrl(), QStringLiteral("https://oem.example.org"));
    EXPECT_EQ(preferences.GetCompanyName(), QStringLiteral("Acme"));
    EXPECT_FALSE(preferences.GetProblemReportUrl().isEmpty());
}

TEST_F(PreferencesTest, WorkstationProductsGetOtherLinkDefaultsAndNoProblemReport)
{
    Preferences consumer;
    // Both links are read before SetGpus, while there is no GPU and the product is not a
    // workstation.
    const QString logo = consumer.GetLogoUrl(), google = consumer.GetGoogleUrl();
    SetGpus({{1, 2, {}}});
    Preferences workstation;
    EXPECT_NE(workstation.GetLogoUrl(), logo);
    EXPECT_NE(workstation.GetGoogleUrl(), google);
    // Not each link depends on the product: this default is the same for both.
    EXPECT_EQ(workstation.GetFaceBookUrl(), consumer.GetFaceBookUrl());
    EXPECT_TRUE(workstation.GetProblemReportUrl().isEmpty());
}

TEST_F(PreferencesTest, OverlongStringsCountAsMissing)
{
    KxTest::CapturedLog log;
    // 300 characters are too many for the company name, so the built-in Ovrin is used. The link
    // below has 620, 20 for the address and 600 for its tail, and still fits the larger limit for
    // links.
    SetString(Hive::CurrentUser, "CompanyName", std::string(300, 'x'));
    SetString(Hive::CurrentUser, "YoutubeUrl", "https://example.org/" + std::string(600, 'y'));
    Preferences preferences;
    EXPECT_EQ(preferences.GetCompanyName(), QStringLiteral("Ovrin"));
    EXPECT_TRUE(preferences.GetYoutubeUrl().startsWith("https://example.org/")) << "links take 1040 characters";
    EXPECT_TRUE(Logged(log, "CompanyName is longer than"));
}

TEST_F(PreferencesTest, SwitchesWithTheirDefaultsAndHives)
{
    KxTest::CapturedLog log;
    SetString(Hive::CurrentUser, "SystemTray", "FALSE");
    // Neither true nor false, so the switch keeps its default of true and the odd text is logged.
    SetString(Hive::CurrentUser, "TrimMemory", "maybe");
    SetString(Hive::LocalMachine, "AllowWebContent", "false");
    SetString(Hive::CurrentUser, "LauncherAlwaysOnTop", "True");
    SetString(Hive::CurrentUser, "KX_Hide_NewsFeed", "true");
    Preferences preferences;
    EXPECT_FALSE(preferences.GetSystemTray());
    EXPECT_TRUE(preferences.GetTrimMemory());
    EXPECT_TRUE(Logged(log, "TrimMemory is 'maybe'"));
    EXPECT_FALSE(preferences.GetAllowWebContent());
    EXPECT_TRUE(preferences.GetLauncherAlwaysOnTop());
    // No value is stored for this one: the default is true.
    EXPECT_TRUE(preferences.GetShowSocials());
    EXPECT_FALSE(preferences.IsNewsFeedHidden()) << "machine only";
    SetString(Hive::LocalMachine, "KX_Hide_NewsFeed", "TRUE");
    // The machine's value arrived after the first question. The object keeps its earlier answer,
    // even though that came from a missing value, and only the new object below sees the change.
    EXPECT_FALSE(preferences.IsNewsFeedHidden()) << "kept";
    Preferences fresh;
    EXPECT_TRUE(fresh.IsNewsFeedHidden());
}

TEST_F(PreferencesTest, NumbersRejectBadTextAndCapHugeValues)
{
    KxTest::CapturedLog log;
    // As a signed number this would be -1, as it is for the delays. A size is capped at INT_MAX
    // instead of turning negative.
    SetDword(Hive::CurrentUser, "MemorySizeTreshold", 0xFFFFFFFFu);
    {
        Preferences preferences;
        EXPECT_EQ(preferences.GetMemorySizeTreshold(), INT_MAX);
    }
    struct Case {
        const char* text;
        int navigation;
    };
    // Anything but a whole number from 0 up gives the default of 6. Blanks around it are dropped,
    // so " 9 " is 9, but "5x" is not read as 5. Text too large for an int falls back to 6 as well,
    // where the DWORD above was capped.
    const Case navigation[] = {{"abc", 6}, {"-1", 6}, {"0", 0},   {"12", 12}, {" 9 ", 9},
                               {"-7", 6},  {"5x", 6}, {"99999999999", 6}, {nullptr, 6}};
    for (const Case& c : navigation) {
        Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "KX_Newsfeed_Navigation");
        if (c.text)
            SetString(Hive::CurrentUser, "KX_Newsfeed_Navigation", c.text);
        Preferences preferences;
        EXPECT_EQ(preferences.GetNewsfeedNavigation(), c.navigation) << (c.text ? c.text : "-");
    }
}

TEST_F(PreferencesTest, MissingNumbersAreAskedAgain)
{
    KxTest::CapturedLog log;
    Preferences preferences;
    // With nothing stored, the interval in minutes answers -1 and the other two 0. These answers
    // are not kept, which the later steps on the same object rely on.
    EXPECT_EQ(preferences.GetNewsFeedPollingInterval(), -1);
    EXPECT_EQ(preferences.GetSoftwareUpdateDays(), 0.0);
    EXPECT_EQ(preferences.GetVideoProbeInterval(), 0.0);

    // Bad texts answer like missing ones but are logged. Number parsers often accept "nan", and as
    // it compares false with any bound, a plain range check could let it pass.
    SetString(Hive::LocalMachine, "KX_NewsFeed_Polling_Interval_In_Minutes", "abc");
    SetString(Hive::CurrentUser, "SoftwareUpdateDays", "-2");
    SetString(Hive::CurrentUser, "KX_VideoProbe_Interval", "nan");
    EXPECT_EQ(preferences.GetNewsFeedPollingInterval(), -1);
    // Asked twice, since a rejected text must not be stored as an answer by the first call.
    EXPECT_EQ(preferences.GetNewsFeedPollingInterval(), -1);
    EXPECT_EQ(preferences.GetSoftwareUpdateDays(), 0.0);
    EXPECT_EQ(preferences.GetVideoProbeInterval(), 0.0);
    EXPECT_TRUE(Logged(log, "KX_NewsFeed_Polling_Interval_In_Minutes 'abc'"));
    EXPECT_TRUE(Logged(log, "SoftwareUpdateDays '-2'"));

    // The same object now finds usable values, so neither the missing nor the bad ones were kept.
    // 1e300 is a valid number and is capped at a million, not rejected.
    SetString(Hive::LocalMachine, "KX_NewsFeed_Polling_Interval_In_Minutes", "15");
    SetString(Hive::CurrentUser, "SoftwareUpdateDays", "1.5");
    SetString(Hive::CurrentUser, "KX_VideoProbe_Interval", "1e300");
    EXPECT_EQ(preferences.GetNewsFeedPollingInterval(), 15);
    EXPECT_EQ(preferences.GetSoftwareUpdateDays(), 1.5);
    EXPECT_EQ(preferences.GetVideoProbeInterval(), 1'000'000.0);

    SetString(Hive::CurrentUser, "SoftwareUpdateDays", "7");
    EXPECT_EQ(preferences.GetSoftwareUpdateDays(), 1.5) << "kept once read";

    // The polling interval is the machine's only.
    Preferences userOnly;
    // This object has not been asked yet, so it has no kept 15 to answer with. With the machine's
    // value gone, the user's 20 would show if that hive were read.
    Platform::Registry::DeleteValue(Hive::LocalMachine, kKey, "KX_NewsFeed_Polling_Interval_In_Minutes");
    SetString(Hive::CurrentUser, "KX_NewsFeed_Polling_Interval_In_Minutes", "20");
    EXPECT_EQ(userOnly.GetNewsFeedPollingInterval(), -1);
}

TEST_F(PreferencesTest, AdministratorTestAnswersNoWhenTheTokenCannotBeRead)
{
    struct Case {
        const char* facts;
        bool admin;
    };
    // isAdmin counts only as a JSON boolean and only with a readable token. The third and fourth
    // rows say true and still give no, as does the text "yes".
    const Case cases[] = {
        {R"({"user": {"isAdmin": true}})", true},
        {R"({"user": {"isAdmin": false}})", false},
        {R"({"user": {"isAdmin": true, "token": "unavailable"}})", false},
        {R"({"user": {"isAdmin": true, "token": "groupsUnreadable"}})", false},
        {R"({"user": {"isAdmin": "yes"}})", false},
    };
    for (const Case& c : cases) {
        WriteFacts(c.facts);
        Preferences preferences;
        EXPECT_EQ(preferences.IsUserAdmin(), c.admin) << c.facts;
    }
}

TEST_F(PreferencesTest, AnUnreadableTokenIsAskedAgainAndAnAnswerIsKept)
{
    // The no that comes from an unreadable token is not an answer to keep, so the same object says
    // yes once the token can be read. That yes is then kept, even when the facts change to false.
    WriteFacts(R"({"user": {"isAdmin": true, "token": "unavailable"}})");
    Preferences preferences;
    EXPECT_FALSE(preferences.IsUserAdmin());
    WriteFacts(R"({"user": {"isAdmin": true}})");
    EXPECT_TRUE(preferences.IsUserAdmin());
    WriteFacts(R"({"user": {"isAdmin": false}})");
    EXPECT_TRUE(preferences.IsUserAdmin()) << "kept";
}

TEST_F(PreferencesTest, ParentalControlsAndWindowsVersion)
{
    struct Case {
        const char* facts;
        bool restricted;
    };
    // The same restriction value means different things by version: 1 restricts on 6.1 but not on
    // 10.0, where 3 does. On 6.1 a value of 0 does not restrict. Without an os entry,
    // parentalControls decides in these rows, and a text in place of its boolean gives no
    // restriction.
    const Case cases[] = {
        {R"({"os": {"major": 10, "minor": 0}, "user": {"parentalRestrictions": 1}})", false},
        {R"({"os": {"major": 10, "minor": 0}, "user": {"parentalRestrictions": 3}})", true},
        {R"({"os": {"major": 6, "minor": 1, "servicePackMajor": 1}, "user": {"parentalRestrictions": 1}})", true},
        {R"({"os": {"major": 6, "minor": 1, "servicePackMajor": 1}, "user": {"parentalRestrictions": 0}})", false},
        {R"({"user": {"parentalControls": true}})", true},
        {R"({"user": {"parentalControls": "broken"}})", false},
        {R"({"user": {}})", false},
    };
    for (const Case& c : cases) {
        WriteFacts(c.facts);
        Preferences preferences;
        EXPECT_EQ(preferences.IsParentalControlRestricted(), c.restricted) << c.facts;
    }

    // The parts are compared in order, and the first difference decides. Version 6.1 with service
    // pack 1 therefore passes 6.0 with 2 and 5.9 with 9, although the later numbers are smaller,
    // but fails 6.1 with 2.
    WriteFacts(R"({"os": {"major": 6, "minor": 1, "servicePackMajor": 1}})");
    Preferences preferences;
    EXPECT_TRUE(preferences.IsWindowsVersionOrGreater(6, 1, 1));
    EXPECT_TRUE(preferences.IsWindowsVersionOrGreater(6, 0, 2));
    EXPECT_TRUE(preferences.IsWindowsVersionOrGreater(5, 9, 9));
    EXPECT_FALSE(preferences.IsWindowsVersionOrGreater(6, 1, 2));
    EXPECT_FALSE(preferences.IsWindowsVersionOrGreater(6, 2, 0));
    EXPECT_FALSE(preferences.IsWindowsVersionOrGreater(10, 0, 0));
}

TEST_F(PreferencesTest, UserGeoIdIsTheRegionsNationAndNotCached)
{
    // One object is used throughout, so each new answer shows that the facts are read again. The
    // region is found case-blind, as de gives 94.
    Preferences preferences;
    WriteFacts(R"({"user": {"geoRegion": "US"}})");
    EXPECT_EQ(preferences.GetUserGeoId(), 244);
    WriteFacts(R"({"user": {"geoRegion": "de"}})");
    EXPECT_EQ(preferences.GetUserGeoId(), 94);
    WriteFacts(R"({"user": {"geoRegion": "XX"}})");
    EXPECT_EQ(preferences.GetUserGeoId(), Platform::GEOID_NOT_AVAILABLE);
}

TEST_F(PreferencesTest, FoldersOfDataAndProgram)
{
    Preferences preferences;
    const std::filesystem::path expected = machine_.Root() / "Users" / "User" / "AppData" / "Local" / "Ovrin" / "KX";
    // This call must come before the next check: asking for the folder is what creates it.
    EXPECT_EQ(preferences.GetLocalDataFolder().toStdString(), expected.string());
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(preferences.GetApplicationDirectory().toStdString(), Platform::ProgramDir().string());
}

TEST_F(PreferencesTest, DataFolderThatCannotBeCreatedIsTriedAgain)
{
    KxTest::CapturedLog log;
    const auto ovrin = machine_.Root() / "Users" / "User" / "AppData" / "Local" / "Ovrin";
    // A plain file where the folder Ovrin belongs makes it impossible to create KX below it.
    ASSERT_TRUE(Platform::WriteFileAtomic(ovrin, "a file in the way"));
    Preferences preferences;
    EXPECT_TRUE(preferences.GetLocalDataFolder().isEmpty());
    EXPECT_TRUE(Logged(log, "cannot be created"));
    // With the file gone, the same object succeeds, so the empty result was not kept.
    std::filesystem::remove(ovrin);
    EXPECT_FALSE(preferences.GetLocalDataFolder().isEmpty());
}

TEST_F(PreferencesTest, RelatedProgramsFromTheirLocations)
{
    Preferences preferences;
    // No location is stored yet. The same object finds the paths further down, so these empty
    // answers must not be kept either.
    EXPECT_FALSE(preferences.GetControlCentreLocation());
    EXPECT_TRUE(preferences.GetPellorPath().isEmpty());
    EXPECT_TRUE(preferences.GetWydexProPath().isEmpty()) << "no path without the location";
    EXPECT_TRUE(preferences.GetInstallerDirectory().isEmpty());

    const auto folder = machine_.Root() / "programs";
    std::filesystem::create_directories(folder);
    // The stored folder ends in a slash, yet the paths expected below have a single separator.
    SetString(Hive::LocalMachine, "Location", folder.string() + "/", "SOFTWARE\\Brenn\\Vesk\\Packages\\Core-Static");
    SetString(Hive::LocalMachine, "InstallDir", "/opt/installer", "SOFTWARE\\Brenn Technologies\\Install\\Brenn Korvane Setora");
    EXPECT_TRUE(preferences.GetControlCentreLocation());
    EXPECT_EQ(preferences.GetPellorPath().toStdString(), (folder / "Pellor").string());
    // Without a WydexPro file, and with no workstation GPU, this getter gives the same path as the
    // one before. The file Pellor was never made: the path is built without asking for it.
    EXPECT_EQ(preferences.GetWydexProPath().toStdString(), (folder / "Pellor").string());
    EXPECT_EQ(preferences.GetInstallerDirectory(), QStringLiteral("/opt/installer"));

    // The 32-bit view comes first; workstation products use WydexPro when it is there.
    const auto wow = machine_.Root() / "wow";
    std::filesystem::create_directories(wow);
    ASSERT_TRUE(Platform::WriteFileAtomic(wow / "WydexPro", ""));
    // The plain key still holds the other folder, so results below wow show that this key wins.
    // WydexPro needs both the file made above and the workstation GPU set next.
    SetString(Hive::LocalMachine, "Location", wow.string(), "SOFTWARE\\Wow6432Node\\Brenn\\Vesk\\Packages\\Core-Static");
    SetGpus({{1, 2, {}}});
    Preferences workstation;
    EXPECT_EQ(workstation.GetPellorPath().toStdString(), (wow / "Pellor").string());
    EXPECT_EQ(workstation.GetWydexProPath().toStdString(), (wow / "WydexPro").string());
}

TEST_F(PreferencesTest, SettersWriteTheUserHiveOnlyOnChange)
{
    SetString(Hive::LocalMachine, "SystemTray", "false");
    Preferences preferences;
    const bool off = false, on = true;
    // The effective value is already false through the machine, but this object has not read it,
    // so there is nothing to compare with and the value is written to the user hive.
    EXPECT_TRUE(preferences.SetSystemTray(&off));
    EXPECT_EQ(UserValue("SystemTray"), RegValue::String("false")) << "not loaded yet: written";
    // Removing the value makes a second write visible. The setter compares with its cached false
    // and does not look into the registry, so the value stays away.
    Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "SystemTray");
    EXPECT_TRUE(preferences.SetSystemTray(&off));
    EXPECT_FALSE(UserValue("SystemTray")) << "same as the cached value: not written";
    EXPECT_TRUE(preferences.SetSystemTray(&on));
    EXPECT_TRUE(preferences.GetSystemTray());
    EXPECT_EQ(UserValue("SystemTray"), RegValue::String("true"));
    EXPECT_FALSE(preferences.SetSystemTray(nullptr));

    EXPECT_TRUE(preferences.SetLauncherAlwaysOnTop(&on));
    EXPECT_TRUE(preferences.GetLauncherAlwaysOnTop());
    EXPECT_TRUE(preferences.SetAllowWebContent(false));
    EXPECT_FALSE(preferences.GetAllowWebContent());
    EXPECT_EQ(UserValue("AllowWebContent"), RegValue::String("false"));
    // The machine's hive holds the owner's defaults; a setter that wrote there would change them.
    EXPECT_FALSE(Platform::Registry::GetValue(Hive::LocalMachine, kKey, "AllowWebContent"));
}

// Runs the service locator's event manager on its own thread, as the host's
// main thread does, and records the tray switch events it dispatches.
class RunningEventManager {
public:
    // The handlers are registered before the thread starts, so the WM_CREATE event cannot be
    // missed. Waiting for it means that the manager is dispatching by the time a test posts its
    // first event.
    RunningEventManager()
    {
        Core::EventManager* manager = ServiceLocator::GetEventManager();
        manager->RegisterEventHandler(ComponentId::Utilities, Platform::WM_CREATE, &OnCreate, this);
        manager->RegisterEventHandler(ComponentId::SystemTrayRuntime, KX_EVENT_TRAY_ICON_SWITCH, &OnTraySwitch, this);
        thread_ = std::thread([manager] { manager->Run(); });
        EXPECT_TRUE(WaitUntil([this] { return created_.load(); }));
    }
    ~RunningEventManager()
    {
        // The exit event must be posted before the join, because Run has to return for the thread
        // to end. The manager still exists here, as the fixture destroys the services after the
        // test's locals.
        ServiceLocator::GetEventManager()->PostEvent(WMKX_EXIT, 0, 0);
        thread_.join();
    }
    // Both are atomic because the handlers write them on the manager's thread while the test reads
    // them on its own.
    std::atomic<int> switches{0};
    std::atomic<long long> lastLParam{-1};

private:
    // Static, so it can be registered as a plain function; the object comes back through the
    // context given at registration.
    static int OnCreate(const EventArgs* args)
    {
        static_cast<RunningEventManager*>(args->context)->created_ = true;
        return 0;
    }
    static int OnTraySwitch(const EventArgs* args)
    {
        auto* self = static_cast<RunningEventManager*>(args->context);
        // Stored before the count goes up, so a test that sees the new count also sees the value
        // that belongs to it.
        self->lastLParam = args->lParam;
        ++self->switches;
        return 0;
    }
    std::atomic<bool> created_{false};
    std::thread thread_;
};

TEST_F(PreferencesTest, RestoreToFactoryDropsTheUserChoicesAndSwitchesTheTrayBack)
{
    RunningEventManager events;
    // Each of the three is the opposite of its default, so the restore has something to change in
    // all of them.
    SetString(Hive::CurrentUser, "SystemTray", "false");
    SetString(Hive::CurrentUser, "AllowWebContent", "false");
    SetString(Hive::CurrentUser, "LauncherAlwaysOnTop", "true");
    Preferences preferences;
    EXPECT_FALSE(preferences.GetSystemTray());
    EXPECT_FALSE(preferences.GetAllowWebContent());
    EXPECT_TRUE(preferences.GetLauncherAlwaysOnTop());

    preferences.RestoreToFactory();
    // The event is handled on another thread, so its arrival has to be waited for. The value 1
    // checked next says that the tray is switched on.
    EXPECT_TRUE(WaitUntil([&] { return events.switches.load() == 1; }));
    EXPECT_EQ(events.lastLParam.load(), 1);
    EXPECT_TRUE(preferences.GetSystemTray());
    EXPECT_TRUE(preferences.GetAllowWebContent());
    EXPECT_FALSE(preferences.GetLauncherAlwaysOnTop());
    // The values must be deleted and not overwritten with defaults, or they would go on hiding
    // those of the machine.
    for (const char* name : {"SystemTray", "AllowWebContent", "LauncherAlwaysOnTop"})
        EXPECT_FALSE(UserValue(name)) << name;

    // The machine's owner switched the tray off as well: nothing changes, nothing is posted.
    SetString(Hive::LocalMachine, "SystemTray", "false");
    // Dropping this value uncovers the machine's false: the tray is off before and after, so there
    // is no switch to report.
    SetString(Hive::CurrentUser, "SystemTray", "false");
    Preferences machineOff;
    EXPECT_FALSE(machineOff.GetSystemTray());
    machineOff.RestoreToFactory();
    EXPECT_FALSE(machineOff.GetSystemTray());
    // A later event is dispatched after any the restore would have posted.
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_TRAY_ICON_SWITCH, 0, 7);
    // The missing event cannot be waited for, so a marker with 7 is posted behind it. Once it
    // arrives, the count must be 2, one for the first restore and one for the marker; an event
    // from the second restore would make it 3.
    EXPECT_TRUE(WaitUntil([&] { return events.lastLParam.load() == 7; }));
    EXPECT_EQ(events.switches.load(), 2);
}

TEST_F(PreferencesTest, SaveLanguageWritesTheChosenLocale)
{
    ServiceLocator::GetPreferences()->SaveLanguage();
    EXPECT_EQ(UserValue("Language", "SOFTWARE\\Brenn\\Vesk\\Settings\\Runtime"), RegValue::String("en_US"));
}

TEST_F(PreferencesTest, SaveLanguageLeavesAStoredLocaleThatHoldsItAlone)
{
    constexpr const char* key = "SOFTWARE\\Brenn\\Vesk\\Settings\\Runtime";
    // Another locale, or the same one stored as another type, is replaced.
    for (const RegValue& stored : {RegValue::String("fr_FR"), RegValue::Dword(1)}) {
        // The DWORD row shows that the type is compared too, and not just whether a value is
        // there.
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, key, "Language", stored));
        ServiceLocator::GetPreferences()->SaveLanguage();
        EXPECT_EQ(UserValue("Language", key), RegValue::String("en_US"));
    }
    // The chosen one already stored: the key is not written again.
    const auto written = Platform::Registry::LastWriteTime(Platform::Hive::CurrentUser, key);
    // Two empty results would compare equal below and hide a rewrite, so a time must be there
    // first. The time is needed because writing the same text again would leave no other trace.
    ASSERT_TRUE(written);
    ServiceLocator::GetPreferences()->SaveLanguage();
    EXPECT_EQ(Platform::Registry::LastWriteTime(Platform::Hive::CurrentUser, key), written);
    EXPECT_EQ(UserValue("Language", key), RegValue::String("en_US"));
}

TEST_F(PreferencesTest, TranscodeThresholdIsWrittenOnlyWhenTheMachineHasOne)
{
    constexpr const char* key = "SOFTWARE\\Ovrin\\VAZERavirud";
    {
        Preferences preferences;
        preferences.EnsureTranscodeThreshold();
        EXPECT_FALSE(UserValue("TranscodeThreshold", key));
    }
    // The machine's value only says that the setting applies. What is written for the user is 65,
    // not this 10.
    SetDword(Hive::LocalMachine, "TranscodeThreshold", 10, "SOFTWARE\\Wow6432Node\\Ovrin\\VAZERavirud");
    Preferences preferences;
    preferences.EnsureTranscodeThreshold();
    EXPECT_EQ(UserValue("TranscodeThreshold", key), RegValue::Dword(65));
    // With both values deleted, the same object still writes 65: it remembers that the machine had
    // one, but not that it has already written the user's.
    Platform::Registry::DeleteValue(Hive::CurrentUser, key, "TranscodeThreshold");
    Platform::Registry::DeleteValue(Hive::LocalMachine, "SOFTWARE\\Wow6432Node\\Ovrin\\VAZERavirud", "TranscodeThreshold");
    preferences.EnsureTranscodeThreshold();
    // A new look at the machine would find nothing and leave the user's value missing.
    EXPECT_EQ(UserValue("TranscodeThreshold", key), RegValue::Dword(65)) << "the first look is remembered";
}

TEST_F(PreferencesTest, KxWin7Dx9IsOffWhenAnyGpuSaysFalse)
{
    const std::string classKey = "SYSTEM\\ControlSet001\\Control\\Class\\";
    // The third entry of a GPU names its subkey below the class key. c_str() is valid here, as the
    // joined text lives until the end of the statement.
    SetString(Hive::LocalMachine, "KxWin7Dx9", "true", (classKey + "{4d36e968}\\0000").c_str());
    SetString(Hive::LocalMachine, "KxWin7Dx9", "False", (classKey + "{4d36e968}\\0001").c_str());
    {
        // The False under 0001 is already stored but belongs to no listed GPU, so it has no effect
        // yet.
        SetGpus({{1, 1, "{4d36e968}\\0000"}});
        Preferences preferences;
        EXPECT_TRUE(preferences.IsKxWin7Dx9());
    }
    // With both GPUs listed, the one False outweighs the other's true.
    SetGpus({{1, 1, "{4d36e968}\\0000"}, {1, 1, "{4d36e968}\\0001"}});
    Preferences preferences;
    EXPECT_FALSE(preferences.IsKxWin7Dx9());
}

TEST_F(PreferencesTest, ThreadsShareOneObject)
{
    SetString(Hive::CurrentUser, "SystemTray", "false");
    SetGpus({{1, 2, {}}});
    Preferences* preferences = ServiceLocator::GetPreferences();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (preferences->GetProductType() != 2 || preferences->GetLogoUrl().isEmpty())
                    ++wrong;
                // Threads with even and odd numbers write opposite values in step, so the cached
                // switch changes often. Its value depends on timing, so the getter is called for
                // the overlap and its result is not checked.
                const bool value = (t + i) % 2 == 0;
                preferences->SetLauncherAlwaysOnTop(&value);
                preferences->GetLauncherAlwaysOnTop();
                // No thread writes this switch, so the user's false must hold throughout; the
                // product type and logo link above are just as fixed.
                if (preferences->GetSystemTray())
                    ++wrong;
            }
        });
    }
    // The threads must have ended before the count is read and before the fixture destroys the
    // shared object.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
