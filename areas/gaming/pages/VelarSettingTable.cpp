// The 3D settings table: for each setting its caption, the driver keys it
// reads and writes, the key that marks it unavailable, its choices (fixed, or
// built from the lists the driver publishes in its "_SET" keys) and the rule
// that picks the current choice. Each setting is one descriptor of the table
// below (caption, how its row is read, how a choice is written). Captions and
// labels stay untranslated here; the page's documents translate them in the
// context "UI_GameManager::VelarUI".
#include "areas/gaming/pages/VelarUI.h"

#include "areas/gaming/runtime/VelarKeys.h"

#include <QStringList>
#include <QtGlobal>

#include <array>
#include <functional>
#include <vector>

namespace UI_GameManager {

namespace {

// The labels of the fixed choices, by code.
constexpr const char* kVelarOff = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Off");
constexpr const char* kVelarOn = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "On");
constexpr const char* kVelarUseApplication = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Use application settings");
constexpr const char* kVelarOverride = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Override application settings");
constexpr const char* kVelarOptimized = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Ovrin optimized");
// In this array and the three below, a label's position is both the choice's code and the driver
// value written for it. Moving or inserting a label changes what gets stored: On is at position 1
// and writes "1".
constexpr std::array<const char*, 2> kVelarOffOn = {kVelarOff, kVelarOn};
constexpr std::array<const char*, 3> kVelarTextureQuality = {
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "High"), QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Standard"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Performance")};
constexpr std::array<const char*, 4> kVelarVSync = {
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Always off"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Off, unless application specifies"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "On, unless application specifies"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Always on")};
// Position 2, the override, is the value VelarReadMaximumTessellationLevel looks for before it
// shows a level.
constexpr std::array<const char*, 3> kVelarTessellation = {kVelarOptimized, kVelarUseApplication, kVelarOverride};
constexpr const char* kVelarPredefinedProfile =
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Use Ovrin pre-defined profile");

// The multi-GPU modes by driver value.
QString VelarTandraLabel(const QString& value, const QString& exe)
{
    if (value == QLatin1String("0"))
        return QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Disabled"));
    if (value == QLatin1String("1"))
        return QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Default mode"));
    if (value == QLatin1String("2"))
        return QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "AFR friendly"));
    if (value == QLatin1String("3"))
        return QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Optimize 1x1"));
    // With an application named, the label becomes for example "Use Ovrin pre-defined profile
    // (game.exe)".
    if (value == QLatin1String("4"))
        return exe.isEmpty() ? QLatin1String(kVelarPredefinedProfile)
                             : QStringLiteral("%1 (%2)").arg(QLatin1String(kVelarPredefinedProfile), exe);
    if (value == QLatin1String("5"))
        return QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "AFR compatible"));
    // A mode the driver publishes but this function does not know still becomes a choice, with an
    // empty label.
    return QString();
}

// How a driver value no choice stands for is shown.
constexpr const char* kVelarHeld = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Custom");

// Whether a choice stands for the driver's values; when none does, the
// values as the row shows them. Where the driver holds none of them there is
// nothing to show as it is: the row shows the choice its rule falls back on.
void VelarMatch(VelarSettingRow& row, bool matched, const QString& held)
{
    // Commas are dropped first because a row built from several keys joins their values. Three
    // missing values give ",,", which counts as nothing held, whereas "1," still holds a 1 and is
    // kept as a value to show.
    row.matched = matched || QString(held).remove(QLatin1Char(',')).isEmpty();
    if (!row.matched)
        row.held = held;
}

// The choice at the position the value names, a number written as such.
void VelarMatchNumber(VelarSettingRow& row, const QString& value)
{
    // toInt gives 0 for text that is no number and 1 for "01", so the value is also compared with
    // the number written back. With two choices, "1" matches position 1, while "01" and "7" are
    // held; an empty value falls back on position 0.
    row.current = value.toInt();
    VelarMatch(row, row.current >= 0 && row.current < row.choices.size() && value == QString::number(row.current),
               value);
}

