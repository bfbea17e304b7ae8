/*
 * Reads a clean-up configuration once, in the constructor, and later turns a caller's selection
 * into the entries whose items are removed. The parsed configuration is the state the methods
 * share. When reading or parsing fails it stays empty, and then the lists are empty, the
 * validation gives 0 and a run gives -1. The services of drivers in use have to be handed over
 * before the run, which compares them with the selected driver entries.
 */
#include "interfaces/Cleanup.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "standins/cleanup/CleanupConfig.h"
#include "standins/cleanup/CleanupItems.h"

#include <algorithm>
#include <unordered_set>

using namespace CleanupEngine;

namespace {
// The configuration names a few dozen items: a larger file is none.
constexpr size_t kMaxConfigBytes = 4u << 20;
} // namespace

struct CCleanup::Impl {
    std::string configPath;
    std::optional<Config> config;
    std::string error;
    std::vector<std::string> keptServices;
};

CCleanup::CCleanup(std::string configPath) : impl_(std::make_unique<Impl>())
{
    // The engine works on the machine the process runs on now.
    Platform::SetMachineRoot({});
    impl_->configPath = std::move(configPath);
    const Platform::FileRead file =
        Platform::ReadRegularFile(impl_->configPath, kMaxConfigBytes, Platform::FollowLink::No);
    if (!file.Ok()) {
        impl_->error = "cannot read " + impl_->configPath + ": " + file.why;
        return;
    }
    std::vector<std::string> warnings;
    // The warnings are reported even when parsing fails, as they may name elements met before the
    // error.
    impl_->config = ParseConfig(file.bytes, &impl_->error, &warnings);
    for (const auto& warning : warnings)
        Platform::ReportProblem("clean-up configuration: " + warning);
    if (!impl_->config)
        Platform::ReportProblem("clean-up configuration " + impl_->configPath + ": " + impl_->error);
}

CCleanup::~CCleanup() = default;

int CCleanup::ValidateConfigXMLExists()
{
    return impl_->config ? 1 : 0;
}

namespace {

// One id for each matching entry, in the configuration's order and with duplicates kept.
std::list<std::string> Ids(const std::optional<Config>& config, bool drivers)
{
    std::list<std::string> ids;
    if (config)
        for (const auto& entry : config->entries)
            if (entry.driver == drivers)
                ids.push_back(entry.id);
    return ids;
}

} // namespace

std::list<std::string> CCleanup::GetStandaloneDrvInfo()
{
    return Ids(impl_->config, true);
}

std::list<std::string> CCleanup::GetStandaloneAppInfo()
{
    return Ids(impl_->config, false);
}

void CCleanup::KeepDriversInUse(std::list<std::string> services)
{
    // Replaces the names of an earlier call, so the last list counts.
    impl_->keptServices.assign(services.begin(), services.end());
}

int CCleanup::PerformCleanup(std::vector<std::string> inboxClasses, std::list<std::string> components)
{
    if (!impl_->config)
        return -1;
    // The components are Key values, compared exactly. An empty list selects every entry, also one
    // whose Key is empty; a list with names leaves that one out.
    const std::unordered_set<std::string> selected(components.begin(), components.end());
    std::vector<const ConfigEntry*> entries;
    std::vector<const ConfigEntry*> kept;
    for (const auto& entry : impl_->config->entries) {
        if (!selected.empty() && (entry.key.empty() || !selected.contains(entry.key)))
            continue;
        // Applications are never held back. A driver entry with the id "{...};ovrinkmdap" is kept
        // when the services name "OVRINKMDAP", as case does not matter.
        const bool inUse = entry.driver && std::any_of(impl_->keptServices.begin(), impl_->keptServices.end(),
                                                       [&](const std::string& service) {
                                                           return EqualsNoCase(DriverServiceOf(entry.id), service);
                                                       });
        (inUse ? kept : entries).push_back(&entry);
    }
    // Both lists point into the stored configuration, which must not change during the run.
    return RunCleanup(entries, kept, inboxClasses);
}
