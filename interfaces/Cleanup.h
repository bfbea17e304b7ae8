#pragma once
// The clean-up engine "Cleanup", a shared library beside the clean-up
// utility, which links it and finds it there as Windows finds a DLL in the
// program's folder. CCleanup reads the clean-up configuration (an XML file)
// and removes what it lists: registry keys and values, files, folders,
// services and processes of the simulated machine, each removal journalled.
// It leaves its report "report.xml" in the temporary folder.
//
// The control file "<root>/cleanup/engine.json" lets a test steer it:
// {"result": N} forces PerformCleanup's result, {"delayMs": N} waits before
// each item, {"endAfter": N} ends the process abruptly (as a kill would)
// after N removals.
#include <list>
#include <memory>
#include <string>
#include <vector>

class CCleanup {
public:
    // Reads the configuration at configPath (a path of this machine's file system).
    explicit CCleanup(std::string configPath);
    ~CCleanup();
    CCleanup(const CCleanup&) = delete;
    CCleanup& operator=(const CCleanup&) = delete;

    // 0 when the configuration is missing or unusable, else 1.
    int ValidateConfigXMLExists();
    // The "id" of every driver entry ("{class GUID};service"), in file order.
    std::list<std::string> GetStandaloneDrvInfo();
    // The "id" of every application entry (an upgrade code), in file order.
    std::list<std::string> GetStandaloneAppInfo();
    // The driver entries whose id names one of these services (compared
    // case-blind) are left whole by PerformCleanup: a device that stays runs
    // that driver, and their items (its service, files, keys) are what it
    // runs on. Each entry left is reported with the status "kept".
    void KeepDriversInUse(std::list<std::string> services);
    // Removes the items of the entries whose Key is one of components (every
    // entry when components is empty; an empty key selects nothing), but for
    // the driver entries kept. The in-box classes are reported. 1 success, 0 done with warnings (an item
    // refused or not removed), -1 failed (no usable configuration).
    int PerformCleanup(std::vector<std::string> inboxClasses, std::list<std::string> components);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
