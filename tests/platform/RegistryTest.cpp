// The simulated registry: stored form, names, enumeration, deletion, the
// 32-bit view, last write times, damaged files, links, FIFOs and huge keys,
// concurrent writers and the leftovers of killed ones, change notification
// across processes and the kxreg tool.
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Platform::Hive;
using Platform::RegType;
using Platform::RegValue;
using Platform::RegistryWatch;
namespace Registry = Platform::Registry;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr Hive kHive = Hive::CurrentUser;
const std::string kKey = "Software\\Ovrin\\KX\\Test";
// The same key as kKey with its hive in front, which is the form that kxreg and the peer processes
// take on their command lines.
const std::string kRootedKey = "HKCU\\" + kKey;

// Collects the platform's problem reports while it lives.
class ProblemLog {
public:
    ProblemLog()
    {
        // Setting a hook returns the one it replaces, which is kept for the destructor. The new
        // hook holds this object's address, so it must be taken out again before the members go.
        previous_ = Platform::SetDebugOutputHook([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        });
    }
    ~ProblemLog() { Platform::SetDebugOutputHook(previous_); }

    std::vector<std::string> Lines()
    {
        // Returns a copy made under the lock, so the caller can go through it while further
        // reports are being added.
        std::lock_guard lock(mutex_);
        return lines_;
    }
    size_t CountContaining(const std::string& text)
    {
        // Counts reports, not occurrences: one that holds the text twice counts once. It works on
        // the copy from Lines(), so the lock is not held during the search.
        auto lines = Lines();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    Platform::DebugOutputHook previous_;
};

// Every test runs on a fresh machine root of its own.
class RegistryTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one gets its own TempMachine,
    // and it goes when the test ends.
    KxTest::TempMachine machine_;

    static void WriteRaw(const fs::path& file, const std::string& content)
    {
        // Goes past the registry and writes the bytes as they are, making the folders on the way.
        // The tests use it to plant damaged files and foreign entries that Registry itself would
        // not write.
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }

    static std::vector<std::string> ValueNames(const std::string& key)
    {
        std::vector<std::string> names;
        // A missing key gives the same empty list as a key without values. Where the difference
        // matters, a test asks KeyExists or EnumValues itself.
        if (auto values = Registry::EnumValues(kHive, key))
            for (const auto& entry : *values)
                names.push_back(entry.first);
        return names;
    }

    // Files of the atomic replacement that were left behind below the hive.
    static std::vector<std::string> LeftoverTempFiles()
    {
        // Searches the whole registry folder, not just the test's key, for names with ".tmp." or
        // ".deleted." in them. An empty result after a write or a delete shows that its
        // intermediate files were cleared away.
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(Platform::MachineRoot() / "registry"))
            if (entry.path().filename().string().find(".tmp.") != std::string::npos ||
                entry.path().filename().string().find(".deleted.") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
};

// ------------------------------------------------------------ stored form

struct TypeCase {
    // Also the name the value is stored under, so it has to agree with the name inside storedLine,
    // where tabs, newlines and backslashes appear escaped.
    const char* name;
    RegValue value;
    const char* storedLine; // the line of the .key file, or nullptr to skip the check
};

std::vector<TypeCase> TypeCases()
{
    using namespace std::string_literals;
    // A stored line is fields parted by tabs. Numbers are hex of a fixed width, 8 digits for a
    // DWORD and 16 for a QWORD, and a tab, newline, return, NUL or backslash inside a field is
    // escaped. A multi-string has one field per item, so an empty list ends after its type, while
    // a list of one empty item has one more tab. The order matters too: a test overwrites the
    // first case.
    return {
        {"DwordZero", RegValue::Dword(0), "value\tDwordZero\tREG_DWORD\t0x00000000"},
        {"DwordMinusOne", RegValue::Dword(static_cast<std::uint32_t>(-1)), "value\tDwordMinusOne\tREG_DWORD\t0xffffffff"},
        {"DwordIntMin", RegValue::Dword(static_cast<std::uint32_t>(INT32_MIN)), "value\tDwordIntMin\tREG_DWORD\t0x80000000"},
        {"QwordZero", RegValue::Qword(0), "value\tQwordZero\tREG_QWORD\t0x0000000000000000"},
        {"QwordMax", RegValue::Qword(UINT64_MAX), "value\tQwordMax\tREG_QWORD\t0xffffffffffffffff"},
        {"QwordMixed", RegValue::Qword(0x0123456789ABCDEFull), "value\tQwordMixed\tREG_QWORD\t0x0123456789abcdef"},
        {"StringEmpty", RegValue::String(""), "value\tStringEmpty\tREG_SZ\t"},
        {"StringPlain", RegValue::String("C:\\Program Files\\Ovrin"), "value\tStringPlain\tREG_SZ\tC:\\\\Program Files\\\\Ovrin"},
        {"StringControls", RegValue::String("tab\there\nline\r\nend"), "value\tStringControls\tREG_SZ\ttab\\there\\nline\\r\\nend"},
        {"StringNul", RegValue::String("nul\0inside\0"s), "value\tStringNul\tREG_SZ\tnul\\0inside\\0"},
        {"StringEscapeLookalike", RegValue::String("\\t is not a tab, \\\\ \\0 \\"), nullptr},
        {"StringUtf8", RegValue::String("Grüße € 日本"), nullptr},
        {"ExpandString", RegValue::ExpandString("%LOCALAPPDATA%\\Ovrin"), "value\tExpandString\tREG_EXPAND_SZ\t%LOCALAPPDATA%\\\\Ovrin"},
        {"MultiEmpty", RegValue::MultiString({}), "value\tMultiEmpty\tREG_MULTI_SZ"},
        {"MultiOneEmptyItem", RegValue::MultiString({""}), "value\tMultiOneEmptyItem\tREG_MULTI_SZ\t"},
        {"MultiItems", RegValue::MultiString({"a", "", "c\td", "e\\f"}), "value\tMultiItems\tREG_MULTI_SZ\ta\t\tc\\td\te\\\\f"},
        {"BinaryEmpty", RegValue::Binary({}), "value\tBinaryEmpty\tREG_BINARY\t"},
        {"Binary", RegValue::Binary({0x00, 0xFF, 0x10, 0xAB}), "value\tBinary\tREG_BINARY\t00ff10ab"},
        {"Name\twith\\odd\nbytes", RegValue::Dword(7), "value\tName\\twith\\\\odd\\nbytes\tREG_DWORD\t0x00000007"},
        {"", RegValue::String("the default value"), "value\t\tREG_SZ\tthe default value"},
    };
}

TEST_F(RegistryTest, EveryTypeRoundTripsInItsStoredForm)
{
    auto cases = TypeCases();
    for (const auto& c : cases)
        ASSERT_TRUE(Registry::SetValue(kHive, kKey, c.name, c.value)) << c.name;

    // Read as plain bytes, so the stored form is checked apart from the registry's own reader; a
    // writer and a reader wrong in the same way would still pass the round trip below.
    auto file = Platform::ReadFile(Registry::KeyFolder(kHive, kKey) / ".key");
    ASSERT_TRUE(file);
    // The file opens with the key's own name, in the case it was created with. The folder name
    // cannot be relied on for that, since names are matched without regard to case.
    EXPECT_TRUE(file->starts_with("key\tTest\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Registry::GetValue(kHive, kKey, c.name), c.value);
        if (c.storedLine) {
            // The newline on either side makes this a match of a whole line. The first value line
            // has one before it as well, because the header line comes first.
            EXPECT_THAT(*file, HasSubstr("\n" + std::string(c.storedLine) + "\n"));
        }
    }

    // Values enumerate in the order they were first set, also after updates.
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "DwordZero", RegValue::String("now a string")));
    auto values = Registry::EnumValues(kHive, kKey);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ((*values)[i].first, cases[i].name);
    // Overwritten last, yet still in first place: an update changes the type and the data where
    // the value stands and does not move it to the end.
    EXPECT_EQ((*values)[0].second, RegValue::String("now a string"));
}

// Several values set at once as one by one would set them: every type in
// its stored form, an existing name updated in place (keeping its case), a
// name given twice taking its last value; an unknown type writes nothing.
TEST_F(RegistryTest, ValuesSetAtOnceAsOneByOne)
{
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "Existing", RegValue::Dword(1)));
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "Kept", RegValue::String("kept")));
    auto cases = TypeCases();
    // Starts with a name that exists in another case, so the batch has to mix one update with
    // twenty new values.
    std::vector<std::pair<std::string, RegValue>> batch{{"EXISTING", RegValue::String("updated")}};
    for (const auto& c : cases)
        batch.emplace_back(c.name, c.value);
    batch.emplace_back("twice", RegValue::Dword(1));
    batch.emplace_back("TWICE", RegValue::Dword(2));
    ASSERT_TRUE(Registry::SetValues(kHive, kKey, batch));

    auto values = Registry::EnumValues(kHive, kKey);
    ASSERT_TRUE(values);
    // The 20 cases plus three more: "Existing", "Kept", and one value for the pair "twice" and
    // "TWICE", which makes 23.
    ASSERT_EQ(values->size(), cases.size() + 3);
    EXPECT_EQ((*values)[0], (std::pair<std::string, RegValue>{"Existing", RegValue::String("updated")}));
    EXPECT_EQ((*values)[1], (std::pair<std::string, RegValue>{"Kept", RegValue::String("kept")}));
    // The two values set beforehand hold places 0 and 1, so the first case of the batch is found
    // at place 2.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ((*values)[i + 2], (std::pair<std::string, RegValue>{cases[i].name, cases[i].value}));
    EXPECT_EQ(values->back(), (std::pair<std::string, RegValue>{"twice", RegValue::Dword(2)}));

    RegValue unknown;
    unknown.type = static_cast<RegType>(5);
    // The good value stands before the bad one, so a batch written value by value would have left
    // "Fine" behind. It must be absent, because the batch is refused as a whole.
    EXPECT_FALSE(Registry::SetValues(kHive, kKey, {{"Fine", RegValue::Dword(3)}, {"Unknown", unknown}}));
    EXPECT_FALSE(Registry::GetValue(kHive, kKey, "Fine"));
}

