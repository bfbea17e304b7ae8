#pragma once
// What the passes of one run share: the helper files in the temporary
// folder and the tally that decides the run's exit code.
#include <filesystem>
#include <map>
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
};

} // namespace Sweepora
