// The stand-in library's 3D driver values, the adapter's memory and the
// application-profile store, through the binding as the host calls them, and
// kxdriver's view of the same machine from another process.
#include "core/base/VyxApi.h"
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxProfileStore.h"
#include "standins/vyxlib/VyxUmdValues.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kKey0 = "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";
constexpr const char* kKey1 = "SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001";
constexpr int kHostBufferSize = 1024;

class VyxDriverStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VyxTest::UseProgramFolder();
        VyxTest::UseFixture("umd-texts.json");
        UseStore("profile-store.json");
        ASSERT_TRUE(VyxApi::Load());
    }
    void TearDown() override
    {
        VyxApi::Unload();
        Platform::SetDriverLibraryDirectory({});
    }
    static void UseStore(const std::string& fixture)
    {
        auto content = Platform::ReadFile(std::filesystem::path(KX_DRIVER_FIXTURES) / fixture);
        ASSERT_TRUE(content);
        ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::ProfileStoreFile(), *content));
    }
    static std::string StoreText() { return Platform::ReadFile(VyxSim::ProfileStoreFile()).value_or(""); }

    KxTest::TempMachine machine_;
    const VyxEntryPoints& vyx_ = VyxApi::Table;
};

// The host's read of a driver value: a zeroed buffer, every zero byte dropped.
struct HostRead {
    int result;
    std::string raw; // the buffer up to its last non-zero byte
    std::string text;
};

HostRead ReadAsHost(int adapter, const char* subKey, const char* name)
{
    char buffer[kHostBufferSize] = {};
    HostRead read{VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, adapter, 1, subKey, name,
                               kHostBufferSize, buffer),
                  {},
                  {}};
    size_t end = kHostBufferSize;
    while (end > 0 && buffer[end - 1] == '\0')
        --end;
    read.raw.assign(buffer, end);
    for (size_t i = 0; i < end; ++i)
        if (buffer[i] != '\0')
            read.text += buffer[i];
    return read;
}

// The host's write of a 3D value: UTF-16 without a terminator.
int WriteAsHost(int adapter, const char* name, const std::string& text)
{
    const std::u16string wide = VyxSim::Utf16(text);
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, adapter, 1, "UMD", name,
                        static_cast<int>(wide.size() * 2), reinterpret_cast<const char*>(wide.data()));
}

