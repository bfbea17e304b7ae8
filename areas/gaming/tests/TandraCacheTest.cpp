// The cache of the applications with a predefined multi-GPU profile
// (gmcfm.blb and the registry value DriverRelease) over the stand-in's
// profile store: what it lists, when it is rebuilt, what a failed write
// leaves, and what it makes of a damaged file.
#include "areas/gaming/runtime/Velar3DRuntime.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Tests clear the journal, ask for the list and then count this call. A count above zero is their
// evidence that the cache was rebuilt from the driver's profiles rather than read from its file.
constexpr const char* kSearch = "Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search";

// One application assigned in a predefined area; tandra: its TandraProf
// property's value, none when the profile lacks it.
struct Predefined {
    const char* area;
    const char* title;
    const char* fileName;
    // None and 0 are different inputs: none leaves the property out, while 0 still writes it with
    // the text "0". kStore has one application of each kind.
    std::optional<int> tandra;
};

// The driver's profile store with that release: each application on a
// profile of its own, which holds TandraProf when given.
void WriteStore(const std::vector<Predefined>& store, const char* release)
{
    QJsonObject areas;
    for (const Predefined& p : store) {
        // value() returns a copy, and an empty object for an area not met before. Changes to the
        // copy count only once it is put back into areas at the end of the loop body.
        QJsonObject area = areas.value(p.area).toObject();
        // The area is part of the name, as in "TDX Racer". Two entries with the same area and
        // title would share one profile, and the later one's properties would replace the earlier
        // one's.
        const QString profile = QString(p.area) + " " + p.title;
        QJsonArray properties{QJsonObject{{"name", "Comment"}, {"type", 5}, {"value", p.title}}};
        if (p.tandra)
            properties.append(QJsonObject{{"name", "TandraProf"}, {"type", 2}, {"value", QString::number(*p.tandra)}});
        QJsonObject profiles = area.value("profiles").toObject();
        profiles[profile] = properties;
        area["profiles"] = profiles;
        QJsonArray assignments = area.value("assignments").toArray();
        assignments.append(QJsonObject{{"title", p.title}, {"path", "*"}, {"fileName", p.fileName}, {"version", ""},
                                       {"profile", profile}});
        area["assignments"] = assignments;
        areas[p.area] = area;
    }
    const QJsonObject file{{"release", release}, {"areas", areas}};
    // A failed assertion returns from this helper only; the calling test records the failure and
    // runs on.
    ASSERT_TRUE(Platform::WriteFileAtomic(Platform::MachineRoot() / "driver" / "profiles.json",
                                          QJsonDocument(file).toJson().toStdString()));
}

// A private machine with the stand-in library bound and the 3D runtime.
class Cache {
public:
    // The temporary machine is a member, so it exists before this body runs. Services left by an
    // earlier test go first, and the profile store is written before the library is loaded and the
    // runtime fetched.
    explicit Cache(const std::vector<Predefined>& store)
    {
        ServiceLocator::DestroyAll();
        VyxTest::UseProgramFolder();
        VyxTest::UseFixture("two-gpus.json");
        WriteStore(store, "23.11.1");
        VyxApi::Load();
        runtime = ServiceLocator::GetVelar3DRuntime();
        control = std::make_unique<VyxLibControl>();
    }
    ~Cache()
    {
        // This needs the control object, so it comes before the reset; a test may end with a call
        // still set to fail. The services go before the library is unloaded, and the temporary
        // machine outlives the whole body because members are destroyed after it.
        control->FailCall(nullptr, 0);
        control.reset();
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
        Platform::SetDriverLibraryDirectory({});
    }

    fs::path File() const
    {
        return fs::path(ServiceLocator::GetPreferences()->GetLocalDataFolder().toStdString()) / "gmcfm.blb";
    }
    // The result of the read is not checked. The rebuild test also expects this to find a value
    // that stands in the machine's hive alone.
    std::string Stored() const
    {
        std::string text;
        RegistryAccess::ReadString(RegistryAccess::kHostKey, "DriverRelease", &text);
        return text;
    }
    void Store(const char* release) const
    {
        ASSERT_TRUE(RegistryAccess::WriteString(RegistryAccess::kHostKey, "DriverRelease", release));
    }
    std::string Release() const
    {
        const VyxWideChar* release = nullptr;
        // A failed call and a null text both give an empty string, so a test that compares with
        // this value should know it is not empty.
        if (VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Release_Get, &release) != 0 || !release)
            return {};
        return QString::fromUtf16(release).toStdString();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    KxTest::TempMachine machine;
    Runtime::Velar3DRuntime* runtime = nullptr;
    // Loaded from the library's folder once that is set.
    std::unique_ptr<VyxLibControl> control;
};

using Listed = std::map<std::string, std::pair<std::string, int>>; // title -> file name, type

// Copies the Qt map into standard types that compare as a whole and are keyed by title. The order
// in which the applications were found plays no part.
Listed AsListed(const QMap<QString, Runtime::TandraAppInfo>& applications)
{
    Listed listed;
    for (auto it = applications.constBegin(); it != applications.constEnd(); ++it)
        listed[it.key().toStdString()] = {it->fileName.toStdString(), it->type};
    return listed;
}

