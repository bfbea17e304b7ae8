// The launcher shell's model connection on an engine.
#include "ui/launcher/Launcher.h"

#include "core/base/ServiceLocator.h"
#include "tests/support/TempMachine.h"
#include "ui/common/BrandingImageProvider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>

namespace {

TEST(LauncherTest, ConnectModelGivesTheContextNamesAndTheBrandingImages)
{
    KxTest::TempMachine machine;
    int argc = 1;
    char name[] = "launcher_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QQmlEngine engine;
    UI_Launcher::Launcher launcher;
    QQmlContext* context = nullptr;
    ASSERT_EQ(launcher.ConnectModel(&engine, &context), 0);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->contextProperty("shellId").toInt(), 12);
    EXPECT_NE(context->contextProperty("shell").value<QObject*>(), nullptr);
    EXPECT_TRUE(dynamic_cast<UI_Common::BrandingImageProvider*>(engine.imageProvider("branding")));

    // Connected again (a new UI thread): a fresh provider in place of the old.
    ASSERT_EQ(launcher.ConnectModel(&engine, &context), 0);
    EXPECT_TRUE(dynamic_cast<UI_Common::BrandingImageProvider*>(engine.imageProvider("branding")));
    launcher.Unload();
    ServiceLocator::DestroyAll();
}

} // namespace
