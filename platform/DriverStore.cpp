/*
 * Reads INF files as lines of text and removes the OEM ones from the INF folder. Reading goes from
 * bytes through an encoding guess to UTF-8 and then to lines, and the class GUID lookup scans
 * those lines. Both uninstall calls check the file name first and then share one removal routine,
 * which deletes the INF, then its .pnf, and journals the removal. No state is kept between calls:
 * each one looks at the disk afresh.
 */
#include "platform/DriverStore.h"

#include "platform/FileUtil.h"
#include "platform/Guid.h"
#include "platform/Journal.h"
#include "platform/TextUtil.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <cctype>

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInfBytes = 4u << 20;

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::optional<std::string> FromUtf16(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 2);
    for (char32_t cp : DecodeUtf16(bytes, bigEndian))
        AppendUtf8(out, cp);
    return out;
}

// The marks are tested before the NUL search, because UTF-16 text normally holds NUL bytes and
// would otherwise be taken for binary data.
std::optional<std::string> DecodeInf(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return FromUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return FromUtf16(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (bytes.find('\0') == std::string_view::npos)
        return std::string(bytes);
    // UTF-16 LE without a mark: text whose every second byte is mostly zero.
    if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0')
        return FromUtf16(bytes, false);
    return std::nullopt;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // For "a\r\n" end is 2 and stop is 1, which gives "a". The test end > start keeps text[end
        // - 1] inside the current line when that line is empty.
        size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(text.substr(start, stop - start));
        // A line end at the very end of the text adds no empty last line, since start then equals
        // the size.
        start = end + 1;
    }
    return lines;
}

std::string TrimmedBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool IsOemInfName(const std::string& name)
{
    const std::string lower = AsciiLower(name);
    // "oem.inf" has 7 characters, so a longer name has at least one character between prefix and
    // suffix; for "oem12.inf" the digits checked are "12". As only digits pass, the name can hold
    // no path separator, which UninstallOemInf relies on when it builds a path from it.
    return lower.size() > 7 && lower.starts_with("oem") && lower.ends_with(".inf") &&
           std::all_of(lower.begin() + 3, lower.end() - 4, [](unsigned char c) { return std::isdigit(c); });
}

bool RemoveInfFiles(const fs::path& inf)
{
    std::error_code ec;
    // Neither the INF nor a folder on the way to it may be a link out.
    if (HasLinkBelowRoot(inf) || fs::symlink_status(inf, ec).type() != fs::file_type::regular)
        return false;
    // The INF goes first: if it cannot be removed, the .pnf stays and nothing is journaled.
    if (!fs::remove(inf, ec))
        return false;
    fs::path pnf = inf;
    pnf.replace_extension(".pnf");
    // A .pnf that is not found or cannot be removed does not change the result; the INF alone
    // decides it.
    if (auto found = ResolveWindowsPath(*ToWindowsPath(pnf)))
        fs::remove(*found, ec);
    JournalRemoval("driver-package", inf.filename().string());
    return true;
}

} // namespace

fs::path InfFolder()
{
    return *ResolveWindowsPath(WindowsDirectory() + "\\INF");
}

std::optional<std::vector<std::string>> ReadInfLines(const fs::path& inf)
{
    auto content = ReadFileAtMost(inf, kMaxInfBytes);
    if (!content)
        return std::nullopt;
    return ParseInfLines(*content);
}

std::optional<std::vector<std::string>> ParseInfLines(std::string_view bytes)
{
    // Checked here as well, since callers may pass bytes that did not come through ReadInfLines.
    if (bytes.size() > kMaxInfBytes)
        return std::nullopt;
    auto text = DecodeInf(bytes);
    if (!text)
        return std::nullopt;
    return SplitLines(*text);
}

std::optional<std::string> InfClassGuid(const fs::path& inf)
{
    auto lines = ReadInfLines(inf);
    if (!lines)
        return std::nullopt;
    bool inVersion = false;
    for (const auto& raw : *lines) {
        const std::string line = TrimmedBlanks(raw);
        if (line.starts_with("[")) {
            // Each section header switches the flag, so a ClassGUID line outside [Version] is
            // passed over. Matching only the start allows text after the bracket.
            inVersion = AsciiLower(line).starts_with("[version]");
            continue;
        }
        const auto eq = line.find('=');
        if (!inVersion || eq == std::string::npos || AsciiLower(TrimmedBlanks(line.substr(0, eq))) != "classguid")
            continue;
        const auto guid = ParseGuid(TrimmedBlanks(line.substr(eq + 1)));
        // The first ClassGUID line decides: when its value does not parse, the search ends without
        // looking for another.
        return guid ? std::optional(FormatGuid(*guid)) : std::nullopt;
    }
    return std::nullopt;
}

std::uint32_t UninstallDriverPackage(const fs::path& inf)
{
    const fs::path folder = InfFolder();
    // The folders are compared as text after normalising, so "INF/./oem3.inf" passes; links on
    // disk are left to RemoveInfFiles.
    if (inf.parent_path().lexically_normal() != folder.lexically_normal() || !IsOemInfName(inf.filename().string()))
        return ERROR_INVALID_PARAMETER;
    return RemoveInfFiles(inf) ? 0 : ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
}

bool UninstallOemInf(const std::string& infName)
{
    if (!IsOemInfName(infName))
        return false;
    auto path = ResolveWindowsPath(WindowsDirectory() + "\\INF\\" + infName);
    return path && RemoveInfFiles(*path);
}

std::vector<std::string> OemInfNames(bool* unreadable)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A failed open or increment also ends the loop, so ec must be looked at afterwards to tell an
    // error from the end of the folder.
    for (fs::directory_iterator entry(InfFolder(), ec), end; !ec && entry != end; entry.increment(ec)) {
        std::string name = entry->path().filename().string();
        if (IsOemInfName(name))
            names.push_back(std::move(name));
    }
    const bool failed = ec && ec != std::errc::no_such_file_or_directory;
    if (unreadable)
        *unreadable = failed;
    // Names gathered before a failure are dropped, so that a partial list is not taken for the
    // whole store.
    if (failed)
        names.clear();
    return names;
}

} // namespace Platform
