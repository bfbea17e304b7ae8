/*
 * Turns an adapter's display groups into JSON text and back. Each record is stored as the hex text
 * of its raw bytes, so the file depends on the memory layout of the record structs: a text whose
 * length does not match the struct's size makes the whole parse fail. ParseGroupStore and
 * WriteGroupStore must agree on every key, since the reader accepts no group in which one of the
 * record lists is absent.
 */
#include "standins/vyxlib/VyxGroupStore.h"

#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "standins/vyxlib/VyxGroups.h"

#include <set>

namespace VyxSim {

namespace {

// Store files: records as hex texts.
bool FromHex(const std::string& s, void* record, size_t size)
{
    // Two digits stand for each byte; the check also keeps the loop below inside the text.
    if (s.size() != size * 2)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        // Upper-case digits are refused too, as Hex writes lower case only.
        return -1;
    };
    auto* bytes = static_cast<unsigned char*>(record);
    for (size_t i = 0; i < size; ++i) {
        const int hi = nibble(s[2 * i]);
        const int lo = nibble(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // Bytes are stored as they are decoded, so after a failure the record may be partly filled
        // and must be dropped.
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

template <class T>
bool ListFromJson(const Platform::JsonValue& v, std::vector<T>* list)
{
    // A list that is absent is refused like one of the wrong type; an empty array is fine.
    if (!v.IsArray())
        return false;
    for (const Platform::JsonValue& item : v.Items()) {
        T record{};
        if (!item.IsString() || !FromHex(item.ToString(), &record, sizeof record))
            return false;
        list->push_back(record);
    }
    return true;
}

template <class T>
Platform::JsonValue ListToJson(const std::vector<T>& list)
{
    Platform::JsonValue::Array out;
    for (const T& record : list)
        out.emplace_back(Hex(record));
    return out;
}

} // namespace

std::optional<std::vector<StoredGroup>> ParseGroupStore(const std::string& text)
{
    const std::optional<Platform::JsonValue> document = Platform::ParseJson(text);
    if (!document || !document->IsObject())
        return std::nullopt;
    std::vector<StoredGroup> groups;
    std::set<int> indices;
    for (const Platform::JsonValue& o : (*document)["groups"].Items()) {
        StoredGroup g;
        const Platform::JsonValue& index = o["index"];
        // The insert both records the index and detects a repeated one; a negative index would
        // clash with the -1 that callers use for no group.
        if (!index.IsNumber() || index.ToInt(-1) < 0 || !indices.insert(index.ToInt()).second)
            return std::nullopt;
        g.index = index.ToInt();
        g.enabled = o["enabled"].ToBool(false);
        // One bad record rejects the whole file, not just its group, so a caller never gets part
        // of a store.
        if (!o["map"].IsString() || !FromHex(o["map"].ToString(), &g.map, sizeof g.map) ||
            !ListFromJson(o["targets"], &g.targets) || !ListFromJson(o["nativeModes"], &g.nativeModes) ||
            !ListFromJson(o["nativeOffsets"], &g.nativeOffsets) || !ListFromJson(o["bezelModes"], &g.bezelModes) ||
            !ListFromJson(o["transientModes"], &g.transientModes) || !ListFromJson(o["offsets"], &g.offsets))
            return std::nullopt;
        groups.push_back(std::move(g));
    }
    return groups;
}

bool WriteGroupStore(const std::filesystem::path& file, const std::vector<StoredGroup>& groups)
{
    Platform::JsonValue::Array list;
    for (const StoredGroup& g : groups) {
        list.emplace_back(Platform::JsonValue::Object{
            {"index", g.index},
            {"enabled", g.enabled},
            {"map", Hex(g.map)},
            {"targets", ListToJson(g.targets)},
            {"nativeModes", ListToJson(g.nativeModes)},
            {"nativeOffsets", ListToJson(g.nativeOffsets)},
            {"bezelModes", ListToJson(g.bezelModes)},
            {"transientModes", ListToJson(g.transientModes)},
            {"offsets", ListToJson(g.offsets)},
        });
    }
    return Platform::WriteFileAtomic(file, Platform::FormatJson(Platform::JsonValue::Object{{"groups", list}}));
}

std::string Hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first, the order FromHex expects: 0x2F becomes "2f".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

} // namespace VyxSim
