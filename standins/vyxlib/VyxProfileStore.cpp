/*
 * Keeps a JSON file of application profiles: areas that hold named property lists and the
 * assignments that tie a program's file name, folder and version to one of them. Readers get a
 * shared, immutable store from CurrentProfileStore, parsed again only when the file's identity
 * changes. EditProfileStore changes a private copy under the driver's lock file, writes the whole
 * file and then swaps the cached store, so readers holding the old one are undisturbed. Lookups go
 * through indexes of list positions, which Reindex must rebuild after the lists change. The
 * helpers at the end convert property values and texts between UTF-8, UTF-16 and raw bytes.
 */
#include "standins/vyxlib/VyxProfileStore.h"

#include "interfaces/VyxLib.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineJson.h"
#include "platform/TextUtil.h"
#include "standins/vyxlib/VyxMachine.h"

#include <mutex>


namespace VyxSim {

namespace {

// What tells one version of the file from another: its path, and its inode,
// size and modification time (none when it is missing).
struct FileIdentity {
    std::string path;
    // Two missing files at the same path compare equal, so the empty store of a missing file is
    // cached like a parsed one.
    std::optional<Platform::FileState> state;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::filesystem::path& path)
{
    return {path.string(), Platform::FileStateOf(path)};
}

struct Cache {
    // Guards all the members below; EditProfileStore holds it across the whole edit, including the
    // write.
    std::mutex mutex;
    FileIdentity identity;
    // Replaced as a whole, not changed in place, because callers may still hold the previous
    // store.
    std::shared_ptr<const ProfileStore> store;
    bool malformed = false; // store is the empty one read in place of a malformed file
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

// Returns false so that a parser can report and leave in one statement; a null error drops the
// reason.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// UTF-8 as code points; a byte that starts no valid sequence (an overlong
// form, a surrogate, beyond U+10FFFF, cut short) becomes U+FFFD.
std::u32string DecodeUtf8(const std::string& text)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        // The lead byte's high bits give the length; 0 marks a stray continuation byte or a byte
        // of 0xF8 and above.
        const int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= n;
        for (int k = 1; valid && k < length; ++k) {
            // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
            // The loop does not run for a sequence cut short, which keeps it from reading past the
            // text.
            valid = (p[i + static_cast<std::size_t>(k)] & 0xC0) == 0x80;
            c = c << 6 | (p[i + static_cast<std::size_t>(k)] & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= kSmallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        out += valid ? c : U'\uFFFD';
        // After an invalid byte only that byte is skipped, so a valid sequence right behind it is
        // still read; C0 80 thus gives two U+FFFD.
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

// A text member that may be left out; anything but a text is malformed.
bool OptionalText(const Platform::JsonValue& o, const char* name, std::optional<std::string>* out, std::string* error)
{
    if (!o.Has(name))
        return true;
    const Platform::JsonValue& v = o[name];
    if (!v.IsString())
        return Fail(error, std::string("\"") + name + "\" is not a text");
    *out = v.ToString();
    return true;
}

// Fills the property from one JSON object and stops at the first problem, when the property may be
// half filled. Its callers then drop the whole store, so a single bad property makes the file
// malformed.
bool ParseProperty(const Platform::JsonValue& value, StoreProperty* property, std::string* error)
{
    if (!value.IsObject())
        return Fail(error, "a property is not an object");
    const Platform::JsonValue& o = value;
    std::optional<std::string> name;
    std::optional<std::string> text;
    if (!OptionalText(o, "name", &name, error) || !OptionalText(o, "value", &text, error))
        return false;
    if (!name || name->empty() || name->size() > kMaxPropertyName)
        return Fail(error, "a property needs a name of 1 to 63 bytes");
    property->name = *name;
    property->value = text.value_or("");
    const Platform::JsonValue& type = o["type"];
    // A missing or non-numeric type becomes -1, which the next check refuses.
    property->type = type.IsNumber() ? type.ToInt(-1) : -1;
    if (property->type != kPropertyText && property->type != kPropertyBinary)
        return Fail(error, "property \"" + *name + "\" has no type 2 or 5");
    // An empty binary value is allowed and stands for no data; see PropertyData.
    if (property->type == kPropertyBinary && !property->value.empty() && !BinaryNumber(property->value))
        return Fail(error, "property \"" + *name + "\" is not a decimal number");
    const Platform::JsonValue& declared = o["declaredSize"];
    if (o.Has("declaredSize")) {
        // The range is checked before the cast, since converting a double that does not fit an int
        // is undefined. The last comparison refuses fractions such as 1.5.
        const double d = declared.ToNumber(-1);
        if (!declared.IsNumber() || d < 0 || d > 0x7FFFFFFF || d != static_cast<int>(d))
            return Fail(error, "property \"" + *name + "\" has a bad \"declaredSize\"");
        property->declaredSize = static_cast<int>(d);
    }
    return true;
}

bool ParseArea(const std::string& name, const Platform::JsonValue& value, StoreArea* area, std::string* error)
{
    area->name = name;
    if (!value.IsObject())
        return Fail(error, "area \"" + area->name + "\" is not an object");
    const Platform::JsonValue& o = value;
    const Platform::JsonValue& profiles = o["profiles"];
    if (o.Has("profiles") && !profiles.IsObject())
        return Fail(error, "the profiles of area \"" + area->name + "\" are not an object");
    for (const auto& [profileName, properties] : profiles.Members()) {
        StoreProfile profile;
        profile.name = profileName;
        if (!properties.IsArray())
            return Fail(error, "profile \"" + profile.name + "\" is not a list of properties");
        for (const Platform::JsonValue& p : properties.Items()) {
            StoreProperty property;
            if (!ParseProperty(p, &property, error))
                return false;
            profile.properties.push_back(std::move(property));
        }
        area->profiles.push_back(std::move(profile));
    }
    const Platform::JsonValue& assignments = o["assignments"];
    if (o.Has("assignments") && !assignments.IsArray())
        return Fail(error, "the assignments of area \"" + area->name + "\" are not a list");
    for (const Platform::JsonValue& v : assignments.Items()) {
        if (!v.IsObject())
            return Fail(error, "an assignment of area \"" + area->name + "\" is not an object");
        const Platform::JsonValue& a = v;
        StoreAssignment assignment;
        if (!OptionalText(a, "title", &assignment.title, error) || !OptionalText(a, "path", &assignment.path, error) ||
            !OptionalText(a, "fileName", &assignment.fileName, error) ||
            !OptionalText(a, "version", &assignment.version, error) ||
            !OptionalText(a, "fileVersion", &assignment.fileVersion, error) ||
            !OptionalText(a, "profile", &assignment.profile, error))
            return false;
        area->assignments.push_back(std::move(assignment));
    }
    // The lookups read only the indexes, so without this the area would seem to have no profiles
    // or assignments.
    area->Reindex();
    return true;
}

// Leaves an absent text out of the object, so that absent and empty stay distinct through a write
// and the next read.
void PutText(Platform::JsonValue::Object& o, const char* name, const std::optional<std::string>& text)
{
    if (text)
        o[name] = *text;
}

// The store as the file holds it; a missing file is an empty store.
std::optional<ProfileStore> ReadStoreFile(const std::filesystem::path& path, bool exists, std::string* error)
{
    if (!exists)
        return ProfileStore{};
    const Platform::FileRead file = Platform::ReadRegularFile(path, Platform::kMaxMachineFileBytes);
    if (!file.Ok()) {
        Fail(error, "cannot read " + path.string() + ": " + file.why);
        return std::nullopt;
    }
    auto store = ParseProfileStore(file.bytes, error);
    if (!store && error)
        *error = "malformed " + path.string() + ": " + *error;
    return store;
}

// The store of that version of the file: the cached one when it is current.
// Called with the cache's mutex held.
std::shared_ptr<const ProfileStore> LoadLocked(Cache& cache, const FileIdentity& identity, std::string* error)
{
    // For a malformed file already reported, this returns the empty store cached in its place.
    if (cache.store && cache.identity == identity)
        return cache.store;
    auto store = ReadStoreFile(identity.path, identity.state.has_value(), error);
    if (!store)
        return nullptr;
    // The identity was taken before the read. If the file changes in between, the store is kept
    // under the older identity and the next call reads it again.
    cache.identity = identity;
    cache.store = std::make_shared<const ProfileStore>(std::move(*store));
    cache.malformed = false;
    return cache.store;
}

} // namespace

// The pointer leads into the profiles list and lasts only as long as that list is neither changed
// nor destroyed.
const StoreProfile* StoreArea::FindProfile(const std::string& profileName) const
{
    const auto it = byProfileName.find(profileName);
    return it == byProfileName.end() ? nullptr : &profiles[it->second];
}

namespace {

// "" and "*" name the same folder: any.
std::string IdentityPath(const std::string& path)
{
    const std::string folded = FoldPath(path);
    return folded.empty() ? "*" : folded;
}

} // namespace

// Finds the assignment that is the same entry, not one that applies: wildcards are compared as
// plain text, and a missing version equals "". "C:/Games" and "c:\games" are the same folder.
// Returns the position in assignments, or -1.
int StoreArea::FindAssignment(const std::string& fileName, const std::string& path, const std::string& version) const
{
    const auto it = byFileName.find(Platform::AsciiLower(fileName));
    if (it == byFileName.end())
        return -1;
    const std::string wanted = IdentityPath(path);
    for (size_t i : it->second) {
        const StoreAssignment& a = assignments[i];
        if (a.version.value_or("") == version && IdentityPath(a.path.value_or("")) == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

// Finds the first assignment in list order that applies to a program, treating stored paths as
// wildcard patterns. A null version accepts any version, while an empty one accepts only
// assignments whose version is missing or empty.
const StoreAssignment* StoreArea::Match(const std::string& fileName, const std::string& path,
                                        const std::string* version) const
{
    const auto it = byFileName.find(Platform::AsciiLower(fileName));
    if (it == byFileName.end())
        return nullptr;
    const std::string searched = FoldPath(path);
    for (size_t i : it->second) {
        const StoreAssignment& a = assignments[i];
        if (version && a.version.value_or("") != *version)
            continue;
        const std::string pattern = FoldPath(a.path.value_or(""));
        // A stored path that is empty or "*" matches any folder; an empty
        // searched folder matches only those.
        if (pattern.empty() || pattern == "*" || (!searched.empty() && WildcardMatch(pattern, searched)))
            return &a;
    }
    return nullptr;
}

// Must run after entries are added, removed, reordered or renamed, because the indexes hold
// positions in the lists. Assignments without a file name are not indexed, so neither
// FindAssignment nor Match returns them.
void StoreArea::Reindex()
{
    byFileName.clear();
    // Ascending positions keep list order within one file name, which decides the winner when
    // several assignments match.
    for (size_t i = 0; i < assignments.size(); ++i)
        if (assignments[i].fileName)
            byFileName[Platform::AsciiLower(*assignments[i].fileName)].push_back(i);
    byProfileName.clear();
    for (size_t i = 0; i < profiles.size(); ++i)
        byProfileName.emplace(profiles[i].name, i);
}

const StoreArea* ProfileStore::FindArea(const std::string& areaName) const
{
    for (const StoreArea& a : areas)
        if (a.name == areaName)
            return &a;
    return nullptr;
}

StoreArea* ProfileStore::FindArea(const std::string& areaName)
{
    // Reuses the const search; the cast only removes the const that the static_cast added.
    return const_cast<StoreArea*>(static_cast<const ProfileStore*>(this)->FindArea(areaName));
}

std::filesystem::path ProfileStoreFile()
{
    return DriverDir() / "profiles.json";
}

std::optional<ProfileStore> ParseProfileStore(const std::string& json, std::string* error)
{
    std::string parseError;
    const std::optional<Platform::JsonValue> document = Platform::ParseJson(json, &parseError);
    if (!document || !document->IsObject()) {
        Fail(error, document ? std::string("not an object") : parseError);
        return std::nullopt;
    }
    const Platform::JsonValue& root = *document;
    ProfileStore store;
    if (!OptionalText(root, "release", &store.release, error))
        return std::nullopt;
    const Platform::JsonValue& areas = root["areas"];
    if (root.Has("areas") && !areas.IsObject()) {
        Fail(error, "\"areas\" is not an object");
        return std::nullopt;
    }
    for (const auto& [areaName, areaValue] : areas.Members()) {
        StoreArea area;
        if (!ParseArea(areaName, areaValue, &area, error))
            return std::nullopt;
        store.areas.push_back(std::move(area));
    }
    return store;
}

// Writes exactly the members the parser knows. A new field has to be added both there and here, or
// the next edit drops it from the file.
std::string ProfileStoreJson(const ProfileStore& store)
{
    Platform::JsonValue::Object root;
    PutText(root, "release", store.release);
    Platform::JsonValue::Object areas;
    for (const StoreArea& area : store.areas) {
        Platform::JsonValue::Object profiles;
        for (const StoreProfile& profile : area.profiles) {
            Platform::JsonValue::Array properties;
            for (const StoreProperty& p : profile.properties) {
                Platform::JsonValue::Object o{{"name", p.name}, {"type", p.type}, {"value", p.value}};
                // A negative size means that none was declared, so it is left out; 0 is a declared
                // size and is kept.
                if (p.declaredSize >= 0)
                    o["declaredSize"] = p.declaredSize;
                properties.emplace_back(std::move(o));
            }
            profiles[profile.name] = std::move(properties);
        }
        Platform::JsonValue::Array assignments;
        for (const StoreAssignment& a : area.assignments) {
            Platform::JsonValue::Object o;
            PutText(o, "title", a.title);
            PutText(o, "path", a.path);
            PutText(o, "fileName", a.fileName);
            PutText(o, "version", a.version);
            PutText(o, "fileVersion", a.fileVersion);
            PutText(o, "profile", a.profile);
            assignments.emplace_back(std::move(o));
        }
        areas[area.name] =
            Platform::JsonValue::Object{{"profiles", std::move(profiles)}, {"assignments", std::move(assignments)}};
    }
    root["areas"] = std::move(areas);
    return Platform::FormatJson(root);
}

// Never returns null: a file that cannot be read or parsed gives an empty store. Pointers found in
// the store are valid while the caller keeps the shared pointer.
std::shared_ptr<const ProfileStore> CurrentProfileStore()
{
    const FileIdentity identity = IdentityOf(ProfileStoreFile());
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    std::string error;
    if (auto store = LoadLocked(cache, identity, &error))
        return store;
    // Kept under this version of the file, so the problem is reported once.
    Platform::ReportProblem(error + "; the profile store is read as empty");
    cache.identity = identity;
    cache.store = std::make_shared<const ProfileStore>();
    // Tells EditProfileStore not to start from this empty store, which would overwrite the
    // malformed file.
    cache.malformed = true;
    return cache.store;
}

// The callback gets a copy of the store and returns 0 to have it written. Any other result
// discards the copy and is passed on, except kStoreUnchanged, which becomes 0. The callback must
// not call CurrentProfileStore or EditProfileStore, as the cache's mutex is already held and is
// not recursive.
int EditProfileStore(const std::function<int(ProfileStore&)>& edit)
{
    // Taken before the file is examined and held until after the write, so that another holder of
    // this lock cannot write in between and have its change lost.
    Platform::FileLock lock(DriverDir() / ".lock");
    if (!lock.Locked()) {
        Platform::ReportProblem("cannot lock " + (DriverDir() / ".lock").string());
        return VYX_ERR;
    }
    const std::filesystem::path path = ProfileStoreFile();
    Cache& cache = TheCache();
    std::lock_guard cacheLock(cache.mutex);
    FileIdentity identity = IdentityOf(path);
    // A malformed file is never replaced by an edit.
    std::optional<ProfileStore> store;
    std::string error;
    if (cache.store && cache.identity == identity && !cache.malformed)
        store = *cache.store;
    else
        store = ReadStoreFile(path, identity.state.has_value(), &error);
    if (!store) {
        Platform::ReportProblem(error + "; the profile store is left as it is");
        return VYX_ERR;
    }
    if (int result = edit(*store))
        return result == kStoreUnchanged ? 0 : result;
    // The callback may have moved entries, and this store is about to be cached without being
    // parsed again.
    for (StoreArea& area : store->areas)
        area.Reindex();
    if (!Platform::WriteFileAtomic(path, ProfileStoreJson(*store))) {
        Platform::ReportProblem("cannot write " + path.string());
        return VYX_ERR;
    }
    // Takes the identity of the file just written, so the next reader uses this store without
    // parsing the file.
    cache.identity = IdentityOf(path);
    cache.store = std::make_shared<const ProfileStore>(std::move(*store));
    cache.malformed = false;
    return 0;
}

// Folds ASCII letters and slashes only. A trailing separator stays, so "C:/Games/" becomes
// "c:\games\" and differs from "c:\games".
std::string FoldPath(const std::string& path)
{
    std::string out = Platform::AsciiLower(path);
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// Matches the whole text, with * for any run of bytes and ? for exactly one. It compares case, so
// callers fold both sides first.
bool WildcardMatch(const std::string& pattern, const std::string& text)
{
    // Greedy with one back-track point: linear for every pattern.
    size_t p = 0;
    size_t t = 0;
    size_t star = std::string::npos;
    size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Lets the star match nothing at first and remembers where to resume if that fails.
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            // Gives the last star one more byte and retries. For "a*bc" and "abbc", the first try
            // fails at the second b; the star then takes the first b and "bc" matches the rest.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "abc*" accepts "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Accepts 1 to 10 decimal digits without sign or spaces, up to 4294967295. Ten digits cannot
// overflow the 64-bit sum, so one range check at the end is enough.
std::optional<std::uint32_t> BinaryNumber(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// Gives the value's raw bytes: a binary number as four bytes, lowest first (258 becomes 02 01 00
// 00), or no bytes when its value is empty. A text is UTF-16LE with a two-byte terminator, so "A"
// becomes 41 00 00 00.
std::string PropertyData(const StoreProperty& property)
{
    std::string data;
    if (property.type == kPropertyBinary) {
        if (auto n = BinaryNumber(property.value))
            for (int i = 0; i < 4; ++i)
                data += static_cast<char>((*n >> (8 * i)) & 0xFF);
        return data;
    }
    return Utf16LeBytes(property.value) + std::string(2, '\0');
}

// Reads up to the first zero unit; a null pointer gives an empty text.
std::string Utf8(const char16_t* text)
{
    std::string bytes;
    for (; text && *text; ++text) {
        bytes += static_cast<char>(*text & 0xFF);
        bytes += static_cast<char>(*text >> 8);
    }
    std::string out;
    for (char32_t c : Platform::DecodeUtf16(bytes, false))
        Platform::AppendUtf8(out, c);
    return out;
}

std::string Utf16LeBytes(const std::string& text)
{
    std::string bytes;
    for (char16_t c : Utf16(text)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (char32_t c : DecodeUtf8(text)) {
        if (c >= 0x10000) {
            // Splits a code point above U+FFFF into a surrogate pair: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Reads the file afresh, past the cache and without the lock, and hands the reason to the caller
// instead of reporting it.
std::optional<ProfileStore> ReadProfileStore(std::string* error)
{
    // Only a path with nothing at it is an empty store: whatever else is
    // there (a FIFO, a folder, a link to a device) is refused with why.
    const std::filesystem::path path = ProfileStoreFile();
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as something there and fails
    // in the read. A failed status query is not "not found" either.
    const bool anything = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
    return ReadStoreFile(path, anything, error);
}

} // namespace VyxSim
