// Localisation: the language choice from the user's UI language, the
// LanguageOverride and LastUsedQmFileName values and the Windows 7 language
// list; the search of the "localisation" folder beside the program; the
// translator and the font; bad values. Each case runs the probe program from
// a private program folder, as the host would run from its own.
#include "platform/FileUtil.h"
#include "platform/Registry.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using Platform::Hive;
using Platform::RegValue;

namespace {

// The tests set LanguageOverride and LastUsedQmFileName under this key of the user's hive, and
// read back the file name the probe remembered there.
constexpr const char* kKey = "SOFTWARE\\Ovrin\\KX";

class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // copy_file makes no parent folders, so the program folder has to exist first. The probe
        // is copied because it looks for "localisation" beside itself: running the copy lets each
        // test decide exactly which translations exist.
        fs::create_directories(programDir_);
        fs::copy_file(KxTest::BinDir() / "kx_localization_probe", programDir_ / "kx_localization_probe");
    }

    // Joins raw JSON pieces, so os must be a complete JSON object and user goes in unescaped.
    // WriteFacts("fr_FR") gives {"os": {"major": 10, "minor": 0}, "user": {"uiLanguage":
    // "fr_FR"}}. Each call replaces the whole file, so a different os has to be passed again every
    // time it is wanted.
    void WriteFacts(const std::string& user, const std::string& os = R"({"major": 10, "minor": 0})")
    {
        ASSERT_TRUE(Platform::WriteFileAtomic(machine_.Root() / "system.json",
                                              R"({"os": )" + os + R"(, "user": {"uiLanguage": ")" + user + R"("}})"));
    }

    // Puts the test translation at a path below the "localisation" folder.
    void AddTranslation(const std::string& relative)
    {
        // Every locale gets a copy of the same compiled file, which is why the Italian case also
        // expects "Ouvrir". copy_file throws when the target already exists, so a test that adds
        // the same path twice must clear the folder in between.
        const fs::path target = programDir_ / "localisation" / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(KX_TEST_QM, target);
    }

    // Makes the folder without a translation in it, so a test can tell "folder found" apart from
    // "file found".
    void AddFolder(const std::string& relative) { fs::create_directories(programDir_ / "localisation" / relative); }

    static void SetUserString(const char* name, const std::string& text)
    {
        ASSERT_TRUE(Platform::Registry::SetValue(Hive::CurrentUser, kKey, name, RegValue::String(text)));
    }

    // Runs the probe; its "name=value" lines.
    std::map<std::string, std::string> Run()
    {
        std::map<std::string, std::string> fields;
        // The single quotes keep "Program Files" one word for the shell that popen starts.
        const std::string command = "'" + (programDir_ / "kx_localization_probe").string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return fields;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            // Splits at the first '=', so a value may contain further ones. A line without '=' is
            // skipped, and a name printed twice keeps its last value.
            if (auto eq = text.find('='); eq != std::string::npos)
                fields[text.substr(0, eq)] = text.substr(eq + 1);
        }
        // pclose waits for the probe to end, so its registry writes are done when Run returns.
        // Zero means it exited normally with code 0.
        EXPECT_EQ(::pclose(pipe), 0);
        return fields;
    }

    std::string DebugOutput() { return Platform::ReadFile(machine_.Root() / "debug" / "output.log").value_or(""); }

    static std::optional<RegValue> UserValue(const char* key, const char* name)
    {
        return Platform::Registry::GetValue(Hive::CurrentUser, key, name);
    }

    KxTest::TempMachine machine_;
    // Uses machine_ in its initializer, so it must stay declared after machine_; members are
    // constructed in declaration order.
    fs::path programDir_ = machine_.Root() / "Program Files" / "Ovrin" / "KX";
};

TEST_F(LocalizationTest, EnglishNeedsNoTranslation)
{
    WriteFacts("en_GB");
    // A British translation is on disk on purpose: the result is still en_US, so the file was not
    // chosen even though it matches the UI language exactly.
    AddTranslation("en_GB/Sorvek_en_GB.qm");
    auto out = Run();
    EXPECT_EQ(out["language"], "en_US");
    EXPECT_EQ(out["path"], "");
    EXPECT_EQ(out["install"], "1");
    EXPECT_EQ(out["open"], "Open");
    EXPECT_EQ(out["app"], "Open") << "nothing installed";
    EXPECT_FALSE(UserValue(kKey, "LastUsedQmFileName"));
    EXPECT_EQ(UserValue("SOFTWARE\\Brenn\\Vesk\\Settings\\Runtime", "Language"), RegValue::String("en_US"));
}

