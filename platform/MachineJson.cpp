#include "platform/MachineJson.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Journal.h"
#include "platform/MachineRoot.h"

namespace Platform {

namespace fs = std::filesystem;

std::optional<JsonValue> ReadMachineJson(const fs::path& relative)
{
    const fs::path path = MachineRoot() / relative;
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
