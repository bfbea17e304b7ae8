// The JSON member readers: results, outputs and the exact log lines.
#include "core/base/JsonMembers.h"
#include "tests/support/LogCapture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace JsonMembers;

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Passed as the log priority. The cases below show 0 logging as DEBUG, 1 as WARNING and 2 as
// ERROR.
constexpr int kError = 2;
constexpr int kGames = 4;

// Malformed text gives a null document and so an empty object. A typo in the literal would
// therefore show up as missing members, not as a parse error.
QJsonObject Parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Fits only readings made with kError and kGames, since both the level and the component name are
// fixed here.
std::string GameError(const std::string& message)
{
    return "ERROR\tgame_manager_runtime_component\t" + message;
}

using LinesList = std::vector<std::string>;

// The values sit on the edges the readers must tell apart: "big" is above the int maximum of
// 2147483647, "neg" is the int minimum, and "ids", "trail" and "list" contain empty parts between
// or after separators.
const QJsonObject kRecord = Parse(R"({"n": 7, "half": 1.5, "big": 3000000000, "neg": -2147483648,
    "s": "Half-Life", "na": "Na", "nill": "nill", "t": "True", "f": "FALSE", "yes": "yes", "jtrue": true,
    "ids": "12;;5", "ids2": "1;-2;30", "empty": "", "trail": "4;", "list": "a;;b ;c;"})");

// One reading of a member: the result, the output after it, the lines logged.
template <class T>
struct Case {
    const char* key;
    int result;
    // Expected output even when the reading fails, so a case also shows whether a failed call left
    // the starting value alone.
    T value;
    LinesList lines;
    // Last and defaulted, so that only the cases that silence the log have to name it.
    int logPriority = kError;
};

// Runs each case from the same starting output.
template <class T>
void Check(const std::vector<Case<T>>& cases, const T& initial,
           const std::function<int(const QString& key, T* value, int logPriority)>& read)
{
    for (const Case<T>& c : cases) {
        // The priority is part of the trace because the same key may appear twice, once logged and
        // once with NoLog.
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.logPriority));
        KxTest::CapturedLog log;
        // Reset for each case, as the list readers append to what they are given.
        T value = initial;
        EXPECT_EQ(read(c.key, &value, c.logPriority), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(log.Lines(), c.lines);
    }
}

} // namespace

TEST(JsonMembers, IntReadsWholeNumbersAndZeroForOthers)
{
    // T is spelled out because it can't be deduced from a lambda passed as std::function. 1.5 and
    // 3000000000 count as numbers, so they return 0 and overwrite 99 with 0; text or a missing
    // member returns -1 and leaves 99.
    Check<int>({
        {"n", 0, 7, {}},
        {"neg", 0, -2147483647 - 1, {}},
        {"half", 0, 0, {}},
        {"big", 0, 0, {}},
        {"s", -1, 99, {GameError("s is not number in  json data")}},
        {"missing", -1, 99, {GameError("No missing in json data")}},
        {"missing", -1, 99, {}, NoLog},
    }, 99, [](const QString& key, int* value, int priority) {
        return GetIntFromJsonInt(&kRecord, key, value, priority, kGames);
    });
}

TEST(JsonMembers, StringKeepsItsOutputForNaAndNill)
{
    // A result of 0 doesn't mean the output was written: "Na" and "nill" succeed yet leave
    // "before", while an empty text replaces it.
    Check<QString>({
        {"s", 0, "Half-Life", {}},
        {"na", 0, "before", {}},
        {"nill", 0, "before", {}},
        {"empty", 0, "", {}},
        {"n", -1, "before", {GameError("n is not string in json data")}},
        {"missing", -1, "before", {GameError("No missing in json data")}},
    }, "before", [](const QString& key, QString* value, int priority) {
        return GetStringFromJsonString(&kRecord, key, value, priority, kGames);
    });
}

TEST(JsonMembers, BooleanWantsTrueOrFalseTextAndTakesAMissingOneAsFalse)
{
    // Starting from true makes the missing member's false visible as a write. It still logs, but
    // returns 0; a refused value returns -1 and keeps true. A JSON true is refused because only
    // text is accepted.
    Check<bool>({
        {"t", 0, true, {}},
        {"f", 0, false, {}},
        {"missing", 0, false, {GameError("No missing in json data")}},
        {"missing", 0, false, {}, NoLog},
        {"yes", -1, true, {GameError("yes is not boolean in json data. TRUE/FALSE is expected")}},
        {"yes", -1, true, {}, NoLog},
        {"jtrue", -1, true, {GameError("jtrue is not string in json data")}},
        {"jtrue", -1, true, {}, NoLog},
    }, true, [](const QString& key, bool* value, int priority) {
        return GetBooleanFromJsonString(&kRecord, key, value, priority, kGames);
    });
}