TEST_F(RegistryTest, StoresOnlyWhatTheTypeHolds)
{
    RegValue wide;
    wide.type = RegType::Dword;
    // 0x123456789 loses its leading 1 and is stored as 0x23456789. The text is dropped as well,
    // since the value read back equals a plain DWORD.
    wide.number = 0x1'2345'6789; // more than 32 bits
    wide.text = "ignored";
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "Wide", wide));
    EXPECT_EQ(Registry::GetValue(kHive, kKey, "Wide"), RegValue::Dword(0x2345'6789));

    RegValue unknown;
    unknown.type = static_cast<RegType>(5);
    EXPECT_FALSE(Registry::SetValue(kHive, kKey, "Unknown", unknown));
    EXPECT_FALSE(Registry::GetValue(kHive, kKey, "Unknown"));
}

TEST(RegTypeNames, RoundTrip)
{
    const std::pair<RegType, const char*> names[] = {
        {RegType::None, "REG_NONE"},         {RegType::String, "REG_SZ"},
        {RegType::ExpandString, "REG_EXPAND_SZ"}, {RegType::Binary, "REG_BINARY"},
        {RegType::Dword, "REG_DWORD"},       {RegType::MultiString, "REG_MULTI_SZ"},
        {RegType::Qword, "REG_QWORD"},
    };
    for (const auto& [type, name] : names) {
        EXPECT_STREQ(Platform::RegTypeName(type), name);
        EXPECT_EQ(Platform::RegTypeFromName(name), type);
    }
    // Looking up a name here does not mind its case, while a value file is stricter: there
    // "reg_sz" in lower case makes the line a bad one, as the test of malformed lines shows.
    EXPECT_EQ(Platform::RegTypeFromName("reg_dword"), RegType::Dword);
    // The name has to match from end to end. One letter more, a missing "REG_" or a space at the
    // end is enough for no result.
    for (const char* bad : {"", "REG_FOO", "REG_SZX", "SZ", "REG_DWORD "})
        EXPECT_FALSE(Platform::RegTypeFromName(bad)) << bad;
}

// ------------------------------------------------------------------ names

TEST(RegistryKeys, ParseRootedKey)
{
    struct Case {
        const char* key;
        std::optional<std::pair<Hive, std::string>> expected;
    };
    // The hive has to be the whole first part, so "HKCUX" is refused though it begins with "HKCU",
    // and so is a backslash in front. A hive alone, with or without a backslash after it, gives
    // the empty sub key.
    const Case cases[] = {
        {"HKCU\\Software\\Ovrin", std::pair{Hive::CurrentUser, "Software\\Ovrin"}},
        {"HKEY_CURRENT_USER\\Software", std::pair{Hive::CurrentUser, "Software"}},
        {"HKLM\\SOFTWARE\\Ovrin\\KX", std::pair{Hive::LocalMachine, "SOFTWARE\\Ovrin\\KX"}},
        {"hkey_local_machine\\x", std::pair{Hive::LocalMachine, "x"}},
        {"HKLM", std::pair{Hive::LocalMachine, ""}},
        {"HKCU\\", std::pair{Hive::CurrentUser, ""}},
        {"HKCR\\x", std::nullopt},
        {"HKU\\x", std::nullopt},
        {"HKCUX\\x", std::nullopt},
        {"Software\\Ovrin", std::nullopt},
        {"", std::nullopt},
        {"\\HKCU\\x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ParseRootedKey(c.key), c.expected) << c.key;
}

TEST(RegistryKeys, Wow64Key)
{
    // The extra part goes in directly after a first part that is SOFTWARE in any case, whose
    // spelling is kept. A key that has it already stays as it is, so applying the function twice
    // does no harm. Surplus backslashes go, and keys outside SOFTWARE are left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"SOFTWARE\\Ovrin\\KX", "SOFTWARE\\Wow6432Node\\Ovrin\\KX"},
        {"Software\\Ovrin", "Software\\Wow6432Node\\Ovrin"},
        {"SOFTWARE", "SOFTWARE\\Wow6432Node"},
        {"\\SOFTWARE\\\\Ovrin\\", "SOFTWARE\\Wow6432Node\\Ovrin"},
        {"SOFTWARE\\Wow6432Node\\Ovrin", "SOFTWARE\\Wow6432Node\\Ovrin"},
        {"software\\wow6432node\\Ovrin", "software\\wow6432node\\Ovrin"},
        {"SYSTEM\\CurrentControlSet", "SYSTEM\\CurrentControlSet"},
        {"SOFTWAREX\\Ovrin", "SOFTWAREX\\Ovrin"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Platform::Wow64Key(in), out) << in;
}

TEST_F(RegistryTest, TheThirtyTwoBitViewIsSeparate)
{
    const std::string key = "SOFTWARE\\Ovrin\\KX";
    ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, Platform::Wow64Key(key), "View", RegValue::Dword(32)));
    // Written after the 32-bit one. If both names led to the same key, the 64 would replace the 32
    // and the next check would fail.
    ASSERT_TRUE(Registry::SetValue(Hive::LocalMachine, key, "View", RegValue::Dword(64)));
    EXPECT_EQ(Registry::GetValue(Hive::LocalMachine, Platform::Wow64Key(key), "View"), RegValue::Dword(32));
    EXPECT_EQ(Registry::GetValue(Hive::LocalMachine, "SOFTWARE\\WOW6432NODE\\Ovrin\\KX", "View"), RegValue::Dword(32));
    EXPECT_EQ(Registry::GetValue(Hive::LocalMachine, key, "View"), RegValue::Dword(64));
    // The same path in the other hive must not have appeared: the two hives share no keys.
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, Platform::Wow64Key(key)));
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    ASSERT_TRUE(Registry::CreateKey(kHive, "Software\\MixedCase\\InnerKey"));
    EXPECT_TRUE(Registry::KeyExists(kHive, "SOFTWARE\\mixedcase\\INNERKEY"));
    ASSERT_TRUE(Registry::CreateKey(kHive, "software\\MIXEDCASE")); // exists already: keeps its name
    EXPECT_THAT(Registry::EnumSubKeys(kHive, "software").value(), ::testing::Contains("MixedCase"));
    EXPECT_THAT(Registry::EnumSubKeys(kHive, "SOFTWARE\\MIXEDCASE").value(), ElementsAre("InnerKey"));

    ASSERT_TRUE(Registry::SetValue(kHive, "Software\\MixedCase", "ValueName", RegValue::Dword(1)));
    // The second write finds the value in spite of its case and changes the data alone. The list
    // below therefore has one name, spelled as it was first given.
    ASSERT_TRUE(Registry::SetValue(kHive, "software\\mixedcase", "VALUENAME", RegValue::Dword(2)));
    EXPECT_EQ(Registry::GetValue(kHive, "SOFTWARE\\MixedCase", "valuename"), RegValue::Dword(2));
    EXPECT_THAT(ValueNames("Software\\MixedCase"), ElementsAre("ValueName"));
    EXPECT_TRUE(Registry::DeleteValue(kHive, "Software\\MixedCase", "VALUEname"));
    EXPECT_THAT(ValueNames("Software\\MixedCase"), ElementsAre());
}

TEST_F(RegistryTest, SubKeyStringsAreNormalised)
{
    // The leading, the doubled and the trailing backslash are dropped, so this writes to
    // Software\Norm.
    ASSERT_TRUE(Registry::SetValue(kHive, "\\Software\\\\Norm\\", "X", RegValue::Dword(1)));
    EXPECT_EQ(Registry::GetValue(kHive, "Software\\Norm", "X"), RegValue::Dword(1));
    EXPECT_EQ(Registry::KeyFolder(kHive, "\\\\Software\\Norm\\\\"), Registry::KeyFolder(kHive, "Software\\Norm"));

    // The empty sub key is the hive's root key.
    EXPECT_TRUE(Registry::KeyExists(kHive, ""));
    EXPECT_TRUE(Registry::KeyExists(kHive, "\\"));
    // In upper case although the write above said "Software": the key was already on the fresh
    // machine, and a key that exists keeps its spelling.
    EXPECT_THAT(Registry::EnumSubKeys(kHive, "").value(), ::testing::Contains("SOFTWARE"));
    // The root key of a hive cannot be deleted, also when it is written as bare backslashes.
    // Without that rule an empty string passed by mistake would take the whole hive with it.
    EXPECT_FALSE(Registry::DeleteKey(kHive, ""));
    EXPECT_FALSE(Registry::DeleteKey(kHive, "\\\\"));
    EXPECT_TRUE(Registry::KeyExists(kHive, "Software"));
}

TEST_F(RegistryTest, SubKeysEnumerateSortedCaseInsensitively)
{
    // The underscore tells the two ways of comparing apart. In upper case it comes after L, so
    // "A_B" follows "alpha2"; in lower case it would come before l and put "A_B" ahead of "Alpha".
    for (const char* name : {"beta", "_x", "Gamma", "Alpha", "9", "alpha2", "A_B", "AB"})
        ASSERT_TRUE(Registry::CreateKey(kHive, kKey + "\\" + name));
    // Windows compares the upper-case forms: '_' sorts after the letters.
    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey).value(),
                ElementsAre("9", "AB", "Alpha", "alpha2", "A_B", "beta", "Gamma", "_x"));
    // A missing key gives no list at all, which is not the same as the empty list of a key that
    // has nothing in it.
    EXPECT_FALSE(Registry::EnumSubKeys(kHive, kKey + "\\Missing"));
    EXPECT_FALSE(Registry::EnumValues(kHive, kKey + "\\Missing"));
}

