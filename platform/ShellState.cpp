/*
 * Keeps named JSON objects in the machine root's shell folder. Reading takes no lock and relies on
 * writers replacing the file whole; an update holds a lock across read, change and write, so the
 * callback starts from the latest state.
 */
#include "platform/ShellState.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <charconv>

namespace Platform::ShellState {

namespace {

std::filesystem::path PathOf(const char* name)
{
    return MachineRoot() / "shell" / name;
}

} // namespace

JsonValue Read(const char* name)
{
    const auto content = ReadFile(PathOf(name));
    if (!content)
        return JsonValue::Object{};
    std::string error;
    auto value = ParseJson(*content, &error);
    if (!value || !value->IsObject()) {
        ReportProblem(std::string("ignoring malformed shell state ") + name + ": " + error);
        return JsonValue::Object{};
    }
    return *value;
}

bool Update(const char* name, const std::function<void(JsonValue& state)>& change)
{
    const auto path = PathOf(name);
    // The lock is a file of its own, because the write below replaces the state file itself.
    FileLock lock(path.string() + ".lock");
    if (!lock.Locked()) // reported; a change outside the lock could undo another's
        return false;
    JsonValue state = Read(name);
    change(state);
    return WriteFileAtomic(path, FormatJson(state), Durability::ProcessCrash); // reported
}

JsonValue HandleValue(Hwnd hwnd)
{
    return std::to_string(hwnd);
}

Hwnd HandleOf(const JsonValue& value)
{
    const std::string text = value.ToString();
    Hwnd hwnd = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hwnd);
    // The whole text must be a number that fits: "12x", an empty text or an overflowing number
    // gives 0.
    return error == std::errc() && end == text.data() + text.size() ? hwnd : 0;
}

} // namespace Platform::ShellState
