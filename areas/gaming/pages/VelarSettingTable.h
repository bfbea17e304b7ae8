#pragma once
// The 3D settings the gaming page offers, globally and per application: their
// ids (shared with the page's documents), captions and choices. The rows
// themselves are members of VelarUI (VelarSettingTable.cpp).
#include <QList>
#include <QString>

namespace UI_GameManager {

namespace VelarSettingId {
inline constexpr int AntiAliasingMode = 2;
inline constexpr int AntiAliasingLevel = 3;
inline constexpr int AntiAliasingFilter = 4;
inline constexpr int AntiAliasingMethod = 5;
inline constexpr int MorphologicalFiltering = 6;
inline constexpr int AnisotropicFilteringMode = 7;
inline constexpr int AnisotropicFilteringLevel = 8;
inline constexpr int TextureFilteringQuality = 9;
inline constexpr int SurfaceFormatOptimization = 10;
inline constexpr int WaitForVerticalRefresh = 11;
inline constexpr int OpenGLTripleBuffering = 12;
inline constexpr int TessellationMode = 13;
inline constexpr int MaximumTessellationLevel = 14;
inline constexpr int TandraMode = 15;
inline constexpr int TandraExe = 16; // written only: the application of a predefined profile
inline constexpr int FramePacing = 17;
inline constexpr int ShaderCache = 18;
inline constexpr int DisplayScaling = 20;
} // namespace VelarSettingId

// One choice as the table builds it.
struct VelarChoice {
    int ivalue = 0;
    QString svalue;
    QString label;     // untranslated
    bool held = false; // the driver's values that no choice stands for: shown as they are, never written
};

// One setting as the profile's values give it for one GPU.
struct VelarSettingRow {
    QList<VelarChoice> choices; // in display order
    int current = 0;            // position in choices; may lie outside them
    // False when no choice stands for the driver's values: current is then
    // the choice the table falls back on, and held those values in the form
    // of the choices' svalue.
    bool matched = true;
    QString held;
    QString availability; // "1" hides the setting
    bool hidden = false;  // hidden whatever the availability says

    bool Shown() const { return !hidden && availability != QLatin1String("1"); }
    // The row as the page shows it: values no choice stands for become one
    // more entry, the current one.
    VelarSettingRow AsShown() const;
};

} // namespace UI_GameManager