TEST(JsonMembers, IntListStopsAtThePartThatIsNoNumberKeepingThoseBefore)
{
    // Numbers are appended as they are parsed, with no rollback. "12;;5" adds 12, fails on the
    // empty second part and never reaches 5. The logged message starts with a blank because the
    // part it names is empty. An empty text counts as one empty part, so it fails too.
    Check<QList<int>>({
        {"ids2", 0, {100, 1, -2, 30}, {}},
        {"ids", -1, {100, 12}, {GameError(" is not numeric in in json data")}},
        {"trail", -1, {100, 4}, {GameError(" is not numeric in in json data")}},
        {"empty", -1, {100}, {GameError(" is not numeric in in json data")}},
        {"list", -1, {100}, {GameError("a is not numeric in in json data")}},
        {"n", -1, {100}, {GameError("n is not string in json data")}},
        {"ids", -1, {100, 12}, {}, NoLog},
    }, {100}, [](const QString& key, QList<int>* values, int priority) {
        return GetIntsFromJsonString(&kRecord, key, values, priority, kGames);
    });
}

TEST(JsonMembers, StringListDropsEmptyPartsAndKeepsBlanks)
{
    // Hides the template above, because this reader also takes a separator and its log lines are
    // not compared.
    struct Case {
        const char* key;
        const char* separator;
        int result;
        QStringList values;
    };
    // Unlike the other readers, this one takes "nill" as ordinary text and an empty text as
    // success with nothing added. Separator "B" doesn't split at "b", so the match is
    // case-sensitive.
    const Case cases[] = {
        {"ids", ";", 0, {"x", "12", "5"}},
        {"list", ";", 0, {"x", "a", "b ", "c"}},
        {"list", "B", 0, {"x", "a;;b ;c;"}},
        {"nill", ";", 0, {"x", "nill"}},
        {"empty", ";", 0, {"x"}},
        {"n", ";", -1, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.separator);
        QStringList values{"x"};
        EXPECT_EQ(GetStringsFromJsonString(&kRecord, c.key, &values, c.separator, kError, kGames), c.result);
        EXPECT_EQ(values, c.values);
    }
}

TEST(JsonMembers, LogsFollowTheCallersPriorityAndComponent)
{
    KxTest::CapturedLog log;
    int value = 0;
    QList<int> ints;
    QStringList strings;
    QString text;
    // No value is read here, so only the last two arguments matter: priority 0 with component 7,
    // then 1 with 42, give the two lines expected below. The NoLog calls still return -1.
    EXPECT_EQ(GetIntFromJsonInt(&kRecord, "missing", &value, 0, 7), -1);
    EXPECT_EQ(GetStringFromJsonString(&kRecord, "missing", &text, 1, 42), -1);
    EXPECT_EQ(GetIntsFromJsonString(&kRecord, "missing", &ints, NoLog, 4), -1);
    EXPECT_EQ(GetStringsFromJsonString(&kRecord, "missing", &strings, ";", NoLog, 4), -1);
    // The parentheses around the list are needed: the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(log.Lines(), (LinesList{"DEBUG\tvelar3d_runtime_component\tNo missing in json data",
                                    "WARNING\tframerate_runtime_component\tNo missing in json data"}));
}

TEST(JsonMembers, NullArgumentsAreAlwaysAnErrorOfTheUtilities)
{
    // Each call passes NoLog and kGames, yet an ERROR line of the utilities component is expected,
    // so the argument check ignores both.
    KxTest::CapturedLog log;
    int value = 5;
    bool flag = true;
    QString text = "kept";
    QList<int> ints{1};
    QStringList strings{"s"};
    EXPECT_EQ(GetIntFromJsonInt(nullptr, "n", &value, NoLog, kGames), -1);
    EXPECT_EQ(GetIntFromJsonInt(&kRecord, "n", nullptr, NoLog, kGames), -1);
    EXPECT_EQ(GetStringFromJsonString(nullptr, "s", &text, NoLog, kGames), -1);
    // With a valid object a missing member would return 0 and set false. Here -1 and an untouched
    // flag show that the null check comes before the lookup.
    EXPECT_EQ(GetBooleanFromJsonString(nullptr, "missing", &flag, NoLog, kGames), -1);
    EXPECT_EQ(GetBooleanFromJsonString(&kRecord, "t", nullptr, NoLog, kGames), -1);
    EXPECT_EQ(GetIntsFromJsonString(nullptr, "ids2", &ints, NoLog, kGames), -1);
    EXPECT_EQ(GetStringsFromJsonString(&kRecord, "list", nullptr, ";", NoLog, kGames), -1);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(ints, QList<int>{1});
    EXPECT_EQ(strings, QStringList{"s"});
    const std::string prefix = "ERROR\tutilities_component\t";
    // Seven calls, seven lines, in call order.
    EXPECT_EQ(log.Lines(), (LinesList{prefix + "GetIntFromJsonInt - wrong arguments",
                                    prefix + "GetIntFromJsonInt - wrong arguments",
                                    prefix + "GetStringFromJsonString - wrong arguments",
                                    prefix + "GetBooleanFromJsonString - wrong arguments",
                                    prefix + "GetBooleanFromJsonString - wrong arguments",
                                    prefix + "GetIntsFromJsonString - wrong arguments",
                                    prefix + "GetStringsFromJsonString - wrong arguments"}));
}
