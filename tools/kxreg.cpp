// kxreg: reads and edits the simulated registry of the machine root
// ($KX_MACHINE_ROOT), in the manner of the Windows "reg" command.
#include "platform/ProgramStart.h"
#include "platform/Registry.h"
#include "platform/TextUtil.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Platform::Hive;
using Platform::RegType;
using Platform::RegValue;
namespace Registry = Platform::Registry;

namespace {

// Turns a reg-style command line into one query, add or delete on the simulated registry. main
// hands the arguments to Run, which answers help switches, has ParseCommand turn the rest into a
// Command, and passes that to Query, Add or Delete. Bad usage travels as a thrown UsageError,
// which main prints with the usage text; a failed operation is printed by Fail and comes back as
// an exit code. ValueFromCommand makes a registry value from text for Add, and FormatData makes
// text from a value for Query.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = R"(Usage:
  kxreg query  KEY [/v NAME | /ve] [/s]
  kxreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
  kxreg delete KEY [/v NAME | /ve | /va] [/f]

  KEY   HKCU\SubKey or HKLM\SubKey (also HKEY_CURRENT_USER\..., HKEY_LOCAL_MACHINE\...)
  /v    the value NAME; /ve the default (unnamed) value; /va every value of the key
  /s    query the key and every key below it
  /t    REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD,
        REG_BINARY or REG_NONE
  /d    the data: numbers in decimal or 0x hex (a negative number stores its
        two's complement bit pattern), REG_MULTI_SZ items separated by \0,
        REG_BINARY and REG_NONE as hex digits
  /f    do not ask for confirmation

Exit code: 0 success, 1 key or value not found or the operation failed, 2 bad usage.
)";

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kSuccess = "The operation completed successfully.";

// Does not derive from std::exception, so main has a handler of its own for it and returns 2
// there, not 1.
struct UsageError {
    std::string message;
};

// Folds only the ASCII letters A to Z, so the result does not depend on the locale, and bytes
// outside ASCII must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

enum class Operation { Query, Add, Delete };

// The optionals keep "not given" apart from "given as empty": a valueName of "" means the default
// value, nullopt means that no value was named.
struct Command {
    Operation operation = Operation::Query;
    Hive hive = Hive::CurrentUser;
    std::string subKey;  // as given, separators normalised
    std::string keyPath; // the key as printed: long hive name + sub key
    std::optional<std::string> valueName; // /v NAME, or "" for /ve
    bool allValues = false;               // /va
    bool recursive = false;               // /s
    bool force = false;                   // /f
    std::optional<std::string> type;      // /t
    std::optional<std::string> data;      // /d
};

std::string NormalizedSubKey(const std::string& subKey)
{
    std::string out;
    size_t start = 0;
    // A start equal to size() follows a trailing separator and adds nothing; the loop ends once
    // start is size() + 1.
    while (start <= subKey.size()) {
        size_t end = subKey.find('\\', start);
        if (end == std::string::npos)
            end = subKey.size();
        if (end > start) {
            if (!out.empty())
                out += '\\';
            out += subKey.substr(start, end - start);
        }
        start = end + 1;
    }
    return out;
}

// With either side empty no separator is added, so a hive's root prints as its bare name and a
// child of the root gets no leading backslash.
std::string JoinKey(const std::string& parent, const std::string& child)
{
    if (parent.empty() || child.empty())
        return parent + child;
    return parent + '\\' + child;
}

// One option of the command line (args[at]) and the rules its use keeps.
struct OptionUse {
    const std::vector<std::string>& args;
    // Refers to the index of ParseCommand's loop. Next moves it, so the loop goes on behind the
    // data and does not read the data as an option.
    size_t& at;
    Operation operation;