TEST_F(LocalizationTest, TranslationInTheLocalesFolderIsInstalled)
{
    WriteFacts("fr_FR");
    AddTranslation("fr_FR/Sorvek_fr_FR.qm");
    auto out = Run();
    EXPECT_EQ(out["language"], "fr_FR");
    EXPECT_EQ(out["path"], (programDir_ / "localisation" / "fr_FR" / "Sorvek_fr_FR.qm").string());
    EXPECT_EQ(out["install"], "1");
    EXPECT_EQ(out["open"], "Ouvrir");
    EXPECT_EQ(out["untranslated"], "Untranslated");
    EXPECT_EQ(out["app"], "Ouvrir");
    EXPECT_EQ(UserValue(kKey, "LastUsedQmFileName"), RegValue::String("Sorvek_fr_FR.qm"));
    EXPECT_EQ(UserValue("SOFTWARE\\Brenn\\Vesk\\Settings\\Runtime", "Language"), RegValue::String("fr_FR"));
}

TEST_F(LocalizationTest, LocaleFolderWithoutItsFileFallsBackWithoutTryingTheShortName)
{
    WriteFacts("fr_FR");
    AddFolder("fr_FR");
    // This file would serve if the short name "fr" were tried. The existing fr_FR folder settles
    // the search, so its missing file leads straight to English.
    AddTranslation("fr/Sorvek_fr.qm");
    auto out = Run();
    EXPECT_EQ(out["language"], "en_US");
    EXPECT_EQ(out["open"], "Open");
    EXPECT_NE(DebugOutput().find("Missing Localization file, using the default language."), std::string::npos);
}

TEST_F(LocalizationTest, MissingFolderFallsBackToEnglish)
{
    WriteFacts("fr_FR");
    auto out = Run();
    EXPECT_EQ(out["language"], "en_US");
    EXPECT_EQ(out["install"], "1");
    EXPECT_NE(DebugOutput().find("Missing Localization folder, using the default language."), std::string::npos);
}

TEST_F(LocalizationTest, ShortNameAndPrefixSearches)
{
    struct Case {
        const char* ui;
        std::vector<const char*> translations;
        std::vector<const char*> folders;
        const char* language;
        const char* relativePath;
    };
    // First case: there is no de_AT folder, so "de" is used. Second: the folder de_DE matches the
    // prefix "de", but the file is taken from directly inside "localisation". Third: the file lies
    // only within de_DE, where the prefix search does not look, so English remains and no path is
    // compared.
    const Case cases[] = {
        {"de_AT", {"de/Sorvek_de.qm"}, {}, "de", "de/Sorvek_de.qm"},
        {"de_AT", {"Sorvek_de_DE.qm"}, {"de_DE"}, "de_DE", "Sorvek_de_DE.qm"},
        {"de_AT", {"de_DE/Sorvek_de_DE.qm"}, {}, "en_US", nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one machine. A successful run stores LastUsedQmFileName, so both the
        // folder and that value are cleared to keep one case from deciding the next.
        fs::remove_all(programDir_ / "localisation");
        Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "LastUsedQmFileName");
        WriteFacts(c.ui);
        for (const char* t : c.translations)
            AddTranslation(t);
        for (const char* f : c.folders)
            AddFolder(f);
        auto out = Run();
        // The index comes from pointer arithmetic, so c must stay a reference into the array; a
        // copy would make the subtraction meaningless.
        EXPECT_EQ(out["language"], c.language) << "case " << (&c - cases);
        if (c.relativePath) {
            EXPECT_EQ(out["path"], (programDir_ / "localisation" / c.relativePath).string());
        }
    }
}

TEST_F(LocalizationTest, OverrideMapsChineseNamesAndPicksTheFont)
{
    struct Case {
        const char* override;
        const char* language;
        const char* font;
    };
    const Case cases[] = {{"zh_Hans", "zh_CN", "Microsoft YaHei"},
                          {"zh_HK", "zh_TW", "Microsoft JhengHei"},
                          {"ko_KR", "ko_KR", "Malgun Gothic"}};
    // No French translation is added, so a correct result can come only from the override.
    WriteFacts("fr_FR");
    AddTranslation("zh_CN/Sorvek_zh_CN.qm");
    AddTranslation("zh_TW/Sorvek_zh_TW.qm");
    AddTranslation("ko_KR/Sorvek_ko_KR.qm");
    for (const Case& c : cases) {
        // Removed before each run so that the font line found below belongs to this case and not
        // to an earlier one.
        fs::remove(machine_.Root() / "debug" / "output.log");
        SetUserString("LanguageOverride", c.override);
        auto out = Run();
        EXPECT_EQ(out["language"], c.language) << c.override;
        EXPECT_EQ(out["install"], "1");
        EXPECT_NE(DebugOutput().find(std::string("Loading font ") + c.font), std::string::npos) << c.override;
    }
}