TEST_F(RegistryTest, UnusualKeyNamesStayInsideTheirParent)
{
    using namespace std::string_literals;
    // Names that would mean something to the file system if used as they are: the two dot folders,
    // the value file and a temporary copy of it, a slash that would split the name, and a NUL that
    // would end it.
    const std::vector<std::string> names = {
        ".", "..", ".key", ".KEY.tmp.1.2", "a/b", "per%cent", "tab\tname", "Ünïcode", "sp ace", "nul\0byte"s,
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string key = kKey + "\\" + name;
        // The data is the name itself, so if two of these names ended up in the same folder, one
        // of them would read back the wrong text.
        ASSERT_TRUE(Registry::SetValue(kHive, key, "Name", RegValue::String(name)));
        // Checked on the path: the folder must lie directly in the parent's folder, so ".." does
        // not climb out and "a/b" does not become two levels.
        EXPECT_EQ(Registry::KeyFolder(kHive, key).parent_path(), Registry::KeyFolder(kHive, kKey));
        EXPECT_EQ(Registry::GetValue(kHive, key, "Name"), RegValue::String(name));
    }
    auto subKeys = Registry::EnumSubKeys(kHive, kKey);
    ASSERT_TRUE(subKeys);
    EXPECT_THAT(*subKeys, ::testing::UnorderedElementsAreArray(names));
    // The sub key named ".key" must not have taken the place of the parent's value file, which has
    // to remain a regular file without values.
    EXPECT_TRUE(fs::is_regular_file(Registry::KeyFolder(kHive, kKey) / ".key"));
    EXPECT_THAT(ValueNames(kKey), ElementsAre());
    for (const auto& name : names)
        EXPECT_TRUE(Registry::DeleteKey(kHive, kKey + "\\" + name)) << name;
    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey).value(), ElementsAre());
}

// ----------------------------------------------------------------- delete

TEST_F(RegistryTest, DeleteValue)
{
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "A", RegValue::Dword(1)));
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "B", RegValue::Dword(2)));
    EXPECT_TRUE(Registry::DeleteValue(kHive, kKey, "a"));
    // The value is gone under either spelling, so the second delete finds nothing and says so.
    EXPECT_FALSE(Registry::DeleteValue(kHive, kKey, "A"));
    EXPECT_FALSE(Registry::GetValue(kHive, kKey, "A"));
    EXPECT_THAT(ValueNames(kKey), ElementsAre("B"));
    EXPECT_FALSE(Registry::DeleteValue(kHive, kKey + "\\Missing", "B"));
    // A delete in a key that is not there must not create that key on the way.
    EXPECT_FALSE(Registry::KeyExists(kHive, kKey + "\\Missing"));
}

// Several values deleted at once: names matched case-blind, missing and
// repeated names skipped, the others kept in their order; nothing is
// written when none of the names is there.
TEST_F(RegistryTest, ValuesDeletedAtOnce)
{
    const struct {
        const char* what;
        std::vector<std::string> names;
        // The number of values removed, not of names given: "c" and "C" mean the same value, so
        // that case counts 2 with "E".
        size_t deleted;
        std::vector<std::string> left;
    } cases[] = {
        {"some, in other case", {"b", "D"}, 2, {"A", "C", "E"}},
        {"missing and twice", {"missing", "c", "C", "E"}, 2, {"A", "B", "D"}},
        {"every one", {"E", "D", "C", "B", "A"}, 5, {}},
        {"none there", {"missing", "F"}, 0, {"A", "B", "C", "D", "E"}},
        {"no names", {}, 0, {"A", "B", "C", "D", "E"}},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.what);
        const std::string key = kKey + "\\Case" + std::to_string(n);
        std::vector<std::pair<std::string, RegValue>> values;
        for (const char* name : {"A", "B", "C", "D", "E"})
            values.emplace_back(name, RegValue::String(std::string("data of ") + name));
        ASSERT_TRUE(Registry::SetValues(kHive, key, values));
        // The file as it was before the delete. A call that finds none of its names has to leave
        // these very bytes.
        const auto before = Platform::ReadFile(Registry::KeyFolder(kHive, key) / ".key");

        EXPECT_EQ(Registry::DeleteValues(kHive, key, c.names), c.deleted);
        EXPECT_EQ(ValueNames(key), c.left);
        for (const auto& name : c.left)
            EXPECT_EQ(Registry::GetValue(kHive, key, name), RegValue::String("data of " + name));
        if (c.deleted == 0) {
            EXPECT_EQ(Platform::ReadFile(Registry::KeyFolder(kHive, key) / ".key"), before);
        }
    }
    EXPECT_EQ(Registry::DeleteValues(kHive, kKey + "\\Missing", {"A"}), 0u);
    EXPECT_FALSE(Registry::KeyExists(kHive, kKey + "\\Missing"));
    EXPECT_THAT(LeftoverTempFiles(), ElementsAre());
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubtree)
{
    // Setting a value three levels down also creates the levels between, so "Doomed" has a subtree
    // before it gets a value of its own.
    ASSERT_TRUE(Registry::SetValue(kHive, kKey + "\\Doomed\\Child\\Grandchild", "V", RegValue::Dword(1)));
    ASSERT_TRUE(Registry::SetValue(kHive, kKey + "\\Doomed", "V", RegValue::Dword(1)));
    ASSERT_TRUE(Registry::SetValue(kHive, kKey + "\\Kept", "V", RegValue::Dword(2)));

    EXPECT_TRUE(Registry::DeleteKey(kHive, kKey + "\\DOOMED"));
    EXPECT_FALSE(Registry::KeyExists(kHive, kKey + "\\Doomed"));
    EXPECT_FALSE(Registry::KeyExists(kHive, kKey + "\\Doomed\\Child\\Grandchild"));
    EXPECT_FALSE(Registry::GetValue(kHive, kKey + "\\Doomed", "V"));
    EXPECT_FALSE(Registry::DeleteKey(kHive, kKey + "\\Doomed"));
    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey).value(), ElementsAre("Kept"));
    EXPECT_EQ(Registry::GetValue(kHive, kKey + "\\Kept", "V"), RegValue::Dword(2));
    // A delete may not leave a renamed or half-removed folder anywhere below the registry.
    EXPECT_THAT(LeftoverTempFiles(), ElementsAre());

    // A key deleted and created again starts empty.
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey + "\\Doomed"));
    EXPECT_THAT(ValueNames(kKey + "\\Doomed"), ElementsAre());
    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey + "\\Doomed").value(), ElementsAre());
}

// -------------------------------------------------------- last write time

TEST_F(RegistryTest, LastWriteTimeAdvancesWithEveryChange)
{
    EXPECT_FALSE(Registry::LastWriteTime(kHive, kKey));
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey));
    auto last = Registry::LastWriteTime(kHive, kKey);
    ASSERT_TRUE(last);

    // On the FILETIME scale: 100-ns ticks since 1601.
    const auto unixNow = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // 1601 to 1970 is 11,644,473,600 seconds. Added to the Unix time and multiplied by ten
    // million, this gives the present in 100-ns ticks.
    const std::int64_t nowTicks = (unixNow + 11'644'473'600) * 10'000'000;
    // One hour either way is allowed. That is wide enough for a slow machine and far too narrow
    // for a wrong epoch or a wrong unit to pass.
    EXPECT_LT(std::llabs(static_cast<std::int64_t>(*last) - nowTicks), 3600LL * 10'000'000);

    // The steps run in this order and build on each other: the value deleted was set before, and
    // the sub key removed was made just above. Setting the same data again is also a change and
    // has to move the time.
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"set a value", [] { return Registry::SetValue(kHive, kKey, "A", RegValue::Dword(1)); }},
        {"set it again", [] { return Registry::SetValue(kHive, kKey, "A", RegValue::Dword(1)); }},
        {"set another", [] { return Registry::SetValue(kHive, kKey, "B", RegValue::Dword(2)); }},
        {"delete a value", [] { return Registry::DeleteValue(kHive, kKey, "A"); }},
        {"create a sub key", [] { return Registry::CreateKey(kHive, kKey + "\\Sub"); }},
        {"delete the sub key", [] { return Registry::DeleteKey(kHive, kKey + "\\Sub"); }},
        {"create a sub key tree", [] { return Registry::CreateKey(kHive, kKey + "\\Sub\\Deeper"); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(change());
        auto now = Registry::LastWriteTime(kHive, kKey);
        ASSERT_TRUE(now);
        // Strictly later, even when two changes fall into the same step of the clock, so a caller
        // comparing two times does not miss a change.
        EXPECT_GT(*now, *last);
        last = now;
    }

    // Values of a sub key are the sub key's business.
    ASSERT_TRUE(Registry::SetValue(kHive, kKey + "\\Sub", "C", RegValue::Dword(3)));
    // The write went to "Sub", so the time of its parent stays exactly as the last step left it.
    EXPECT_EQ(Registry::LastWriteTime(kHive, kKey), last);
}

// ------------------------------------------------------------ damaged files