    const std::string& Arg() const { return args[at]; }
    // The option's data: the next argument, taken.
    std::string Next()
    {
        if (at + 1 >= args.size())
            throw UsageError{"ERROR: Missing data after " + Arg()};
        // The data is taken whatever it looks like, so /d -1 stores a negative number and /v /s
        // names a value "/s".
        return args[++at];
    }
    // The flag belongs to SeenOptions and not to this object, because a new OptionUse is made for
    // each option.
    void Once(bool& seen) const
    {
        if (seen)
            throw UsageError{"ERROR: Repeated option: " + Arg()};
        seen = true;
    }
    void Allowed(std::initializer_list<Operation> ops) const
    {
        for (auto op : ops)
            if (op == operation)
                return;
        // args[0] is the operation as the user typed it.
        throw UsageError{"ERROR: Option " + Arg() + " does not apply to " + args[0]};
    }
};

// /v and /ve have separate flags although both fill valueName, so ParseCommand can refuse a mix of
// them. /t and /d need no flag, since their optional fields already show a repetition.
struct SeenOptions {
    bool v = false, ve = false, va = false, s = false, f = false;
};

// Reads the option at args[at] (and its data) into the command.
void ParseOption(OptionUse use, Command& cmd, SeenOptions& seen)
{
    const std::string& arg = use.Arg();
    // The length is tested first, so an empty argument never reaches arg[0]; a lone / or - is
    // refused as well.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
        throw UsageError{"ERROR: Invalid argument: " + arg};
    const std::string_view option = std::string_view(arg).substr(1);
    if (EqualsNoCase(option, "v")) {
        use.Once(seen.v);
        cmd.valueName = use.Next();
    } else if (EqualsNoCase(option, "ve")) {
        use.Once(seen.ve);
        cmd.valueName = "";
    } else if (EqualsNoCase(option, "va")) {
        use.Allowed({Operation::Delete});
        use.Once(seen.va);
        cmd.allValues = true;
    } else if (EqualsNoCase(option, "s")) {
        use.Allowed({Operation::Query});
        use.Once(seen.s);
        cmd.recursive = true;
    } else if (EqualsNoCase(option, "f")) {
        use.Allowed({Operation::Add, Operation::Delete});
        use.Once(seen.f);
        cmd.force = true;
    } else if (EqualsNoCase(option, "t") || EqualsNoCase(option, "d")) {
        use.Allowed({Operation::Add});
        // One reference picks the field, as both options follow the same rules. A field that is
        // set means the option came before, even if its data was empty.
        std::optional<std::string>& field = EqualsNoCase(option, "t") ? cmd.type : cmd.data;
        if (field)
            throw UsageError{"ERROR: Repeated option: " + arg};
        field = use.Next();
    } else {
        throw UsageError{"ERROR: Invalid option: " + arg};
    }
}

Operation ParseOperation(const std::string& word)
{
    if (EqualsNoCase(word, "query"))
        return Operation::Query;
    if (EqualsNoCase(word, "add"))
        return Operation::Add;
    if (EqualsNoCase(word, "delete"))
        return Operation::Delete;
    throw UsageError{"ERROR: Invalid operation: " + word};
}

// Takes the operation, the key and then the options, and throws UsageError at the first thing
// wrong. Whether the data fits the type is left to ValueFromCommand, which runs when all options
// are read, so /t and /d may come in either order.
Command ParseCommand(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw UsageError{"ERROR: Invalid syntax."};
    Command cmd;
    cmd.operation = ParseOperation(args[0]);

    auto rooted = Platform::ParseRootedKey(args[1]);
    if (!rooted)
        throw UsageError{"ERROR: Invalid key name: " + args[1]};
    cmd.hive = rooted->first;
    cmd.subKey = NormalizedSubKey(rooted->second);
    // Built from the normalised sub key, so output and questions show the same path however many
    // separators were typed.
    cmd.keyPath = JoinKey(Platform::HiveName(cmd.hive), cmd.subKey);

    SeenOptions seen;
    // Options start behind the operation and the key. With "/v Name" at 2 and 3, Next leaves i at
    // 3 and the loop goes on at 4.
    for (size_t i = 2; i < args.size(); ++i)
        ParseOption(OptionUse{args, i, cmd.operation}, cmd, seen);
    if (int(seen.v) + int(seen.ve) + int(seen.va) > 1)
        throw UsageError{"ERROR: /v, /ve and /va exclude each other."};
    return cmd;
}

// ------------------------------------------------------------- values

char HexDigitUpper(unsigned v)
{
    // The mask keeps the low four bits, so FormatData can pass a whole byte for the second digit:
    // 0x3A gives 3 from b >> 4 and A from b.
    return "0123456789ABCDEF"[v & 0xF];
}

// Writes the data in the notation that /d takes: numbers as 0x hex, REG_MULTI_SZ items joined by
// \0, and bytes as hex digits without spaces.
std::string FormatData(const RegValue& value)
{
    // The longest number needs 19 characters: 0x, sixteen digits and the terminating zero.
    char buf[24];
    switch (value.type) {
    case RegType::String:
    case RegType::ExpandString:
        return value.text;
    case RegType::MultiString: {
        std::string out;
        // The separator is the two characters backslash and 0, not a NUL, and goes before each
        // item but the first.
        for (size_t i = 0; i < value.strings.size(); ++i)
            out += (i ? "\\0" : "") + value.strings[i];
        return out;
    }
    case RegType::Dword:
        // The cast gives the argument the width PRIx32 expects; the same field also holds 64-bit
        // numbers.
        std::snprintf(buf, sizeof buf, "0x%" PRIx32, static_cast<std::uint32_t>(value.number));
        return buf;
    case RegType::Qword:
        std::snprintf(buf, sizeof buf, "0x%" PRIx64, value.number);
        return buf;
    case RegType::Binary:
    case RegType::None: {
        std::string out;
        for (auto b : value.bytes) {
            out += HexDigitUpper(b >> 4);
            out += HexDigitUpper(b);
        }
        return out;
    }
    }
    return {};
}

// A number given in decimal or 0x hex; a negative decimal number becomes its
// two's complement bit pattern in `bits` bits. nullopt when out of range.
std::optional<std::uint64_t> ParseNumber(std::string_view text, int bits)
{
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    // A bare "0x" is too short to count as a prefix; it is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // A sign goes with decimal only: -0x1 is refused, while 0xFFFFFFFF gives the same 32 bits
        // as -1.
        if (negative)
            return std::nullopt;
        base = 16;
        text.remove_prefix(2);
    }
    // Refuses a sign behind the one or the prefix already taken, as in --5 or 0x-5, and a leading
    // plus.
    if (text.empty() || text[0] == '+' || text[0] == '-')
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, so 12abc is refused. A number beyond 64 bits is reported
    // through ec.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // 64 bits are handled apart because shifting a 64-bit number by 64 is undefined.
    const std::uint64_t max = bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    if (negative) {
        // The negative side reaches one further than the positive signed side: in 32 bits
        // -2147483648 is accepted and becomes 0x80000000, -2147483649 is not.
        if (value > (std::uint64_t{1} << (bits - 1)))
            return std::nullopt;
        // Unsigned subtraction wraps around, and the mask cuts the result to the width: -1 in 32
        // bits gives 0xFFFFFFFF.
        return (std::uint64_t{0} - value) & max;
    }
    if (value > max)
        return std::nullopt;
    return value;
}