// Both text forms: the fixture's values reach the class key on the first
// call, read back as the host decodes them, and follow kxreg's changes.
TEST_F(VyxDriverStoreTest, FixtureValuesInBothTextForms)
{
    struct Case {
        int adapter;
        const char* key;
        bool utf16;
    };
    for (const Case c : {Case{0, kKey0, false}, Case{1, kKey1, true}}) {
        SCOPED_TRACE(c.adapter);
        const auto form = [&](const std::string& text) { return c.utf16 ? VyxSim::Utf16LeBytes(text) : text; };
        EXPECT_FALSE(Platform::Registry::GetValue(Platform::Hive::LocalMachine, std::string(c.key) + "\\UMD", "TFQ"));
        const HostRead mapping = ReadAsHost(c.adapter, "UMD", "AntiAliasMapping_SET");
        EXPECT_EQ(mapping.result, VYX_OK);
        EXPECT_EQ(mapping.text, "2(0:1,4:8)");
        EXPECT_EQ(mapping.raw, VyxSim::WithoutTrailingZeros(form("2(0:1,4:8)")));

        // The first call wrote every fixture value: "_NA" in the adapter's key.
        auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, std::string(c.key) + "\\UMD", "TFQ");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->text, "1"); // UTF-16 "1" without its zero byte too
        EXPECT_TRUE(Platform::Registry::GetValue(Platform::Hive::LocalMachine, c.key, "TFQ_NA"));
        EXPECT_FALSE(
            Platform::Registry::GetValue(Platform::Hive::LocalMachine, std::string(c.key) + "\\UMD", "TFQ_NA"));
        EXPECT_EQ(ReadAsHost(c.adapter, "", "TFQ_NA").text, "false");
        EXPECT_EQ(ReadAsHost(c.adapter, "UMD", "TFQ_NA").result, VYX_ERR);
        EXPECT_EQ(ReadAsHost(c.adapter, "UMD", "TFQ_DEF").text, "2");

        // Another program changes a value in the class key.
        ASSERT_EQ(KxTest::RunTool("kxreg", {"add", std::string("HKLM\\") + c.key + "\\UMD", "/v", "TFQ", "/d", "0",
                                            "/f"}),
                  0);
        EXPECT_EQ(ReadAsHost(c.adapter, "UMD", "TFQ").text, "0");

        // The host's UTF-16 write and an 8-bit write with its terminator keep the same value.
        EXPECT_EQ(WriteAsHost(c.adapter, "VSyncControl", "12"), VYX_OK);
        EXPECT_EQ(ReadAsHost(c.adapter, "UMD", "VSyncControl").text, "12");
        EXPECT_EQ(WriteAsHost(c.adapter, "TFQ", "2"), VYX_OK);
        auto utf16 = Platform::Registry::GetValue(Platform::Hive::LocalMachine, std::string(c.key) + "\\UMD", "TFQ");
        EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, c.adapter, 1, "UMD", "TFQ", 2, "2"),
                  VYX_OK);
        EXPECT_EQ(Platform::Registry::GetValue(Platform::Hive::LocalMachine, std::string(c.key) + "\\UMD", "TFQ"),
                  utf16);
        EXPECT_EQ(ReadAsHost(c.adapter, "UMD", "TFQ").text, "2");

        // The driver's defaults restored: the fixture answers again.
        EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_VeskDefaults_Restore, c.adapter), VYX_OK);
        EXPECT_EQ(ReadAsHost(c.adapter, "UMD", "TFQ").text, "1");
        EXPECT_EQ(ReadAsHost(c.adapter, "UMD", "VSyncControl").result, VYX_ERR);
    }
}

// Odd-length and oversized values: the stored bytes are answered as they
// are, with a zero byte only when there is room; more bytes than the buffer
// holds is refused and leaves the buffer as it was.
TEST_F(VyxDriverStoreTest, OddAndOversizedValues)
{
    const std::string umd = std::string("HKLM\\") + kKey0 + "\\UMD";
    // "AB" in UTF-16 with the last byte cut off: 41 00 42.
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", umd, "/v", "Odd", "/t", "REG_BINARY", "/d", "410042", "/f"}), 0);
    struct Case {
        const char* what;
        int size;
        int result;
        std::string buffer; // the first size + 1 bytes afterwards
    };
    const Case cases[] = {
        {"room for the zero byte", 4, VYX_OK, std::string("A\0B\0x", 5)},
        {"exactly the value's bytes", 3, VYX_OK, std::string("A\0Bx", 4)},
        {"one byte short", 2, VYX_ERR_INVALID_PARAM, "xxx"},
        {"no buffer size", 0, VYX_ERR_INVALID_PARAM, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer(static_cast<size_t>(c.size) + 1, 'x');
        EXPECT_EQ(
            VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, 0, 1, "UMD", "Odd", c.size, buffer.data()),
            c.result);
        EXPECT_EQ(buffer, c.buffer);
    }
    EXPECT_EQ(ReadAsHost(0, "UMD", "Odd").text, "AB");

    // A 4 KiB value is kept whole; the host's 1,024 bytes cannot take it.
    const std::string big(4096, '7');
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, 0, 1, "UMD", "Big", 4096, big.data()),
              VYX_OK);
    EXPECT_EQ(ReadAsHost(0, "UMD", "Big").result, VYX_ERR_INVALID_PARAM);
    std::string buffer(4097, 'x');
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Get, 0, 1, "UMD", "Big", 4097, buffer.data()),
              VYX_OK);
    EXPECT_EQ(buffer, big + '\0');
    // An empty value: zero bytes only.
    const std::string zeros(2, '\0');
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_RegValueString_Set, 0, 1, "UMD", "Empty", 2, zeros.data()),
              VYX_OK);
    const HostRead empty = ReadAsHost(0, "UMD", "Empty");
    EXPECT_EQ(empty.result, VYX_OK);
    EXPECT_EQ(empty.text, "");
}

