/*
 * Finds event trace names and decodes the log-enable block. ParseLogEnableRecord checks the size
 * before it reads any field, and ComponentIdList later cuts the ids at the end marker.
 */
#include "core/base/EventIds.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include <algorithm>

const char* FindEventTraceName(std::uint32_t id)
{
    const auto it = std::ranges::find(EventTraceNames, id, &EventTraceName::id);
    return it != EventTraceNames.end() ? it->name : nullptr;
}

std::vector<int> LogEnableRecord::ComponentIdList() const
{
    // The marker and whatever follows it are dropped: 3, 7, 48, 5 gives 3, 7, and a leading 48
    // gives an empty list.
    const auto end = std::ranges::find(componentIds, ComponentId::ListEnd);
    return std::vector<int>(componentIds.begin(), end);
}

namespace {

std::int32_t ReadLittleEndian32(const unsigned char* bytes)
{
    // Built byte by byte, so alignment and the machine's byte order do not matter: hex 30 00 00 00
    // gives 48.
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<LogEnableRecord> ParseLogEnableRecord(const void* data, std::size_t size)
{
    if (!data || size != LogEnableRecord::Size) {
        Log::ErrorF(ComponentId::Log, "Log enable record rejected: %zu bytes instead of %zu", size,
                    LogEnableRecord::Size);
        return std::nullopt;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    LogEnableRecord record;
    record.minPriority = ReadLittleEndian32(bytes);
    record.destination = ReadLittleEndian32(bytes + 4);
    // The ids follow the two 4-byte fields: the first is at byte 8, the last at 196, ending at
    // 200.
    for (int i = 0; i < LogEnableRecord::MaxComponentIds; ++i)
        record.componentIds[static_cast<std::size_t>(i)] = ReadLittleEndian32(bytes + 8 + 4 * i);
    return record;
}
