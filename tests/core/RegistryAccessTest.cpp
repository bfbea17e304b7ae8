/*
 * Checks the null handling, type checks and hive order of the RegistryAccess functions against a
 * registry that each test fills itself. Tests mostly plant values through the lower-level
 * Platform::Registry calls, run RegistryAccess on the same key, and compare the result. The write
 * test goes the other way and looks at what was stored with Registry::GetValue. The recurring rule
 * is that the combined reads ask the user's hive first and turn to the machine's hive when the
 * user's value cannot be used.
 */
#include "core/base/RegistryAccess.h"

#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Platform::Hive;
using Platform::RegValue;
namespace Registry = Platform::Registry;

// Used in both hives. No key is created up front, so a test that needs it missing simply sets
// nothing there.
constexpr const char* kKey = "SOFTWARE\\Ovrin\\KX\\Test";

class RegistryAccessTest : public ::testing::Test {
protected:
    // ASSERT_TRUE returns only from the function it stands in, so a failed write ends this helper
    // while the calling test runs on with the value missing.
    static void Set(Hive hive, const char* name, const RegValue& value)
    {
        ASSERT_TRUE(Registry::SetValue(hive, kKey, name, value));
    }

    // GoogleTest builds a new fixture object for each test, so this member is constructed and
    // destroyed around every one of them.
    KxTest::TempMachine machine_;
};

TEST_F(RegistryAccessTest, NullSubKeyOrValueNameFailsWithoutTouchingTheRegistry)
{
    std::uint32_t number = 0;
    std::string text;
    const std::uint32_t one = 1;
    std::map<std::string, std::string> values;
    std::vector<std::string> names;

    // Two passes: a null sub key with the name "Value", then kKey with a null name, so each call
    // gets exactly one null argument. The cast is needed because a braced list of nullptr and a
    // const char* has no common type to deduce.
    for (const char* subKey : {static_cast<const char*>(nullptr), kKey}) {
        const char* name = subKey ? nullptr : "Value";
        SCOPED_TRACE(subKey ? "null value name" : "null sub key");
        EXPECT_FALSE(RegistryAccess::ReadUserDword(subKey, name, &number, sizeof number));
        EXPECT_FALSE(RegistryAccess::ReadMachineDword(subKey, name, &number, sizeof number));
        EXPECT_FALSE(RegistryAccess::ReadDword(subKey, name, &number));
        EXPECT_FALSE(RegistryAccess::ReadUserString(subKey, name, &text));
        EXPECT_FALSE(RegistryAccess::ReadMachineString(subKey, name, &text));
        EXPECT_FALSE(RegistryAccess::ReadString(subKey, name, &text));
        EXPECT_FALSE(RegistryAccess::WriteDword(subKey, name, &one));
        EXPECT_FALSE(RegistryAccess::WriteString(subKey, name, "x"));
        EXPECT_FALSE(RegistryAccess::DeleteValue(subKey, name));
    }
    EXPECT_FALSE(RegistryAccess::ReadStringValues(Hive::CurrentUser, nullptr, values));
    EXPECT_FALSE(RegistryAccess::EnumerateSubKeys(Hive::CurrentUser, nullptr, names));
    // Zero is the failure result here, as there is no separate success flag.
    EXPECT_EQ(RegistryAccess::GetKeyLastWriteTime(Hive::CurrentUser, nullptr), 0u);
    EXPECT_FALSE(RegistryAccess::KeyExists(Hive::CurrentUser, nullptr));
    // The second pass handed a valid sub key to WriteDword and WriteString. Asking the registry
    // directly shows that neither created the key before refusing the null name.
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, kKey));
}