// Builds a full log line, with level, component and message separated by tabs, to compare with the
// captured lines.
std::string GameError(const std::string& message)
{
    return "ERROR\tgame_manager_runtime_component\t" + message;
}

// Seven assignments give three listed entries: Shooter has no TandraProf, Puzzle has 0 and Golf
// has 2, so they drop out, and the two racer.exe rows merge into one.
const std::vector<Predefined> kStore = {
    {"TDX", "Racer", "racer.exe", 1},  {"OGL", "Racer GL", "racer.exe", 1}, {"UDX", "Shooter", "shooter.exe", {}},
    {"UDX", "Flyer", "flyer.exe", 1},  {"OGL", "Quake", "quake.exe", 1},    {"TDX", "Puzzle", "puzzle.exe", 0},
    {"OGL", "Golf", "golf.exe", 2},
};

} // namespace

TEST(TandraCache, ListsTheApplicationsWhoseProfileHasTandraProfOne)
{
    Cache cache(kStore);
    const Listed listed = AsListed(cache.runtime->GetTandraApplications());
    // racer.exe: "TDX" and "OGL" give one entry of both kinds, titled by the area handled last.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.at("Flyer"), std::make_pair(std::string("flyer.exe"), 1));
    EXPECT_EQ(listed.at("Quake"), std::make_pair(std::string("quake.exe"), 2));
    // Either title is accepted. If neither is listed, at() throws and the test fails. The type 3
    // combines the 1 seen for Flyer and the 2 seen for Quake.
    const auto racer = listed.count("Racer") ? listed.at("Racer") : listed.at("Racer GL");
    EXPECT_EQ(racer, std::make_pair(std::string("racer.exe"), 3));
    EXPECT_FALSE(listed.count("Shooter"));
    EXPECT_TRUE(fs::is_regular_file(cache.File()));
    // Without this check, two empty strings would satisfy the comparison below.
    EXPECT_FALSE(cache.Release().empty());
    EXPECT_EQ(cache.Stored(), cache.Release());
}