TEST_F(VyxDriverStoreTest, MemoryOfAnAdapter)
{
    VyxMemoryInfo2 info;
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_MemoryInfo2_Get, 1, &info), VYX_OK);
    EXPECT_STREQ(info.strMemoryType, "GDDR5");
    EXPECT_EQ(info.iMemorySize, 4294967296LL);
    EXPECT_EQ(info.iMemoryBandwidth, 256000);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_MemoryInfo2_Get, 0, &info), VYX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_MemoryInfo2_Get, 1, nullptr), VYX_ERR_NULL_POINTER);
}

// --- the profile store ---

std::u16string W(const std::string& text)
{
    return VyxSim::Utf16(text);
}

std::optional<std::string> Text(const VyxWideChar* text)
{
    return text ? std::optional<std::string>(VyxSim::Utf8(text)) : std::nullopt;
}

struct Listed {
    std::optional<std::string> title, path, fileName, version, profile, area, fileVersion;
    bool operator==(const Listed&) const = default;
};

// Applications_Get as the host calls it; the records and texts freed.
std::vector<Listed> List(const std::string& area, int* result = nullptr)
{
    int count = -1;
    VyxApplicationRecord* records = nullptr;
    const std::u16string wideArea = W(area);
    const int r =
        VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Applications_Get, wideArea.c_str(), &count, &records);
    if (result)
        *result = r;
    std::vector<Listed> listed;
    for (int i = 0; r == VYX_OK && i < count; ++i) {
        VyxApplicationRecord& a = records[i];
        listed.push_back({Text(a.strTitle), Text(a.strPath), Text(a.strFileName), Text(a.strVersion),
                          Text(a.strProfileName), Text(a.strArea), Text(a.strFileVersion)});
        for (VyxWideChar* text : {a.strTitle, a.strPath, a.strFileName, a.strVersion, a.strProfileName, a.strArea,
                                  a.strFileVersion})
            std::free(text);
    }
    if (count == 0) {
        EXPECT_EQ(records, nullptr);
    }
    std::free(records);
    return listed;
}

struct Property {
    std::string name;
    int type;
    int size;
    std::string data; // the bytes the record's size claims, as far as they are in the list
    bool operator==(const Property&) const = default;
};

// Search as the host calls it, the packed list decoded; the list is freed.
// realSizes: the data bytes each record really has in the list (default:
// its claimed size).
std::optional<std::vector<Property>> Search(const std::string& fileName, const std::string& path,
                                            const char* version, const std::string& area,
                                            const std::map<std::string, size_t>& realSizes = {})
{
    VyxPropertyList* list = reinterpret_cast<VyxPropertyList*>(1);
    const std::u16string f = W(fileName), p = W(path), a = W(area);
    const std::u16string v = version ? W(version) : std::u16string();
    const int r = VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_ProfileOfAnApplicationX2_Search, f.c_str(),
                               p.c_str(), version ? v.c_str() : nullptr, a.c_str(), &list);
    if (r != VYX_OK) {
        EXPECT_EQ(list, nullptr);
        return std::nullopt;
    }
    std::vector<Property> properties;
    const char* bytes = reinterpret_cast<const char*>(list);
    int count = 0;
    std::memcpy(&count, bytes, sizeof count);
    size_t at = sizeof count;
    for (int i = 0; i < count; ++i) {
        VyxPropertyRecord record;
        std::memcpy(&record, bytes + at, sizeof record);
        Property p{record.strName, record.iType, record.iSize, {}};
        const auto real = realSizes.find(p.name);
        const size_t size = real != realSizes.end() ? real->second : static_cast<size_t>(record.iSize);
        p.data.assign(bytes + at + sizeof record, size);
        properties.push_back(p);
        at += sizeof record + size;
    }
    std::free(list);
    return properties;
}

