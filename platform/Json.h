#pragma once
// JSON documents of the simulated machine (system.json, the device tree, the
// installed products, ...) without a toolkit, so that the machine's small
// stand-in programs start quickly. Strict JSON (RFC 8259); members of an
// object are kept sorted by name, and a repeated name keeps its last value.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform {

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue, std::less<>>;

    JsonValue() = default; // null
    JsonValue(bool value) : data_(value) {}
    JsonValue(double value) : data_(value) {}
    JsonValue(int value) : data_(static_cast<double>(value)) {}
    JsonValue(std::string value) : data_(std::move(value)) {}
    JsonValue(const char* value) : data_(std::string(value)) {}
    JsonValue(Array value) : data_(std::move(value)) {}
    JsonValue(Object value) : data_(std::move(value)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(data_); }
    bool IsBool() const { return std::holds_alternative<bool>(data_); }
    bool IsNumber() const { return std::holds_alternative<double>(data_); }
    bool IsString() const { return std::holds_alternative<std::string>(data_); }
    bool IsArray() const { return std::holds_alternative<Array>(data_); }
    bool IsObject() const { return std::holds_alternative<Object>(data_); }

    // The value as that type; the fallback (or an empty one) when it is
    // another type. ToInt takes whole numbers in int's range only.
    bool ToBool(bool fallback = false) const;
    double ToNumber(double fallback = 0) const;
    int ToInt(int fallback = 0) const;
    std::string ToString() const;
    const Array& Items() const;
    const Object& Members() const;

    // A member of an object; null when absent or when this is no object.
    const JsonValue& operator[](std::string_view name) const;
    // Whether an object has that member.
    bool Has(std::string_view name) const;

    // Changeable contents; the value becomes an empty one of the type first
    // when it is of another.
    Array& MutableItems();
    Object& MutableMembers();

private:
    std::variant<std::monostate, bool, double, std::string, Array, Object> data_;
};

// The document's value; nullopt with a message naming the byte offset when
// the text is not JSON or nests deeper than 256 levels.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error = nullptr);

// The value as JSON text, indented by four blanks, ending with a line end.
std::string FormatJson(const JsonValue& value);
// The value as JSON text on one line without blanks (a record of a log of
// such lines), ending with a line end.
std::string FormatJsonLine(const JsonValue& value);

} // namespace Platform
