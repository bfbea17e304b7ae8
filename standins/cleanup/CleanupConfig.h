#pragma once
// The clean-up configuration as the engine reads it: a ROOT element with
// OvrinDrivers/Drivers and OvrinApplications/Applications entries, each with
// the attributes Key, id, productver and size and the groups REGISTRY
// (RVAL, KVAL), FILES (FILE, File), DIRECTORIES (DIRECTORY), SERVICES
// (SERVICEDELETE) and PROCESSES (PROCESSSTOP).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CleanupEngine {

enum class ItemKind { Key, Value, File, Folder, Service, Process };

struct ConfigItem {
    ItemKind kind;
    std::string text;
};

struct ConfigEntry {
    bool driver = false;
    std::string key;
    std::string id;
    std::vector<ConfigItem> items;
};

struct Config {
    std::vector<ConfigEntry> entries;
};

// The configuration in the text; nullopt with the reason in error when it is
// not usable: empty, not well-formed XML, with a document type declaration,
// or another document element. Unknown elements and entries without Key or
// id are skipped and named in warnings.
std::optional<Config> ParseConfig(std::string_view xml, std::string* error, std::vector<std::string>* warnings);

} // namespace CleanupEngine