// Splits at the typed characters backslash and 0. Empty text gives no items at all, but empty
// items between separators are kept: a\0\0b becomes a, an empty item and b.
std::vector<std::string> SplitMulti(const std::string& text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    size_t start = 0;
    for (;;) {
        size_t sep = text.find("\\0", start);
        if (sep == std::string::npos) {
            items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, sep - start));
        start = sep + 2;
    }
}

// A missing /t means REG_SZ. A missing /d is read as empty text, or as 0 for the two number types.
// Throws UsageError when the type or the data cannot be used.
RegValue ValueFromCommand(const Command& cmd)
{
    auto type = Platform::RegTypeFromName(cmd.type.value_or("REG_SZ"));
    // Reading cmd.type here relies on RegTypeFromName knowing the default REG_SZ, so that only a
    // type the user gave can fail.
    if (!type)
        throw UsageError{"ERROR: Invalid type: " + *cmd.type};
    const std::string data = cmd.data.value_or("");
    auto invalidData = [&]() {
        return UsageError{"ERROR: Invalid data for " + std::string(Platform::RegTypeName(*type)) + ": " + data};
    };
    switch (*type) {
    case RegType::String:
        return RegValue::String(data);
    case RegType::ExpandString:
        return RegValue::ExpandString(data);
    case RegType::MultiString:
        return RegValue::MultiString(SplitMulti(data));
    case RegType::Dword:
    case RegType::Qword: {
        // Tests cmd.data and not the text: without /d the number is 0, but an empty /d goes to
        // ParseNumber and is refused.
        auto number = cmd.data ? ParseNumber(data, *type == RegType::Dword ? 32 : 64) : std::optional<std::uint64_t>(0);
        if (!number)
            throw invalidData();
        return *type == RegType::Dword ? RegValue::Dword(static_cast<std::uint32_t>(*number)) : RegValue::Qword(*number);
    }
    case RegType::Binary:
    case RegType::None: {
        auto bytes = Platform::ParseHexBytes(data);
        if (!bytes)
            throw invalidData();
        // REG_NONE carries its data in bytes just as REG_BINARY does, so only the type is changed
        // afterwards.
        RegValue value = RegValue::Binary(std::move(*bytes));
        value.type = *type;
        return value;
    }
    }
    throw invalidData();
}

