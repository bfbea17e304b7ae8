#pragma once
// What the passes of one run share: the helper files in the temporary
// folder and the tally that decides the run's exit code.
#include "cleanup/Text.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Sweepora {

struct RunState {
    std::filesystem::path deviceTool;
    std::filesystem::path packageLibrary;
    // Class ids whose devices Windows serves with its own drivers, each once.
    std::vector<std::string> inboxClasses;
    int removed = 0;  // packages, devices and products this run removed
    int failures = 0; // removals that failed
    // What this run removed by kind ("driver package", "device", "product").
    std::map<std::string, int> removedByKind;
    // Some of the installed products could not be listed: they may stay.
    bool productsUnlisted = false;
    // The device tree could not be read: the maker's devices may stay.
    bool devicesUnlisted = false;
    // What this run could not remove and why, one clause each ("the product
    // {...} could not be removed (msiexec ended with 1603) and stays").
    std::vector<std::string> notRemoved;
    // The maker's devices that stay, by instance id (their removal failed;
    // told), and what they run, which stays with them: driver packages (INF
    // names) and drivers (service names), both lower case.
    std::set<std::string> stayingDevices;
    std::set<std::string> stayingInfs;
    std::set<std::string> stayingServices;
    // The packages that devices to be removed run: they go with their
    // device, after it, not before (lower case).
    std::set<std::string> packagesOfDevices;

    void Removed(const std::string& kind)
    {
        ++removed;
        ++removedByKind[kind];
    }
    // A removal that failed: counted, and what stays told.
    void Failed(const std::string& whatStays)
    {
        ++failures;
        notRemoved.push_back(whatStays);
    }
    // A device whose removal failed: it stays, and so does what it runs (its
    // driver package and driver, when it has them).
    void DeviceStays(const std::string& instanceId, const std::string& inf, const std::string& service)
    {
        stayingDevices.insert(instanceId);
        std::string with;
        if (!inf.empty()) {
            stayingInfs.insert(Lower(inf));
            with = "the driver package " + inf;
        }
        if (!service.empty()) {
            stayingServices.insert(Lower(service));
            with += (with.empty() ? "the driver " : " and the driver ") + service;
        }
        Failed("the device " + instanceId + " could not be removed and stays" +
               (with.empty() ? std::string() : ", with " + with + " it runs"));
    }
    bool InfStays(const std::string& inf) const { return stayingInfs.contains(Lower(inf)); }
    bool ServiceStays(const std::string& service) const { return stayingServices.contains(Lower(service)); }
};

} // namespace Sweepora