std::string Number(std::uint32_t n)
{
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

std::string TextData(const std::string& text)
{
    return VyxSim::Utf16LeBytes(text) + std::string(2, '\0');
}

TEST_F(VyxDriverStoreTest, ListsAssignmentsWithTheTextsTheStoreHolds)
{
    EXPECT_EQ(List("TDX"), (std::vector<Listed>{
                               {"Racer", "C:\\Games\\Rac?r*", "Racer.exe", "", "Racer", "TDX", "1.0"},
                               {std::nullopt, "*", "faulty.exe", std::nullopt, "Faulty", "TDX", std::nullopt},
                               {"Anywhere", "", "any.exe", "2", "Racer", "TDX", "2.1"},
                           }));
    int result = -1;
    EXPECT_TRUE(List("3D_User", &result).empty());
    EXPECT_EQ(result, VYX_OK);
    EXPECT_TRUE(List("UDX", &result).empty());
    EXPECT_EQ(result, VYX_OK);
    // A missing file is an empty store.
    std::filesystem::remove(VyxSim::ProfileStoreFile());
    EXPECT_TRUE(List("TDX", &result).empty());
    EXPECT_EQ(result, VYX_OK);
}

// Which assignment a search finds: file name in any case, the stored path a
// pattern ("\" and "/" the same), an empty or "*" stored path any folder,
// the version when one is given.
TEST_F(VyxDriverStoreTest, SearchMatchesFileNamePathAndVersion)
{
    const std::vector<Property> racer = {
        {"TandraProf", 2, 4, Number(1)},
        {"Comment", 5, 14, TextData("Fast \u00fc")},
        {"Unset", 2, 0, ""},
    };
    struct Case {
        const char* fileName;
        const char* path;
        const char* version;
        const char* area;
        bool found;
    };
    const Case cases[] = {
        {"Racer.exe", "C:\\Games\\Racer\\", nullptr, "TDX", true},
        {"RACER.EXE", "c:/games/racer/bin/", nullptr, "TDX", true},
        {"racer.exe", "C:\\Games\\Racor\\", "", "TDX", true},
        {"racer.exe", "C:\\Games\\Racer\\", "1", "TDX", false},
        {"racer.exe", "D:\\Games\\Racer\\", nullptr, "TDX", false},
        {"racer.exe", "C:\\Games\\Rcer\\", nullptr, "TDX", false},
        {"racer.exe", "", nullptr, "TDX", false},
        {"any.exe", "", nullptr, "TDX", true},
        {"any.exe", "E:\\Elsewhere\\", "2", "TDX", true},
        {"any.exe", "E:\\Elsewhere\\", "3", "TDX", false},
        {"nothing.exe", "", nullptr, "TDX", false},
        {"racer.exe", "C:\\Games\\Racer\\", nullptr, "UDX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + " in " + c.path + " version " + (c.version ? c.version : "any"));
        const auto found = Search(c.fileName, c.path, c.version, c.area);
        ASSERT_EQ(found.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*found, racer);
        }
    }
}

// A faulty driver's record claims more data than it has: the list holds the
// real bytes only, and the next record follows them.
TEST_F(VyxDriverStoreTest, DeclaredSizeClaimsMoreThanTheListHolds)
{
    const auto faulty = Search("faulty.exe", "", nullptr, "TDX", {{"Comment", 6}});
    ASSERT_TRUE(faulty);
    EXPECT_EQ(*faulty, (std::vector<Property>{{"Comment", 5, 4096, TextData("ab")}, {"TandraProf", 2, 4, Number(7)}}));
}

// The store file after a call that must change nothing.
TEST_F(VyxDriverStoreTest, BadProfilesAreRefusedAndNothingIsStored)
{
    const std::u16string area = W("3D_User"), name = W("{new}"), existing = W("Racer"), tdx = W("TDX");
    const std::u16string good = W("AntiAlias"), text = W("0x0300::1;;"), scaling = W("ScalingOverride"),
                         junk = W("12a");
    const std::u16string longName = W(std::string(64, 'n')), empty = W("");
    const VyxPropertyInput ok{good.c_str(), 5, text.c_str()};
    struct Case {
        const char* what;
        const char16_t* area;
        const char16_t* name;
        std::vector<VyxPropertyInput> inputs;
        int count; // -1: the inputs' count
        bool nullInputs;
        int result;
    };
    const Case cases[] = {
        {"an existing profile", tdx.c_str(), existing.c_str(), {ok}, -1, false, VYX_ERR_INVALID_PARAM},
        {"no profile name", area.c_str(), nullptr, {ok}, -1, false, VYX_ERR_INVALID_PARAM},
        {"an empty profile name", area.c_str(), empty.c_str(), {ok}, -1, false, VYX_ERR_INVALID_PARAM},
        {"no property name", area.c_str(), name.c_str(), {ok, {nullptr, 5, text.c_str()}}, -1, false,
         VYX_ERR_INVALID_PARAM},
        {"a 64-byte property name", area.c_str(), name.c_str(), {{longName.c_str(), 5, text.c_str()}}, -1, false,
         VYX_ERR_INVALID_PARAM},
        {"an unknown type", area.c_str(), name.c_str(), {{good.c_str(), 3, text.c_str()}}, -1, false,
         VYX_ERR_INVALID_PARAM},
        {"a number that is none", area.c_str(), name.c_str(), {{good.c_str(), 2, junk.c_str()}}, -1, false,
         VYX_ERR_INVALID_PARAM},
        {"a negative count", area.c_str(), name.c_str(), {ok}, -1 - 1, false, VYX_ERR_INVALID_PARAM},
        {"a huge count", area.c_str(), name.c_str(), {ok}, 1 << 30, false, VYX_ERR_INVALID_PARAM},
        {"no inputs", area.c_str(), name.c_str(), {}, 1, true, VYX_ERR_NULL_POINTER},
        {"no area", nullptr, name.c_str(), {ok}, -1, false, VYX_ERR_NULL_POINTER},
    };
    const std::string before = StoreText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = c.count == -1 ? static_cast<int>(c.inputs.size()) : c.count;
        EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Profile_Create, c.area, c.name, count,
                               c.nullInputs ? nullptr : c.inputs.data()),
                  c.result);
        EXPECT_EQ(StoreText(), before);
    }
    // The same name in another area is another profile; an empty number is no data.
    const VyxPropertyInput inputs[] = {ok, {scaling.c_str(), 2, empty.c_str()}};
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Profile_Create, area.c_str(), existing.c_str(), 2,
                           inputs),
              VYX_OK);
}