// ----------------------------------------------------------- operations

bool Confirm(const std::string& question)
{
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // End of input counts as No, so a script without input changes nothing that needs a
    // confirmation unless it passes /f.
    if (!std::getline(std::cin, answer))
        return false;
    return EqualsNoCase(answer, "y") || EqualsNoCase(answer, "yes");
}

int Fail(const char* message)
{
    std::cerr << message << '\n';
    return kExitFailed;
}

// A declined question ends with the exit code of a failure, though its message goes to standard
// output.
int Cancelled()
{
    std::cout << "The operation was cancelled.\n";
    return kExitFailed;
}

// For printing only; the registry calls get the empty name itself.
std::string DisplayName(const std::string& valueName)
{
    return valueName.empty() ? "(Default)" : valueName;
}

void PrintValue(const std::string& name, const RegValue& value)
{
    std::cout << "    " << DisplayName(name) << "    " << Platform::RegTypeName(value.type) << "    "
              << FormatData(value) << '\n';
}

// Prints one key and, with /s, every key below it. With a value name only
// keys holding that value are printed. Returns the number of values matched.
size_t QueryTree(const Command& cmd, const std::string& subKey, const std::string& path)
{
    auto values = Registry::EnumValues(cmd.hive, subKey);
    auto subKeys = Registry::EnumSubKeys(cmd.hive, subKey);
    if (!values || !subKeys)
        return 0; // deleted meanwhile
    size_t matched = 0;
    bool printedKey = false;
    for (const auto& [name, value] : *values) {
        if (cmd.valueName && !EqualsNoCase(name, *cmd.valueName))
            continue;
        // The heading waits for the first matching value, so a search by name does not print keys
        // that lack it.
        if (!printedKey)
            std::cout << '\n' << path << '\n';
        printedKey = true;
        PrintValue(name, value);
        ++matched;
    }
    // Without a name to look for, a key that holds no values still shows its path.
    if (!cmd.valueName && !printedKey)
        std::cout << '\n' << path << '\n';
    if (!cmd.recursive) {
        // Without /s the sub keys are listed by path but not entered.
        if (!cmd.valueName && !subKeys->empty()) {
            std::cout << '\n';
            for (const auto& child : *subKeys)
                std::cout << path << '\\' << child << '\n';
        }
        return matched;
    }
    // subKey addresses the registry and path is what gets printed. path begins with the hive's
    // name, so a plain backslash will do there, while subKey is empty at the root and needs
    // JoinKey.
    for (const auto& child : *subKeys)
        matched += QueryTree(cmd, JoinKey(subKey, child), path + '\\' + child);
    return matched;
}

int Query(const Command& cmd)
{
    if (!Registry::KeyExists(cmd.hive, cmd.subKey))
        return Fail(kNotFound);
    // With /s this test is left out, because a key further down may hold the value even if this
    // one does not; the count from QueryTree decides then.
    if (cmd.valueName && !cmd.recursive && !Registry::GetValue(cmd.hive, cmd.subKey, *cmd.valueName))
        return Fail(kNotFound);
    size_t matched = QueryTree(cmd, cmd.subKey, cmd.keyPath);
    if (cmd.valueName && matched == 0)
        return Fail(kNotFound);
    std::cout << '\n';
    return kExitOk;
}

