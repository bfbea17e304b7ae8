// The JSON member readers: results, outputs and the exact log lines, and the
// path helpers.
#include "core/base/JsonMembers.h"
#include "core/base/PathText.h"
#include "tests/support/LogCapture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace JsonMembers;

namespace {

constexpr int kError = 2;
constexpr int kGames = 4;

QJsonObject Parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// "PRIORITY\tcomponent\tmessage" of every line written, without thread and time.
class Lines : public KxTest::CapturedLog {
public:
    std::vector<std::string> Get()
    {
        std::vector<std::string> out;
        for (std::string text : WrittenTexts()) {
            for (int field = 0; field < 2; ++field)
                text.erase(0, text.find('\t') + 1);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            out.push_back(text);
        }
        return out;
    }
};

std::string GameError(const std::string& message)
{
    return "ERROR\tgame_manager_runtime_component\t" + message;
}

using LinesList = std::vector<std::string>;

const QJsonObject kRecord = Parse(R"({"n": 7, "half": 1.5, "big": 3000000000, "neg": -2147483648,
    "s": "Half-Life", "na": "Na", "nill": "nill", "t": "True", "f": "FALSE", "yes": "yes", "jtrue": true,
    "ids": "12;;5", "ids2": "1;-2;30", "empty": "", "trail": "4;", "list": "a;;b ;c;"})");

} // namespace

