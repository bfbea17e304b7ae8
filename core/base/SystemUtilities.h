#pragma once
// File versions, the process's private working set and the processor
// architecture. Stateless; callable from any thread.
#include <QString>

#include <cstdint>

namespace SystemUtilities {

bool FileExists(const QString& path);

// The fixed file version of the file's version resource as four decimal
// numbers joined by "." (most significant first); empty when unreadable.
QString GetFileVersion(const QString& path);

// CompanyName of the version resource's first translation; empty when the
// version information or the value cannot be read.
QString GetFileCompanyName(const QString& path);

// The process's private working set in bytes; 0 when it cannot be read.
std::uint64_t GetPrivateWorkingSet();

bool Is64BitOS();

} // namespace SystemUtilities
