/*
 * Answers questions about files, memory and the system by asking Qt and the platform layer, and
 * turns a missing answer into an empty string where text is returned.
 */
#include "core/base/SystemUtilities.h"

#include "platform/System.h"

#include <QFile>

#include <cstdio>

namespace SystemUtilities {

namespace {

unsigned long HighWord(std::uint32_t value)
{
    return (value >> 16) & 0xFFFF;
}

unsigned long LowWord(std::uint32_t value)
{
    return value & 0xFFFF;
}

} // namespace

bool FileExists(const QString& path)
{
    return QFile::exists(path);
}

QString GetFileVersion(const QString& path)
{
    const auto info = Platform::ReadFileVersionInfo(path.toStdString());
    if (!info)
        return {};
    return QString::asprintf("%lu.%lu.%lu.%lu", HighWord(info->fileVersionMS), LowWord(info->fileVersionMS),
                             HighWord(info->fileVersionLS), LowWord(info->fileVersionLS));
}

QString GetFileCompanyName(const QString& path)
{
    const auto info = Platform::ReadFileVersionInfo(path.toStdString());
    if (!info || info->translations.empty())
        return {};
    const auto [language, codePage] = info->translations.front();
    char block[9];
    // String tables are looked up by language and code page as four lowercase hex digits each, so
    // 0x0409 and 0x04B0 give "040904b0"; nine chars hold that and the terminator.
    std::snprintf(block, sizeof block, "%04x%04x", static_cast<unsigned>(language), static_cast<unsigned>(codePage));
    const auto table = info->strings.find(block);
    if (table == info->strings.end())
        return {};
    const auto company = table->second.find("CompanyName");
    if (company == table->second.end())
        return {};
    return QString::fromStdString(company->second);
}

std::uint64_t GetPrivateWorkingSet()
{
    return Platform::PrivateWorkingSetBytes();
}

bool Is64BitOS()
{
    return Platform::Is64BitOS();
}

} // namespace SystemUtilities
