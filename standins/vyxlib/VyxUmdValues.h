#pragma once
// The 3D values an adapter's driver keeps in its class key: the adapter's
// "umd" object gives them, names ending "_NA" in the adapter's key itself,
// the others in its subkey "UMD". A value's stored form is a REG_SZ whose
// bytes are either 8-bit text or UTF-16LE ("umdText": "utf16"), without
// trailing zero bytes; the host reads it with every zero byte dropped.
#include "platform/Registry.h"
#include "standins/vyxlib/VyxMachine.h"

#include <optional>
#include <string>

namespace VyxSim {

// True for a value name the adapter's key itself holds ("..._NA").
bool IsAdapterKeyValue(const std::string& name);
// The key below HKLM that holds the named fixture value.
std::string UmdValueKey(const Adapter& adapter, const std::string& name);
// The stored bytes of a fixture value in the adapter's text form.
std::string UmdStoredBytes(const Adapter& adapter, const std::string& text);
// Bytes with trailing zero bytes (a terminator) dropped.
std::string WithoutTrailingZeros(std::string bytes);
// A value's bytes as the host reads them: every zero byte dropped.
std::string DecodedText(const std::string& bytes);
// The bytes of a stored value: a REG_SZ's text, a REG_BINARY's raw bytes;
// nullopt for the other types.
std::optional<std::string> StoredBytes(const Platform::RegValue& value);

// Writes every fixture value missing from the class key, one batch per key.
// Done once per process for each machine root and adapter key; true when
// nothing was left to write or the writes succeeded.
bool SeedUmdValues(const Adapter& adapter);

// What the driver answers for the value (subKey "" or "UMD"): the stored
// value, else the fixture's value when that key holds it; nullopt when neither.
std::optional<std::string> UmdValueBytes(const Adapter& adapter, const std::string& subKey, const std::string& name);

} // namespace VyxSim
