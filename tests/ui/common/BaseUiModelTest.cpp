/*
 * Checks the model's language rule, its visible property and the flags it takes from the
 * preferences. The flags are read from the registry values that kxreg writes, so a value has to be
 * there before the model is made. The last test therefore ends with DestroyAll, which drops the
 * shared services before another test runs.
 */
#include "ui/common/BaseUiModel.h"

#include "core/base/ServiceLocator.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

using UI_Common::BaseUiModel;

TEST(BaseUiModelTest, LargerFontForSomeLanguagesWhateverTheCase)
{
    // The whole name is compared, not its beginning: "ja" counts but "ja_JP" does not, and "ko_KR"
    // counts but "ko" does not.
    const struct {
        const char* language;
        bool larger;
    } cases[] = {{"ko_KR", true}, {"zh_CN", true}, {"ZH_TW", true}, {"ja", true}, {"ja_JP", false},
                 {"en_US", false}, {"ko", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(BaseUiModel::IsLargerFontLanguage(QString::fromLatin1(c.language)), c.larger) << c.language;
}

TEST(BaseUiModelTest, VisibleSignalsOnlyChanges)
{
    BaseUiModel model;
    int changes = 0;
    QObject::connect(&model, &BaseUiModel::visibleChanged, [&] { ++changes; });
    EXPECT_FALSE(model.visible());
    model.setVisible(false);
    EXPECT_EQ(changes, 0);
    model.setVisible(true);
    model.setVisible(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(model.property("visible").toBool());
    // Writing through the property system must signal just as the setter does.
    model.setProperty("visible", false);
    EXPECT_EQ(changes, 2);
}

TEST(BaseUiModelTest, FlagsAreReadOnceFromThePreferences)
{
    std::string output;
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Ovrin\\KX", "/v", "Benchmark", "/d", "true"}, &output), 0)
        << output;
    BaseUiModel model;
    EXPECT_TRUE(model.property("benchmarkMode").toBool());
    EXPECT_FALSE(model.property("debugMode").toBool()); // missing
    // Not Windows 7 on the default machine.
    EXPECT_FALSE(model.property("useAnimationWorkaround").toBool());
    EXPECT_FALSE(model.property("useLargerFont").toBool());

    // Kept for the model's life.
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKCU\\SOFTWARE\\Ovrin\\KX", "/v", "Benchmark", "/d", "false", "/f"}, &output), 0)
        << output;
    EXPECT_TRUE(model.benchmarkMode());
    ServiceLocator::DestroyAll();
}

} // namespace
