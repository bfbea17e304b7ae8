/*
 * Builds typed registry values, maps their types to and from their REG_ names, and reduces a value
 * to its stored form. Each constructor sets the type and the one field that type uses, leaving the
 * rest at their defaults. The type therefore tells a reader which field counts, and Normalized
 * keeps to the same pairing when it copies.
 */
#include "platform/RegistryInternal.h"

#include "platform/TextUtil.h"

// The values: their constructors, the names of their types, and the form
// a value is stored in.

namespace Platform {

RegValue RegValue::Dword(std::uint32_t v)
{
    RegValue r;
    r.type = RegType::Dword;
    r.number = v;
    return r;
}

RegValue RegValue::Qword(std::uint64_t v)
{
    RegValue r;
    r.type = RegType::Qword;
    r.number = v;
    return r;
}

RegValue RegValue::String(std::string s)
{
    RegValue r;
    r.type = RegType::String;
    r.text = std::move(s);
    return r;
}

RegValue RegValue::ExpandString(std::string s)
{
    RegValue r;
    r.type = RegType::ExpandString;
    r.text = std::move(s);
    return r;
}

RegValue RegValue::MultiString(std::vector<std::string> s)
{
    RegValue r;
    r.type = RegType::MultiString;
    r.strings = std::move(s);
    return r;
}

RegValue RegValue::Binary(std::vector<std::uint8_t> b)
{
    RegValue r;
    r.type = RegType::Binary;
    r.bytes = std::move(b);
    return r;
}

const char* RegTypeName(RegType type)
{
    switch (type) {
    case RegType::None: return "REG_NONE";
    case RegType::String: return "REG_SZ";
    case RegType::ExpandString: return "REG_EXPAND_SZ";
    case RegType::Binary: return "REG_BINARY";
    case RegType::Dword: return "REG_DWORD";
    case RegType::MultiString: return "REG_MULTI_SZ";
    case RegType::Qword: return "REG_QWORD";
    }
    return "REG_UNKNOWN";
}

std::optional<RegType> RegTypeFromName(const std::string& name)
{
    // Asks RegTypeName for each candidate, so the spelling lives in one place. A type missing from
    // this list could be named but not parsed back. Case is ignored: "reg_dword" gives Dword.
    for (RegType type : {RegType::None, RegType::String, RegType::ExpandString, RegType::Binary, RegType::Dword,
                         RegType::MultiString, RegType::Qword}) {
        if (EqualsNoCase(name, RegTypeName(type)))
            return type;
    }
    return std::nullopt;
}

namespace RegistryImpl {

bool IsKnownType(RegType type)
{
    // An enum can hold a number that matches no enumerator, for instance after a cast, so the type
    // is checked case by case.
    switch (type) {
    case RegType::None:
    case RegType::String:
    case RegType::ExpandString:
    case RegType::Binary:
    case RegType::Dword:
    case RegType::MultiString:
    case RegType::Qword:
        return true;
    }
    return false;
}

// The value as it is stored: only the fields of its type, a DWORD cut to 32 bits.
RegValue Normalized(const RegValue& value)
{
    // Starting from an empty value drops leftovers in fields the type doesn't use. An unknown type
    // keeps its type but loses its data.
    RegValue out;
    out.type = value.type;
    switch (value.type) {
    case RegType::String:
    case RegType::ExpandString: out.text = value.text; break;
    case RegType::MultiString: out.strings = value.strings; break;
    // The field also holds 64-bit numbers, so 0x1'0000'0005 is stored as 5.
    case RegType::Dword: out.number = value.number & 0xFFFF'FFFFu; break;
    case RegType::Qword: out.number = value.number; break;
    case RegType::Binary:
    case RegType::None: out.bytes = value.bytes; break;
    }
    return out;
}


} // namespace RegistryImpl

} // namespace Platform
