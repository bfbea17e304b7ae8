/*
 * Reads typed values out of a JSON object through one shared gate. Each public reader first calls
 * Member, which checks the arguments, finds the key and tests the JSON type, logging what fails.
 * The reader then converts the value it got and touches its output only after that, except that a
 * missing boolean is stored as false.
 */
#include "core/base/JsonMembers.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace JsonMembers {

namespace {

void Report(int logPriority, int logComponent, const QString& message)
{
    if (logPriority != NoLog)
        Log::Write(logPriority, logComponent, message);
}

// The member's value when the arguments are usable, the member exists and
// has the wanted type; otherwise what went wrong is logged. A missing member
// of a reader that accepts it is told apart by *missing.
std::optional<QJsonValue> Member(const char* reader, const QJsonObject* object, const QString& key, bool outputGiven,
                                 QJsonValue::Type type, int logPriority, int logComponent, bool* missing = nullptr)
{
    // Comes first because the lookup dereferences object. It leaves *missing alone, so the boolean
    // reader returns -1 here instead of taking its default.
    if (!object || !outputGiven) {
        Log::Error(ComponentId::Utilities, QString::fromLatin1(reader) + QStringLiteral(" - wrong arguments"));
        return std::nullopt;
    }
    const auto found = object->constFind(key);
    if (found == object->constEnd()) {
        Report(logPriority, logComponent, QStringLiteral("No %1 in json data").arg(key));
        if (missing)
            *missing = true;
        return std::nullopt;
    }
    // A JSON null is present but has another type, so it ends here as a type error and not as a
    // missing member.
    if (found.value().type() != type) {
        Report(logPriority, logComponent,
               type == QJsonValue::Double ? QStringLiteral("%1 is not number in  json data").arg(key)
                                          : QStringLiteral("%1 is not string in json data").arg(key));
        return std::nullopt;
    }
    return found.value();
}

// Whole numbers within the int range; anything else is 0. Checked before the
// conversion, which is undefined for values out of range.
int WholeInt(double number)
{
    // Both int limits are exact as doubles, so the bounds are compared without rounding: 3.0 gives
    // 3, while 2.5 and 2147483648 (one above the largest int) give 0.
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < static_cast<double>(std::numeric_limits<int>::min()) ||
        number > static_cast<double>(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(number);
}

} // namespace

int GetIntFromJsonInt(const QJsonObject* object, const QString& key, int* value, int logPriority, int logComponent)
{
    const auto member =
        Member("GetIntFromJsonInt", object, key, value != nullptr, QJsonValue::Double, logPriority, logComponent);
    if (!member)
        return -1;
    *value = WholeInt(member->toDouble());
    return 0;
}

int GetStringFromJsonString(const QJsonObject* object, const QString& key, QString* value, int logPriority,
                            int logComponent)
{
    const auto member = Member("GetStringFromJsonString", object, key, value != nullptr, QJsonValue::String,
                               logPriority, logComponent);
    if (!member)
        return -1;
    const QString text = member->toString();
    const QString upper = text.toUpper();
    // Only the comparison uses the upper-case copy; the text is stored in its own case. The marker
    // must be the whole string, so "NA " with a trailing blank is stored as it is.
    if (upper != QLatin1String("NA") && upper != QLatin1String("NILL"))
        *value = text;
    return 0;
}

int GetBooleanFromJsonString(const QJsonObject* object, const QString& key, bool* value, int logPriority,
                             int logComponent)
{
    bool missing = false;
    const auto member = Member("GetBooleanFromJsonString", object, key, value != nullptr, QJsonValue::String,
                               logPriority, logComponent, &missing);
    // Tested before the empty result, since a missing member also comes back empty and would
    // otherwise return -1. Member has already logged the absence by then.
    if (missing) {
        *value = false;
        return 0;
    }
    if (!member)
        return -1;
    const QString upper = member->toString().toUpper();
    // The whole text must match, so "1" or "yes" fails and leaves *value alone. A JSON true
    // without quotes never gets this far: Member rejects it as not a string.
    if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) {
        *value = upper == QLatin1String("TRUE");
        return 0;
    }
    Report(logPriority, logComponent, QStringLiteral("%1 is not boolean in json data. TRUE/FALSE is expected").arg(key));
    return -1;
}

int GetIntsFromJsonString(const QJsonObject* object, const QString& key, QList<int>* values, int logPriority,
                          int logComponent)
{
    const auto member = Member("GetIntsFromJsonString", object, key, values != nullptr, QJsonValue::String,
                               logPriority, logComponent);
    if (!member)
        return -1;
    // Empty parts are kept so that they fail the conversion: "4;;7" appends 4, then stops at the
    // empty part with -1 and never reaches 7.
    for (const QString& part : member->toString().split(QLatin1Char(';'), Qt::KeepEmptyParts)) {
        bool converted = false;
        const int number = part.toInt(&converted, 10);
        // A number too large for an int also lands here and fails, unlike in GetIntFromJsonInt,
        // which reads it as 0.
        if (!converted) {
            Report(logPriority, logComponent, QStringLiteral("%1 is not numeric in in json data").arg(part));
            return -1;
        }
        values->append(number);
    }
    return 0;
}

int GetStringsFromJsonString(const QJsonObject* object, const QString& key, QStringList* values,
                             const QString& separator, int logPriority, int logComponent)
{
    const auto member = Member("GetStringsFromJsonString", object, key, values != nullptr, QJsonValue::String,
                               logPriority, logComponent);
    if (!member)
        return -1;
    // With the separator "|", "a||b|" appends "a" and "b". An empty string appends nothing and
    // still succeeds, where the integer list reader fails.
    values->append(member->toString().split(separator, Qt::SkipEmptyParts, Qt::CaseSensitive));
    return 0;
}

} // namespace JsonMembers
