/*
 * Stores a link as one flat JSON object and reads it back. Saving replaces the file atomically;
 * loading caps the size, then hands the text to the parser, which also works on its own. Writer
 * and reader share their key names, so a key renamed on one side alone is lost on reading.
 */
#include "platform/ShellLink.h"

#include "platform/FileUtil.h"
#include "platform/Json.h"

namespace Platform {

namespace {

// Far more than three paths need; a larger file is no link.
constexpr std::uintmax_t kMaxLinkSize = 64 * 1024;

} // namespace

bool SaveShellLink(const std::filesystem::path& path, const ShellLink& link)
{
    const JsonValue::Object content{{"target", link.target},
                                    {"arguments", link.arguments},
                                    {"appUserModelId", link.appUserModelId},
                                    {"iconLocation", link.iconLocation},
                                    {"iconIndex", link.iconIndex}};
    return WriteFileAtomic(path, FormatJson(content), Durability::ProcessCrash);
}

std::optional<ShellLink> LoadShellLink(const std::filesystem::path& path)
{
    const auto content = ReadFileAtMost(path, kMaxLinkSize);
    return content ? ParseShellLink(*content) : std::nullopt;
}

std::optional<ShellLink> ParseShellLink(const std::string& content)
{
    const auto value = ParseJson(content);
    // Only a string target makes the object a link. The other keys are not checked here, so a link
    // written without an icon still loads.
    if (!value || !value->IsObject() || !(*value)["target"].IsString())
        return std::nullopt;
    return ShellLink{(*value)["target"].ToString(), (*value)["arguments"].ToString(),
                     (*value)["appUserModelId"].ToString(), (*value)["iconLocation"].ToString(),
                     (*value)["iconIndex"].ToInt(0)};
}

} // namespace Platform