TEST_F(RegistryTest, MalformedLinesReadAsMissingAndAreReportedOnce)
{
    using namespace std::string_literals;
    // Each entry is one line of the file without a newline inside, so an entry's place in this
    // list tells its line number. Many of them carry a value name of their own, which must then
    // read as missing.
    const std::vector<std::pair<std::string, std::string>> badLines = {
        {"garbage", "this is not a registry line"},
        {"binary garbage", "\xff\xfe\x01\x02\x7f"},
        {"tag only", "value"},
        {"unknown type", "value\tUnknownType\tREG_FOO\tx"},
        {"type not in upper case", "value\tLowerType\treg_sz\tx"},
        {"bad number", "value\tBadNumber\tREG_DWORD\t0xZZZZZZZZ"},
        {"short number", "value\tShortNumber\tREG_DWORD\t0x0001"},
        {"long number", "value\tLongNumber\tREG_DWORD\t0x000000001"},
        {"decimal number", "value\tDecimal\tREG_QWORD\t12"},
        {"missing data", "value\tNoData\tREG_SZ"},
        {"extra field", "value\tExtraField\tREG_SZ\ta\tb"},
        {"odd hex", "value\tOddHex\tREG_BINARY\tabc"},
        {"bad hex", "value\tBadHex\tREG_BINARY\tzz"},
        {"bad escape", "value\tBadEscape\tREG_SZ\ta\\qb"},
        {"trailing backslash", "value\tTrailingBackslash\tREG_SZ\tab\\"},
        {"raw NUL", "value\tRaw\0Nul\tREG_SZ\tx"s},
        {"second key line", "key\tSecondHeader"},
        {"value set twice", "value\tGood1\tREG_SZ\tduplicate"},
    };
    std::string content = "key\tTest\nvalue\tGood1\tREG_SZ\tone\n";
    for (const auto& [what, line] : badLines)
        content += line + "\n";
    // A good value after all the damage, to show that reading goes on past a bad line and does not
    // end at the first one.
    content += "value\tGood2\tREG_DWORD\t0x00000002\n";
    // No newline follows, so the line does not count, although it could be read: its data might
    // have been longer.
    content += "value\tCut\tREG_SZ\tlooks complete"; // the file was cut short here
    const fs::path file = Registry::KeyFolder(kHive, kKey) / ".key";
    WriteRaw(file, content);

    // Started before the first read of this file, because a bad line is reported when it is first
    // met and not again.
    ProblemLog log;
    EXPECT_EQ(Registry::GetValue(kHive, kKey, "Good1"), RegValue::String("one"));
    EXPECT_EQ(Registry::GetValue(kHive, kKey, "Good2"), RegValue::Dword(2));
    for (const char* name : {"UnknownType", "LowerType", "BadNumber", "ShortNumber", "LongNumber", "Decimal", "NoData",
                             "ExtraField", "OddHex", "BadHex", "BadEscape", "TrailingBackslash", "Cut"})
        EXPECT_FALSE(Registry::GetValue(kHive, kKey, name)) << name;
    EXPECT_THAT(ValueNames(kKey), ElementsAre("Good1", "Good2"));

    // Each bad line once, with the file and its line number, however often read.
    for (size_t i = 0; i < badLines.size(); ++i) {
        const std::string where = file.string() + ":" + std::to_string(i + 3) + ":";
        EXPECT_EQ(log.CountContaining(where), 1u) << badLines[i].first;
    }
    const std::string cutWhere = file.string() + ":" + std::to_string(badLines.size() + 4) + ":";
    EXPECT_EQ(log.CountContaining(cutWhere), 1u);
    // The bad lines and the cut one, 19 reports in all, so neither a good line nor a repeated read
    // added another.
    EXPECT_EQ(log.Lines().size(), badLines.size() + 1);

    // A write keeps the good values, drops the bad lines and says so.
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "New", RegValue::Dword(3)));
    EXPECT_EQ(log.CountContaining("dropping"), 1u);
    // Compared in full: the good values keep their order, the new one comes last, and nothing of
    // the bad lines remains.
    EXPECT_EQ(Platform::ReadFile(file),
              "key\tTest\nvalue\tGood1\tREG_SZ\tone\nvalue\tGood2\tREG_DWORD\t0x00000002\n"
              "value\tNew\tREG_DWORD\t0x00000003\n");
    EXPECT_THAT(LeftoverTempFiles(), ElementsAre());
}

TEST_F(RegistryTest, DamagedFilesNeverBreakTheKey)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"blank lines", "\n\n\n", {}},
        {"binary noise", "\x00\x01\x02\xff\n\xfe\t\t\t\n\x00"s, {}},
        {"header cut short", "key\tTes", {}},
        {"no header", "value\tX\tREG_SZ\ty\n", {"X"}},
        {"header of another key", "key\tSomethingElse\nvalue\tX\tREG_SZ\ty\n", {"X"}},
        {"lines end with CR LF", "key\tDamaged\r\nvalue\tX\tREG_SZ\ty\r\n", {"X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProblemLog log;
        const std::string key = kKey + "\\Damaged";
        // Planted as a file, without the registry, so the key exists because its folder does,
        // whatever the file holds.
        WriteRaw(Registry::KeyFolder(kHive, key) / ".key", c.content);
        EXPECT_TRUE(Registry::KeyExists(kHive, key));
        EXPECT_THAT(ValueNames(key), ::testing::ElementsAreArray(c.values));
        // The key keeps the name of its folder when the file does not give it.
        auto subKeys = Registry::EnumSubKeys(kHive, kKey);
        ASSERT_TRUE(subKeys);
        EXPECT_THAT(*subKeys, ElementsAre(::testing::AnyOf("Damaged", "damaged")));
        ASSERT_TRUE(Registry::SetValue(kHive, key, "Fresh", RegValue::Dword(1)));
        auto values = ValueNames(key);
        EXPECT_EQ(values.back(), "Fresh");
        // The write adds one value to those that could be read and loses none of them.
        EXPECT_EQ(values.size(), c.values.size() + 1);
        // The next case uses the same key, so its folder has to go first.
        ASSERT_TRUE(Registry::DeleteKey(kHive, key));
    }
}

TEST_F(RegistryTest, FoldersAndFilesThatAreNotKeysAreIgnored)
{
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey));
    const fs::path folder = Registry::KeyFolder(kHive, kKey);
    fs::create_directories(folder / "bare");  // a key without a value file
    fs::create_directories(folder / "Upper"); // not a folder name the registry makes
    // "%zz" does not hold two hex digits after the percent sign, so it does not read back as the
    // name of a key.
    fs::create_directories(folder / "bad%zz");
    WriteRaw(folder / "notes.txt", "not a key\n");

    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey).value(), ElementsAre("bare"));
    EXPECT_TRUE(Registry::KeyExists(kHive, kKey + "\\BARE"));
    EXPECT_THAT(ValueNames(kKey + "\\bare"), ElementsAre());
    ASSERT_TRUE(Registry::SetValue(kHive, kKey + "\\Bare", "X", RegValue::Dword(1)));
    // Still "bare" after a write through "Bare": the key existed, so it keeps the name that its
    // folder gave it.
    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey).value(), ElementsAre("bare"));
}

// ------------------------------------------------------------ bad entries

// A folder outside the machine root, removed at the end.
class OutsideFolder {
public:
    OutsideFolder()
    {
        // mkdtemp writes the final name over the X's of the string it is given, so it needs a
        // buffer of its own that can be changed.
        std::string pattern = (fs::temp_directory_path() / "kxoutside-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~OutsideFolder()
    {
        std::error_code ec;
        // With an error code remove_all reports a failure without throwing; an exception leaving a
        // destructor would end the whole test program.
        fs::remove_all(path_, ec);
    }
    // A copy would hold the same path, and whichever of the two went first would remove the folder
    // under the other.
    OutsideFolder(const OutsideFolder&) = delete;
    OutsideFolder& operator=(const OutsideFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Everything below a folder, links not followed: what each relative path is
// (a regular file with its content, a link with its target, ...).
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string& what = entries[entry.path().lexically_relative(dir).string()];
        // Links are asked for first, because is_regular_file and is_directory look through a link
        // at its target. What is left at the end, such as a FIFO, is named but not opened, since
        // reading it could wait without end.
        if (entry.is_symlink())
            what = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            what = "file " + Platform::ReadFile(entry.path()).value_or("(unreadable)");
        else
            what = entry.is_directory() ? "folder" : "special file";
    }
    return entries;
}

// `count` values "V<i>" = i, in order.
std::vector<std::pair<std::string, RegValue>> NumberedValues(size_t count)
{
    std::vector<std::pair<std::string, RegValue>> values;
    for (size_t i = 0; i < count; ++i)
        values.emplace_back("V" + std::to_string(i), RegValue::Dword(static_cast<std::uint32_t>(i)));
    return values;
}

// The value file of a key holding NumberedValues(count).
std::string ValueFile(const std::string& keyName, size_t count)
{
    std::string content = "key\t" + keyName + "\n";
    char line[64];
    for (size_t i = 0; i < count; ++i) {
        // The same form the registry writes, with eight hex digits: value 10 becomes "V10" with
        // 0x0000000a. EnumValues of such a file gives NumberedValues(count).
        std::snprintf(line, sizeof line, "value\tV%zu\tREG_DWORD\t0x%08zx\n", i, i);
        content += line;
    }
    return content;
}

// Every bad entry is reported and never followed or opened, and no read
// blocks; a bad key folder makes the key missing and fails writes, a bad
// value file reads as no values and the next write replaces it (unless it
// is a folder). Nothing outside the machine root is read or touched.
TEST_F(RegistryTest, BadEntriesAreNeitherFollowedNorWaitedOn)
{
    OutsideFolder outside;
    // Both files outside are valid and hold a V0, so a read that followed a link would find a
    // value and fail the checks below.
    WriteRaw(outside.Path() / ".key", ValueFile("Outside", 1));
    WriteRaw(outside.Path() / "inner" / ".key", ValueFile("Inner", 1));
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey));

