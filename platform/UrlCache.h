#pragma once
// The machine's URL cache (the record Windows keeps of downloaded
// addresses): a small index "<machine root>/urlcache.txt", one address a
// line, oldest first. Downloads never answer from it; it only records what
// was fetched, and a caller removes an address before fetching it again.
// Changes hold a lock file, so processes sharing the machine never lose one.
#include <cstddef>
#include <string>
#include <vector>

namespace Platform {

// The most addresses kept; the oldest go first.
constexpr std::size_t UrlCacheCapacity = 512;

// Records an address (moved to the end when it is already there).
bool RecordUrlCacheEntry(const std::string& url);
// DeleteUrlCacheEntryW: removes the address; false when it was not there or
// the index could not be written.
bool DeleteUrlCacheEntry(const std::string& url);
std::vector<std::string> UrlCacheEntries();

} // namespace Platform
