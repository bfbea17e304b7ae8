// The JSON reader and writer of the machine's files: what is read, what is
// refused, and that a written document reads back as it was.
#include "platform/Json.h"

#include <gtest/gtest.h>

namespace {

using Platform::FormatJson;
using Platform::JsonValue;
using Platform::ParseJson;

TEST(Json, ReadsDocumentsAndWritesThemBack)
{
    // The object gives "a" twice, so it ends with two members, and the later "a" replaces the
    // earlier one whole: its "s" reads "last wins".
    const auto doc = ParseJson(R"( {"b": [1, -2.5e1, true, null], "a": {"s": "x\"\\\/\n\u00e9\ud83d\ude00"},
                                    "a": {"s": "last wins", "n": 0}} )");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Members().size(), 2u);
    EXPECT_EQ((*doc)["a"]["s"].ToString(), "last wins");
    // -2.5e1 is -2.5 times 10. The product -25 is exact in a double, so plain equality is enough.
    EXPECT_EQ((*doc)["b"].Items()[1].ToNumber(), -25);
    EXPECT_TRUE((*doc)["b"].Items()[3].IsNull());
    // A member that is missing reads as null, and looking inside that null gives null again, so a
    // chain of lookups needs no check between its steps.
    EXPECT_TRUE((*doc)["missing"]["deeper"].IsNull());

    const auto escaped = ParseJson(R"("x\"\\\/\n\u00e9\ud83d\ude00\udc00")");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->ToString(), "x\"\\/\n\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD") << "a lone surrogate is U+FFFD";

    // Written and read again, the document is the same text.
    const std::string text = FormatJson(*doc);
    EXPECT_EQ(FormatJson(*ParseJson(text)), text);
    EXPECT_EQ(FormatJson(JsonValue(JsonValue::Object{{"k", JsonValue("a\tb\x01")}, {"n", 3}})),
              "{\n    \"k\": \"a\\tb\\u0001\",\n    \"n\": 3\n}\n");
}

TEST(Json, RefusesWhatIsNotJson)
{
    // Some of these fail by value or by position: 1e999 is well formed but too large for a double,
    // and "[] x" has text after a complete document.
    const char* const bad[] = {"",        "{",          "{\"a\" 1}", "[1,]",    "{\"a\":1,}", "01",
                               "1.",      "-",          "1e",        "nul",     "\"a",        "\"\\x\"",
                               "\"\\u12", "\"a\nb\"",   "1 2",       "{1: 2}",  "1e999",      "[] x"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ParseJson(text, &error)) << text;
        EXPECT_NE(error.find("at byte"), std::string::npos) << text;
    }
    EXPECT_FALSE(ParseJson(std::string(300, '[') + std::string(300, ']'))) << "nesting is limited";
    EXPECT_TRUE(ParseJson(std::string(200, '[') + std::string(200, ']')));
}

TEST(Json, TypedReadsFallBackOnOtherTypes)
{
    const auto doc = *ParseJson(R"({"i": 7, "f": 7.5, "big": 1e12, "s": "7", "t": true})");
    EXPECT_EQ(doc["i"].ToInt(-1), 7);
    EXPECT_EQ(doc["f"].ToInt(-1), -1) << "not a whole number";
    // 1e12 is a whole number but lies above 2147483647, so the fallback is returned instead of a
    // cut-off number.
    EXPECT_EQ(doc["big"].ToInt(-1), -1) << "out of int's range";
    EXPECT_EQ(doc["s"].ToInt(-1), -1);
    EXPECT_EQ(doc["s"].ToBool(false), false);
    EXPECT_EQ(doc["t"].ToBool(false), true);
    EXPECT_TRUE(doc["i"].Items().empty());
    EXPECT_TRUE(doc["i"].Members().empty());
    EXPECT_EQ(doc["t"].ToString(), "");
}

} // namespace