    using Make = std::function<void(const fs::path& folder, const fs::path& outside)>;
    struct Case {
        const char* what;
        // The entry is made directly in the file system, because these are states that Registry
        // would not produce itself.
        Make make;          // makes the entry of the key folder "Case<n>"
        // Empty for the case folder itself. "\\Inner" puts the bad link above the key, so a check
        // of the last folder alone would not be enough.
        const char* below;  // the key read and written, below "Case<n>"
        bool keyExists;
        size_t values;
        bool reported;
        bool writable;
    };
    const Case cases[] = {
        {"key folder links to a folder outside",
         [](const fs::path& folder, const fs::path& out) { fs::create_directory_symlink(out, folder); }, "", false, 0,
         true, false},
        {"folder above the key links to a folder outside",
         [](const fs::path& folder, const fs::path& out) { fs::create_directory_symlink(out, folder); }, "\\Inner",
         false, 0, true, false},
        {"value file links to a file outside",
         [](const fs::path& folder, const fs::path& out) {
             fs::create_directories(folder);
             fs::create_symlink(out / ".key", folder / ".key");
         },
         "", true, 0, true, true},
        {"value file links to a missing file outside",
         [](const fs::path& folder, const fs::path& out) {
             fs::create_directories(folder);
             fs::create_symlink(out / "absent", folder / ".key");
         },
         "", true, 0, true, true},
        {"value file is a FIFO",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             // An ASSERT returns just from the lambda it stands in. The test goes on after it, and
             // its later checks would then fail too.
             ASSERT_EQ(::mkfifo((folder / ".key").c_str(), 0644), 0);
         },
         "", true, 0, true, true},
        {"value file is a folder",
         [](const fs::path& folder, const fs::path&) { WriteRaw(folder / ".key" / "kept", "kept"); }, "", true, 0,
         true, false},
        {"key of 200,000 values",
         [](const fs::path& folder, const fs::path&) {
             WriteRaw(folder / ".key", ValueFile(folder.filename().string(), 200'000));
         },
         "", true, 200'000, false, true},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        const std::string base = kKey + "\\Case" + std::to_string(n);
        const std::string key = base + c.below;
        c.make(Registry::KeyFolder(kHive, base), outside.Path());
        // Taken after the entry was made and before anything has read it, so a difference later is
        // the work of the reads and writes under test.
        const auto outsideBefore = Snapshot(outside.Path());
        const auto insideBefore = Snapshot(Registry::KeyFolder(kHive, kKey));

        // Another process reads it first: should a read block, the test
        // ends here and the reader is killed.
        KxTest::PeerProcess reader("kxreg", {"query", "HKCU\\" + key, "/v", "V0"});
        ASSERT_TRUE(reader.Started());
        const auto exitCode = reader.Wait(60'000);
        ASSERT_TRUE(exitCode) << "the read did not end";
        // kxreg query ends with 0 when it finds the value and with 1 when it does not, so V0 must
        // be found in the large key alone.
        EXPECT_EQ(*exitCode, c.values > 0 ? 0 : 1);

        ProblemLog log;
        EXPECT_EQ(Registry::KeyExists(kHive, key), c.keyExists);
        auto values = Registry::EnumValues(kHive, key);
        EXPECT_EQ(values.has_value(), c.keyExists);
        if (values) {
            EXPECT_EQ(values->size(), c.values);
            // Compared inside EXPECT_TRUE, so a mismatch does not print two lists of up to 200,000
            // values.
            EXPECT_TRUE(*values == NumberedValues(c.values));
        }
        EXPECT_EQ(Registry::GetValue(kHive, key, "V0").has_value(), c.values > 0);
        EXPECT_EQ(log.CountContaining(Registry::KeyFolder(kHive, base).string()) > 0, c.reported);

        // Creating a key that exists succeeds without changing it. Where a link stands in the way
        // the key does not exist and cannot be made there either.
        EXPECT_EQ(Registry::CreateKey(kHive, key), c.keyExists);
        EXPECT_EQ(Registry::SetValue(kHive, key, "Fresh", RegValue::Dword(1)), c.writable);
        if (c.writable) {
            // symlink_status looks at the entry and not through it. A link still in place would
            // show as a link here, even if it led to a regular file.
            EXPECT_EQ(fs::symlink_status(Registry::KeyFolder(kHive, key) / ".key").type(), fs::file_type::regular);
            auto names = ValueNames(key);
            EXPECT_EQ(names.size(), c.values + 1);
            EXPECT_EQ(names.back(), "Fresh");
        } else {
            // A refused write leaves the entries as they were: the link stays a link, and the
            // folder named ".key" keeps the file inside it.
            EXPECT_EQ(Snapshot(Registry::KeyFolder(kHive, kKey)), insideBefore);
        }
        EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
    }
}

// ------------------------------------------------------- concurrent writes

TEST_F(RegistryTest, ReadersSeeWholeValuesOnly)
{
    // The two texts differ in letter and in length, so a mixture of both and a piece of either one
    // match neither.
    const std::string a(200'000, 'a');
    const std::string b(300'000, 'b');
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "Big", RegValue::String(a)));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        // Goes on for at least 10 reads even when the writes are over first; on a fast machine the
        // test might otherwise compare next to nothing.
        while (!done.load() || reads.load() < 10) {
            auto v = Registry::GetValue(kHive, kKey, "Big");
            // A value that is missing for a moment counts as torn too, because the key must not
            // vanish while it is being replaced.
            if (!v || (v->text != a && v->text != b))
                ++torn;
            ++reads;
        }
    });
    // Starts with b, since a is stored already, and then takes turns, so each write really changes
    // the data under the reader.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Registry::SetValue(kHive, kKey, "Big", RegValue::String(i % 2 ? a : b)));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_THAT(LeftoverTempFiles(), ElementsAre());
}

TEST_F(RegistryTest, ConcurrentThreadsLoseNoValues)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs. Failures are
        // counted and checked after the join, so no assertion is made on these threads.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (!Registry::SetValue(kHive, kKey, name, RegValue::Dword(static_cast<std::uint32_t>(i))))
                    ++failures;
                // Sub keys come and go meanwhile, below the same key.
                const std::string sub = kKey + "\\Sub" + std::to_string(t);
                // An even step creates the sub key with another inside it, and the odd step after
                // it deletes both. Each thread has a sub key of its own, so each of these calls
                // must succeed, and the last step, 39, is a delete: no sub key remains.
                if (!(i % 2 ? Registry::DeleteKey(kHive, sub) : Registry::CreateKey(kHive, sub + "\\Inner")))
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    auto values = Registry::EnumValues(kHive, kKey);
    ASSERT_TRUE(values);
    // 4 threads with 40 names each make 160 values. A write based on an outdated copy of the file
    // would drop some that another thread had just added.
    EXPECT_EQ(values->size(), size_t{kThreads * kPerThread});
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(Registry::GetValue(kHive, kKey, "t" + std::to_string(t) + "_" + std::to_string(i)),
                      RegValue::Dword(static_cast<std::uint32_t>(i)));
    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey).value(), ElementsAre());
    EXPECT_THAT(LeftoverTempFiles(), ElementsAre());
}

TEST_F(RegistryTest, ConcurrentProcessesLoseNoValues)
{
    constexpr int kCount = 60;
    const fs::path peer = KxTest::BinDir() / "kx_test_peer";
    std::vector<int> pids;
    for (const char* prefix : {"first_", "second_"}) {
        auto pid = Platform::StartProcess(peer, {"registry-set", kRootedKey, prefix, std::to_string(kCount)}, false);
        ASSERT_TRUE(pid) << peer;
        pids.push_back(*pid);
    }
    // This process writes to the same key while the two peers are running, so three processes
    // replace one file in turn. The prefixes keep their names apart.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(Registry::SetValue(kHive, kKey, "self_" + std::to_string(i), RegValue::Dword(static_cast<std::uint32_t>(i))));
    for (int pid : pids)
        EXPECT_EQ(Platform::WaitProcess(pid, 60'000), 0);

    for (const char* prefix : {"first_", "second_", "self_"})
        for (int i = 0; i < kCount; ++i)
            EXPECT_EQ(Registry::GetValue(kHive, kKey, prefix + std::to_string(i)),
                      RegValue::Dword(static_cast<std::uint32_t>(i)))
                << prefix << i;
    // 3 times 60 is 180: no value was lost, and none is there that nobody wrote.
    EXPECT_EQ(ValueNames(kKey).size(), size_t{3 * kCount});
    EXPECT_THAT(LeftoverTempFiles(), ElementsAre());
}

// Another process deletes and sets half of a key's values in batches until
// it is killed: every read meanwhile, and the key it leaves, holds either
// every value or the even half, never part of a batch; the next write removes
// what the killed writer left.
TEST_F(RegistryTest, AWriterKilledDuringBatchesLeavesTheOldOrTheNewSet)
{
    constexpr size_t kCount = 2000;
    std::map<std::string, RegValue> all, even;
    for (auto& [name, value] : NumberedValues(kCount)) {
        // The even half is filled first, by copy, because the line after it moves the name and the
        // value away.
        if (value.number % 2 == 0)
            even.emplace(name, value);
        all.emplace(std::move(name), std::move(value));
    }
    // Collected into a map, so the order of the values does not count; those deleted and set again
    // may stand elsewhere in the file. A missing key gives an empty map, which matches neither set
    // and fails the check.
    const auto state = [] {
        std::map<std::string, RegValue> now;
        for (auto& [name, value] : Registry::EnumValues(kHive, kKey).value_or(
                 std::vector<std::pair<std::string, RegValue>>{}))
            now.emplace(std::move(name), std::move(value));
        return now;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        KxTest::PeerProcess writer("kx_test_peer", {"registry-swap", kRootedKey, std::to_string(kCount)});
        // The peer says "ready" before the reads start, so they do not run against a key that does
        // not exist yet.
        ASSERT_EQ(writer.ReadLine(), "ready");
        size_t seenAll = 0, seenEven = 0;
        // Until both sets were read at least once, or for at most 20,000 reads.
        for (int read = 0; read < 20'000 && (seenAll == 0 || seenEven == 0); ++read) {
            const auto now = state();
            // A comparison adds 0 or 1, so these count how often each of the two sets was read.
            // The loop ends once both were seen.
            seenAll += now == all;
            seenEven += now == even;
            ASSERT_TRUE(now == all || now == even) << now.size() << " values";
        }
        writer.Kill();
        // 128 plus the signal number stands for a process ended by that signal. A writer that had
        // stopped by itself, for example after a failed batch, would give another code.
        ASSERT_EQ(writer.Wait(60'000), 128 + SIGKILL) << "the writer's batches all succeeded until the kill";
        const auto left = state();
        EXPECT_TRUE(left == all || left == even) << left.size() << " values";

        // The kill may have left a temporary file or a lock. This write has to get through and
        // clear up, and the key is then deleted so that the next round starts afresh.
        ASSERT_TRUE(Registry::SetValue(kHive, kKey, "After", RegValue::Dword(1)));
        EXPECT_THAT(LeftoverTempFiles(), ElementsAre());
        ASSERT_TRUE(Registry::DeleteKey(kHive, kKey));
    }
}

// A killed writer leaves its temporary copy of the key behind; the next
// write removes it, but not the temporary of a writer that still runs.
TEST_F(RegistryTest, AWriteRemovesTheTemporariesOfWritersThatAreGone)
{
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "A", RegValue::Dword(1)));
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "B", RegValue::Dword(2)));
    auto gone = Platform::StartProcess("/bin/true", {}, false);
    ASSERT_TRUE(gone);
    // Waited for until it has ended, so its process id no longer belongs to a running process when
    // it is used in the file names below.
    ASSERT_EQ(Platform::WaitProcess(*gone, 30'000), 0);
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey + "\\Quiet"));
    // Waits on a sub key of its own for up to ten minutes. The write below goes to the parent,
    // which such a watch does not see, so the peer is still running when its temporary file is
    // judged.
    KxTest::PeerProcess running("kx_test_peer", {"registry-wait", kRootedKey + "\\Quiet", "600000"});
    ASSERT_EQ(running.ReadLine(), "ready");

    const fs::path folder = Registry::KeyFolder(kHive, kKey);
    const std::string copy = Platform::ReadFile(folder / ".key").value();
    // The name of a temporary holds the process id of its writer and then a number. The id is what
    // lets a later writer tell whether the owner is still at work.
    const fs::path stale = folder / (".key.tmp." + std::to_string(*gone) + ".0");
    const fs::path cutShort = folder / (".key.tmp." + std::to_string(*gone) + ".1");
    const fs::path live = folder / (".key.tmp." + std::to_string(running.Pid()) + ".0");
    // There is no process id in this name, so nobody can tell whose file it is, and it is left
    // alone.
    const fs::path foreign = folder / ".key.tmp.notapid.0";
    WriteRaw(stale, copy);
    WriteRaw(cutShort, copy.substr(0, copy.size() / 2));
    WriteRaw(live, copy);
    WriteRaw(foreign, copy);

    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "C", RegValue::Dword(3)));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(cutShort));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(foreign));
    // The copies held A and B as well, but they are not keys or values: the list shows just what
    // the real file holds.
    EXPECT_THAT(ValueNames(kKey), ElementsAre("A", "B", "C"));
    EXPECT_EQ(Registry::GetValue(kHive, kKey, "B"), RegValue::Dword(2));
}

