#include "platform/MachineJson.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace Platform {

namespace fs = std::filesystem;

std::optional<QJsonObject> ReadMachineJson(const fs::path& relative)
{
    const fs::path path = MachineRoot() / relative;
    auto content = ReadFile(path, FollowLink::No);
    if (!content)
        return QJsonObject{};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*content), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        ReportProblem("malformed " + path.string() + ": " + error.errorString().toStdString());
        return std::nullopt;
    }
    return doc.object();
}

bool UpdateMachineJson(const fs::path& relative, const std::function<bool(QJsonObject&)>& update)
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
    return WriteFileAtomic(path, QJsonDocument(*object).toJson(QJsonDocument::Indented).toStdString());
}

} // namespace Platform