// A profile created and assigned as the host does, found, re-pointed through
// its other path form and removed; kept across contexts and seen by kxdriver.
TEST_F(VyxDriverStoreTest, CreateAssignSearchAndRemove)
{
    const auto call = [](auto f, auto... texts) { return f(VyxApi::GetContext(), W(texts).c_str()...); };
    const std::u16string area = W("3D_User"), name = W("{5f0c}"), other = W("{77aa}");
    const std::u16string antiAlias = W("AntiAlias"), aaValue = W("0x0300::1;;"), scaling = W("ScalingOverride"),
                         one = W("1"), tdv = W("TDV"), empty = W("");
    const VyxPropertyInput inputs[] = {
        {antiAlias.c_str(), 5, aaValue.c_str()}, {scaling.c_str(), 2, one.c_str()}, {tdv.c_str(), 5, empty.c_str()}};
    ASSERT_EQ(
        VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Profile_Create, area.c_str(), name.c_str(), 3, inputs),
        VYX_OK);
    ASSERT_EQ(
        VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Profile_Create, area.c_str(), other.c_str(), 0, nullptr),
        VYX_OK);
    // A new area is made for a profile.
    const std::u16string ogl = W("OGL"), plain = W("Plain");
    ASSERT_EQ(
        VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Profile_Create, ogl.c_str(), plain.c_str(), 0, nullptr),
        VYX_OK);
    EXPECT_EQ(List("OGL").size(), 0u);

    auto assign = [&](const char* fileName, const char* path, const char* areaName, const char* profile) {
        return call(vyx_.Vyx2_ApplicationProfiles_ProfileApplication_Assign, fileName, path, "", areaName, profile);
    };
    EXPECT_EQ(assign("Game.exe", "C:\\Games\\Game\\*", "3D_User", "{5f0c}"), VYX_OK);
    EXPECT_EQ(assign("game.exe", "C:\\Games\\Nope\\*", "3D_User", "{missing}"), VYX_ERR);
    EXPECT_EQ(assign("game.exe", "C:\\Games\\Nope\\*", "UDX", "{5f0c}"), VYX_ERR);
    const std::vector<Property> created = {
        {"AntiAlias", 5, 24, TextData("0x0300::1;;")},
        {"ScalingOverride", 2, 4, Number(1)},
        {"TDV", 5, 2, TextData("")},
    };
    EXPECT_EQ(Search("game.exe", "C:\\Games\\Game\\", nullptr, "3D_User"), created);

    // A store key: an empty folder and "*" name one assignment.
    EXPECT_EQ(assign("steamappid42", "", "3D_User", "{5f0c}"), VYX_OK);
    EXPECT_EQ(assign("steamappid42", "*", "3D_User", "{77aa}"), VYX_OK);
    const std::vector<Listed> listed = {
        {"Game.exe", "C:\\Games\\Game\\*", "Game.exe", "", "{5f0c}", "3D_User", std::nullopt},
        {"steamappid42", "", "steamappid42", "", "{77aa}", "3D_User", std::nullopt},
    };
    EXPECT_EQ(List("3D_User"), listed);
    EXPECT_EQ(Search("steamappid42", "", nullptr, "3D_User"), std::vector<Property>{});

    // Kept across a new context and seen from another process.
    VyxApi::Unload();
    ASSERT_TRUE(VyxApi::Load());
    EXPECT_EQ(List("3D_User").size(), 2u);
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"profiles", "3D_User"}, &shown), 0);
    EXPECT_NE(shown.find("\"Game.exe\"  path \"C:\\Games\\Game\\*\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("AntiAlias = \"0x0300::1;;\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("ScalingOverride = 1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("TDX"), std::string::npos) << shown;

    auto remove = [&](const char* fileName, const char* path) {
        return call(vyx_.Vyx2_ApplicationProfiles_RemoveApplication, fileName, path, "", "3D_User");
    };
    EXPECT_EQ(remove("steamappid42", "*"), VYX_OK);
    EXPECT_EQ(remove("GAME.EXE", "c:/games/game/*"), VYX_OK);
    EXPECT_TRUE(List("3D_User").empty());
    // Removing what is not there changes nothing and does not fail.
    const std::string before = StoreText();
    EXPECT_EQ(remove("game.exe", "C:\\Games\\Game\\*"), VYX_OK);
    EXPECT_EQ(call(vyx_.Vyx2_ApplicationProfiles_RemoveApplication, "game.exe", "*", "", "Nowhere"), VYX_OK);
    EXPECT_EQ(StoreText(), before);
    EXPECT_FALSE(Search("game.exe", "C:\\Games\\Game\\", nullptr, "3D_User"));
}