int Add(const Command& cmd)
{
    // Only the key is created when no value, type or data is given. /t or /d without a name writes
    // the default value.
    if (!cmd.valueName && !cmd.type && !cmd.data) {
        if (!Registry::CreateKey(cmd.hive, cmd.subKey))
            return Fail("ERROR: The key could not be created.");
        std::cout << kSuccess << '\n';
        return kExitOk;
    }
    // Built before the question, so bad data is reported without asking the user first.
    RegValue value = ValueFromCommand(cmd);
    std::string name = cmd.valueName.value_or("");
    // With /f neither the lookup nor the question takes place; without it, only a value that
    // exists leads to a question.
    if (!cmd.force && Registry::GetValue(cmd.hive, cmd.subKey, name) &&
        !Confirm("Value " + DisplayName(name) + " exists, overwrite"))
        return Cancelled();
    if (!Registry::SetValue(cmd.hive, cmd.subKey, name, value))
        return Fail("ERROR: The value could not be written.");
    std::cout << kSuccess << '\n';
    return kExitOk;
}

// Works on all values, one value or the whole key, depending on the options. Each branch asks
// before it changes anything, and reaches the success message only when its delete went through.
int Delete(const Command& cmd)
{
    if (!Registry::KeyExists(cmd.hive, cmd.subKey))
        return Fail(kNotFound);
    if (cmd.allValues) {
        if (!cmd.force && !Confirm("Delete all values under the registry key " + cmd.keyPath))
            return Cancelled();
        // Read after the answer, so values added while the question stood are deleted too.
        auto values = Registry::EnumValues(cmd.hive, cmd.subKey);
        if (!values)
            return Fail(kNotFound);
        std::vector<std::string> names;
        for (const auto& entry : *values)
            names.push_back(entry.first);
        // All at once or none: a write the machine refuses leaves every value.
        if (Registry::DeleteValues(cmd.hive, cmd.subKey, names) != names.size())
            return Fail("ERROR: The values could not be deleted.");
    } else if (cmd.valueName) {
        if (!Registry::GetValue(cmd.hive, cmd.subKey, *cmd.valueName))
            return Fail(kNotFound);
        if (!cmd.force && !Confirm("Delete the registry value " + DisplayName(*cmd.valueName)))
            return Cancelled();
        // A value still there was refused, not missed.
        if (!Registry::DeleteValue(cmd.hive, cmd.subKey, *cmd.valueName))
            return Fail(Registry::GetValue(cmd.hive, cmd.subKey, *cmd.valueName)
                            ? "ERROR: The value could not be deleted."
                            : kNotFound);
    } else {
        // An empty sub key is the hive itself. The test comes before the question and does not
        // look at /f, so force cannot get past it; /v and /va still work on the root.
        if (cmd.subKey.empty())
            throw UsageError{"ERROR: The root key of a hive cannot be deleted."};
        if (!cmd.force && !Confirm("Permanently delete the registry key " + cmd.keyPath))
            return Cancelled();
        // As with a value, a second look tells a refused delete from a key that went away while
        // the question stood.
        if (!Registry::DeleteKey(cmd.hive, cmd.subKey))
            return Fail(Registry::KeyExists(cmd.hive, cmd.subKey) ? "ERROR: The key could not be deleted."
                                                                  : kNotFound);
    }
    std::cout << kSuccess << '\n';
    return kExitOk;
}

int Run(const std::vector<std::string>& args)
{
    // A help switch where a switch may stand; the value of /v, /t or /d (or
    // -v, -t, -d) is data, whatever it reads.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only switches of exactly two characters take data, so "/v /?" names a value "/?", while
        // "/ve /?" still prints the help.
        const bool isValue = i > 0 && args[i - 1].size() == 2 && (args[i - 1][0] == '/' || args[i - 1][0] == '-') &&
                             std::string_view("vVtTdD").find(args[i - 1][1]) != std::string_view::npos;
        if (!isValue && (arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help")) {
            std::cout << kUsage;
            return kExitOk;
        }
    }
    // Comes after the search for a help switch, so help is printed even when the rest of the line
    // is wrong.
    Command cmd = ParseCommand(args);
    switch (cmd.operation) {
    case Operation::Query: return Query(cmd);
    case Operation::Add: return Add(cmd);
    case Operation::Delete: return Delete(cmd);
    }
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, kUsage))
        return *help;
    // Leaves out the program name, so args[0] is the operation, as ParseCommand and OptionUse
    // expect.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return Run(args);
    } catch (const UsageError& e) {
        std::cerr << e.message << "\n\n" << kUsage;
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << e.what() << '\n';
        return kExitFailed;
    }
}
