#include "platform/MachineJson.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Journal.h"
#include "platform/MachineRoot.h"
#include "platform/WindowsPath.h"

namespace Platform {

namespace fs = std::filesystem;

std::optional<JsonValue> ReadMachineJson(const fs::path& relative)
{
    const fs::path path = MachineRoot() / relative;
    if (HasLinkBelowRoot(path.parent_path())) {
        ReportProblem(path.string() + " is refused: a symbolic link on the way");
        return std::nullopt;
    }
    auto content = ReadFile(path, FollowLink::No);
    if (!content)
        return JsonValue(JsonValue::Object{});
    std::string error = "not an object";
    auto document = ParseJson(*content, &error);
    if (!document || !document->IsObject()) {
        ReportProblem("malformed " + path.string() + ": " + error);
        return std::nullopt;
    }
    return document;
}

bool UpdateMachineJson(const fs::path& relative, const std::function<bool(JsonValue&)>& update)
{
    const fs::path path = MachineRoot() / relative;
    // Its folder, the file and its lock are never reached through a link.
    if (HasLinkBelowRoot(path) || HasLinkBelowRoot(path.string() + ".lock")) {
        ReportProblem(path.string() + " is not written: a symbolic link on the way");
        return false;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    FileLock lock(path.string() + ".lock");
    if (!lock.Locked())
        return false;
    auto object = ReadMachineJson(relative);
    if (!object || !update(*object))
        return false;
    RemoveStaleTemporaries(path);
    const bool written = WriteFileAtomic(path, FormatJson(*object), Durability::ProcessCrash);
    StepTaken();
    return written;
}

} // namespace Platform