TEST(JsonMembers, IntReadsWholeNumbersAndZeroForOthers)
{
    struct Case {
        const char* key;
        int result;
        int value;
        LinesList lines;
    };
    const Case cases[] = {
        {"n", 0, 7, {}},
        {"neg", 0, -2147483647 - 1, {}},
        {"half", 0, 0, {}},
        {"big", 0, 0, {}},
        {"s", -1, 99, {GameError("s is not number in  json data")}},
        {"missing", -1, 99, {GameError("No missing in json data")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Lines log;
        int value = 99;
        EXPECT_EQ(GetIntFromJsonInt(&kRecord, c.key, &value, kError, kGames), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(log.Get(), c.lines);
    }
}

TEST(JsonMembers, StringKeepsItsOutputForNaAndNill)
{
    struct Case {
        const char* key;
        int result;
        QString value;
        LinesList lines;
    };
    const Case cases[] = {
        {"s", 0, "Half-Life", {}},
        {"na", 0, "before", {}},
        {"nill", 0, "before", {}},
        {"empty", 0, "", {}},
        {"n", -1, "before", {GameError("n is not string in json data")}},
        {"missing", -1, "before", {GameError("No missing in json data")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Lines log;
        QString value = "before";
        EXPECT_EQ(GetStringFromJsonString(&kRecord, c.key, &value, kError, kGames), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(log.Get(), c.lines);
    }
}

TEST(JsonMembers, BooleanWantsTrueOrFalseTextAndTakesAMissingOneAsFalse)
{
    struct Case {
        const char* key;
        int logPriority;
        int result;
        bool value;
        LinesList lines;
    };
    const Case cases[] = {
        {"t", kError, 0, true, {}},
        {"f", kError, 0, false, {}},
        {"missing", kError, 0, false, {GameError("No missing in json data")}},
        {"missing", NoLog, 0, false, {}},
        {"yes", kError, -1, true, {GameError("yes is not boolean in json data. TRUE/FALSE is expected")}},
        {"jtrue", kError, -1, true, {GameError("jtrue is not string in json data")}},
        {"jtrue", NoLog, -1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.logPriority));
        Lines log;
        bool value = true;
        EXPECT_EQ(GetBooleanFromJsonString(&kRecord, c.key, &value, c.logPriority, kGames), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(log.Get(), c.lines);
    }
}

TEST(JsonMembers, IntListStopsAtThePartThatIsNoNumberKeepingThoseBefore)
{
    struct Case {
        const char* key;
        int result;
        QList<int> values;
        LinesList lines;
    };
    const Case cases[] = {
        {"ids2", 0, {100, 1, -2, 30}, {}},
        {"ids", -1, {100, 12}, {GameError(" is not numeric in in json data")}},
        {"trail", -1, {100, 4}, {GameError(" is not numeric in in json data")}},
        {"empty", -1, {100}, {GameError(" is not numeric in in json data")}},
        {"list", -1, {100}, {GameError("a is not numeric in in json data")}},
        {"n", -1, {100}, {GameError("n is not string in json data")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Lines log;
        QList<int> values{100};
        EXPECT_EQ(GetIntsFromJsonString(&kRecord, c.key, &values, kError, kGames), c.result);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(log.Get(), c.lines);
    }
}

TEST(JsonMembers, StringListDropsEmptyPartsAndKeepsBlanks)
{
    struct Case {
        const char* key;
        const char* separator;
        int result;
        QStringList values;
    };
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
    Lines log;
    int value = 0;
    QList<int> ints;
    QStringList strings;
    QString text;
    EXPECT_EQ(GetIntFromJsonInt(&kRecord, "missing", &value, 0, 7), -1);
    EXPECT_EQ(GetStringFromJsonString(&kRecord, "missing", &text, 1, 42), -1);
    EXPECT_EQ(GetIntsFromJsonString(&kRecord, "missing", &ints, NoLog, 4), -1);
    EXPECT_EQ(GetStringsFromJsonString(&kRecord, "missing", &strings, ";", NoLog, 4), -1);
    EXPECT_EQ(log.Get(), (LinesList{"DEBUG\tvelar3d_runtime_component\tNo missing in json data",
                                    "WARNING\tframerate_runtime_component\tNo missing in json data"}));
}

TEST(JsonMembers, NullArgumentsAreAlwaysAnErrorOfTheUtilities)
{
    Lines log;
    int value = 5;
    bool flag = true;
    QString text = "kept";
    QList<int> ints{1};
    QStringList strings{"s"};
    EXPECT_EQ(GetIntFromJsonInt(nullptr, "n", &value, NoLog, kGames), -1);
    EXPECT_EQ(GetIntFromJsonInt(&kRecord, "n", nullptr, NoLog, kGames), -1);
    EXPECT_EQ(GetStringFromJsonString(nullptr, "s", &text, NoLog, kGames), -1);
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
    EXPECT_EQ(log.Get(), (LinesList{prefix + "GetIntFromJsonInt - wrong arguments",
                                    prefix + "GetIntFromJsonInt - wrong arguments",
                                    prefix + "GetStringFromJsonString - wrong arguments",
                                    prefix + "GetBooleanFromJsonString - wrong arguments",
                                    prefix + "GetBooleanFromJsonString - wrong arguments",
                                    prefix + "GetIntsFromJsonString - wrong arguments",
                                    prefix + "GetStringsFromJsonString - wrong arguments"}));
}

TEST(PathText, JoinPathGivesOneBackslashBetweenTrimmedParts)
{
    struct Case {
        const char* directory;
        const char* tail;
        const char* joined;
    };
    const Case cases[] = {
        {"  C:/Games/ ", "bin/x.exe", "C:\\Games\\bin\\x.exe"},
        {"C:\\Games\\\\", "\\bin", "C:\\Games\\bin"},
        {"", "x.exe", "\\x.exe"},
        {"D:\\", " \t", "D:\\"},
        {"C:\\a", "\\\\b", "C:\\a\\\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + std::string("|") + c.tail);
        EXPECT_EQ(PathText::JoinPath(c.directory, c.tail), c.joined);
    }
}

TEST(PathText, ExpandReplacesSetVariablesAndLeavesTheRest)
{
    ::setenv("KXT_PROGRAMS", "C:\\Program Files", 1);
    ::setenv("KXT_B", "bee", 1);
    ::setenv("KXT_UNI", "Sp\xC3\xBCle", 1);
    ::unsetenv("KXT_UNSET");
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"%KXT_PROGRAMS%\\Steam", "C:\\Program Files\\Steam"},
        {"%KXT_UNSET%\\Steam", "%KXT_UNSET%\\Steam"},
        {"no variables", "no variables"},
        {"%KXT_PROGRAMS%KXT_B%KXT_UNSET%", "C:\\Program FilesKXT_B%KXT_UNSET%"},
        {"%KXT_UNSET%KXT_B%KXT_UNSET%", "%KXT_UNSETbeeKXT_UNSET%"},
        {"%kxt_b% %KXT_B% %KXT_B%", "%kxt_b% bee bee"},
        {"%%KXT_B%%", "%bee%"},
        {"C:\\%KXT_UNI%\\x", "C:\\Sp\u00fcle\\x"},
        {"100%", "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(PathText::ExpandEnvironmentVariables(text), 0);
        EXPECT_EQ(text, QString::fromUtf8(c.expanded));
    }
}

TEST(PathText, AValueLongerThanTheBufferStaysUnexpandedWithAWarning)
{
    Lines log;
    ::setenv("KXT_FITS", std::string(519, 'f').c_str(), 1);
    ::setenv("KXT_LONG", std::string(520, 'l').c_str(), 1);
    // 519 characters of two bytes each: it is the characters that count.
    std::string wide;
    for (int i = 0; i < 519; ++i)
        wide += "\xC3\xA9";
    ::setenv("KXT_WIDE", wide.c_str(), 1);
    QString text = "%KXT_LONG%|%KXT_FITS%|%KXT_WIDE%";
    EXPECT_EQ(PathText::ExpandEnvironmentVariables(text), 0);
    EXPECT_EQ(text, "%KXT_LONG%|" + QString(519, 'f') + "|" + QString(519, QChar(0xE9)));
    EXPECT_EQ(log.Get(), LinesList{"WARNING\tutilities_component\tEnvironment variable KXT_LONG is longer than 519 "
                                   "characters; left unexpanded"});
}