// The release text stays the library's: a text handed out outlives the
// store's change, and another program's change is seen by the next call.
TEST_F(VyxDriverStoreTest, ReleaseTextOwnedByTheLibrary)
{
    const VyxWideChar* first = nullptr;
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Release_Get, &first), VYX_OK);
    EXPECT_EQ(Text(first), "24.1.1.A");
    const VyxWideChar* again = nullptr;
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Release_Get, &again), VYX_OK);
    EXPECT_EQ(again, first);

    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::ProfileStoreFile(), R"({"release": "24.2.0.B"})"));
    const VyxWideChar* second = nullptr;
    ASSERT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Release_Get, &second), VYX_OK);
    EXPECT_EQ(Text(second), "24.2.0.B");
    EXPECT_EQ(Text(first), "24.1.1.A");

    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::ProfileStoreFile(), R"({"areas": {}})"));
    const VyxWideChar* none = nullptr;
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Release_Get, &none), VYX_ERR);
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Release_Get, nullptr), VYX_ERR_NULL_POINTER);
}

// A malformed store is read as empty and never replaced by a change.
TEST_F(VyxDriverStoreTest, MalformedStoreIsNotOverwritten)
{
    const std::string malformed = R"({"areas": {"TDX": {"profiles": {"P": [{"name": "X", "type": 9}]}}}})";
    ASSERT_TRUE(Platform::WriteFileAtomic(VyxSim::ProfileStoreFile(), malformed));
    int result = -1;
    EXPECT_TRUE(List("TDX", &result).empty());
    EXPECT_EQ(result, VYX_OK);
    const std::u16string area = W("TDX"), name = W("New");
    EXPECT_EQ(
        VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_Profile_Create, area.c_str(), name.c_str(), 0, nullptr),
        VYX_ERR);
    EXPECT_EQ(StoreText(), malformed);
    std::string shown;
    EXPECT_EQ(KxTest::RunTool("kxdriver", {"profiles"}, &shown), 1);
}

