// The 3D settings table: for each setting its caption, the driver keys it
// reads and writes, the key that marks it unavailable, its choices (fixed, or
// built from the lists the driver publishes in its "_SET" keys) and the rule
// that picks the current choice. Captions and labels stay untranslated here;
// the page's documents translate them in the context "UI_GameManager::VelarUI".
#include "ui/graphics/VelarUI.h"

#include "runtime/graphics/VelarKeys.h"

#include <QStringList>
#include <QtGlobal>

#include <array>
#include <utility>

namespace UI_GameManager {

namespace {

// The size is written out and must match the entries: one too many does not compile, while one too
// few would leave a pair with id 0 and a null text.
constexpr std::array<std::pair<int, const char*>, 17> kVelarCaptions = {{
    {VelarSettingId::AntiAliasingMode,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Mode")},
    {VelarSettingId::AntiAliasingLevel,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Level")},
    {VelarSettingId::AntiAliasingFilter,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Filter")},
    {VelarSettingId::AntiAliasingMethod,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anti-aliasing Method")},
    {VelarSettingId::MorphologicalFiltering,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Morphological Filtering")},
    {VelarSettingId::AnisotropicFilteringMode,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anisotropic Filtering Mode")},
    {VelarSettingId::AnisotropicFilteringLevel,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Anisotropic Filtering Level")},
    {VelarSettingId::TextureFilteringQuality,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Texture Filtering Quality")},
    {VelarSettingId::SurfaceFormatOptimization,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Surface Format Optimization")},
    {VelarSettingId::WaitForVerticalRefresh,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Wait for Vertical Refresh")},
    {VelarSettingId::OpenGLTripleBuffering,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "OpenGL Triple Buffering")},
    {VelarSettingId::TessellationMode,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Tessellation Mode")},
    {VelarSettingId::MaximumTessellationLevel,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Maximum Tessellation Level")},
    {VelarSettingId::TandraMode,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Ovrin Tandra Mode")},
    {VelarSettingId::FramePacing,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Frame Pacing")},
    {VelarSettingId::ShaderCache,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Shader Cache")},
    {VelarSettingId::DisplayScaling,
     QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Display Scaling")},
}};

// The settings written as one driver value, by id.
constexpr std::array<std::pair<int, const char*>, 15> kVelarSingleKeys = {{
    {VelarSettingId::AntiAliasingFilter, "AAF"},
    {VelarSettingId::MorphologicalFiltering, "MLF"},
    {VelarSettingId::AnisotropicFilteringMode, "AnisoDegree"},
    {VelarSettingId::AnisotropicFilteringLevel, "AnisoDegree"},
    {VelarSettingId::TextureFilteringQuality, "TFQ"},
    {VelarSettingId::SurfaceFormatOptimization, "SurfaceFormatReplacements"},
    {VelarSettingId::WaitForVerticalRefresh, "VSyncControl"},
    {VelarSettingId::OpenGLTripleBuffering, "EnableTripleBuffering"},
    {VelarSettingId::TessellationMode, "Tessellation_OPTION"},
    {VelarSettingId::MaximumTessellationLevel, "Tessellation"},
    {VelarSettingId::TandraMode, "TDV"},
    {VelarSettingId::TandraExe, "TDV_EXE"},
    {VelarSettingId::FramePacing, "AntiStuttering"},
    {VelarSettingId::ShaderCache, "ShaderCache"},
    {VelarSettingId::DisplayScaling, "ScalingOverride"},
}};

// The labels of the fixed choices, by code.
constexpr const char* kVelarOff = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Off");
// Marked for extraction here but kept as plain text, so the same constant can serve several
// settings.
constexpr const char* kVelarOn = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "On");
constexpr const char* kVelarUseApplication = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Use application settings");
constexpr const char* kVelarOverride = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Override application settings");
constexpr const char* kVelarOptimized = QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Ovrin optimized");
// The position is the driver value, here 0 for off and 1 for on. VelarNumberedChoices depends on
// this order in each label array passed to it.
constexpr std::array<const char*, 2> kVelarOffOn = {kVelarOff, kVelarOn};
constexpr std::array<const char*, 3> kVelarTextureQuality = {
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "High"), QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Standard"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Performance")};
// In order of driver value, so 0 is "Always off" and 3 "Always on".
constexpr std::array<const char*, 4> kVelarVSync = {
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Always off"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Off, unless application specifies"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "On, unless application specifies"),
    QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Always on")};
// Position 2, the override, is the value that MaximumTessellationLevel tests for before it offers
// any levels.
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
    // The pre-defined profile names its executable when one is stored, as in "Use Ovrin
    // pre-defined profile (game.exe)".
    if (value == QLatin1String("4"))
        return exe.isEmpty() ? QLatin1String(kVelarPredefinedProfile)
                             : QStringLiteral("%1 (%2)").arg(QLatin1String(kVelarPredefinedProfile), exe);
    if (value == QLatin1String("5"))
        return QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "AFR compatible"));
    // A mode the driver lists beyond these still becomes a choice, with an empty label.
    return QString();
}

// Choices whose code is their position and whose driver value is that number.
template <std::size_t N>
QList<VelarChoice> VelarNumberedChoices(const std::array<const char*, N>& labels)
{
    // For the off/on labels this gives code 0, value "0", "Off" and code 1, value "1", "On".
    QList<VelarChoice> choices;
    for (std::size_t i = 0; i < N; ++i)
        choices.append({static_cast<int>(i), QString::number(i), QLatin1String(labels[i])});
    return choices;
}

QStringList VelarSplit(const QString& text, QChar separator)
{
    // Empty parts are dropped, so "2,,4," gives 2 and 4. Where an empty part has to keep its
    // place, as in the anti-aliasing method, plain split is used instead.
    return text.split(separator, Qt::SkipEmptyParts);
}

} // namespace

QString VelarUI::GetSettingCaption(int id)
{
    // An id outside the table gets an empty caption; TandraExe, which has a driver key but no
    // caption, is one.
    for (const auto& [settingId, caption] : kVelarCaptions)
        if (settingId == id)
            return QLatin1String(caption);
    return QString();
}

VelarSettingRow VelarUI::ReadSettingRow(Runtime::VelarAppProfile& profile, bool global, int bdf, int id)
{
    // A missing value reads as empty, and is then held empty by the profile.
    const auto V = [&](const char* key) -> QString { return profile.values[QLatin1String(key)][bdf]; };
    // Slot 0 holds the values that do not belong to a particular GPU; SetSettingValue writes such
    // keys to the same slot.
    const auto G = [&](const char* key) -> QString { return profile.values[QLatin1String(key)][0]; };
    const auto commaList = [&](const char* key) { return VelarSplit(V(key), QLatin1Char(',')); };
    // A published EQAA mapping is what makes the extra EQAA choices appear, both in the mode and
    // in the levels.
    const bool eqaa = !V("EQAAMapping_SET").isEmpty();

    VelarSettingRow row;
    QList<VelarChoice>& choices = row.choices;
    // The numbered choices, the current one given by the key's value.
    const auto numbered = [&](const char* availability, auto labels, const char* key) {
        row.availability = V(availability);
        choices = VelarNumberedChoices(labels);
        // Text that is not a number reads as 0 and picks the first choice. A number past the last
        // label is left as it is, and CreateSettingModel then hides the setting.
        row.current = V(key).toInt();
    };
    switch (id) {
    case VelarSettingId::AntiAliasingMode: {
        row.availability = V("AntiAlias_NA");
        // An AntiAlias value of 2 means the page overrides the application; the level and filter
        // rows test for the same value.
        const bool overridden = V("AntiAlias") == QLatin1String("2");
        choices.append({0, QStringLiteral("1,0"), QLatin1String(kVelarUseApplication)});
        if (eqaa) {
            // The application's anti-aliasing enhanced by EQAA, between the two others.
            choices.append(
                {1, QStringLiteral("1,1"),
                 QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Enhance application settings"))});
            // Here current is a position in the list, not a code. With EQAA the override stands
            // third, at position 2.
            if (V("AntiAlias") == QLatin1String("1") && V("EQAA") == QLatin1String("1"))
                row.current = 1;
            else if (overridden)
                row.current = 2;
        } else if (overridden) {
            // Without the EQAA choice the override moves up to position 1, though its code remains
            // 2.
            row.current = 1;
        }
        choices.append({2, QStringLiteral("2"), QLatin1String(kVelarOverride)});
        break;
    }
    case VelarSettingId::AntiAliasingLevel: {
        row.availability = V("AntiAlias_NA");
        const bool enhanced = eqaa && V("EQAA") == QLatin1String("1");
        if (V("AntiAlias") != QLatin1String("2")) {
            // Without an override there is no level to pick, yet the row keeps one hidden choice,
            // and CreateSettingModel writes that back: the sample count becomes 0. The second part
            // carries EQAA through unchanged when it is on, since the mode "Enhance application
            // settings" depends on it.
            choices.append({0, enhanced ? QStringLiteral("0,1") : QStringLiteral("0,0"), QString()});
            row.hidden = true;
            break;
        }
        const QString samples = V("AntiAliasSamples");
        for (const QString& s : commaList("AntiAliasSamples_SET")) {
            if (s == QLatin1String("0"))
                continue;
            // Each sample count adds two choices when EQAA exists, the plain one first. With the
            // list "0,2,4,8", samples 4 and EQAA on, two choices precede the 4, so current becomes
            // 3, which is "4xEQ"; with EQAA off it is 2, "4X".
            if (s == samples)
                row.current = choices.size() + (enhanced ? 1 : 0);
            choices.append({s.toInt(), s + QLatin1String(",0"), s + QLatin1Char('X')});
            if (eqaa)
                choices.append({s.toInt(), s + QLatin1String(",1"), s + QLatin1String("xEQ")});
        }
        break;
    }
    case VelarSettingId::AntiAliasingFilter: {
        row.availability = V("AntiAlias_NA");
        if (V("AntiAlias") != QLatin1String("2")) {
            // As with the level, the single hidden choice is written back, so AAF returns to 0
            // while the override is off.
            choices.append({0, QStringLiteral("0"), QString()});
            row.hidden = true;
            break;
        }
        // The filters' driver values by name, then the filters of the sample count.
        QHash<QString, QString> filterValues;
        QString currentName;
        const QString filter = V("AAF");
        // Entries pair a filter's name with its driver value. With "Box_0,Tent_1" and AAF at 1,
        // the current name becomes Tent. An entry that does not split into exactly two parts is
        // ignored.
        for (const QString& entry : commaList("AAF_Value_SET")) {
            const QStringList parts = VelarSplit(entry, QLatin1Char('_'));
            if (parts.size() != 2)
                continue;
            filterValues[parts[0]] = parts[1];
            if (parts[1] == filter)
                currentName = parts[0];
        }
        const QString samples = V("AntiAliasSamples");
        // The first part is a sample count, the second a filter name. With samples 4,
        // "2_Box_2,4_Box_4,4_Tent_6" offers Box and Tent, and with Tent current the position is 1.
        for (const QString& entry : commaList("AAF_Mapping_SET")) {
            const QStringList parts = VelarSplit(entry, QLatin1Char('_'));
            if (parts.size() != 3 || parts[0] != samples)
                continue;
            if (parts[1] == currentName)
                row.current = choices.size();
            // The code is 0 for each filter; the driver value is what tells them apart, and it is
            // what gets written.
            choices.append({0, filterValues.value(parts[1]), parts[1]});
        }
        break;
    }
    case VelarSettingId::AntiAliasingMethod: {
        row.availability = V("AntiAlias_NA");
        // Each value joins ASTT, ASD and ASE in that order, and SetSettingValue splits it again in
        // the same order. The codes are all 0, so the text alone identifies a method.
        choices = {
            {0, QStringLiteral("0,-1,0"),
             QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Multisampling"))},
            {0, QStringLiteral("1,1,0"),
             QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Adaptive multisampling"))},
            {0, QStringLiteral("1,1,1"),
             QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Supersampling"))}};
        // The three stored values are joined the same way and matched as one text: 1, 1 and 0 give
        // "1,1,0", the second choice. A combination that matches none leaves current at its
        // default.
        const QString values = QStringList{V("ASTT"), V("ASD"), V("ASE")}.join(QLatin1Char(','));
        for (int i = 0; i < choices.size(); ++i)
            if (choices[i].svalue == values)
                row.current = i;
        break;
    }
    case VelarSettingId::MorphologicalFiltering:
        numbered("MLF_NA", kVelarOffOn, "MLF");
        break;
    case VelarSettingId::AnisotropicFilteringMode: {
        row.availability = V("AnisoDegree_NA");
        choices.append({0, QStringLiteral("0"), QLatin1String(kVelarUseApplication)});
        const QString degree = V("AnisoDegree");
        if (degree == QLatin1String("0")) {
            // While the application decides, the override choice carries the first non-zero degree
            // of the driver's list. With "0,2,4,8,16" switching to the override therefore starts
            // at 2.
            for (const QString& e : commaList("AnisoDegree_SET")) {
                if (e == QLatin1String("0"))
                    continue;
                choices.append({e.toInt(), e, QLatin1String(kVelarOverride)});
                break;
            }
        } else {
            // With an override in force the choice carries the present degree, so writing it back
            // does not disturb the chosen level. Mode and level share the one AnisoDegree key.
            choices.append({degree.toInt(), degree, QLatin1String(kVelarOverride)});
            row.current = 1;
        }
        break;
    }
    case VelarSettingId::AnisotropicFilteringLevel: {
        row.availability = V("AnisoDegree_NA");
        const QString degree = V("AnisoDegree");
        // Leaves the choices empty, so CreateSettingModel hides the setting and writes nothing;
        // AnisoDegree stays at 0 as the mode set it.
        if (degree == QLatin1String("0"))
            break;
        for (const QString& e : commaList("AnisoDegree_SET")) {
            if (e == QLatin1String("0"))
                continue;
            // Compared before the choice is appended, so the list's size is the position it is
            // about to take. With "0,2,4,8,16" and degree 8, two choices precede it and current
            // becomes 2.
            if (e == degree)
                row.current = choices.size();
            choices.append({e.toInt(), e, e + QLatin1Char('x')});
        }
        break;
    }
    case VelarSettingId::TextureFilteringQuality:
        numbered("TFQ_NA", kVelarTextureQuality, "TFQ");
        break;
    case VelarSettingId::SurfaceFormatOptimization:
        numbered("SurfaceFormatReplacements_NA", kVelarOffOn, "SurfaceFormatReplacements");
        break;
    case VelarSettingId::WaitForVerticalRefresh:
        numbered("VSyncControl_NA", kVelarVSync, "VSyncControl");
        break;
    case VelarSettingId::OpenGLTripleBuffering:
        numbered("EnableTripleBuffering_NA", kVelarOffOn, "EnableTripleBuffering");
        break;
    case VelarSettingId::TessellationMode:
        // The mode has its own value key but shares the availability key with the maximum level.
        numbered("Tessellation_NA", kVelarTessellation, "Tessellation_OPTION");
        break;
    case VelarSettingId::MaximumTessellationLevel: {
        row.availability = V("Tessellation_NA");
        // The level counts only under an override. Otherwise the choices stay empty, and the
        // stored level is left untouched.
        if (V("Tessellation_OPTION") != QLatin1String("2"))
            break;
        const QString level = V("Tessellation");
        for (const QString& e : commaList("Tessellation_SET")) {
            if (e == level)
                row.current = choices.size();
            // Level 1 is shown as off, but the value written for it is still "1".
            if (e == QLatin1String("1"))
                choices.append({1, e, QLatin1String(kVelarOff)});
            else
                choices.append({e.toInt(), e, e + QLatin1Char('x')});
        }
        break;
    }
    case VelarSettingId::TandraMode: {
        // The multi-GPU mode exists per game only; for the global settings the empty list hides
        // it.
        if (global)
            break;
        row.availability = V("TDV_NA");
        QStringList modes = commaList("TDV_SET");
        // The pre-defined profile is offered even when the driver's own list leaves it out.
        if (!modes.contains(QLatin1String("4")))
            modes.append(QStringLiteral("4"));
        // The mode and its executable come from slot 0, while the list of modes offered is read
        // for this GPU.
        const QString mode = G("TDV");
        const QString exe = G("TDV_EXE");
        for (const QString& e : modes) {
            if (e == mode)
                row.current = choices.size();
            choices.append({e.toInt(), e, VelarTandraLabel(e, exe)});
        }
        break;
    }
    case VelarSettingId::FramePacing:
        numbered("AntiStuttering_NA", kVelarOffOn, "AntiStuttering");
        break;
    case VelarSettingId::ShaderCache:
        row.availability = V("ShaderCache_NA");
        // Built by hand because the third choice depends on the profile: forcing the cache on is
        // offered for a game but not globally. A global value of 2 therefore lies past the list,
        // and CreateSettingModel hides the setting without rewriting it.
        choices = {{0, QStringLiteral("0"), QLatin1String(kVelarOff)},
                   {1, QStringLiteral("1"), QLatin1String(kVelarOptimized)}};
        if (!global)
            choices.append({2, QStringLiteral("2"), QLatin1String(kVelarOn)});
        row.current = V("ShaderCache").toInt();
        break;
    case VelarSettingId::DisplayScaling: {
        if (global)
            break;
        // Position and driver value differ here, as the driver's value 1 has no choice of its own.
        choices = {{0, QStringLiteral("0"), QLatin1String(kVelarOff)},
                   {1, QStringLiteral("2"), QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Center"))},
                   {2, QStringLiteral("3"), QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Full panel"))},
                   {3, QStringLiteral("4"),
                    QStringLiteral(QT_TRANSLATE_NOOP("UI_GameManager::VelarUI", "Preserve aspect ratio"))}};
        const int scaling = G("ScalingOverride").toInt();
        // Closes the gap in the driver values: 3 becomes position 2, "Full panel". A stored 1 also
        // lands on position 0 and is shown as off.
        row.current = scaling == 0 ? 0 : scaling - 1;
        break;
    }
    default:
        // Ids without a case of their own, such as TandraExe, have no row on the page.
        row.hidden = true;
        break;
    }
    return row;
}

VelarSettingModel* VelarUI::CreateSettingModel(QObject* parent, const QString& path, int bdf, int id)
{
    // Without a profile the row stays empty, and the caller still gets a model, invisible and
    // without choices.
    Runtime::VelarAppProfile* profile = FindProfile(path);
    VelarSettingRow row;
    if (profile)
        row = ReadSettingRow(*profile, path == QLatin1String(kGlobalPath), bdf, id);
    // The availability key works in reverse: a value of 1 marks the setting as unavailable.
    bool visible = profile && !row.hidden && row.availability != QLatin1String("1");
    // Guards the index used below. A driver value beyond the choices hides the setting and stays
    // in the profile unchanged.
    if (row.choices.isEmpty() || row.current < 0 || row.current >= row.choices.size()) {
        visible = false;
    } else {
        // The profile holds what the page shows: an unrecognised value
        // becomes the choice shown, and reaches the driver with the next write.
        const VelarChoice& shown = row.choices[row.current];
        // This also runs for rows hidden by the steps above, as long as they have a valid choice;
        // the anti-aliasing level and filter use that to reset their values.
        SetSettingValue(path, bdf, id, shown.ivalue, shown.svalue);
    }
    QList<QObject*> values;
    for (const VelarChoice& choice : row.choices)
        values.append(new VelarValueModel(parent, choice.ivalue, choice.svalue, choice.label));
    return new VelarSettingModel(parent, id, GetSettingCaption(id), row.current, values, visible);
}

void VelarUI::SetSettingValue(const QString& path, int bdf, int id, int ivalue, const QString& svalue)
{
    Runtime::VelarAppProfile* profile = FindProfile(path);
    // Ids outside 2 to 20 are refused before any value is touched.
    if (!profile || id < 2 || id > 20)
        return;
    auto& values = profile->values;
    // Returns a reference into the profile, so assigning to it changes the held value directly.
    // This method changes the profile only and does not write to the driver.
    const auto V = [&](const char* key) -> QString& { return values[QLatin1String(key)][bdf]; };
    switch (id) {
    case VelarSettingId::AntiAliasingMode:
        // Code 0 stores AntiAlias 1 with EQAA 0, and code 1 stores AntiAlias 1 with EQAA 1. Code 2
        // sets AntiAlias alone and leaves EQAA for the level to decide.
        if (ivalue == 0 || ivalue == 1) {
            V("AntiAlias") = QStringLiteral("1");
            V("EQAA") = QString::number(ivalue);
        } else if (ivalue == 2) {
            V("AntiAlias") = QStringLiteral("2");
        }
        return;
    case VelarSettingId::AntiAliasingLevel:
        // One choice sets two keys: "8,1" stores 8 samples with EQAA on. A text without exactly
        // two parts changes nothing.
        if (const QStringList parts = VelarSplit(svalue, QLatin1Char(',')); parts.size() == 2) {
            V("AntiAliasSamples") = parts[0];
            V("EQAA") = parts[1];
        }
        return;
    case VelarSettingId::AntiAliasingMethod:
        // Three values in place, an empty one written as it is.
        if (const QStringList parts = svalue.split(QLatin1Char(',')); parts.size() == 3) {
            // For "0,-1,0" this stores 0, -1 and 0, the form ReadSettingRow joins again to find
            // the current method.
            V("ASTT") = parts[0];
            V("ASD") = parts[1];
            V("ASE") = parts[2];
        }
        return;
    // The cases above return because they spread over several keys. The remaining ids use the key
    // table below, and an id that it does not list changes nothing.
    default:
        break;
    }
    // The settings of one driver value, the choice's value as it is; the
    // GPU-independent ones in slot 0.
    for (const auto& [settingId, key] : kVelarSingleKeys)
        if (settingId == id)
            values[QLatin1String(key)][Runtime::Velar::IsGpuIndependent(QLatin1String(key)) ? 0 : bdf] = svalue;
}

} // namespace UI_GameManager