TEST(TandraCache, RebuildsOnlyForAnotherReleaseOrAMissingFile)
{
    Cache cache(kStore);
    const Listed first = AsListed(cache.runtime->GetTandraApplications());
    ASSERT_FALSE(first.empty());

    struct Case {
        const char* name;
        std::function<void()> change;
        bool searched;
    };
    // The cases share one Cache and run in order. Each starts with the recorded release equal to
    // the store's, which the last check of the loop confirms for the case before it.
    const Case cases[] = {
        {"same release, file present", [] {}, false},
        {"a new release of the store", [] { WriteStore(kStore, "24.1.1"); }, true},
        {"another release recorded", [&] { cache.Store("an older release"); }, true},
        {"no release recorded", [&] { RegistryAccess::DeleteValue(RegistryAccess::kHostKey, "DriverRelease"); }, true},
        {"file missing", [&] { fs::remove(cache.File()); }, true},
        {"the release recorded in the machine's hive only",
         [&] {
             // The recorded value is removed first, so that the copy in the machine's hive is what
             // the runtime finds. It equals the store's current release, hence no rebuild.
             RegistryAccess::DeleteValue(RegistryAccess::kHostKey, "DriverRelease");
             Platform::Registry::SetValue(Platform::Hive::LocalMachine, RegistryAccess::kHostKey, "DriverRelease",
                                          Platform::RegValue::String(cache.Release()));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file that only a rebuild replaces.
        ASSERT_TRUE(Platform::WriteFileAtomic(cache.File(), R"([{"filename": "old.exe", "title": "Old", "type": 1}])"));
        c.change();
        cache.control->ClearJournal();
        const Listed listed = AsListed(cache.runtime->GetTandraApplications());
        EXPECT_EQ(cache.control->CountCalls(kSearch) > 0, c.searched);
        const Listed old{{"Old", {"old.exe", 1}}};
        EXPECT_EQ(listed, c.searched ? first : old);
        EXPECT_EQ(cache.Stored(), cache.Release());
    }
}

TEST(TandraCache, WithoutAReleaseTextEveryCallRebuildsAndNothingIsRecorded)
{
    Cache cache(kStore);
    // This text differs from the store's release, so a recorded release would show in the final
    // check.
    cache.Store("kept");
    cache.control->FailCall("Vyx2_ApplicationProfiles_Release_Get", -1);
    // The second call finds the file that the first one wrote and must search all the same, as
    // there is no release to compare with the recorded one.
    for (int call = 0; call < 2; ++call) {
        cache.control->ClearJournal();
        EXPECT_EQ(cache.runtime->GetTandraApplications().size(), 3);
        EXPECT_GT(cache.control->CountCalls(kSearch), 0);
    }
    EXPECT_EQ(cache.Stored(), "kept");
}

TEST(TandraCache, AFailedWriteLeavesTheReleaseSoTheNextCallRebuilds)
{
    Cache cache(kStore);
    cache.Store("an older release");
    // A folder in the file's place: the file cannot be replaced.
    fs::create_directories(cache.File() / "in the way");
    {
        KxTest::CapturedLog log;
        // The search has run, yet the list is empty: the result is read back from the file, not
        // handed over from memory. The log therefore holds two lines for the write and two for the
        // read.
        EXPECT_TRUE(cache.runtime->GetTandraApplications().isEmpty());
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "kxplatform: not written: " + cache.File().string() + ": cannot put it in place: Is a directory");
        // rfind from position 0 tests for a prefix, which leaves the rc number open.
        EXPECT_EQ(lines[1].rfind(GameError("Failed to write tandra profile file. rc: "), 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], GameError(cache.File().string() + " is refused: a folder"));
        EXPECT_EQ(lines[3].rfind(GameError("Failed to open tandra profile file for reading. rc: "), 0), 0u)
            << lines[3];
    }
    EXPECT_EQ(cache.Stored(), "an older release");
    EXPECT_TRUE(fs::is_directory(cache.File()));

    fs::remove_all(cache.File());
    cache.control->ClearJournal();
    EXPECT_EQ(cache.runtime->GetTandraApplications().size(), 3);
    EXPECT_GT(cache.control->CountCalls(kSearch), 0);
    EXPECT_EQ(cache.Stored(), cache.Release());
}

TEST(TandraCache, ADamagedFileGivesWhatCanBeReadAndNoCrash)
{
    struct Case {
        const char* name;
        std::string content;
        Listed listed;
        std::vector<std::string> lines;
    };
    const std::string parseFailure = GameError("Failed to parse tandra profile");
    // A later element replaces an earlier one of the same title. In the wrong-kind case, 7 causes
    // the three "No ..." lines and an entry with empty texts and type 0. The values 5 and "3" are
    // logged and become "" and 0, while 2.5 becomes 0 without a line. "NA" and "nill" read as
    // empty texts, and the type 1 is kept.
    const Case cases[] = {
        {"empty", "", {}, {}},
        {"an object", R"({"filename": "a.exe", "title": "A", "type": 1})", {}, {parseFailure}},
        {"not JSON", "gmcfm", {}, {parseFailure}},
        {"blanks", "  \n", {}, {parseFailure}},
        {"deeply nested", std::string(200000, '['), {}, {parseFailure}},
        {"an empty array", "[]", {}, {}},
        {"one title twice",
         R"([{"filename": "a.exe", "title": "Same", "type": 1}, {"filename": "b.exe", "title": "Same", "type": 2}])",
         {{"Same", {"b.exe", 2}}},
         {}},
        {"elements of the wrong kind",
         R"([7, {"filename": 5, "title": "T", "type": "3"}, {"filename": "c.exe", "title": "C", "type": 2.5}])",
         {{"", {"", 0}}, {"T", {"", 0}}, {"C", {"c.exe", 0}}},
         {GameError("No filename in json data"), GameError("No title in json data"),
          GameError("No type in json data"), GameError("filename is not string in json data"),
          GameError("type is not number in  json data")}},
        {"NA texts", R"([{"filename": "NA", "title": "nill", "type": 1}])", {{"", {"", 1}}}, {}},
    };
    Cache cache(kStore);
    cache.runtime->GetTandraApplications(); // records the store's release
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Platform::WriteFileAtomic(cache.File(), c.content));
        // Capturing starts after the damaged file is written, so the lines compared below come
        // from reading it.
        KxTest::CapturedLog log;
        cache.control->ClearJournal();
        EXPECT_EQ(AsListed(cache.runtime->GetTandraApplications()), c.listed);
        EXPECT_EQ(log.Lines(), c.lines);
        // Unreadable content is no reason to rebuild.
        EXPECT_EQ(cache.control->CountCalls(kSearch), 0);
        // The damaged content stays byte for byte; reading does not repair or replace it.
        EXPECT_EQ(Platform::ReadFile(cache.File()), c.content);
    }
}

// A FIFO or a device in the cache's place is refused, never waited on nor
// read without end; the list is empty until the file is rebuilt.
TEST(TandraCache, AFileThatIsNoRegularFileIsRefusedWithALogLine)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* why;
    } cases[] = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO"},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case, so the special file of one does not reach the next.
        Cache cache(kStore);
        cache.runtime->GetTandraApplications(); // records the store's release
        // The regular file must go first, since neither mkfifo nor create_symlink replaces an
        // existing path. The recorded release still matches and something stands at the path, so
        // the runtime goes on to read it.
        fs::remove(cache.File());
        c.make(cache.File());
        KxTest::CapturedLog log;
        EXPECT_TRUE(cache.runtime->GetTandraApplications().isEmpty());
        // For the link, the reason names the device it leads to, not the link.
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   GameError(cache.File().string() + " is refused: " + c.why),
                                   GameError("Failed to open tandra profile file for reading. rc: 5")}));
        // symlink_status does not follow the link, so this looks at the entry itself and would
        // notice a regular file put in its place.
        EXPECT_NE(fs::symlink_status(cache.File()).type(), fs::file_type::regular) << "left as it was";
    }
}