// The journal names the texts of each call; a failure set for a call wins.
TEST_F(VyxDriverStoreTest, CallsAreJournaledReadably)
{
    VyxLibControl control;
    control.ClearJournal();
    const std::u16string file = W("g\u00e4me.exe"), path = W("C:\\Games\\"), area = W("3D_User");
    EXPECT_EQ(VyxApi::Call(&VyxEntryPoints::Vyx2_ApplicationProfiles_RemoveApplication, file.c_str(), path.c_str(),
                           nullptr, area.c_str()),
              VYX_OK);
    EXPECT_EQ(control.Journal(), std::vector<std::string>{"Vyx2_ApplicationProfiles_RemoveApplication ptr "
                                                          "\"g\u00e4me.exe\" \"C:\\Games\\\" null \"3D_User\""});
}

// kxdriver's view of the 3D values: the host's decoding, a value set in the
// adapter's text form, bad input refused.
TEST_F(VyxDriverStoreTest, KxdriverShowsAndSetsDriverValues)
{
    std::string shown;
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "1"}, &shown), 0);
    EXPECT_NE(shown.find("AntiAliasMapping_SET = \"2(0:1,4:8)\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("TFQ_NA = \"false\""), std::string::npos) << shown;

    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "1", "TFQ", "16"}), 0);
    auto stored = Platform::Registry::GetValue(Platform::Hive::LocalMachine, std::string(kKey1) + "\\UMD", "TFQ");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, std::string("1\0" "6", 3));
    EXPECT_EQ(ReadAsHost(1, "UMD", "TFQ").text, "16");
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"umd", "1", "TFQ"}, &shown), 0);
    EXPECT_EQ(shown, "16\n");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"umd"}, 2},
        {{"umd", "x"}, 2},
        {{"umd", "0", "A\\B"}, 2},
        {{"umd", "0", "TFQ", "1", "2"}, 2},
        {{"umd", "9"}, 1},
        {{"umd", "0", "Missing"}, 1},
        {{"profiles", "TDX", "UDX"}, 2},
        {{"profiles", "Nowhere"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        EXPECT_EQ(KxTest::RunTool("kxdriver", c.args), c.exitCode);
    }
}

} // namespace
