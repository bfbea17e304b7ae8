/*
 * Writes and reads the package format through one set of rules. Members walks the bytes once with
 * a Reader and returns views of the names and data, or the first rule broken; Extract looks a name
 * up in that list and copies its data out. Pack builds the bytes and then passes its own result to
 * Members, so it cannot return a package that Extract would refuse.
 */
#include "areas/home/runtime/ManifestPackage.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Runtime::ManifestPackage {

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    // The four-iterator form makes names of different length unequal instead of reading past the
    // shorter one. The lambda takes unsigned char because tolower is undefined for the negative
    // values a plain char can hold.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// Why the name is not a plain file name of the layout; empty when it is.
std::string NameProblem(std::string_view name)
{
    if (name.empty() || name.size() > MaxNameLength)
        return "a member name must have 1 to " + std::to_string(MaxNameLength) + " characters";
    if (name == "." || name.find("..") != std::string_view::npos)
        return "a member name may not contain \"..\"";
    // Read as unsigned, so that a byte of 0x80 or more does not count as below 0x20; such bytes
    // are accepted.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return "a member name may not contain separators or control characters";
    return {};
}

// Reads the layout front to back; every read checks the bytes left.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Take(std::size_t count, std::string_view* out)
    {
        // offset_ never passes the size, so the subtraction cannot wrap, as offset_ + count could
        // for a huge count. A failed read leaves offset_ where it was.
        if (bytes_.size() - offset_ < count)
            return false;
        *out = bytes_.substr(offset_, count);
        offset_ += count;
        return true;
    }
    bool Byte(std::size_t* out)
    {
        std::string_view b;
        if (!Take(1, &b))
            return false;
        *out = static_cast<unsigned char>(b[0]);
        return true;
    }
    // Builds the number from its highest byte down: the bytes 01 02 00 00 give 0x0201, that is
    // 513. Members applies the limit.
    bool Length(std::size_t* out)
    {
        std::string_view b;
        if (!Take(4, &b))
            return false;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        *out = value;
        return true;
    }
    bool AtEnd() const { return offset_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

// Both views point into the package given to Members and are valid only as long as its bytes are.
struct MemberView {
    std::string_view name;
    std::string_view data;
};

// The members of a package that keeps every rule of the layout.
std::optional<std::vector<MemberView>> Members(std::string_view package, std::string* error)
{
    Reader reader(package);
    std::string_view magic;
    std::size_t version = 0;
    std::size_t count = 0;
    if (!reader.Take(Magic.size(), &magic) || magic != Magic || !reader.Byte(&version)) {
        *error = "not a manifest package";
        return std::nullopt;
    }
    if (version != FormatVersion || !reader.Byte(&count) || count == 0 || count > MaxMembers) {
        *error = "unsupported package version or member count";
        return std::nullopt;
    }
    std::vector<MemberView> members;
    for (std::size_t i = 0; i < count; ++i) {
        MemberView member;
        std::size_t nameLength = 0;
        std::size_t dataLength = 0;
        if (!reader.Byte(&nameLength) || !reader.Take(nameLength, &member.name) || !reader.Length(&dataLength)) {
            *error = "the package is truncated";
            return std::nullopt;
        }
        // Checked before the name is used, so that the messages below can quote it without control
        // characters.
        if (std::string problem = NameProblem(member.name); !problem.empty()) {
            *error = problem;
            return std::nullopt;
        }
        // Judged before the data is taken, so an oversized member gets this message even when the
        // package also ends early.
        if (dataLength > MaxMemberBytes) {
            *error = "member " + std::string(member.name) + " is larger than " + std::to_string(MaxMemberBytes) +
                     " bytes";
            return std::nullopt;
        }
        if (!reader.Take(dataLength, &member.data)) {
            *error = "the package is truncated";
            return std::nullopt;
        }
        for (const MemberView& earlier : members) {
            if (SameName(earlier.name, member.name)) {
                *error = "member " + std::string(member.name) + " appears twice";
                return std::nullopt;
            }
        }
        members.push_back(member);
    }
    if (!reader.AtEnd()) {
        *error = "bytes follow the last member";
        return std::nullopt;
    }
    return members;
}

// The inverse of Reader::Length: 513 is written as 01 02 00 00. Only the low 32 bits are kept, so
// Pack checks MaxMemberBytes first.
void AppendLength(std::string& out, std::size_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::optional<std::string> Pack(const std::vector<Member>& members, std::string* error)
{
    if (members.empty() || members.size() > MaxMembers) {
        *error = "a package holds 1 to " + std::to_string(MaxMembers) + " members";
        return std::nullopt;
    }
    std::string out(Magic);
    out += static_cast<char>(FormatVersion);
    out += static_cast<char>(members.size());
    for (const Member& member : members) {
        if (std::string problem = NameProblem(member.name); !problem.empty()) {
            *error = problem;
            return std::nullopt;
        }
        if (member.data.size() > MaxMemberBytes) {
            *error = "member " + member.name + " is larger than " + std::to_string(MaxMemberBytes) + " bytes";
            return std::nullopt;
        }
        // NameProblem has limited the name to 64 characters, so its length fits the one byte.
        out += static_cast<char>(member.name.size());
        out += member.name;
        AppendLength(out, member.data.size());
        out += member.data;
    }
    // The reader's rules (unique names among them) decide what is a package.
    if (!Members(out, error))
        return std::nullopt;
    return out;
}

std::optional<std::string> Extract(std::string_view package, std::string_view name, std::string* error)
{
    const auto members = Members(package, error);
    if (!members)
        return std::nullopt;
    // At most one member can match, because Members refuses names that differ only in case.
    for (const MemberView& member : *members)
        if (SameName(member.name, name))
            return std::string(member.data);
    *error = "the package holds no " + std::string(name);
    return std::nullopt;
}

} // namespace Runtime::ManifestPackage