// Choices whose code is their position and whose driver value is that number.
template <std::size_t N>
QList<VelarChoice> VelarNumberedChoices(const std::array<const char*, N>& labels)
{
    // The third label of kVelarVSync, for example, becomes code 2 with the value "2".
    QList<VelarChoice> choices;
    for (std::size_t i = 0; i < N; ++i)
        choices.append({static_cast<int>(i), QString::number(i), QLatin1String(labels[i])});
    return choices;
}

// Empty parts vanish: "2,,4" gives two entries and an empty text gives none. Callers that check
// the number of parts therefore reject an entry with a gap in it.
QStringList VelarSplit(const QString& text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

// The profile's values as a row reads them for one GPU. A missing value
// reads as empty, and is then held empty by the profile.
struct VelarReading {
    // Not const, because V looks values up with operator[], which may add the missing key. The
    // reading holds a reference, so it must not outlive the profile.
    Runtime::VelarAppProfile& profile;
    bool global; // the profile of all applications
    int bdf;
    bool eqaa; // the GPU has EQAA

    // A GPU-independent value is in slot 0.
    QString V(const char* key) const
    {
        const QLatin1String name(key);
        return profile.values[name][Runtime::Velar::IsGpuIndependent(name) ? 0 : bdf];
    }
    QStringList CommaList(const char* key) const { return VelarSplit(V(key), QLatin1Char(',')); }
};

// The profile's values as a choice is written into them for one GPU.
struct VelarWriting {
    Runtime::VelarAppProfile::Values& values;
    int bdf;

    // Indexes by GPU without the slot 0 rule that VelarReading::V and VelarWriteKey follow, so it
    // fits only keys that have a value per GPU.
    QString& V(const char* key) { return values[QLatin1String(key)][bdf]; }
};

using VelarReadRow = std::function<VelarSettingRow(const VelarReading&)>;
using VelarWriteChoice = std::function<void(VelarWriting&, int ivalue, const QString& svalue)>;

// One setting of the table. A setting written only (the application of a
// predefined multi-GPU profile) has no caption and no row.
struct VelarSettingDescriptor {
    int id;
    const char* caption;
    // Empty for a setting that is written only. ReadSettingRow tests it before the call, since
    // calling an empty std::function throws.
    VelarReadRow read;
    VelarWriteChoice write;
};

// The numbered choices, the current one given by the key's value.
template <std::size_t N>
VelarReadRow VelarReadNumbered(const char* availability, const std::array<const char*, N>& labels, const char* key)
{
    // The labels are copied into the function, but availability and key are captured as bare
    // pointers. Their texts must live as long as the static table, as string literals do.
    return [=](const VelarReading& r) {
        VelarSettingRow row;
        row.availability = r.V(availability);
        row.choices = VelarNumberedChoices(labels);
        VelarMatchNumber(row, r.V(key));
        return row;
    };
}

// The choice's value as it is into one driver value; a GPU-independent one
// into slot 0.
VelarWriteChoice VelarWriteKey(const char* key)
{
    // The code is ignored and the value stored unchanged, so a reader must give its choices
    // exactly the text the driver key takes. The slot is picked as in VelarReading::V, so the next
    // read finds what was written.
    return [key](VelarWriting& w, int, const QString& svalue) {
        w.values[QLatin1String(key)][Runtime::Velar::IsGpuIndependent(QLatin1String(key)) ? 0 : w.bdf] = svalue;
    };
}

// Folds AntiAlias and EQAA into one list in which position and code can differ: the override has
// code 2, but stands at position 1 on a GPU without EQAA and at position 2 on one with it.
// row.current takes the position, while VelarWriteAntiAliasingMode goes by the code.
VelarSettingRow VelarReadAntiAliasingMode(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("AntiAlias_NA");
    const QString mode = r.V("AntiAlias");
    const bool overridden = mode == QLatin1String("2");
    row.choices.append({0, QStringLiteral("1,0"), QLatin1String(kVelarUseApplication)});
    if (r.eqaa) {
        // The application's anti-aliasing enhanced by EQAA, between the two others.
        row.choices.append({1, QStringLiteral("1,1"),
                            QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Enhance application settings"))});
        // AntiAlias "1" with EQAA "1" picks position 1, and AntiAlias "2" picks position 2
        // whatever EQAA holds; "1" with "0" leaves the initial position.
        const QString eqaa = r.V("EQAA");
        if (mode == QLatin1String("1") && eqaa == QLatin1String("1"))
            row.current = 1;
        else if (overridden)
            row.current = 2;
        const bool applications =
            mode == QLatin1String("1") && (eqaa == QLatin1String("0") || eqaa == QLatin1String("1"));
        // EQAA matters to the match only while the application decides: "1" with an EQAA of "5" is
        // held as "1,5", but an override matches with any EQAA.
        VelarMatch(row, overridden || applications, mode + QLatin1Char(',') + eqaa);
    } else {
        if (overridden)
            row.current = 1;
        VelarMatch(row, overridden || mode == QLatin1String("1"), mode);
    }
    row.choices.append({2, QStringLiteral("2"), QLatin1String(kVelarOverride)});
    return row;
}

// Goes by the code and ignores the value text: code 1 stores AntiAlias "1" and EQAA "1". The
// override leaves EQAA alone, since VelarWriteAntiAliasingLevel sets it together with the sample
// count. A held choice has code -1 and writes nothing.
void VelarWriteAntiAliasingMode(VelarWriting& w, int ivalue, const QString&)
{
    if (ivalue == 0 || ivalue == 1) {
        w.V("AntiAlias") = QStringLiteral("1");
        w.V("EQAA") = QString::number(ivalue);
    } else if (ivalue == 2) {
        w.V("AntiAlias") = QStringLiteral("2");
    }
}

VelarSettingRow VelarReadAntiAliasingLevel(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("AntiAlias_NA");
    const bool enhanced = r.eqaa && r.V("EQAA") == QLatin1String("1");
    // Without an override there is no level to pick, so the row is hidden and carries one
    // placeholder choice of zero samples that keeps the EQAA state just read.
    if (r.V("AntiAlias") != QLatin1String("2")) {
        row.choices.append({0, enhanced ? QStringLiteral("0,1") : QStringLiteral("0,0"), QString()});
        row.hidden = true;
        return row;
    }
    const QString samples = r.V("AntiAliasSamples");
    bool matched = false;
    for (const QString& s : r.CommaList("AntiAliasSamples_SET")) {
        if (s == QLatin1String("0"))
            continue;
        if (s == samples) {
            // Taken before this count's choices are added. On a GPU with EQAA each count adds two,
            // the plain one first. With "2,4,8" published, samples "4" and EQAA "1", two choices
            // already stand, so current is 2 + 1 = 3, the "4xEQ" entry. On a GPU without EQAA the
            // same samples give position 1.
            row.current = row.choices.size() + (enhanced ? 1 : 0);
            matched = true;
        }
        row.choices.append({s.toInt(), s + QLatin1String(",0"), s + QLatin1Char('X')});
        if (r.eqaa)
            row.choices.append({s.toInt(), s + QLatin1String(",1"), s + QLatin1String("xEQ")});
    }
    VelarMatch(row, matched, r.eqaa ? samples + QLatin1Char(',') + r.V("EQAA") : samples);
    return row;
}

void VelarWriteAntiAliasingLevel(VelarWriting& w, int, const QString& svalue)
{
    // A level choice carries a pair: "4,1" stores the samples "4" and EQAA "1". Text without
    // exactly two parts, such as a held sample count on a GPU without EQAA, is ignored, so the two
    // keys are written together or not at all.
    if (const QStringList parts = VelarSplit(svalue, QLatin1Char(',')); parts.size() == 2) {
        w.V("AntiAliasSamples") = parts[0];
        w.V("EQAA") = parts[1];
    }
}

VelarSettingRow VelarReadAntiAliasingFilter(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("AntiAlias_NA");
    // As for the level, the filter is hidden behind a single placeholder choice unless
    // anti-aliasing is overridden.
    if (r.V("AntiAlias") != QLatin1String("2")) {
        row.choices.append({0, QStringLiteral("0"), QString()});
        row.hidden = true;
        return row;
    }
    // The filters' driver values by name, then the filters of the sample count.
    QHash<QString, QString> filterValues;
    QString currentName;
    const QString filter = r.V("AAF");
    for (const QString& entry : r.CommaList("AAF_Value_SET")) {
        const QStringList parts = VelarSplit(entry, QLatin1Char('_'));
        // An entry is a filter name and its driver value, such as "A_1". The current value is
        // turned into a name here because the mapping below lists filters by name only.
        if (parts.size() != 2)
            continue;
        filterValues[parts[0]] = parts[1];
        if (parts[1] == filter)
            currentName = parts[0];
    }
    const QString samples = r.V("AntiAliasSamples");
    bool matched = false;
    for (const QString& entry : r.CommaList("AAF_Mapping_SET")) {
        const QStringList parts = VelarSplit(entry, QLatin1Char('_'));
        // An entry is a sample count, a filter name and a third part that is not used here. With
        // samples "4", the entries "4_A_x,4_B_x,8_A_x" leave the choices A and B. The choices thus
        // depend on the level, and a current filter not listed for that count is held.
        if (parts.size() != 3 || parts[0] != samples)
            continue;
        if (parts[1] == currentName) {
            row.current = row.choices.size();
            matched = true;
        }
        // The code is 0 for each filter, so only the value tells the choices apart, and that is
        // what VelarWriteKey stores. The label is the driver's own name for the filter.
        row.choices.append({0, filterValues.value(parts[1]), parts[1]});
    }
    VelarMatch(row, matched, filter);
    return row;
}

// One choice stands for three keys. Their values are joined in the order ASTT, ASD, ASE and
// compared as text, so "1", "1" and "0" give position 1. The codes are all 0, which is why the
// writer has to go by the value.
VelarSettingRow VelarReadAntiAliasingMethod(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("AntiAlias_NA");
    row.choices = {
        {0, QStringLiteral("0,-1,0"), QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Multisampling"))},
        {0, QStringLiteral("1,1,0"),
         QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Adaptive multisampling"))},
        {0, QStringLiteral("1,1,1"), QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Supersampling"))}};
    const QString values = QStringList{r.V("ASTT"), r.V("ASD"), r.V("ASE")}.join(QLatin1Char(','));
    bool matched = false;
    for (int i = 0; i < row.choices.size(); ++i)
        if (row.choices[i].svalue == values) {
            row.current = i;
            matched = true;
        }
    VelarMatch(row, matched, values);
    return row;
}

void VelarWriteAntiAliasingMethod(VelarWriting& w, int, const QString& svalue)
{
    // Three values in place, an empty one written as it is.
    if (const QStringList parts = svalue.split(QLatin1Char(',')); parts.size() == 3) {
        // The order must stay that of the join in VelarReadAntiAliasingMethod. A plain split keeps
        // empty parts, so "1,,0" still has three and each value reaches its own key; VelarSplit
        // would leave two.
        w.V("ASTT") = parts[0];
        w.V("ASD") = parts[1];
        w.V("ASE") = parts[2];
    }
}

// The mode has no key of its own: AnisoDegree "0" means that the application decides, and a
// different degree is the override. The override choice must therefore carry a degree that can be
// written. Both branches offer the value just read as a choice, so no match test is made.
VelarSettingRow VelarReadAnisotropicFilteringMode(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("AnisoDegree_NA");
    row.choices.append({0, QStringLiteral("0"), QLatin1String(kVelarUseApplication)});
    const QString degree = r.V("AnisoDegree");
    if (degree == QLatin1String("0")) {
        for (const QString& e : r.CommaList("AnisoDegree_SET")) {
            if (e == QLatin1String("0"))
                continue;
            // The first published degree other than "0" stands for the override: with "0,2,4,8"
            // choosing it writes "2", after which the level row is no longer hidden. If none is
            // published, the row keeps its single choice.
            row.choices.append({e.toInt(), e, QLatin1String(kVelarOverride)});
            break;
        }
    } else {
        // Carries the degree in force, so choosing the override again does not put a level of "8"
        // back to the first one published.
        row.choices.append({degree.toInt(), degree, QLatin1String(kVelarOverride)});
        row.current = 1;
    }
    return row;
}

VelarSettingRow VelarReadAnisotropicFilteringLevel(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("AnisoDegree_NA");
    const QString degree = r.V("AnisoDegree");
    // No level while the application decides.
    row.hidden = degree == QLatin1String("0");
    // Returns without choices; CreateSettingModel makes an invisible setting with an empty list of
    // it.
    if (row.hidden)
        return row;
    bool matched = false;
    for (const QString& e : r.CommaList("AnisoDegree_SET")) {
        if (e == QLatin1String("0"))
            continue;
        if (e == degree) {
            // Counts only the choices kept. With "0,2,4,8,16" and degree "8" the position is 2,
            // because "0" is skipped.
            row.current = row.choices.size();
            matched = true;
        }
        row.choices.append({e.toInt(), e, e + QLatin1Char('x')});
    }
    VelarMatch(row, matched, degree);
    return row;
}

VelarSettingRow VelarReadMaximumTessellationLevel(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("Tessellation_NA");
    // No level unless the application's tessellation is overridden.
    row.hidden = r.V("Tessellation_OPTION") != QLatin1String("2");
    if (row.hidden)
        return row;
    const QString level = r.V("Tessellation");
    bool matched = false;
    for (const QString& e : r.CommaList("Tessellation_SET")) {
        if (e == level) {
            row.current = row.choices.size();
            matched = true;
        }
        // Level "1" differs from the others in its label only; it is stored and counted like them.
        // With "1,2,4,8" and level "4" the position is 2.
        if (e == QLatin1String("1"))
            row.choices.append({1, e, QLatin1String(kVelarOff)});
        else
            row.choices.append({e.toInt(), e, e + QLatin1Char('x')});
    }
    VelarMatch(row, matched, level);
    return row;
}

VelarSettingRow VelarReadTandraMode(const VelarReading& r)
{
    VelarSettingRow row;
    // One mode for all applications is none.
    row.hidden = r.global;
    if (row.hidden)
        return row;
    row.availability = r.V("TDV_NA");
    QStringList modes = r.CommaList("TDV_SET");
    // The predefined profile is offered even when the driver's list lacks it. It is added at the
    // end, so the published modes keep their positions, and a current mode of "4" always finds its
    // choice.
    if (!modes.contains(QLatin1String("4")))
        modes.append(QStringLiteral("4"));
    const QString mode = r.V("TDV");
    // Used for the label of mode "4" only. Choosing a mode does not write this key; the TandraExe
    // entry of the table does.
    const QString exe = r.V("TDV_EXE");
    for (const QString& e : modes) {
        if (e == mode)
            row.current = row.choices.size();
        row.choices.append({e.toInt(), e, VelarTandraLabel(e, exe)});
    }
    VelarMatch(row, modes.contains(mode), mode);
    return row;
}

VelarSettingRow VelarReadShaderCache(const VelarReading& r)
{
    VelarSettingRow row;
    row.availability = r.V("ShaderCache_NA");
    row.choices = {{0, QStringLiteral("0"), QLatin1String(kVelarOff)},
                   {1, QStringLiteral("1"), QLatin1String(kVelarOptimized)}};
    // The global profile has no third choice, so a "2" found there is out of range for
    // VelarMatchNumber and is held as a custom value.
    if (!r.global)
        row.choices.append({2, QStringLiteral("2"), QLatin1String(kVelarOn)});
    VelarMatchNumber(row, r.V("ShaderCache"));
    return row;
}

VelarSettingRow VelarReadDisplayScaling(const VelarReading& r)
{
    VelarSettingRow row;
    // Scaling is an application's own.
    row.hidden = r.global;
    if (row.hidden)
        return row;
    // The codes follow the position, but the values skip "1", so the two must not be mixed up:
    // "Center" has code 1 and writes "2".
    row.choices = {{0, QStringLiteral("0"), QLatin1String(kVelarOff)},
                   {1, QStringLiteral("2"), QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Center"))},
                   {2, QStringLiteral("3"), QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Full panel"))},
                   {3, QStringLiteral("4"),
                    QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Preserve aspect ratio"))}};
    const QString value = r.V(Runtime::Velar::kScalingOverride);
    const int scaling = value.toInt();
    // Driver values 2, 3 and 4 become positions 1, 2 and 3, while 0 and 1 both give 0. A "5" gives
    // 4, past the last choice; it is unmatched, and AsShown then points current at the held entry.
    row.current = scaling == 0 ? 0 : scaling - 1;
    // 1 is off too.
    VelarMatch(row, scaling >= 0 && scaling <= 4 && value == QString::number(scaling), value);
    return row;
}

// The table, by id.
const std::vector<VelarSettingDescriptor>& VelarSettings()
{
    using namespace VelarSettingId;
    // Built once, on the first call; FindVelarSetting hands out pointers into it, which stay valid
    // because it is not changed afterwards. Settings can share a key: both anisotropic filtering
    // settings write AnisoDegree, and the anti-aliasing level and filter depend on what the mode
    // wrote. After one write, other rows may need to be read again.
    static const std::vector<VelarSettingDescriptor> settings = {
        {AntiAliasingMode, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Mode"),
         VelarReadAntiAliasingMode, VelarWriteAntiAliasingMode},
        {AntiAliasingLevel, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Level"),
         VelarReadAntiAliasingLevel, VelarWriteAntiAliasingLevel},
        {AntiAliasingFilter, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Filter"),
         VelarReadAntiAliasingFilter, VelarWriteKey("AAF")},
        {AntiAliasingMethod, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Method"),
         VelarReadAntiAliasingMethod, VelarWriteAntiAliasingMethod},
        {MorphologicalFiltering, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Morphological Filtering"),
         VelarReadNumbered("MLF_NA", kVelarOffOn, "MLF"), VelarWriteKey("MLF")},
        {AnisotropicFilteringMode, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anisotropic Filtering Mode"),
         VelarReadAnisotropicFilteringMode, VelarWriteKey("AnisoDegree")},
        {AnisotropicFilteringLevel, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anisotropic Filtering Level"),
         VelarReadAnisotropicFilteringLevel, VelarWriteKey("AnisoDegree")},
        {TextureFilteringQuality, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Texture Filtering Quality"),
         VelarReadNumbered("TFQ_NA", kVelarTextureQuality, "TFQ"), VelarWriteKey("TFQ")},
        {SurfaceFormatOptimization, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Surface Format Optimization"),
         VelarReadNumbered("SurfaceFormatReplacements_NA", kVelarOffOn, "SurfaceFormatReplacements"),
         VelarWriteKey("SurfaceFormatReplacements")},
        {WaitForVerticalRefresh, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Wait for Vertical Refresh"),
         VelarReadNumbered("VSyncControl_NA", kVelarVSync, "VSyncControl"), VelarWriteKey("VSyncControl")},
        {OpenGLTripleBuffering, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "OpenGL Triple Buffering"),
         VelarReadNumbered("EnableTripleBuffering_NA", kVelarOffOn, "EnableTripleBuffering"),
         VelarWriteKey("EnableTripleBuffering")},
        {TessellationMode, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Tessellation Mode"),
         VelarReadNumbered("Tessellation_NA", kVelarTessellation, "Tessellation_OPTION"),
         VelarWriteKey("Tessellation_OPTION")},
        {MaximumTessellationLevel, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Maximum Tessellation Level"),
         VelarReadMaximumTessellationLevel, VelarWriteKey("Tessellation")},
        {TandraMode, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Ovrin Tandra Mode"), VelarReadTandraMode,
         VelarWriteKey("TDV")},
        {TandraExe, nullptr, nullptr, VelarWriteKey("TDV_EXE")},
        {FramePacing, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Frame Pacing"),
         VelarReadNumbered("AntiStuttering_NA", kVelarOffOn, "AntiStuttering"), VelarWriteKey("AntiStuttering")},
        {ShaderCache, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Shader Cache"), VelarReadShaderCache,
         VelarWriteKey("ShaderCache")},
        {DisplayScaling, QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Display Scaling"), VelarReadDisplayScaling,
         VelarWriteKey(Runtime::Velar::kScalingOverride)},
    };
    return settings;
}

// Searches by id, so nothing depends on the order of the table. An unknown id gives null, which
// each caller tests.
const VelarSettingDescriptor* FindVelarSetting(int id)
{
    for (const VelarSettingDescriptor& setting : VelarSettings())
        if (setting.id == id)
            return &setting;
    return nullptr;
}

} // namespace

QString VelarUI::GetSettingCaption(int id)
{
    const VelarSettingDescriptor* setting = FindVelarSetting(id);
    // A setting that is written only has no caption and gives an empty text, as an unknown id
    // does.
    return setting && setting->caption ? QLatin1String(setting->caption) : QString();
}

VelarSettingRow VelarUI::ReadSettingRow(Runtime::VelarAppProfile& profile, bool global, int bdf, int id)
{
    // A GPU counts as having EQAA when the driver publishes a non-empty EQAAMapping_SET for it.
    // This is decided once per row, so the mode and level readers go by the same rule.
    const VelarReading reading{profile, global, bdf,
                               !profile.values[QLatin1String("EQAAMapping_SET")][bdf].isEmpty()};
    const VelarSettingDescriptor* setting = FindVelarSetting(id);
    if (!setting || !setting->read) {
        VelarSettingRow row;
        // Covers an unknown id as well as a setting without a reader: the caller gets a hidden row
        // instead of an error.
        row.hidden = true;
        return row;
    }
    return setting->read(reading);
}

// Works on a copy, so the row as read keeps its real choices only. A "7" found for an Off/On
// setting adds a third entry, "Custom (7)", and current becomes 2. Code -1 sets that entry apart
// from the real choices, and a hidden or matched row is returned unchanged.
VelarSettingRow VelarSettingRow::AsShown() const
{
    VelarSettingRow shown = *this;
    if (!hidden && !matched) {
        shown.choices.append({-1, held, QStringLiteral("%1 (%2)").arg(QLatin1String(kVelarHeld), held), true});
        shown.current = shown.choices.size() - 1;
    }
    return shown;
}

VelarSettingModel* VelarUI::CreateSettingModel(QObject* parent, const QString& path, int bdf, int id)
{
    // The driver's values as they are: showing a setting writes nothing.
    Runtime::VelarAppProfile* profile = FindProfile(path);
    VelarSettingRow row;
    if (profile)
        row = ReadSettingRow(*profile, path == QLatin1String(kGlobalPath), bdf, id).AsShown();
    bool visible = profile && row.Shown();
    // The page must not get a position outside the list, so a row with no choices or with current
    // beyond them is made invisible whatever its availability says.
    if (row.choices.isEmpty() || row.current < 0 || row.current >= row.choices.size())
        visible = false;
    QList<QObject*> values;
    // The choices are children of parent, not of the setting. VelarProfileModel::Install may hand
    // them to the setting already shown and delete the fresh one, which would otherwise destroy
    // them with it.
    for (const VelarChoice& choice : row.choices)
        values.append(new VelarValueModel(parent, choice.ivalue, choice.svalue, choice.label, choice.held));
    return new VelarSettingModel(parent, id, GetSettingCaption(id), row.current, values, visible);
}

// Changes the profile's values and no model, so the page shows the result only once the setting is
// read again. An unknown path or id is ignored.
void VelarUI::SetSettingValue(const QString& path, int bdf, int id, int ivalue, const QString& svalue)
{
    Runtime::VelarAppProfile* profile = FindProfile(path);
    const VelarSettingDescriptor* setting = FindVelarSetting(id);
    if (!profile || !setting || !setting->write)
        return;
    VelarWriting writing{profile->values, bdf};
    // The writer trusts the pair it is given and does not look it up among the row's choices, so
    // code and value must come from the same choice.
    setting->write(writing, ivalue, svalue);
}

} // namespace UI_GameManager