// ------------------------------------------------------------ notification

// Waits (at most 5 s) until the watch reports a change; wake-ups for
// temporary files that are not changes are waited through.
bool WaitForChange(RegistryWatch& watch)
{
    // One deadline for the whole wait, on a clock that does not jump. Each turn waits for the time
    // still left, so repeated wake-ups cannot stretch the 5 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{watch.Fd(), POLLIN, 0};
        // Rearm() is asked just when something is pending. It takes in the pending events and
        // tells whether a real change was among them; if not, or if poll was interrupted, the loop
        // waits again.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) > 0 && watch.Rearm())
            return true;
    }
}

// True when nothing at all is pending on the watch.
bool Quiet(const RegistryWatch& watch)
{
    pollfd pfd{watch.Fd(), POLLIN, 0};
    // A timeout of 0 looks without waiting. An error from poll gives -1 and so does not pass for
    // quiet.
    return ::poll(&pfd, 1, 0) == 0;
}

int Kxreg(const std::vector<std::string>& args, std::string* output = nullptr)
{
    return KxTest::RunTool("kxreg", args, output);
}

TEST_F(RegistryTest, SubtreeWatchSeesChangesOfAnotherProcess)
{
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey));
    RegistryWatch watch(kHive, kKey, true);
    ASSERT_TRUE(watch.Valid());
    EXPECT_TRUE(Quiet(watch));
    // With nothing pending, Rearm() reports no change: creating the key before the watch began
    // does not count.
    EXPECT_FALSE(watch.Rearm());

    // Each change is made by kxreg; it has ended when we look, so every
    // event is pending by then and one Rearm() consumes them all.
    const std::vector<std::pair<const char*, std::vector<std::string>>> changes = {
        {"value of the key", {"add", kRootedKey, "/v", "A", "/d", "1", "/f"}},
        {"new sub key", {"add", kRootedKey + "\\New", "/f"}},
        {"value of the sub key created after the watch", {"add", kRootedKey + "\\New", "/v", "B", "/d", "2", "/f"}},
        {"keys created two levels at once", {"add", kRootedKey + "\\New\\Deeper\\Deepest", "/f"}},
        {"value two levels down", {"add", kRootedKey + "\\New\\Deeper\\Deepest", "/v", "C", "/d", "3", "/f"}},
        {"value deleted", {"delete", kRootedKey + "\\New\\Deeper\\Deepest", "/v", "C", "/f"}},
        {"sub tree deleted", {"delete", kRootedKey + "\\New", "/f"}},
        {"sub key created again", {"add", kRootedKey + "\\New\\Again", "/v", "D", "/d", "4", "/f"}},
        {"value of the recreated key", {"add", kRootedKey + "\\New\\Again", "/v", "E", "/d", "5", "/f"}},
    };
    for (const auto& [what, args] : changes) {
        SCOPED_TRACE(what);
        ASSERT_EQ(Kxreg(args), 0);
        // Several steps touch keys made after the watch began. They are noticed just when the
        // watch has taken in the new folders, including two levels created at once and a key
        // deleted and made again.
        EXPECT_TRUE(WaitForChange(watch));
        EXPECT_TRUE(Quiet(watch));
    }
    EXPECT_EQ(Registry::GetValue(kHive, kKey + "\\New\\Again", "E"), RegValue::String("5"));
}

TEST_F(RegistryTest, KeyWatchSeesItsValuesAndDirectSubKeysOnly)
{
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey + "\\Child"));
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey + "\\Sibling"));
    // The last argument is false, so the watch covers this key's values and its direct sub keys
    // and nothing deeper.
    RegistryWatch watch(kHive, kKey + "\\Child", false);
    ASSERT_TRUE(watch.Valid());

    struct Step {
        const char* what;
        std::function<bool()> change;
        bool seen;
    };
    // The order is part of the test: "Grand" has to exist before its value is set, and deleting
    // the watched key comes last because the steps before it need the key.
    const Step steps[] = {
        {"value of the key", [] { return Registry::SetValue(kHive, kKey + "\\Child", "A", RegValue::Dword(1)); }, true},
        {"direct sub key created", [] { return Registry::CreateKey(kHive, kKey + "\\Child\\Grand"); }, true},
        {"value of the sub key", [] { return Registry::SetValue(kHive, kKey + "\\Child\\Grand", "B", RegValue::Dword(1)); }, false},
        {"key below the sub key", [] { return Registry::CreateKey(kHive, kKey + "\\Child\\Grand\\Great"); }, false},
        {"a sibling key", [] { return Registry::SetValue(kHive, kKey + "\\Sibling", "C", RegValue::Dword(1)); }, false},
        {"the parent key", [] { return Registry::SetValue(kHive, kKey, "D", RegValue::Dword(1)); }, false},
        {"direct sub key deleted", [] { return Registry::DeleteKey(kHive, kKey + "\\Child\\Grand"); }, true},
        {"value deleted", [] { return Registry::DeleteValue(kHive, kKey + "\\Child", "A"); }, true},
        {"the key itself deleted", [] { return Registry::DeleteKey(kHive, kKey + "\\Child"); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.change());
        if (step.seen) {
            EXPECT_TRUE(WaitForChange(watch));
        }
        // After a change that was seen, this checks that no event was left over; after one that
        // must not be seen, it checks that the watch did not even wake.
        EXPECT_TRUE(Quiet(watch));
    }
}

TEST_F(RegistryTest, WatchWakesButReportsNoChangeForOtherFiles)
{
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey));
    RegistryWatch watch(kHive, kKey, true);
    ASSERT_TRUE(watch.Valid());
    WriteRaw(Registry::KeyFolder(kHive, kKey) / "notes.txt", "x");
    WriteRaw(Registry::KeyFolder(kHive, kKey) / ".key.tmp.1.2", "x");
    // Here the watch does wake, as the files lie in a folder it looks at. Rearm() then clears the
    // events and answers that no key changed, so a caller must go by its answer and not by the
    // wake-up.
    EXPECT_FALSE(Quiet(watch));
    EXPECT_FALSE(watch.Rearm());
    EXPECT_TRUE(Quiet(watch));

    // An edit of the value file in place is a change.
    WriteRaw(Registry::KeyFolder(kHive, kKey) / ".key", "key\tTest\nvalue\tX\tREG_SZ\tedited\n");
    EXPECT_TRUE(WaitForChange(watch));
    EXPECT_EQ(Registry::GetValue(kHive, kKey, "X"), RegValue::String("edited"));
}

TEST_F(RegistryTest, WatchOfAMissingKeyIsInvalid)
{
    RegistryWatch watch(kHive, kKey + "\\Missing", true);
    EXPECT_FALSE(watch.Valid());
    // poll passes over a negative descriptor, so a caller that polls an invalid watch waits for
    // nothing and gets no false wake-up from it.
    EXPECT_EQ(watch.Fd(), -1);
    EXPECT_FALSE(watch.Rearm());
}

