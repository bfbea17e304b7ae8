// Ranking of driver versions: whole versions of dash-separated parts, dotted
// items and build dates, with the texts a manifest or registry can hold.
#include "areas/home/runtime/DriverUpdate.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using Runtime::DriverUpdate;

TEST(DriverVersion, RanksCandidatesAgainstTheInstalledRelease)
{
    struct Case {
        const char* installed;
        const char* candidate;
        bool newer;
    };
    const Case cases[] = {
        // Dotted items: by value, more items, longer equal items.
        {"16.9", "16.10", true},
        {"16.10", "16.9", false},
        {"16.1", "16.1.1", true},
        {"16.1.1", "16.1", false},
        {"15.30", "16.1", true},
        {"16.1", "15.30", false},
        {"15.1", "015.1", true},
        {"16.1.2", "16.1.2", false},
        {"16.01", "16.1", false},
        {"16.1", "16.01", true},
        // Later items that are not both numbers: first differing code unit.
        {"16.1b", "16.1c", true},
        {"16.1c", "16.1b", false},
        {"16.1", "16.1b", true},
        {"16.x.1", "16.y.0", true},
        // Build dates with their letters.
        {"16.1.2-112a", "16.1.2-201a", true},
        {"16.1.2-112a", "16.1.2-112a", false},
        {"16.1.2-201a", "16.1.2-112a", false},
        {"16.1.2-110m", "16.1.2-215a", true},
        {"16.1.2-160112a-299318C", "16.1.2-160113a-299318C", true},
        {"16.1.2-160112n", "16.1.2-160112n-2", false},
        // A later dotted part does not decide once an earlier one did.
        {"16.2.0-100a", "16.1.9-900a", false},
        // Extra parts of either text do not count.
        {"16.1.2", "16.1.2-112a", false},
        {"16.1.2-112a", "16.1.2", false},
        // A part without a dot goes to the date rule.
        {"16", "16.1", false},
        {"16", "17", false},
        // Empty and malformed texts.
        {"", "16.1", false},
        {"16.1", "", false},
        {"abc", "16.1", false},
        {"16.1", "abc", false},
        {"-", "-", false},
        {"16..1", "16.1.1", true},
        {"16.1.1", "16..1", false},
        {"16.1-", "16.1-5a", false},
        // Digit runs longer than any integer still rank by value.
        {"16.99999999999999999999", "16.100000000000000000000", true},
        {"99999999999999999999.1", "100000000000000000000.1", true},
        {"100000000000000000000.1", "99999999999999999999.1", false},
        {"16.1.2-99999999999999999999a", "16.1.2-100000000000000000000a", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriverUpdate::StartComparingBuild(QString::fromUtf8(c.installed), QString::fromUtf8(c.candidate)),
                  c.newer)
            << "installed " << c.installed << ", candidate " << c.candidate;
}

TEST(DriverVersion, DottedPartsReportWhetherTheComparisonGoesOn)
{
    struct Case {
        const char* installed;
        const char* candidate;
        bool newer;
        bool equal;
    };
    const Case cases[] = {
        {"16.1.2", "16.1.2", false, true},
        {"16.1.2", "16.1.3", true, false},
        {"16.1.3", "16.1.2", false, false},
        {"16.1", "16.1.0", true, false},
        {"16.1.0", "16.1", false, false},
    };
    for (const Case& c : cases) {
        bool equal = !c.equal;
        EXPECT_EQ(DriverUpdate::Compare(QString::fromUtf8(c.installed), QString::fromUtf8(c.candidate), &equal), c.newer)
            << c.installed << " / " << c.candidate;
        EXPECT_EQ(equal, c.equal) << c.installed << " / " << c.candidate;
    }
    // A part without a dot leaves equal as it was.
    bool equal = false;
    EXPECT_TRUE(DriverUpdate::Compare(u"112a", u"201a", &equal));
    EXPECT_FALSE(equal);
}

} // namespace