TEST_F(LocalizationTest, WindowsSevenUsesItsLanguageList)
{
    // Version 6.1 is Windows 7, which makes the probe take the language list path.
    const char* windows7 = R"({"major": 6, "minor": 1, "servicePackMajor": 1})";
    AddTranslation("pt_BR/Sorvek_pt_BR.qm");
    WriteFacts("pt_BR", windows7);
    EXPECT_EQ(Run()["language"], "pt_BR");
    // pt_PT is not in the list; its prefix finds pt_BR there.
    WriteFacts("pt_PT", windows7);
    EXPECT_EQ(Run()["language"], "pt_BR");
    // Elsewhere pt_PT finds the folder pt_BR only by prefix, and its file is
    // not directly in "localisation".
    Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "LastUsedQmFileName");
    // Same UI language as the run before, now with the default version 10.0, so the operating
    // system version alone explains the different result.
    WriteFacts("pt_PT");
    EXPECT_EQ(Run()["language"], "en_US");
}

TEST_F(LocalizationTest, OverrideWithoutTranslationUsesTheLastFileOrEnglish)
{
    WriteFacts("en_US");
    AddTranslation("Sorvek_it_IT.qm");
    SetUserString("LanguageOverride", "xx_YY");
    auto out = Run();
    EXPECT_EQ(out["language"], "en_US");
    EXPECT_NE(DebugOutput().find("Failed to fetch the required qm file, using the default one."), std::string::npos);

    // The language is now derived from the remembered file name: Sorvek_it_IT.qm gives it_IT. The
    // override xx_YY is still set and still has no file.
    SetUserString("LastUsedQmFileName", "Sorvek_it_IT.qm");
    out = Run();
    EXPECT_EQ(out["language"], "it_IT");
    EXPECT_EQ(out["path"], (programDir_ / "localisation" / "Sorvek_it_IT.qm").string());
    EXPECT_EQ(out["open"], "Ouvrir");

    // A remembered file that is gone, or a name that leads elsewhere, is not used.
    for (const char* bad : {"Sorvek_es_ES.qm", "../../Sorvek_it_IT.qm", "Sorvek_.qm"}) {
        // The first name is well formed but has no file, the second contains a path, and the third
        // has no locale between the underscore and the extension.
        SetUserString("LastUsedQmFileName", bad);
        EXPECT_EQ(Run()["language"], "en_US") << bad;
    }
}

TEST_F(LocalizationTest, BadValuesAreLoggedAndIgnored)
{
    WriteFacts("fr_FR");
    AddTranslation("fr_FR/Sorvek_fr_FR.qm");
    // Refused as a locale name because of the path in it, so the choice moves on to the UI
    // language, which happens to name the same locale.
    SetUserString("LanguageOverride", "../fr_FR");
    auto out = Run();
    EXPECT_EQ(out["language"], "fr_FR") << "the user's own language";
    EXPECT_NE(DebugOutput().find("is not a locale name"), std::string::npos);

    // A damaged translation file: nothing is installed, texts stay as they are.
    Platform::Registry::DeleteValue(Hive::CurrentUser, kKey, "LanguageOverride");
    // The file still exists, so the search succeeds and the language stays fr_FR; only loading it
    // fails, which shows as install=0 and untranslated text.
    ASSERT_TRUE(Platform::WriteFileAtomic(programDir_ / "localisation" / "fr_FR" / "Sorvek_fr_FR.qm", "not a qm file"));
    out = Run();
    EXPECT_EQ(out["language"], "fr_FR");
    EXPECT_EQ(out["install"], "0");
    EXPECT_EQ(out["open"], "Open");
    EXPECT_NE(DebugOutput().find("cannot be loaded"), std::string::npos);

    // An unusable UI language from the machine.
    WriteFacts("../..");
    EXPECT_EQ(Run()["language"], "en_US");
    EXPECT_NE(DebugOutput().find("Found invalid OS language, using the default language."), std::string::npos);
}

} // namespace
