#include "standins/vyxlib/VyxInterception.h"

#include "platform/MachineJson.h"

#include <functional>

namespace VyxSim {

namespace {

using Platform::JsonValue;

constexpr const char* kFile = "driver/interception.json";

std::optional<InterceptionState> Parse(const JsonValue& root, std::string* error)
{
    const auto fail = [&](const std::string& reason) {
        if (error)
            *error = std::string(kFile) + ": " + reason;
        return std::nullopt;
    };
    InterceptionState state;
    const JsonValue& enabled = root["enabled"];
    const JsonValue& pid = root["pid"];
    const JsonValue& entries = root["entries"];
    if (!enabled.IsNull() && !enabled.IsBool())
        return fail("\"enabled\" is not true or false");
    if (!pid.IsNull() && !(pid.IsNumber() && pid.ToInt(-1) >= 0))
        return fail("\"pid\" is not a process id");
    if (!entries.IsNull() && !entries.IsArray())
        return fail("\"entries\" is not a list");
    state.enabled = enabled.ToBool(false);
    state.pid = pid.ToInt(0);
    if (entries.IsNull())
        return state;
    for (const JsonValue& entry : entries.Items()) {
        const int type = entry["nameType"].ToInt(0);
        if (!entry.IsObject() || !entry["name"].IsString() ||
            (type != static_cast<int>(InterceptedName::Executable) && type != static_cast<int>(InterceptedName::StoreKey)))
            return fail("an entry is not a name with its type (1 or 2)");
        state.entries.push_back({entry["name"].ToString(), static_cast<InterceptedName>(type)});
    }
    return state;
}

JsonValue Format(const InterceptionState& state)
{
    JsonValue::Array entries;
    for (const InterceptionEntry& entry : state.entries)
        entries.push_back(JsonValue::Object{{"name", entry.name}, {"nameType", static_cast<int>(entry.type)}});
    return JsonValue::Object{{"enabled", state.enabled}, {"pid", state.pid}, {"entries", std::move(entries)}};
}

// Reads, changes and writes the state under the file's lock.
bool Change(const std::function<void(InterceptionState&)>& change)
{
    return Platform::UpdateMachineJson(kFile, [&](JsonValue& root) {
        auto state = Parse(root, nullptr);
        if (!state)
            return false;
        change(*state);
        root = Format(*state);
        return true;
    });
}

} // namespace

std::optional<InterceptionState> ReadInterception(std::string* error)
{
    const auto root = Platform::ReadMachineJson(kFile);
    if (!root) {
        if (error)
            *error = std::string(kFile) + ": not a JSON object";
        return std::nullopt;
    }
    return Parse(*root, error);
}

bool SetInterception(bool enabled, int pid)
{
    return Change([&](InterceptionState& state) {
        state.enabled = enabled;
        state.pid = pid;
    });
}

bool SetInterceptionList(const std::vector<InterceptionEntry>& entries)
{
    return Change([&](InterceptionState& state) { state.entries = entries; });
}

} // namespace VyxSim
