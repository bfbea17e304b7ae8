// What the driver update reads from outside the host: the manifest package,
// the manifest inside it and the installer's answer, good and malformed.
#include "areas/home/runtime/DriverUpdateXml.h"
#include "areas/home/runtime/ManifestPackage.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>

#include <string>
#include <vector>

namespace {

namespace Package = Runtime::ManifestPackage;

// The low byte comes first whatever the machine's own byte order: a length of 23 becomes 17 00 00
// 00 in hex.
std::string Le32(std::uint32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A package written byte by byte, so that tests can break any rule.
std::string RawPackage(const std::vector<std::pair<std::string, std::string>>& members, char version = 1)
{
    // The layout is the magic, a version byte and a member count byte, then for each member a name
    // length byte, the name, a 32-bit data length and the data. Count and name length take one
    // byte each, so the cases must stay below 256 for both.
    std::string out = std::string(Package::Magic) + version + static_cast<char>(members.size());
    for (const auto& [name, data] : members)
        out += static_cast<char>(name.size()) + name + Le32(static_cast<std::uint32_t>(data.size())) + data;
    return out;
}

// Names are matched without regard to case: the member packed as "TolvManifest.XML" is found under
// ManifestName, and "readme.txt" under "README.TXT".
TEST(ManifestPackage, PackedManifestComesBackOut)
{
    std::string error;
    const auto package = Package::Pack({{"readme.txt", "hello"}, {"TolvManifest.XML", "<packages/>"}}, &error);
    ASSERT_TRUE(package) << error;
    const auto manifest = Package::Extract(*package, Package::ManifestName, &error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(*manifest, "<packages/>");
    EXPECT_EQ(*Package::Extract(*package, "README.TXT", &error), "hello");
}

TEST(ManifestPackage, RefusesWhatBreaksTheLayout)
{
    const std::string manifest = "<packages version=\"1\"/>";
    // The base of the cases that break one length: the manifest has 23 bytes, so cutting the last
    // byte leaves 22 behind a length of 23, and adding one leaves a byte that no member owns.
    const std::string good = RawPackage({{"tolvmanifest.xml", manifest}});
    struct Case {
        const char* what;
        std::string package;
    };
    // The NUL case needs its explicit size of 18 (16 characters, the NUL and the x); as a plain
    // literal it would end at the NUL and be the correct name. The executable's literal is split
    // after \x7F because the E that follows would be read as another hex digit.
    const Case cases[] = {
        {"empty", ""},
        {"a script", "#!/bin/sh\ntouch /tmp/marker\n"},
        {"an executable", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(64, '\0')},
        {"another version", RawPackage({{"tolvmanifest.xml", manifest}}, 2)},
        {"no members", RawPackage({})},
        {"17 members", RawPackage(std::vector<std::pair<std::string, std::string>>(17, {"a", "b"}))},
        {"a name with ..", RawPackage({{"../tolvmanifest.xml", manifest}})},
        {"a name with a separator", RawPackage({{"x/tolvmanifest.xml", manifest}})},
        {"a name with a backslash", RawPackage({{"x\\tolvmanifest.xml", manifest}})},
        {"a name with a NUL", RawPackage({{std::string("tolvmanifest.xml\0x", 18), manifest}})},
        {"an empty name", RawPackage({{"", manifest}})},
        {"a member twice", RawPackage({{"tolvmanifest.xml", manifest}, {"TOLVMANIFEST.xml", manifest}})},
        {"a member over the limit",
         RawPackage({{"tolvmanifest.xml", std::string(Package::MaxMemberBytes + 1, 'x')}})},
        {"a length past the end", good.substr(0, good.size() - 1)},
        {"bytes after the last member", good + "x"},
        {"no manifest", RawPackage({{"setup.exe", "MZ"}})},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Package::Extract(c.package, Package::ManifestName, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // The unbroken package must still be read; otherwise a reader that refuses everything would
    // pass the table.
    std::string error;
    EXPECT_TRUE(Package::Extract(good, Package::ManifestName, &error)) << error;
    // Pack applies these naming rules when writing too: no parent path, and "x" and "X" are one
    // name.
    EXPECT_FALSE(Package::Pack({{"../x", "y"}}, &error));
    EXPECT_FALSE(Package::Pack({{"x", "y"}, {"X", "z"}}, &error));
}

// The first packages element whose version is not empty decides the offer. Elements without one
// are passed over, even when they carry a beta version, and later ones are not looked at.
TEST(DriverManifest, TakesTheFirstPackagesElementWithAVersion)
{
    struct Case {
        const char* what;
        const char* xml;
        bool usable;
        Runtime::ManifestOffer offer;
    };
    // Where the error stands matters: before the element it costs the offer, after it the offer
    // already found is kept. The expanding entity would give only 80 characters (8 times 10) and
    // is refused all the same, so the refusal does not depend on a large expansion.
    const Case cases[] = {
        {"all four attributes",
         R"(<?xml version="1.0"?><root><packages version="16.2" releasenotes="http://n/1" betaversion="16.3"
            betareleasenotes="http://n/2"/></root>)",
         true, {"16.2", "http://n/1", "16.3", "http://n/2"}},
        {"names in any case", R"(<PACKAGES VERSION="16.2" BetaVersion="16.3"/>)", true, {"16.2", "", "16.3", ""}},
        {"a later attribute of the same name wins", R"(<packages version="1" Version="2"/>)", true, {"2", "", "", ""}},
        {"one without a version is skipped",
         R"(<m><packages betaversion="9"/><packages version="16.2"/><packages version="17"/></m>)", true,
         {"16.2", "", "", ""}},
        {"an empty version is skipped", R"(<m><packages version=""/></m>)", false, {}},
        {"no packages element", R"(<m><package version="1"/></m>)", false, {}},
        {"malformed before the element", R"(<m><x></m><packages version="1"/>)", false, {}},
        {"malformed after the element", R"(<m><packages version="16.2"/><x></m>)", true, {"16.2", "", "", ""}},
        {"not XML", "MZ\x90", false, {}},
        {"empty", "", false, {}},
        {"an entity expansion",
         R"(<!DOCTYPE m [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>
            <m><packages version="&b;"/></m>)",
         false, {}},
        {"an external entity", R"(<!DOCTYPE m [<!ENTITY x SYSTEM "file:///etc/passwd">]><packages version="&x;"/>)",
         false, {}},
    };
    for (const Case& c : cases) {
        QString error;
        const auto offer = Runtime::ReadManifest(QByteArray(c.xml), &error);
        // An assertion rather than an expectation, because the comparisons below dereference the
        // offer; a mismatch ends the whole test.
        ASSERT_EQ(offer.has_value(), c.usable) << c.what << ": " << error.toStdString();
        if (!offer) {
            EXPECT_FALSE(error.isEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ(offer->version, c.offer.version) << c.what;
        EXPECT_EQ(offer->releaseNotes, c.offer.releaseNotes) << c.what;
        EXPECT_EQ(offer->betaVersion, c.offer.betaVersion) << c.what;
        EXPECT_EQ(offer->betaReleaseNotes, c.offer.betaReleaseNotes) << c.what;
    }
}

// n attributes: a0="x" a1="x" ...
QByteArray Attributes(int n)
{
    QByteArray attributes;
    // The number keeps the names distinct, since XML forbids the same attribute twice in one
    // element.
    for (int i = 0; i < n; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"x\"";
    return attributes;
}

// A "packages" element with the version and n attributes more.
QByteArray PackagesWithAttributes(int n, const char* before = "")
{
    return QByteArray("<m>") + before + "<packages version=\"16.2\"" + Attributes(n) + "/></m>";
}

TEST(DriverManifest, AnElementOfTooManyAttributesIsRefusedUnreadAndAStopEndsTheReading)
{
    const int bound = Runtime::MaxAttributesPerElement;
    struct Case {
        const char* what;
        QByteArray xml;
        bool usable;
    };
    // The version counts as an attribute too: bound - 1 more make exactly the bound, which is
    // still read, and bound more are one too many. The constData pointers are into temporaries,
    // which live long enough because PackagesWithAttributes copies the text at once.
    const Case cases[] = {
        {"as many as are read", PackagesWithAttributes(bound - 1), true},
        {"one more", PackagesWithAttributes(bound), false},
        {"80,000", PackagesWithAttributes(80000), false},
        {"on another element", "<m><x" + Attributes(bound + 1) + "/><packages version=\"16.2\"/></m>", false},
        // Markup that only looks like attributes does not count.
        {"in quoted values", "<m><packages version=\"16.2\" a=\"" + QByteArray(1000, '=') + "\"/></m>", true},
        {"in a comment", PackagesWithAttributes(1, ("<!-- <x " + QByteArray(1000, '=') + "> -->").constData()), true},
        {"in character data", PackagesWithAttributes(1, ("<![CDATA[<x " + QByteArray(1000, '=') + ">]]>").constData()),
         true},
        {"in text", PackagesWithAttributes(1, QByteArray(1000, '=').constData()), true},
    };
    for (const Case& c : cases) {
        QString error;
        const auto offer = Runtime::ReadManifest(c.xml, &error);
        EXPECT_EQ(offer.has_value(), c.usable) << c.what << ": " << error.toStdString();
        if (!c.usable) {
            // The message must speak of attributes, so that a refusal for some other reason, such
            // as a syntax error, does not pass.
            EXPECT_NE(error.indexOf("attributes"), -1) << c.what << ": " << error.toStdString();
        }
    }
    // Raised before or during the reading, a stop ends it without an offer.
    std::atomic<bool> stop{true};
    QString error;
    // The same document is read once the flag is cleared below, so only the flag can have ended
    // this reading.
    EXPECT_FALSE(Runtime::ReadManifest(PackagesWithAttributes(1), &error, &stop));
    EXPECT_EQ(error, "stopped");
    stop = false;
    EXPECT_TRUE(Runtime::ReadManifest(PackagesWithAttributes(1), &error, &stop));
}

// The bars keep empty fields visible: a build with only a name gives [Beta||].
std::string Describe(const std::vector<Runtime::DriverUpdateEntry>& builds)
{
    std::string out;
    for (const auto& b : builds)
        out += "[" + b.buildName.toStdString() + "|" + b.version.toStdString() + "|" + b.releaseNotes.toStdString() +
               "]";
    return out;
}

// Refusing an answer and accepting one are told apart by the optional. Within an accepted answer
// only builds whose HasUpdate is True are listed, and a missing Name, Version or ReleaseNotes
// leaves an empty field.
TEST(InstallerAnswer, ListsTheBuildsMarkedNewer)
{
    struct Case {
        const char* what;
        QString xml;
        bool accepted;
        const char* builds;
    };
    // The first child is taken by its place and not by its name: the document that starts with a
    // BuidInfo has no Available, is accepted and loses that build. "True" is matched exactly, case
    // included. The text is already decoded in the QString, so a declared encoding must not be
    // applied again; the snowman, which ISO-8859-1 lacks, would show it.
    const Case cases[] = {
        {"two builds",
         R"(<DriverUpdate><Available>True</Available>
              <BuidInfo Name="WHQL"><HasUpdate>True</HasUpdate><Version>17.1</Version>
                <ReleaseNotes>http://n/w</ReleaseNotes></BuidInfo>
              <BuidInfo Name="Beta"><HasUpdate>True</HasUpdate><Version>17.2</Version></BuidInfo>
            </DriverUpdate>)",
         true, "[WHQL|17.1|http://n/w][Beta|17.2|]"},
        {"a build not marked newer is left out",
         R"(<DriverUpdate><Available>True</Available>
              <BuidInfo Name="WHQL"><HasUpdate>False</HasUpdate><Version>17.1</Version></BuidInfo>
              <BuidInfo Name="Beta"><HasUpdate>True</HasUpdate></BuidInfo></DriverUpdate>)",
         true, "[Beta||]"},
        {"no Name", R"(<DriverUpdate><Available>True</Available><BuidInfo><HasUpdate>True</HasUpdate>
              <Version>1</Version></BuidInfo></DriverUpdate>)",
         true, "[|1|]"},
        {"the first child is never a build",
         R"(<DriverUpdate><BuidInfo Name="WHQL"><HasUpdate>True</HasUpdate></BuidInfo>
              <Other/><BuidInfo Name="Beta"><HasUpdate>True</HasUpdate></BuidInfo></DriverUpdate>)",
         true, "[Beta||]"},
        {"nothing available", "<DriverUpdate><Available>False</Available></DriverUpdate>", false, ""},
        {"lower-case true", "<DriverUpdate><Available>true</Available></DriverUpdate>", false, ""},
        {"wrong root", "<Update><Available>True</Available></Update>", false, ""},
        {"not XML", "this is not XML", false, ""},
        {"empty", "", false, ""},
        {"a declaration of another encoding",
         QString::fromUtf8(R"(<?xml version="1.0" encoding="ISO-8859-1"?><DriverUpdate><Available>True</Available>
              <BuidInfo Name="WHQL"><HasUpdate>True</HasUpdate><Version>17.1 ☃é</Version></BuidInfo></DriverUpdate>)"),
         true, "[WHQL|17.1 ☃é|]"},
        {"an entity expansion",
         R"(<!DOCTYPE DriverUpdate [<!ENTITY a "aaaaaaaa">]><DriverUpdate><Available>True</Available>
              <BuidInfo Name="&a;"><HasUpdate>True</HasUpdate></BuidInfo></DriverUpdate>)",
         false, ""},
    };
    for (const Case& c : cases) {
        QString error;
        const auto builds = Runtime::ReadInstallerAnswer(c.xml, &error);
        ASSERT_EQ(builds.has_value(), c.accepted) << c.what << ": " << error.toStdString();
        if (builds) {
            EXPECT_EQ(Describe(*builds), c.builds) << c.what;
        }
    }
}

TEST(InstallerAnswer, KeepsTheFirstBuildsAndRefusesACrowdedElement)
{
    // Writes newer + older builds named B0, B1 and so on. With older builds the odd ones are
    // marked False, so older must be 0 or equal to newer for the counts to hold; B0 is newer in
    // both cases.
    const auto answer = [](std::size_t newer, std::size_t older, const QString& attributes = {}) {
        QString xml = "<DriverUpdate><Available>True</Available>";
        for (std::size_t i = 0; i < newer + older; ++i)
            xml += QStringLiteral("<BuidInfo Name=\"B%1\"%2><HasUpdate>%3</HasUpdate></BuidInfo>")
                       .arg(i)
                       .arg(attributes, i % 2 && older ? "False" : "True");
        return xml + "</DriverUpdate>";
    };
    QString crowded;
    // Together with the build's own Name these make one attribute more than the limit.
    for (int i = 0; i < Runtime::MaxAttributesPerElement; ++i)
        crowded += QStringLiteral(" x%1='1'").arg(i);
    const std::size_t kept = Runtime::MaxAnswerBuilds;
    // The limit counts kept builds and not elements read: kept newer builds mixed with as many
    // older ones leave nothing out. With 16 kept, 2,150 newer builds leave out 2,134.
    const struct {
        const char* what;
        QString xml;
        bool accepted;
        std::size_t builds, left;
    } cases[] = {
        {"as many as are kept", answer(kept, 0), true, kept, 0},
        {"one more", answer(kept + 1, 0), true, kept, 1},
        {"2,150", answer(2150, 0), true, kept, 2150 - kept},
        {"only those marked newer count", answer(kept, kept), true, kept, 0},
        {"an element of too many attributes", answer(1, 0, crowded), false, 0, 0},
    };
    for (const auto& c : cases) {
        QString error;
        // A value that no case expects, so that a count left unset is noticed; a refused answer
        // must set it to 0 as well.
        std::size_t left = 99;
        const auto builds = Runtime::ReadInstallerAnswer(c.xml, &error, &left);
        ASSERT_EQ(builds.has_value(), c.accepted) << c.what << ": " << error.toStdString();
        EXPECT_EQ(builds ? builds->size() : 0, c.builds) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
        if (builds && !builds->empty()) {
            // The builds kept are the first of the answer, not the last.
            EXPECT_EQ(builds->front().buildName, "B0") << c.what;
        }
    }
}

TEST(InstallerAnswer, DataBlockTextEndsAtNulOrTheBlock)
{
    const std::u16string text = u"<a>é</a>";
    struct Case {
        const char* what;
        std::string bytes;
        QString expected;
    };
    // The size counts bytes, two for each UTF-16 unit: the text has 8 units, so 18 bytes with the
    // NUL and 16 without.
    std::string withNul(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
    const std::string withoutNul = withNul.substr(0, text.size() * 2);
    // A trailing odd byte makes no unit and is dropped: 17 bytes give the same 8 units, and a
    // single byte gives no text.
    const Case cases[] = {
        {"with its NUL", withNul, QString::fromStdU16String(text)},
        {"without a NUL", withoutNul, QString::fromStdU16String(text)},
        {"an odd byte count", withoutNul + "x", QString::fromStdU16String(text)},
        {"text after the NUL", withNul + "z\0", QString::fromStdU16String(text)},
        {"one byte", "x", QString()},
        {"nothing", "", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Runtime::TextOfDataBlock(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.expected)
            << c.what;
    // Without data the size must not be believed; nothing may be read through the null pointer.
    EXPECT_TRUE(Runtime::TextOfDataBlock(nullptr, 8).isEmpty());
}

} // namespace