TEST_F(RegistryAccessTest, DwordComesFromTheUserHiveFirstThenTheMachineHive)
{
    // Each value has its own number, so the result tells which hive answered: 2 for the user's, 1
    // or 3 for the machine's.
    Set(Hive::LocalMachine, "Both", RegValue::Dword(1));
    Set(Hive::CurrentUser, "Both", RegValue::Dword(2));
    Set(Hive::LocalMachine, "MachineOnly", RegValue::Dword(3));

    std::uint32_t value = 0;
    EXPECT_TRUE(RegistryAccess::ReadDword(kKey, "Both", &value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(RegistryAccess::ReadDword(kKey, "MachineOnly", &value));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(RegistryAccess::ReadDword(kKey, "Missing", &value));
    EXPECT_FALSE(RegistryAccess::ReadUserDword(kKey, "MachineOnly", &value, sizeof value));
    EXPECT_TRUE(RegistryAccess::ReadMachineDword(kKey, "Both", &value, sizeof value));
    EXPECT_EQ(value, 1u);
}

TEST_F(RegistryAccessTest, DwordKeepsAllThirtyTwoBits)
{
    // -5 is stored as 0xFFFFFFFB and must come back as -5 after the cast. All ones is tested too
    // because it equals -1, which a read could confuse with an error marker.
    Set(Hive::CurrentUser, "Negative", RegValue::Dword(static_cast<std::uint32_t>(-5)));
    Set(Hive::CurrentUser, "Top", RegValue::Dword(0xFFFFFFFFu));
    std::uint32_t value = 0;
    ASSERT_TRUE(RegistryAccess::ReadDword(kKey, "Negative", &value));
    EXPECT_EQ(static_cast<std::int32_t>(value), -5);
    ASSERT_TRUE(RegistryAccess::ReadDword(kKey, "Top", &value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(RegistryAccessTest, DwordReadNeedsFourBytesAndWritesOnlyFour)
{
    Set(Hive::CurrentUser, "Value", RegValue::Dword(0x01020304));
    // One byte short of a DWORD, so the read must refuse it rather than store part of the value.
    std::uint8_t small[3] = {};
    EXPECT_FALSE(RegistryAccess::ReadUserDword(kKey, "Value", small, sizeof small));
    // The buffer is larger than needed and prefilled, so a write beyond the DWORD shows: large[4],
    // the first byte after it, must still be 0xAA.
    std::uint8_t large[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_TRUE(RegistryAccess::ReadUserDword(kKey, "Value", large, sizeof large));
    std::uint32_t read = 0;
    std::memcpy(&read, large, sizeof read);
    EXPECT_EQ(read, 0x01020304u);
    EXPECT_EQ(large[4], 0xAA);
}

TEST_F(RegistryAccessTest, ValuesOfAnotherTypeAreNotRead)
{
    Set(Hive::CurrentUser, "Text", RegValue::String("7"));
    Set(Hive::CurrentUser, "Expand", RegValue::ExpandString("%TEMP%"));
    Set(Hive::CurrentUser, "Wide", RegValue::Qword(7));
    Set(Hive::CurrentUser, "Number", RegValue::Dword(7));
    Set(Hive::LocalMachine, "Text", RegValue::Dword(9));

    std::uint32_t number = 0;
    std::string text;
    // A REG_SZ in the user's hive is no DWORD; the machine's DWORD is used instead.
    EXPECT_FALSE(RegistryAccess::ReadUserDword(kKey, "Text", &number, sizeof number));
    EXPECT_TRUE(RegistryAccess::ReadDword(kKey, "Text", &number));
    EXPECT_EQ(number, 9u);
    // 7 would fit in 32 bits, but the type decides, not the size of the number. No machine value
    // exists under this name, so the fallback finds nothing either.
    EXPECT_FALSE(RegistryAccess::ReadDword(kKey, "Wide", &number));
    EXPECT_FALSE(RegistryAccess::ReadString(kKey, "Expand", &text));
    EXPECT_FALSE(RegistryAccess::ReadString(kKey, "Number", &text));
}

TEST_F(RegistryAccessTest, StringRuleTakesTheMachineValueWhenTheUserValueIsEmptyOrMissing)
{
    // Null and "" are different inputs: null leaves the value out of that hive, while "" stores an
    // empty string.
    struct Case {
        const char* name;
        const char* user;    // null: not set
        const char* machine; // null: not set
        bool found;
        const char* expected;
    };
    // An empty user string counts as missing, but an empty machine string is a valid answer.
    // EmptyBoth therefore skips the user's "" and succeeds with the machine's "", while
    // EmptyUserNoMachine fails although a user value exists.
    const Case cases[] = {
        {"UserWins", "user", "machine", true, "user"},
        {"EmptyUser", "", "machine", true, "machine"},
        {"MachineOnly", nullptr, "machine", true, "machine"},
        {"UserOnly", "user", nullptr, true, "user"},
        {"EmptyBoth", "", "", true, ""},
        {"EmptyUserNoMachine", "", nullptr, false, ""},
        {"Neither", nullptr, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user)
            Set(Hive::CurrentUser, c.name, RegValue::String(c.user));
        if (c.machine)
            Set(Hive::LocalMachine, c.name, RegValue::String(c.machine));
        // Declared inside the loop so that text left by an earlier row cannot pass for this row's
        // result.
        std::string text;
        EXPECT_EQ(RegistryAccess::ReadString(kKey, c.name, &text), c.found);
        if (c.found) {
            EXPECT_EQ(text, c.expected);
        }
    }
}

// The hive argument only selects which names are listed; each value then follows the same
// user-then-machine rule as ReadString. Names come back in lower case, and Count is left out
// because it is a DWORD.
TEST_F(RegistryAccessTest, StringValuesAreListedFromTheRootAndReadWithTheHiveRule)
{
    Set(Hive::LocalMachine, "Alpha", RegValue::String("machine alpha"));
    Set(Hive::LocalMachine, "BETA", RegValue::String("machine beta"));
    Set(Hive::LocalMachine, "Count", RegValue::Dword(3));
    Set(Hive::LocalMachine, "Gamma", RegValue::String("machine gamma"));
    Set(Hive::CurrentUser, "Alpha", RegValue::String("user alpha"));
    Set(Hive::CurrentUser, "BETA", RegValue::String(""));
    Set(Hive::CurrentUser, "UserOnly", RegValue::String("user only"));

    std::map<std::string, std::string> machineListed;
    ASSERT_TRUE(RegistryAccess::ReadStringValues(Hive::LocalMachine, kKey, machineListed));
    EXPECT_EQ(machineListed, (std::map<std::string, std::string>{
                                 {"alpha", "user alpha"}, {"beta", "machine beta"}, {"gamma", "machine gamma"}}));

    // Gamma is absent because the user's hive has no such name, yet beta shows the machine's text
    // because the user's BETA is empty.
    std::map<std::string, std::string> userListed;
    ASSERT_TRUE(RegistryAccess::ReadStringValues(Hive::CurrentUser, kKey, userListed));
    EXPECT_EQ(userListed, (std::map<std::string, std::string>{
                              {"alpha", "user alpha"}, {"beta", "machine beta"}, {"useronly", "user only"}}));

    // A missing key counts as success with no values, unlike EnumerateSubKeys, which returns false
    // for one.
    std::map<std::string, std::string> none;
    EXPECT_TRUE(RegistryAccess::ReadStringValues(Hive::CurrentUser, "SOFTWARE\\Missing", none));
    EXPECT_TRUE(none.empty());
}

TEST_F(RegistryAccessTest, SubKeysAreAppendedInEnumerationOrder)
{
    // Created in reverse alphabetical order, so the sorted result below cannot be mere creation
    // order. The entry "kept" shows that the vector is appended to, not cleared.
    for (const char* name : {"Notification", "LOG", "Glidra", "DisplayScaling"})
        ASSERT_TRUE(Registry::CreateKey(Hive::CurrentUser, std::string(kKey) + "\\" + name));
    std::vector<std::string> names{"kept"};
    ASSERT_TRUE(RegistryAccess::EnumerateSubKeys(Hive::CurrentUser, kKey, names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "DisplayScaling", "Glidra", "LOG", "Notification"}));

    std::vector<std::string> missing;
    EXPECT_FALSE(RegistryAccess::EnumerateSubKeys(Hive::CurrentUser, "SOFTWARE\\Missing", missing));
    EXPECT_TRUE(missing.empty());
}

TEST_F(RegistryAccessTest, KeyExistenceAndLastWriteTime)
{
    Set(Hive::LocalMachine, "Value", RegValue::Dword(1));
    EXPECT_TRUE(RegistryAccess::KeyExists(Hive::LocalMachine, kKey));
    EXPECT_FALSE(RegistryAccess::KeyExists(Hive::CurrentUser, kKey));
    // Windows limits a key name to 255 characters, so this one cannot exist and must give a plain
    // false.
    EXPECT_FALSE(RegistryAccess::KeyExists(Hive::LocalMachine, std::string(1024, 'k').c_str()));
    // The time depends on when the test runs, so only its being nonzero is checked; zero stands
    // for a key that is not there.
    EXPECT_NE(RegistryAccess::GetKeyLastWriteTime(Hive::LocalMachine, kKey), 0u);
    EXPECT_EQ(RegistryAccess::GetKeyLastWriteTime(Hive::CurrentUser, kKey), 0u);
}

TEST_F(RegistryAccessTest, WritesGoToTheUserHiveOnly)
{
    const std::uint32_t number = 65;
    // Nothing has created this key beforehand, so the write has to create it as well.
    ASSERT_TRUE(RegistryAccess::WriteDword("SOFTWARE\\Ovrin\\VAZERavirud", "TranscodeThreshold", &number));
    ASSERT_TRUE(RegistryAccess::WriteString(kKey, "Language", "de_DE"));

    EXPECT_EQ(Registry::GetValue(Hive::CurrentUser, "SOFTWARE\\Ovrin\\VAZERavirud", "TranscodeThreshold"),
              RegValue::Dword(65));
    EXPECT_EQ(Registry::GetValue(Hive::CurrentUser, kKey, "Language"), RegValue::String("de_DE"));
    EXPECT_FALSE(Registry::GetValue(Hive::LocalMachine, kKey, "Language"));

    // Set only after the check above that the machine's hive has no Language value. It then shows
    // that DeleteValue leaves this hive alone: the second delete fails although the machine's
    // value is still there, and ReadString falls back to "fr_FR".
    Set(Hive::LocalMachine, "Language", RegValue::String("fr_FR"));
    EXPECT_TRUE(RegistryAccess::DeleteValue(kKey, "Language"));
    EXPECT_FALSE(RegistryAccess::DeleteValue(kKey, "Language"));
    EXPECT_TRUE(Registry::GetValue(Hive::LocalMachine, kKey, "Language"));
    std::string text;
    EXPECT_TRUE(RegistryAccess::ReadString(kKey, "Language", &text));
    EXPECT_EQ(text, "fr_FR");
}

} // namespace