TEST_F(RegistryTest, AnotherProcessSeesOurChange)
{
    ASSERT_TRUE(Registry::CreateKey(kHive, kKey));
    // The command goes through a shell, so the key stands in single quotes; without them the shell
    // would take its backslashes away.
    const std::string cmd = (KxTest::BinDir() / "kx_test_peer").string() + " registry-wait '" + kRootedKey + "' 10000 subtree";
    FILE* peer = ::popen(cmd.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    char line[64] = {};
    // Waiting for this line puts the change after the start of the peer's watch. A change made
    // earlier would go unseen, and the peer would wait out its 10 seconds.
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    EXPECT_STREQ(line, "ready\n");
    ASSERT_TRUE(Registry::SetValue(kHive, kKey + "\\FromTest", "V", RegValue::Dword(1)));
    // pclose waits for the peer to end and returns its status, so no separate wait is needed, and
    // the exit code tells whether it saw the change.
    int status = ::pclose(peer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ------------------------------------------------------------------ kxreg

TEST_F(RegistryTest, KxregAddThenReadBack)
{
    using namespace std::string_literals;
    struct Case {
        const char* type;
        std::string data;
        RegValue expected;
        // What query shows, which can differ from what was given: numbers come out in hex without
        // leading zeros, 42 as 0x2a, and bytes in upper case.
        std::string printed;
    };
    // A negative DWORD wraps, so -1 is stored as 0xffffffff, the same as 4294967295. In a
    // multi-string a backslash and a zero part the items: a\0b\0\0c has an empty item between b
    // and c, while empty data gives a list without items.
    const Case cases[] = {
        {"REG_SZ", "hello world", RegValue::String("hello world"), "hello world"},
        {"REG_SZ", "", RegValue::String(""), ""},
        {"REG_EXPAND_SZ", "%TEMP%\\kx", RegValue::ExpandString("%TEMP%\\kx"), "%TEMP%\\kx"},
        {"REG_DWORD", "-1", RegValue::Dword(0xFFFF'FFFF), "0xffffffff"},
        {"REG_DWORD", "-2147483648", RegValue::Dword(0x8000'0000), "0x80000000"},
        {"REG_DWORD", "4294967295", RegValue::Dword(0xFFFF'FFFF), "0xffffffff"},
        {"REG_DWORD", "0x10", RegValue::Dword(16), "0x10"},
        {"REG_DWORD", "42", RegValue::Dword(42), "0x2a"},
        {"REG_QWORD", "0x123456789abcdef0", RegValue::Qword(0x1234'5678'9ABC'DEF0), "0x123456789abcdef0"},
        {"REG_QWORD", "18446744073709551615", RegValue::Qword(UINT64_MAX), "0xffffffffffffffff"},
        {"REG_MULTI_SZ", "a\\0b\\0\\0c", RegValue::MultiString({"a", "b", "", "c"}), "a\\0b\\0\\0c"},
        {"REG_MULTI_SZ", "", RegValue::MultiString({}), ""},
        {"REG_BINARY", "00ff10Ab", RegValue::Binary({0x00, 0xFF, 0x10, 0xAB}), "00FF10AB"},
        {"REG_BINARY", "", RegValue::Binary({}), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name for each case, so a value left by an earlier case cannot make a later one
        // pass.
        const std::string name = "V" + std::to_string(n++);
        SCOPED_TRACE(name + " " + c.type + " " + c.data);
        std::string out;
        ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", name, "/t", c.type, "/d", c.data, "/f"}, &out), 0) << out;
        EXPECT_EQ(out, "The operation completed successfully.\n");
        EXPECT_EQ(Registry::GetValue(kHive, kKey, name), c.expected);
        ASSERT_EQ(Kxreg({"query", kRootedKey, "/v", name}, &out), 0) << out;
        // The whole output is compared. The hive is written in its long form although HKCU was
        // given, and four spaces stand before and between the fields.
        EXPECT_EQ(out, "\nHKEY_CURRENT_USER\\" + kKey + "\n    " + name + "    " + c.type + "    " + c.printed + "\n\n");
    }
}

TEST_F(RegistryTest, KxregQueryListsValuesAndSubKeys)
{
    ASSERT_EQ(Kxreg({"add", "HKEY_CURRENT_USER\\" + kKey, "/ve", "/d", "default", "/f"}), 0);
    ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "Count", "/t", "REG_DWORD", "/d", "3", "/f"}), 0);
    ASSERT_EQ(Kxreg({"add", kRootedKey + "\\beta", "/f"}), 0);
    ASSERT_EQ(Kxreg({"add", kRootedKey + "\\Alpha", "/v", "Inner", "/d", "x", "/f"}), 0);
    const std::string path = "HKEY_CURRENT_USER\\" + kKey;

    std::string out;
    ASSERT_EQ(Kxreg({"query", kRootedKey}, &out), 0);
    // Without /s the sub keys are listed by path below the values, sorted without regard to case:
    // Alpha comes first though beta was made first. With /s, in the next query, each sub key is
    // followed by its own values.
    EXPECT_EQ(out, "\n" + path + "\n    (Default)    REG_SZ    default\n    Count    REG_DWORD    0x3\n\n" + path +
                       "\\Alpha\n" + path + "\\beta\n\n");

    ASSERT_EQ(Kxreg({"query", kRootedKey, "/s"}, &out), 0);
    EXPECT_EQ(out, "\n" + path + "\n    (Default)    REG_SZ    default\n    Count    REG_DWORD    0x3\n\n" + path +
                       "\\Alpha\n    Inner    REG_SZ    x\n\n" + path + "\\beta\n\n");

    ASSERT_EQ(Kxreg({"query", kRootedKey, "/v", "inner", "/s"}, &out), 0);
    // With /v and /s together, keys that lack the value are left out, the starting key among them,
    // and the value is found in spite of its case.
    EXPECT_EQ(out, "\n" + path + "\\Alpha\n    Inner    REG_SZ    x\n\n");

    ASSERT_EQ(Kxreg({"query", kRootedKey, "/ve"}, &out), 0);
    EXPECT_EQ(out, "\n" + path + "\n    (Default)    REG_SZ    default\n\n");

    // The keys as another process left them.
    EXPECT_THAT(Registry::EnumSubKeys(kHive, kKey).value(), ElementsAre("Alpha", "beta"));
}

TEST_F(RegistryTest, KxregDelete)
{
    ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "A", "/d", "1", "/f"}), 0);
    ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "B", "/d", "2", "/f"}), 0);
    ASSERT_EQ(Kxreg({"add", kRootedKey, "/ve", "/d", "0", "/f"}), 0);
    ASSERT_EQ(Kxreg({"add", kRootedKey + "\\Sub", "/v", "C", "/d", "3", "/f"}), 0);

    EXPECT_EQ(Kxreg({"delete", kRootedKey, "/v", "a", "/f"}), 0);
    // The default value is the one with the empty name, so it is listed as "" and stands last, as
    // it was set last.
    EXPECT_THAT(ValueNames(kKey), ElementsAre("B", ""));
    EXPECT_EQ(Kxreg({"delete", kRootedKey, "/ve", "/f"}), 0);
    EXPECT_THAT(ValueNames(kKey), ElementsAre("B"));
    // Makes two values again, so /va has more than one to delete.
    ASSERT_TRUE(Registry::SetValue(kHive, kKey, "Z", RegValue::Dword(1)));
    EXPECT_EQ(Kxreg({"delete", kRootedKey, "/va", "/f"}), 0);
    EXPECT_THAT(ValueNames(kKey), ElementsAre());
    EXPECT_TRUE(Registry::GetValue(kHive, kKey + "\\Sub", "C")); // /va keeps the sub keys

    // Without /f the question is answered on standard input.
    const std::string kxreg = (KxTest::BinDir() / "kxreg").string();
    // The end of input counts as no, so a script that gives no answer deletes nothing. The inputs
    // written with <<< are a bash feature, which is why the command below runs bash and does not
    // rely on the system's plain shell.
    const std::pair<const char*, int> answers[] = {{"</dev/null", 1}, {"<<<no", 1}, {"<<<yes", 0}};
    for (const auto& [input, exitCode] : answers) {
        SCOPED_TRACE(input);
        // Set anew in each round, with /f so that a value kept by the round before does not bring
        // up a question here as well.
        ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "Asked", "/d", "1", "/f"}), 0);
        const std::string cmd = "bash -c \"'" + kxreg + "' delete '" + kRootedKey + "' /v Asked " + input + "\" >/dev/null";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), exitCode);
        EXPECT_EQ(Registry::GetValue(kHive, kKey, "Asked").has_value(), exitCode != 0);
    }

    EXPECT_EQ(Kxreg({"delete", kRootedKey, "/f"}), 0);
    EXPECT_FALSE(Registry::KeyExists(kHive, kKey));
    EXPECT_FALSE(Registry::KeyExists(kHive, kKey + "\\Sub"));
    // The delete takes the key and what is below it, but the parents that were created along with
    // it stay.
    EXPECT_TRUE(Registry::KeyExists(kHive, "Software\\Ovrin\\KX"));
}

// A delete the machine refuses (its hive cannot be locked) is a failure said
// as such: every value and key stays, and nothing is said to be missing.
TEST_F(RegistryTest, KxregTellsADeleteTheMachineRefused)
{
    ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "A", "/d", "1", "/f"}), 0);
    ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "B", "/d", "2", "/f"}), 0);
    const fs::path lock = Platform::MachineRoot() / "registry" / "HKCU.lock";
    fs::remove(lock);
    // A folder where the lock file belongs cannot be opened as one, so the hive cannot be locked.
    // It is left empty, so the plain remove after the loop can take it away again.
    fs::create_directory(lock);
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"delete", kRootedKey, "/v", "A", "/f"}, "ERROR: The value could not be deleted."},
        {{"delete", kRootedKey, "/va", "/f"}, "ERROR: The values could not be deleted."},
        {{"delete", kRootedKey, "/f"}, "ERROR: The key could not be deleted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        std::string out;
        EXPECT_EQ(Kxreg(c.args, &out), 1) << out;
        // The exit code is 1 here and also for a value that is not there, so the message alone
        // tells a refused delete from a missing value.
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("successfully"), std::string::npos) << out;
        EXPECT_THAT(ValueNames(kKey), ElementsAre("A", "B"));
    }
    fs::remove(lock);
    // With the lock free again the tool gets as far as looking for the value, and its absence is a
    // failure of the ordinary kind.
    EXPECT_EQ(Kxreg({"delete", kRootedKey, "/v", "missing", "/f"}), 1);
}

