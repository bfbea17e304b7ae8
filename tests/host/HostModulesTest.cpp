// The host's areas as its module list makes them: the runtimes in the
// lifecycle's start order, the launcher shell, and the pages in the order of
// their tiles; and how the start order places runtimes it does not name.
#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/AreaModule.h"
#include "sorvek/HostModules.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<Core::IAreaModule*> Pointers(const std::vector<std::unique_ptr<Core::IAreaModule>>& modules)
{
    std::vector<Core::IAreaModule*> pointers;
    for (const auto& module : modules)
        pointers.push_back(module.get());
    return pointers;
}

std::vector<int> Ids(const std::vector<Core::AreaRuntime>& runtimes)
{
    std::vector<int> ids;
    for (const Core::AreaRuntime& runtime : runtimes)
        ids.push_back(runtime.componentId);
    return ids;
}

// The ids of `all` that `known` names, in the order of `all`.
std::vector<int> KnownOnly(const std::vector<int>& all, const std::vector<int>& known)
{
    std::vector<int> kept;
    for (int id : all)
        if (std::ranges::find(known, id) != known.end())
            kept.push_back(id);
    return kept;
}

template <class Ids>
bool AllDistinct(const Ids& ids)
{
    return std::set(ids.begin(), ids.end()).size() == ids.size();
}

// Whatever areas the list holds: each runtime once, made and of its id, those
// the start order names first and in its order; each page's tile made, of its
// own id, in a shell that an area registers; each area of its own name and
// entry (or none). The host's own runtimes and pages keep their order among
// what a new area adds.
TEST(HostModules, RegisterTheRuntimesShellsAndPagesInTheHostsOrder)
{
    KxTest::TempMachine machine;
    const auto modules = HostModules::Make();

    // After the system services, which the host registers itself.
    const auto runtimes = Core::RuntimesInStartOrder(Pointers(modules), HostModules::RuntimeStartOrder);
    const std::vector<int> ids = Ids(runtimes);
    EXPECT_TRUE(AllDistinct(ids));
    ASSERT_GE(ids.size(), HostModules::RuntimeStartOrder.size());
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + std::ssize(HostModules::RuntimeStartOrder)),
              HostModules::RuntimeStartOrder)
        << "every runtime the start order names is made by an area";
    const std::vector<int> hostsStartOrder = {
        ComponentId::DndRuntime,          ComponentId::GameManagerRuntime,    ComponentId::GpuTnRuntime,
        ComponentId::Velar3dRuntime,      ComponentId::DisplayScalingRuntime, ComponentId::FramerateRuntime,
        ComponentId::GlidraRuntime,       ComponentId::VirtualResolutionRuntime, ComponentId::InfocenterRuntime,
        ComponentId::NotificationsRuntime, ComponentId::HdmiUnderscanRuntime, ComponentId::VideoRuntime,
        ComponentId::DriverUpdateRuntime, ComponentId::NewsFeedRuntime,
    };
    EXPECT_EQ(KnownOnly(ids, hostsStartOrder), hostsStartOrder);
    for (const Core::AreaRuntime& runtime : runtimes) {
        ASSERT_NE(runtime.runtime, nullptr) << runtime.componentId;
        EXPECT_EQ(runtime.runtime->GetComponentId(), runtime.componentId);
    }

    std::vector<int> shells;
    std::vector<int> pages;
    std::vector<std::string> names;
    std::vector<std::string> entries;
    for (const auto& module : modules) {
        ASSERT_NE(module->Name(), nullptr);
        names.emplace_back(module->Name());
        if (const char* entry = module->UserInterfaceEntry())
            entries.emplace_back(entry);
        for (const Core::AreaShell& shell : module->Shells())
            shells.push_back(shell.shellId);
    }
    for (const auto& module : modules) {
        for (const Core::AreaPage& page : module->Pages()) {
            ASSERT_NE(page.tile, nullptr);
            pages.push_back(page.tile->GetApplicationId());
            EXPECT_FALSE(page.hostShellIds.empty()) << page.tile->GetApplicationId();
            for (int shell : page.hostShellIds)
                EXPECT_NE(std::ranges::find(shells, shell), shells.end()) << page.tile->GetApplicationId();
        }
    }
    EXPECT_TRUE(AllDistinct(shells));
    EXPECT_TRUE(AllDistinct(pages));
    EXPECT_TRUE(AllDistinct(names));
    EXPECT_TRUE(AllDistinct(entries)) << "each area has an entry of its own in the user-interface module";
    EXPECT_NE(std::ranges::find(shells, Foundations::LauncherShell), shells.end());
    const std::vector<int> hostsPages = {Foundations::GameManagerApplication, Foundations::VideoApplication,
                                         Foundations::InfoCenterApplication, Foundations::DisplayApplication,
                                         Foundations::WydexApplication};
    EXPECT_EQ(KnownOnly(pages, hostsPages), hostsPages);
    for (const char* name : {"home", "gaming", "display", "video", "info"})
        EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
    ServiceLocator::DestroyAll();
}

// A module of fixed runtimes, none of them real.
class FakeModule final : public Core::IAreaModule {
public:
    explicit FakeModule(std::vector<int> ids) : ids_(std::move(ids)) {}
    const char* Name() const override { return "fake"; }
    const char* UserInterfaceEntry() const override { return nullptr; }
    std::vector<Core::AreaRuntime> Runtimes() override
    {
        std::vector<Core::AreaRuntime> runtimes;
        for (int id : ids_)
            runtimes.push_back({id, nullptr});
        return runtimes;
    }

private:
    std::vector<int> ids_;
};

TEST(HostModules, TheStartOrderPutsWhatItDoesNotNameLastInModuleOrder)
{
    FakeModule first({7, 90, 3});
    FakeModule second({91, 5});
    const struct {
        std::vector<int> order;
        std::vector<int> expected;
    } cases[] = {
        {{3, 5, 7}, {3, 5, 7, 90, 91}},
        {{5, 7, 3}, {5, 7, 3, 90, 91}},
        {{}, {7, 90, 3, 91, 5}},
        {{91, 42, 3}, {91, 3, 7, 90, 5}}, // an id no module has changes nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ids(Core::RuntimesInStartOrder({&first, &second}, c.order)), c.expected);
}

} // namespace
