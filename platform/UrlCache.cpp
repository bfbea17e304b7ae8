/*
 * Keeps a capped list of addresses in one text file that the processes of the machine share. Both
 * changes take the same path: lock, read the whole index, edit the list in memory, write the whole
 * index back. The lock has to span the read and the write, or a change another process made in
 * between would be overwritten.
 */
#include "platform/UrlCache.h"

#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <algorithm>

namespace Platform {

namespace {

std::filesystem::path IndexFile()
{
    return MachineRoot() / "urlcache.txt";
}

std::filesystem::path LockFile()
{
    return MachineRoot() / "urlcache.lock";
}

// An address is one line: line breaks would split it.
bool IsStorable(const std::string& url)
{
    return !url.empty() && url.find_first_of("\r\n") == std::string::npos;
}

bool WriteEntries(const std::vector<std::string>& entries)
{
    std::string content;
    for (const std::string& entry : entries)
        content += entry + '\n';
    return WriteFileAtomic(IndexFile(), content, Durability::ProcessCrash);
}

} // namespace

std::vector<std::string> UrlCacheEntries()
{
    return ReadLines(IndexFile());
}

bool RecordUrlCacheEntry(const std::string& url)
{
    if (!IsStorable(url))
        return false;
    FileLock lock(LockFile());
    std::vector<std::string> entries = UrlCacheEntries();
    entries.erase(std::remove(entries.begin(), entries.end(), url), entries.end());
    entries.push_back(url);
    // With 513 entries only the first, the oldest, is erased and 512 stay.
    if (entries.size() > UrlCacheCapacity)
        entries.erase(entries.begin(), entries.end() - static_cast<long>(UrlCacheCapacity));
    // Without the lock the list read above may already be stale, so nothing is written.
    return lock.Locked() && WriteEntries(entries);
}

bool DeleteUrlCacheEntry(const std::string& url)
{
    FileLock lock(LockFile());
    std::vector<std::string> entries = UrlCacheEntries();
    const auto kept = std::remove(entries.begin(), entries.end(), url);
    if (kept == entries.end())
        return false;
    entries.erase(kept, entries.end());
    return lock.Locked() && WriteEntries(entries);
}

} // namespace Platform