// As reg.exe: a value that exists is overwritten only on "yes" at the
// question, or at once with /f; a new value is written without asking.
TEST_F(RegistryTest, KxregAddAsksBeforeOverwritingUnlessForced)
{
    const std::string kxreg = (KxTest::BinDir() / "kxreg").string();
    const struct {
        const char* name;
        bool exists;
        const char* options;
        const char* input;
        int exitCode;
    } cases[] = {
        {"exists, no answer", true, "", "</dev/null", 1},
        {"exists, no", true, "", "<<<no", 1},
        {"exists, yes", true, "", "<<<yes", 0},
        {"exists, /f", true, " /f", "</dev/null", 0},
        {"new, no answer", false, "", "</dev/null", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is not checked, because in the first round there is neither a key nor a value
        // to delete.
        Registry::DeleteValue(kHive, kKey, "Asked");
        if (c.exists) {
            ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "Asked", "/d", "old", "/f"}), 0);
        }
        const std::string cmd = "bash -c \"'" + kxreg + "' add '" + kRootedKey + "' /v Asked /d new" + c.options +
                                " " + c.input + "\" >/dev/null";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        const auto value = Registry::GetValue(kHive, kKey, "Asked");
        // The value exists in each case: either the old one was kept after a refusal, or the new
        // one was written.
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text, c.exitCode == 0 ? "new" : "old");
    }
}

TEST_F(RegistryTest, KxregErrors)
{
    ASSERT_EQ(Kxreg({"add", kRootedKey, "/v", "Present", "/d", "x", "/f"}), 0);
    const std::string missing = "HKCU\\Software\\Missing";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // 1 means that the key or value is not there, 2 that the command itself is wrong. The numbers
    // lie one step outside their range: 4294967296 is 2 to the 32nd, -2147483649 is one below the
    // smallest signed DWORD, and 18446744073709551616 is 2 to the 64th.
    const Case cases[] = {
        // not found
        {{"query", missing}, 1},
        {{"query", kRootedKey, "/v", "Absent"}, 1},
        {{"query", kRootedKey, "/v", "Absent", "/s"}, 1},
        {{"query", kRootedKey, "/ve"}, 1},
        {{"delete", missing, "/f"}, 1},
        {{"delete", kRootedKey, "/v", "Absent", "/f"}, 1},
        {{"delete", missing, "/va", "/f"}, 1},
        // bad usage
        {{}, 2},
        {{"query"}, 2},
        {{"frobnicate", kRootedKey}, 2},
        {{"query", "HKCR\\Software"}, 2},
        {{"query", "Software\\Ovrin"}, 2},
        {{"query", kRootedKey, "/q"}, 2},
        {{"query", kRootedKey, "extra"}, 2},
        {{"query", kRootedKey, "/v"}, 2},
        {{"query", kRootedKey, "/t", "REG_SZ"}, 2},
        {{"query", kRootedKey, "/s", "/s"}, 2},
        {{"add", kRootedKey, "/v", "A", "/ve"}, 2},
        {{"add", kRootedKey, "/s"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_FOO", "/d", "1"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_DWORD", "/d", "4294967296"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_DWORD", "/d", "-2147483649"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_DWORD", "/d", "0x100000000"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_DWORD", "/d", "12abc"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_DWORD", "/d", ""}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_DWORD", "/d", "-0x1"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_QWORD", "/d", "18446744073709551616"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_BINARY", "/d", "abc"}, 2},
        {{"add", kRootedKey, "/v", "A", "/t", "REG_BINARY", "/d", "zz"}, 2},
        {{"add", kRootedKey, "/v", "A", "/d", "1", "/d", "2"}, 2},
        {{"delete", kRootedKey, "/v", "Present", "/va"}, 2},
        {{"delete", "HKCU", "/f"}, 2},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += "[" + a + "] ";
        // The brackets keep an empty argument visible in the trace, as in the case with empty
        // DWORD data.
        SCOPED_TRACE(joined);
        std::string out;
        EXPECT_EQ(Kxreg(c.args, &out), c.exitCode) << out;
        if (c.exitCode == 1) {
            EXPECT_EQ(out, "ERROR: The system was unable to find the specified registry key or value.\n");
        } else {
            EXPECT_THAT(out, HasSubstr("Usage:"));
        }
    }
    // The failed commands had no effect: the one value there is unchanged, no "A" was added beside
    // it, and asking for the missing key did not create it.
    EXPECT_EQ(Registry::GetValue(kHive, kKey, "Present"), RegValue::String("x"));
    EXPECT_THAT(ValueNames(kKey), ElementsAre("Present"));
    EXPECT_FALSE(Registry::KeyExists(kHive, "Software\\Missing"));
}

TEST_F(RegistryTest, KxregSurvivesGarbage)
{
    const std::string oddName = "\x01\xff\xfe\ttab\\";
    // Ends in two backslashes, which are dropped, so the key is read back below without them. The
    // "%2E" in the name is plain text and must not turn into a dot.
    const std::string oddKey = kRootedKey + "\\\x7f\xc3\x28%2E.." + "\\\\";
    std::string out;
    EXPECT_EQ(Kxreg({"add", oddKey, "/v", oddName, "/d", "\xff\xfe", "/f"}, &out), 0) << out;
    EXPECT_EQ(Kxreg({"query", oddKey, "/s"}, &out), 0) << out;
    EXPECT_EQ(Registry::GetValue(kHive, kKey + "\\\x7f\xc3\x28%2E..", oddName), RegValue::String("\xff\xfe"));

    // A name longer than a folder name can be fails cleanly.
    EXPECT_EQ(Kxreg({"add", kRootedKey + "\\" + std::string(300, 'x'), "/f"}, &out), 1) << out;
    EXPECT_EQ(Kxreg({"query", kRootedKey + "\\" + std::string(300, 'x')}, &out), 1) << out;
    // Asking for help is no error: the same usage text that goes with exit code 2 elsewhere comes
    // with 0 here.
    EXPECT_EQ(Kxreg({"/?"}, &out), 0);
    EXPECT_THAT(out, HasSubstr("Usage:"));
}

// A change made here or by kxreg moves the time of the key it changes (the
// parent of a sub key made or removed, the owner of a value) and no other:
// a watcher of the uninstall keys sees a game's entry come and go. The
// changes follow each other at once, within one file-system time step.
TEST_F(RegistryTest, LastWriteTimesMoveOnlyForTheChangedKey)
{
    const Hive hive = Hive::LocalMachine;
    const std::string version = "Software\\Microsoft\\Windows\\CurrentVersion";
    const std::string uninstall = version + "\\Uninstall";
    const std::string entry = uninstall + "\\Steam App 570";
    ASSERT_TRUE(Registry::CreateKey(hive, entry));
    const std::string tool = "HKLM\\";
    struct Case {
        const char* what;
        std::function<bool()> change;
        // These stand in the order in which times() reads the keys, since the loop below pairs
        // them by position.
        bool version, uninstall, entry; // whose time moves
    };
    // A key's time stands for its own values and its direct sub keys. Creating "Sub\Deeper"
    // therefore moves the entry, which gained "Sub", while "Uninstall" above it stays as it was.
    const Case cases[] = {
        {"an entry added", [&] { return Registry::CreateKey(hive, uninstall + "\\Steam App 440"); }, false, true, false},
        {"an entry removed", [&] { return Registry::DeleteKey(hive, uninstall + "\\Steam App 440"); }, false, true, false},
        {"a value of the entry set",
         [&] { return Registry::SetValue(hive, entry, "DisplayName", RegValue::String("Dota 2")); }, false, false, true},
        {"set again", [&] { return Registry::SetValue(hive, entry, "DisplayName", RegValue::String("Dota 2")); },
         false, false, true},
        {"a value of the entry deleted", [&] { return Registry::DeleteValue(hive, entry, "DisplayName"); }, false,
         false, true},
        {"a value of the uninstall key set", [&] { return Registry::SetValue(hive, uninstall, "X", RegValue::Dword(1)); },
         false, true, false},
        {"a key below the entry", [&] { return Registry::CreateKey(hive, entry + "\\Sub\\Deeper"); }, false, false,
         true},
        {"kxreg adds an entry", [&] { return Kxreg({"add", tool + uninstall + "\\Uplay Install 635", "/f"}) == 0; },
         false, true, false},
        {"kxreg sets a value",
         [&] { return Kxreg({"add", tool + entry, "/v", "DisplayIcon", "/d", "C:\\x.ico", "/f"}) == 0; }, false, false,
         true},
        {"kxreg deletes the value", [&] { return Kxreg({"delete", tool + entry, "/v", "DisplayIcon", "/f"}) == 0; },
         false, false, true},
        {"kxreg removes the entry", [&] { return Kxreg({"delete", tool + uninstall + "\\Uplay Install 635", "/f"}) == 0; },
         false, true, false},
    };
    const auto times = [&] {
        return std::vector<std::optional<std::uint64_t>>{Registry::LastWriteTime(hive, version),
                                                         Registry::LastWriteTime(hive, uninstall),
                                                         Registry::LastWriteTime(hive, entry)};
    };
    auto before = times();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.change());
        const auto after = times();
        const bool moves[] = {c.version, c.uninstall, c.entry};
        for (size_t i = 0; i < after.size(); ++i) {
            ASSERT_TRUE(after[i]);
            if (moves[i]) {
                // Later even when the file system's clock has not moved on since the last step;
                // two equal times here would hide the change from a watcher.
                EXPECT_GT(*after[i], *before[i]) << "key " << i;
            } else {
                EXPECT_EQ(*after[i], *before[i]) << "key " << i;
            }
        }
        // Each step is measured against the one before it and not against the start, so a time
        // that moved earlier does not count again.
        before = after;
    }
}

} // namespace
