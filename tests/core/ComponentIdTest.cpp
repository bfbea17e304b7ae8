/*
 * Checks the table that turns component ids into names, the use of those names in log lines, the
 * shell and application ids built on the same numbering, and the runtime lifecycle interface. An
 * id without a component falls back to one shared name instead of failing, and the log relies on
 * that same fallback. The Foundations tests pin id values, register the id enums with Qt and call
 * a small runtime through its base class.
 */
#include "core/base/ComponentId.h"
#include "core/host/Foundations.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QMetaType>

#include <climits>
#include <set>
#include <string>

namespace {

TEST(ComponentId, NamesByIdFromTheTable)
{
    const struct {
        int id;
        const char* name;
    } cases[] = {
        {ComponentId::Unknown, "component_id_unknown"},
        {ComponentId::SystemServices, "system_services_component"},
        {ComponentId::GpuTnRuntime, "gpu_tn_runtime_component"},
        {ComponentId::LauncherUi, "launcher_ui_component"},
        {ComponentId::SimpleWydexUi, "simple_wydex_ui_component"},
        {ComponentId::EventManager, "eventmanager_component"},
        {ComponentId::Log, "log_component"},
        {ComponentId::VirtualResolutionRuntime, "virtualresolution_runtime_component"},
        {ComponentId::QorrSlim, "qorr_slim_component"},
        {ComponentId::SystemTrayRuntime, "systemtray_runtime_component"},
        {ComponentId::NewsFeedRuntime, "news_feed_runtime_component"},
        {ComponentId::DisplayUi, "display_ui_component"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ComponentId::Name(c.id), c.name) << c.id;
}

TEST(ComponentId, EveryIdHasItsOwnName)
{
    std::set<std::string> names;
    int components = 0;
    // Starts at 1 because 0 is the unknown id. The loop visits Count - 1 ids, so exactly one of
    // them, the list end, must be invalid for the count below to reach Count - 2.
    for (int id = 1; id < ComponentId::Count; ++id) {
        if (!ComponentId::IsValid(id))
            continue;
        const std::string name = ComponentId::Name(id);
        EXPECT_TRUE(name.ends_with("_component")) << id << " " << name;
        names.insert(name);
        ++components;
    }
    EXPECT_EQ(components, ComponentId::Count - 2) << "every id but 0 and the list end is a component";
    // A set keeps equal names once, so two ids sharing a name would make it smaller than the
    // number of components.
    EXPECT_EQ(names.size(), static_cast<size_t>(components));
    EXPECT_FALSE(names.contains(ComponentId::Name(0)));
}

TEST(ComponentId, IdsOutsideTheTableAreUnknown)
{
    // Covers both sides of the table and the extremes of int, so a negative id must be caught
    // before it could serve as an index. Name() has to return the fallback text here, never null.
    for (int id : {-1, 48, 49, 1000, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(ComponentId::IsValid(id)) << id;
        EXPECT_STREQ(ComponentId::Name(id), "component_id_unknown") << id;
    }
}

TEST(ComponentId, LogLinesNameTheirComponent)
{
    KxTest::CapturedLog log;
    Log::DebugF(ComponentId::FramerateUi, "a");
    Log::DebugF(ComponentId::Unknown, "b");
    // The list end has a place in the numbering but is no component, so its line carries the same
    // name as id 0.
    Log::DebugF(ComponentId::ListEnd, "c");
    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), 3u);
    // Only the tail from the level onwards is compared, which leaves open what each line starts
    // with.
    EXPECT_TRUE(texts[0].ends_with("\tDEBUG\tframerate_ui_component\ta\n")) << texts[0];
    EXPECT_TRUE(texts[1].ends_with("\tDEBUG\tcomponent_id_unknown\tb\n")) << texts[1];
    EXPECT_TRUE(texts[2].ends_with("\tDEBUG\tcomponent_id_unknown\tc\n")) << texts[2];
}

TEST(Foundations, ShellAndApplicationIdsAreComponentIds)
{
    // The expected values are written as plain numbers on purpose: renumbering the ids fails here
    // even if all the code still agrees with itself.
    EXPECT_EQ(Foundations::LauncherShell, 12);
    EXPECT_EQ(Foundations::PopupShell, 32);
    EXPECT_EQ(Foundations::HiddenPreloadShell, 33);
    EXPECT_EQ(Foundations::QorrSlimShell, 40);
    EXPECT_EQ(Foundations::GameManagerApplication, 13);
    EXPECT_EQ(Foundations::VideoApplication, 14);
    EXPECT_EQ(Foundations::HdmiUnderscanApplication, 15);
    EXPECT_EQ(Foundations::WydexApplication, 16);
    EXPECT_EQ(Foundations::InfoCenterApplication, 17);
    EXPECT_EQ(Foundations::DisplayApplication, 47);
}

TEST(Foundations, IdsAreRegisteredAsFourByteEnumMetaTypesOnce)
{
    Foundations::RegisterMetaTypes();
    // The second call must be harmless. Afterwards each name still has to resolve to one valid
    // type.
    Foundations::RegisterMetaTypes();
    for (const char* name : {"UIShellId", "UIApplicationId"}) {
        SCOPED_TRACE(name);
        const int type = QMetaType::type(name);
        ASSERT_NE(type, QMetaType::UnknownType);
        EXPECT_EQ(QMetaType::sizeOf(type), 4);
        EXPECT_TRUE(QMetaType::typeFlags(type) & QMetaType::IsEnumeration);
    }
    // The lookup by text and the lookup by C++ type must give the same id. The registered names
    // carry no Foundations:: prefix, so this would fail if the short name belonged to a separate
    // registration.
    EXPECT_EQ(QMetaType::type("UIShellId"), qMetaTypeId<Foundations::UIShellId>());
    EXPECT_EQ(QMetaType::type("UIApplicationId"), qMetaTypeId<Foundations::UIApplicationId>());
}

// A runtime as the lifecycle sees it: only through the interface.
class SampleRuntime final : public Foundations::IRuntimeLifecycleParticipant {
public:
    int Initialize() override { return 0; }
    // Differs from the 0 of Initialize, so the test can tell the two calls apart.
    int Preload() override { return 1; }
    void Unload() override {}
    void Destroy() override {}
    void OnActiveUIChanged(int, int, int, int) override {}
    void Pause() override {}
    void Unpause() override {}
    int GetComponentId() const override { return ComponentId::VideoRuntime; }
};

TEST(Foundations, RuntimesAreDrivenThroughTheInterface)
{
    SampleRuntime runtime;
    // Calls through the base pointer reach the overrides by virtual dispatch, as they would for a
    // caller that does not know the concrete class.
    Foundations::IRuntimeLifecycleParticipant* participant = &runtime;
    EXPECT_EQ(participant->Initialize(), 0);
    EXPECT_NE(participant->Preload(), 0);
    EXPECT_EQ(participant->GetComponentId(), 6);
}

} // namespace
