/*
 * Runs the SystemUtilities queries on file versions, company names, file existence, OS
 * architecture and private memory. The fixture writes a small dummy file into a temporary machine
 * root, with an optional JSON metadata file beside it, and returns the path that a test then
 * passes to the query. The queries therefore depend on what the test has just written, except for
 * the working set, which is read from the test process itself and needs no fixture.
 */
#include "core/base/SystemUtilities.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class SystemUtilitiesTest : public ::testing::Test {
protected:
    // A file with a version resource described by its metadata file beside it.
    QString FileWithVersion(const std::string& name, const std::string& versionJson)
    {
        const fs::path file = machine_.Root() / "Windows" / "System32" / name;
        EXPECT_TRUE(Platform::WriteFileAtomic(file, "MZ"));
        // An empty versionJson writes no metadata file at all, which is a different case from a
        // file that holds broken JSON.
        if (!versionJson.empty()) {
            EXPECT_TRUE(Platform::WriteFileAtomic(file.string() + ".version", versionJson));
        }
        return QString::fromStdString(file.string());
    }

    KxTest::TempMachine machine_;
};

TEST_F(SystemUtilitiesTest, FileVersionIsFourWordsMostSignificantFirst)
{
    const struct {
        const char* fileVersion;
        const char* expected;
    } cases[] = {
        {"6.1.7.0", "6.1.7.0"},
        {"26.20.15029.27017", "26.20.15029.27017"},
        {"65535.65535.65535.65535", "65535.65535.65535.65535"},
        {"0.0.0.0", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileVersion);
        // Every case rewrites the same driver.dll, so an answer remembered by path would fail from
        // the second case on.
        const QString file = FileWithVersion("driver.dll", std::string(R"({"FileVersion": ")") + c.fileVersion + "\"}");
        EXPECT_EQ(SystemUtilities::GetFileVersion(file), QString(c.expected));
    }
}

TEST_F(SystemUtilitiesTest, CompanyNameComesFromTheFirstTranslation)
{
    // The first translation, 1033 and 1200, is 0409 and 04b0 in hexadecimal, so the second table
    // must win although 040704e4 is listed before it.
    const QString file = FileWithVersion("vyxlibxx.dll", R"({
        "FileVersion": "6.1.7.0",
        "Translations": [[1033, 1200], [1031, 1252]],
        "StringFileInfo": {
            "040704e4": {"CompanyName": "second"},
            "040904B0": {"CompanyName": "Brenn Technologies", "ProductName": "Velar"}
        }
    })");
    EXPECT_EQ(SystemUtilities::GetFileCompanyName(file), QStringLiteral("Brenn Technologies"));
}

TEST_F(SystemUtilitiesTest, CompanyNameIsEmptyWhenItCannotBeRead)
{
    // Each case breaks the lookup at another step. For example, 1031 and 1252 ask for table
    // 040704e4 while only 040904b0 exists.
    const struct {
        const char* name;
        const char* json;
    } cases[] = {
        {"no translations", R"({"FileVersion": "1.0.0.0", "StringFileInfo": {"040904b0": {"CompanyName": "x"}}})"},
        {"no table for the translation",
         R"({"FileVersion": "1.0.0.0", "Translations": [[1031, 1252]], "StringFileInfo": {"040904b0": {"CompanyName": "x"}}})"},
        {"no company", R"({"FileVersion": "1.0.0.0", "Translations": [[1033, 1200]], "StringFileInfo": {"040904b0": {}}})"},
        {"malformed", R"({"FileVersion": )"},
        {"no metadata", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = FileWithVersion(std::string(c.name) + ".dll", c.json);
        EXPECT_TRUE(SystemUtilities::GetFileCompanyName(file).isEmpty());
    }
}

TEST_F(SystemUtilitiesTest, FileVersionIsEmptyWithoutReadableVersionInformation)
{
    EXPECT_TRUE(SystemUtilities::GetFileVersion(FileWithVersion("plain.dll", "")).isEmpty());
    // Two words instead of four give an empty result; they are not padded to 6.1.0.0.
    EXPECT_TRUE(SystemUtilities::GetFileVersion(FileWithVersion("bad.dll", R"({"FileVersion": "6.1"})")).isEmpty());
    EXPECT_TRUE(SystemUtilities::GetFileVersion(QStringLiteral("/nonexistent/file.dll")).isEmpty());
}

TEST_F(SystemUtilitiesTest, FileExists)
{
    const QString file = FileWithVersion("present.dll", "");
    EXPECT_TRUE(SystemUtilities::FileExists(file));
    EXPECT_FALSE(SystemUtilities::FileExists(file + ".missing"));
    EXPECT_FALSE(SystemUtilities::FileExists(QString()));
}

TEST_F(SystemUtilitiesTest, ArchitectureComesFromTheMachine)
{
    EXPECT_TRUE(SystemUtilities::Is64BitOS());
    // Rewritten between two calls, so the answer must be read anew each time.
    ASSERT_TRUE(Platform::WriteFileAtomic(machine_.Root() / "system.json", R"({"is64Bit": false})"));
    EXPECT_FALSE(SystemUtilities::Is64BitOS());
}

TEST(SystemUtilities, PrivateWorkingSetIsReadInBytes)
{
    const std::uint64_t bytes = SystemUtilities::GetPrivateWorkingSet();
    EXPECT_GT(bytes, 0u);
    // A figure left in kilobytes would divide by 1024 only by chance.
    EXPECT_EQ(bytes % 1024, 0u);
}

} // namespace
