/*
 * Answers questions about the simulated machine from its JSON fact file, and a few about this
 * process and its sockets. Fact queries read the file afresh at each call, so an edit shows at the
 * next one; a function that needs several facts loads them once, so its answer comes from a single
 * state of the file. Facts are found by dotted path through one lookup, and small typed helpers on
 * top of it apply the fallbacks. Version information comes from a metadata file beside the file
 * asked about.
 */
#include "platform/System.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "platform/Shell.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sstream>
#include <sys/socket.h>

namespace Platform {

namespace {

// The machine's system.json; an empty object when missing or malformed.
// The object a JSON file holds; nullopt (reported, with what follows) when
// it holds something else.
std::optional<JsonValue> ParseObject(const std::string& content, const std::string& path, const char* consequence)
{
    // Preset for text that parses but is no object, a case in which the parser has no failure of
    // its own to describe.
    std::string error = "not an object";
    auto document = ParseJson(content, &error);
    if (!document || !document->IsObject()) {
        ReportProblem("malformed " + path + ": " + error + consequence);
        return std::nullopt;
    }
    return document;
}

// The machine's system.json; an empty object when missing or malformed.
JsonValue LoadSystemFacts()
{
    const auto path = MachineRoot() / "system.json";
    const JsonValue none(JsonValue::Object{});
    auto content = ReadFile(path);
    return content ? ParseObject(*content, path, "; using the default machine facts").value_or(none) : none;
}

// The value at a dotted path ("user.sid"); nullopt when a step is missing.
std::optional<JsonValue> Lookup(const JsonValue& root, const std::string& dotted)
{
    // The walk moves a pointer down the tree and copies only the value it ends on. "user.sid"
    // takes two steps: member "user" of the root, then member "sid" of that. An empty path takes
    // none and gives the root.
    const JsonValue* value = &root;
    std::istringstream in(dotted);
    std::string part;
    while (std::getline(in, part, '.')) {
        if (!value->Has(part))
            return std::nullopt;
        value = &(*value)[part];
    }
    return *value;
}

// Folds a missing fact into a JSON null, so callers can convert it without testing first. Those
// that must tell a missing fact from one of the wrong type use Lookup directly.
JsonValue FactOrNull(const JsonValue& facts, const char* path)
{
    return Lookup(facts, path).value_or(JsonValue());
}

int IntFact(const JsonValue& facts, const char* path, int fallback)
{
    return FactOrNull(facts, path).ToInt(fallback);
}

bool BoolFact(const char* path, bool fallback)
{
    return FactOrNull(LoadSystemFacts(), path).ToBool(fallback);
}

std::string StringFact(const char* path, const std::string& fallback)
{
    const JsonValue v = FactOrNull(LoadSystemFacts(), path);
    // A fact of another type counts as missing, but an empty string is a value and is kept.
    return v.IsString() ? v.ToString() : fallback;
}

std::string_view TrimmedWhitespace(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // An all-blank text has no first character to keep; passing npos on to substr would throw.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "a.b.c.d" -> four 16-bit words; false when malformed.
bool ParseVersion(const std::string& text, std::uint32_t& ms, std::uint32_t& ls)
{
    // The words are packed in pairs, the first of each pair in the high half: "10.0.19041.1" gives
    // ms 0x000A0000 and ls 0x4A610001. Both outputs are written only after every check has passed,
    // so a failed parse leaves them untouched.
    std::uint32_t words[4];
    std::istringstream in(text);
    std::string part;
    int count = 0;
    while (std::getline(in, part, '.')) {
        // A fifth part must be refused before it is stored, as the array holds four.
        if (count == 4)
            return false;
        const std::string_view digits = TrimmedWhitespace(part);
        std::uint32_t v = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // The number must fill the part, so "1a" fails where from_chars stops early, and it must
        // fit 16 bits, or it would spill into its neighbour when packed.
        if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size() || v > 0xFFFF)
            return false;
        words[count++] = v;
    }
    // getline yields no empty part after a final dot, so "1.2.3.4." also counts four parts and
    // needs the separate test.
    if (count != 4 || text.ends_with('.'))
        return false;
    ms = (words[0] << 16) | words[1];
    ls = (words[2] << 16) | words[3];
    return true;
}

} // namespace

OsVersion GetOsVersion()
{
    const JsonValue facts = LoadSystemFacts();
    // The struct's initial values serve as the fallbacks, so each missing fact takes its default
    // on its own while the others still apply.
    OsVersion v;
    v.major = IntFact(facts, "os.major", v.major);
    v.minor = IntFact(facts, "os.minor", v.minor);
    v.build = IntFact(facts, "os.build", v.build);
    v.productType = IntFact(facts, "os.productType", v.productType);
    v.servicePackMajor = IntFact(facts, "os.servicePackMajor", v.servicePackMajor);
    return v;
}

bool IsOsVersionOrGreater(int major, int minor, int servicePackMajor)
{
    const OsVersion os = GetOsVersion();
    // A lower field counts only when the higher ones are equal: 10.0 is later than 6.3 although
    // its minor number is smaller.
    if (os.major != major)
        return os.major > major;
    if (os.minor != minor)
        return os.minor > minor;
    return os.servicePackMajor >= servicePackMajor;
}

bool Is64BitOS()
{
    return BoolFact("is64Bit", true);
}

bool IsUserAdmin()
{
    return BoolFact("user.isAdmin", true);
}

std::string GeoRegion()
{
    return StringFact("user.geoRegion", "US");
}

std::string CurrentUserSid()
{
    return StringFact("user.sid", "S-1-5-21-1004336348-1177238915-682003330-1001");
}

std::string UserUiLanguage()
{
    return StringFact("user.uiLanguage", "en_US");
}

bool ParentalControlsOn()
{
    return BoolFact("user.parentalControls", false);
}

GEOID GetUserGeoID()
{
    // Nation ids as Windows numbers them.
    static const std::map<std::string, GEOID> kNations = {
        {"AU", 12},  {"BR", 32},  {"CA", 39},  {"CN", 45},  {"CZ", 75},  {"DK", 61},  {"FI", 77},
        {"FR", 84},  {"DE", 94},  {"GR", 98},  {"HK", 104}, {"HU", 109}, {"IN", 113}, {"IT", 118},
        {"JP", 122}, {"KR", 134}, {"MX", 166}, {"NL", 176}, {"NO", 177}, {"PL", 191}, {"PT", 193},
        {"RU", 203}, {"ES", 217}, {"SE", 221}, {"TH", 227}, {"TR", 235}, {"TW", 237}, {"GB", 242},
        {"US", 244},
    };
    std::string region = GeoRegion();
    // The table's keys are upper case, so a region written "us" is still found.
    std::transform(region.begin(), region.end(), region.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto it = kNations.find(region);
    return it == kNations.end() ? GEOID_NOT_AVAILABLE : it->second;
}

AdminTokenState QueryAdminToken()
{
    const JsonValue facts = LoadSystemFacts();
    const std::string token = FactOrNull(facts, "user.token").ToString();
    if (token == "unavailable")
        return AdminTokenState::TokenUnavailable;
    if (token == "groupsUnreadable")
        return AdminTokenState::GroupsUnreadable;
    // Any other token text, "ok" included, leaves the answer to the membership fact. A missing one
    // means member, in line with IsUserAdmin's default, while one that is no boolean is treated as
    // groups that cannot be read.
    const auto admin = Lookup(facts, "user.isAdmin");
    if (!admin)
        return AdminTokenState::Member;
    if (!admin->IsBool())
        return AdminTokenState::GroupsUnreadable;
    return admin->ToBool() ? AdminTokenState::Member : AdminTokenState::NotMember;
}

std::optional<std::uint32_t> ParentalControlRestrictions()
{
    const JsonValue facts = LoadSystemFacts();
    const auto flags = Lookup(facts, "user.parentalRestrictions");
    if (flags && flags->IsNumber()) {
        const double number = flags->ToNumber();
        // The range is tested before the cast, because converting a double that does not fit the
        // integer type is undefined. A fraction is cut off: 2.5 gives 2.
        if (number < 0 || number > 0xFFFFFFFF)
            return std::nullopt;
        return static_cast<std::uint32_t>(number);
    }
    // The fact is present but no number. Going on to the boolean fact would hide that, so the
    // settings count as unreadable.
    if (flags)
        return std::nullopt;
    const auto on = Lookup(facts, "user.parentalControls");
    if (!on)
        return 0u;
    if (!on->IsBool())
        return std::nullopt;
    return on->ToBool() ? WPCFLAG_WEB_FILTERED : 0u;
}

namespace {

std::string UserNameOf(const JsonValue& facts)
{
    const JsonValue name = FactOrNull(facts, "user.name");
    std::string text = name.IsString() ? name.ToString() : "User";
    // The name becomes a folder under C:\Users, so a text that would name another directory or add
    // a level to the path gives way to the default.
    if (text.empty() || text == "." || text == ".." || text.find_first_of("/\\") != std::string::npos)
        return "User";
    return text;
}

} // namespace

std::string UserName()
{
    return UserNameOf(LoadSystemFacts());
}

EnvironmentBlock MachineEnvironment()
{
    const JsonValue facts = LoadSystemFacts();
    const std::string profile = "C:\\Users\\" + UserNameOf(facts);
    // Builds a folder's Windows path from its place: under the user's profile when it belongs
    // there, else under the root of drive C.
    const auto folder = [&profile](KnownFolder known) {
        const KnownFolderPlace place = PlaceOf(known);
        return (place.inProfile ? profile + "\\" : std::string("C:\\")) + place.path;
    };
    // HOMEPATH is the profile without its two-character drive: "C:\Users\User" splits into
    // HOMEDRIVE "C:" and HOMEPATH "\Users\User", which join to USERPROFILE again.
    EnvironmentBlock block = {
        {"SystemDrive", "C:"},
        {"SystemRoot", "C:\\Windows"},
        {"windir", "C:\\Windows"},
        {"ProgramFiles", "C:\\Program Files"},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
        {"ProgramData", folder(KnownFolder::CommonAppData)},
        {"ALLUSERSPROFILE", folder(KnownFolder::CommonAppData)},
        {"PUBLIC", "C:\\Users\\Public"},
        {"USERPROFILE", profile},
        {"HOMEDRIVE", "C:"},
        {"HOMEPATH", profile.substr(2)},
        {"LOCALAPPDATA", folder(KnownFolder::LocalAppData)},
        {"APPDATA", folder(KnownFolder::RoamingAppData)},
        {"TEMP", folder(KnownFolder::Temp)},
        {"TMP", folder(KnownFolder::Temp)},
        {"USERNAME", UserNameOf(facts)},
        {"OS", "Windows_NT"},
    };
    // Taken from the facts already loaded, with the same default as Is64BitOS, so that the whole
    // block describes one state of the machine.
    if (FactOrNull(facts, "is64Bit").ToBool(true)) {
        block.insert(block.end(), {{"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                                   {"ProgramW6432", "C:\\Program Files"},
                                   {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
                                   {"CommonProgramW6432", "C:\\Program Files\\Common Files"}});
    }
    const JsonValue set = FactOrNull(facts, "environment");
    if (!set.IsObject())
        return block;
    // The machine's own settings come last so that they can override the variables built above.
    for (const auto& member : set.Members()) {
        const std::string& name = member.first;
        const JsonValue& value = member.second;
        // An equals sign ends a name in an environment block and a NUL ends the entry, so a name
        // can hold neither. The explicit length 2 keeps the NUL in the search set, which would
        // otherwise end at it.
        if (!value.IsString() || name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
            continue;
        // Matching without case keeps one entry per name: a setting "temp" changes the value of
        // TEMP, which keeps its spelling and its place in the block.
        const auto same = std::find_if(block.begin(), block.end(),
                                       [&](const auto& entry) { return EqualsNoCase(entry.first, name); });
        if (same != block.end())
            same->second = value.ToString();
        else
            block.emplace_back(name, value.ToString());
    }
    return block;
}

std::optional<std::string> FindVariable(const EnvironmentBlock& block, std::string_view name)
{
    for (const auto& [key, value] : block)
        if (EqualsNoCase(key, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> MachineEnvironmentVariable(std::string_view name)
{
    return FindVariable(MachineEnvironment(), name);
}

std::optional<std::uint64_t> InstalledMemoryKilobytes()
{
    const auto facts = LoadSystemFacts();
    const auto v = Lookup(facts, "memory.installedKB");
    // 16 shifted by 20 is 16,777,216 kilobytes, which is 16 GB.
    if (!v)
        return std::uint64_t{16} << 20;
    const double kb = v->ToNumber(-1);
    // The order matters: type and range are settled before the cast, which is undefined for a
    // double out of range. The negated comparison would also refuse a NaN. The last test refuses
    // fractions, as 0.5 casts to 0 and no longer compares equal. Up to the bound, 2^53, a double
    // holds each whole number exactly.
    if (!v->IsNumber() || !(kb >= 0) || kb > 9007199254740992.0 || kb != static_cast<double>(static_cast<std::uint64_t>(kb)))
        return std::nullopt;
    return static_cast<std::uint64_t>(kb);
}

std::string SystemDirectory()
{
    return "C:\\Windows\\System32";
}

std::string ProcessorName()
{
    return StringFact("processor.name", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
}

std::optional<std::string> SystemFact(const std::string& path)
{
    const JsonValue v = FactOrNull(LoadSystemFacts(), path.c_str());
    if (v.IsString())
        return v.ToString();
    if (v.IsBool())
        return v.ToBool() ? "true" : "false";
    if (v.IsNumber()) {
        char text[32];
        // Seventeen significant digits bring a double back unchanged from its text. Whole numbers
        // of ordinary size print plainly, 16 as "16", while 0.1 shows as 0.10000000000000001. The
        // longest result, with sign and exponent, fits the buffer.
        std::snprintf(text, sizeof text, "%.17g", v.ToNumber());
        return text;
    }
    // A null, an array or an object has no text form here and answers like a missing fact.
    return std::nullopt;
}

std::optional<FileVersionInfo> ReadFileVersionInfo(const std::string& path)
{
    const std::string metaPath = path + ".version";
    const auto content = ReadFile(metaPath);
    // Without a metadata file the parser is not called, so its report is kept for content that is
    // there but is no object.
    const auto root = content ? ParseObject(*content, metaPath, " (version information)") : std::nullopt;
    if (!root)
        return std::nullopt;
    FileVersionInfo info;
    if (!ParseVersion((*root)["FileVersion"].ToString(), info.fileVersionMS, info.fileVersionLS)) {
        ReportProblem("malformed FileVersion in " + metaPath);
        return std::nullopt;
    }
    for (const JsonValue& pair : (*root)["Translations"].Items()) {
        const auto& a = pair.Items();
        // A malformed pair is dropped alone; the remaining translations still count.
        if (a.size() != 2 || !a[0].IsNumber() || !a[1].IsNumber())
            continue;
        info.translations.emplace_back(static_cast<std::uint16_t>(a[0].ToInt()), static_cast<std::uint16_t>(a[1].ToInt()));
    }
    for (const auto& [name, entries] : (*root)["StringFileInfo"].Members()) {
        // Table names are kept in lower case, so "040904B0" and "040904b0" share one table, and
        // lookups in the result must use the lower-case form.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto& table = info.strings[lower];
        for (const auto& [key, text] : entries.Members())
            if (text.IsString())
                table[key] = text.ToString();
    }
    return info;
}

std::uint64_t PrivateWorkingSetBytes()
{
    std::ifstream in("/proc/self/smaps_rollup");
    if (!in)
        return 0;
    std::string key;
    std::uint64_t kb = 0, total = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Lines that do not read as a name and a number are passed over, such as the address range
        // at the top of the file.
        if (!(fields >> key >> kb))
            continue;
        if (key == "Private_Clean:" || key == "Private_Dirty:")
            total += kb;
    }
    // The kernel gives kilobytes: 100 clean and 300 dirty make 400, returned as 409,600 bytes.
    return total * 1024;
}

bool AddSocketToQoSFlow(int socket)
{
    if (!BoolFact("network.qos", true)) {
        // No system call has failed on this path, so errno is set by hand to keep the promise made
        // to callers.
        errno = EOPNOTSUPP;
        return false;
    }
    // The code point fills the upper six bits of the TOS byte, hence the shift by two: 34 becomes
    // 136.
    const int dscpAF41 = 34 << 2;
    const int priority = 5; // video
    // On Linux, setting the TOS also changes the socket's priority, so the explicit priority has
    // to come second. If the first call fails the second is not made; if only the second fails,
    // the TOS mark stays on the socket.
    return ::setsockopt(socket, IPPROTO_IP, IP_TOS, &dscpAF41, sizeof dscpAF41) == 0 &&
           ::setsockopt(socket, SOL_SOCKET, SO_PRIORITY, &priority, sizeof priority) == 0;
}

} // namespace Platform
