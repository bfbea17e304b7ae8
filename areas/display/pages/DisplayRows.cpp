/*
 * Turns the system services' list of displays into the page's rows, and the mix of displays found
 * into one settings-page argument. ReadDisplayRows walks the list once, completing each identity,
 * asking for its topology and building its label piece by piece. The same walk sets flags in one
 * DisplayKinds shared by all rows, which AdvancedSettingsPage weighs after the loop. Nothing is
 * kept between calls, and a failed adapter or underscan query only leaves out a label part or a
 * flag.
 */
#include "areas/display/pages/DisplayRows.h"

#include "areas/display/runtime/DnDServices.h"
#include "areas/display/runtime/PerDisplayRuntime.h"
#include "core/base/ServiceLocator.h"
#include "core/host/SystemServices.h"

#include <QCoreApplication>

#include <cstring>
#include <optional>

namespace UI_Display {

namespace {

// Must equal the context literal in the QT_TRANSLATE_NOOP marks below: Qt looks a text up by
// context and source, and shows the source text when it finds no match.
constexpr const char* kLabelContext = "UI_Display::DisplayUI";
constexpr int kDisplayTypeLcd = 2;
constexpr int kDisplayTypeDigitalFlatPanel = 3;

QString Translated(const char* text)
{
    return QCoreApplication::translate(kLabelContext, text);
}

// The adapter's name as the library gives it for its physical index; none
// when the library lacks the call, fails or gives no record.
std::optional<QString> AdapterName(int physicalAdapterIndex)
{
    VyxAdapterInfo* list = nullptr;
    const int result =
        VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_AdapterInfoX3_Get, physicalAdapterIndex, nullptr, &list);
    std::optional<QString> name;
    // The size check keeps the name from being read out of a buffer smaller than one whole record.
    if (result == VYX_OK && list && VyxApi::AllocatedSize(list) >= sizeof(VyxAdapterInfo)) {
        // The name field need not be terminated.
        const char* text = list->strAdapterName;
        name = QString::fromUtf8(text, static_cast<int>(strnlen(text, sizeof(list->strAdapterName))));
    }
    // Reached after success and failure alike. The name outlives the buffer because fromUtf8 has
    // already copied it.
    VyxApi::FreeBuffer(&list);
    return name;
}

bool UnderscanSupported(const VyxDisplayID& id)
{
    // Starts below zero, so a call that reports success without writing a value counts as
    // unsupported.
    int supported = -1;
    const int result = VyxApi::Call(&VyxEntryPoints::Vyx2_Display_UnderscanSupport_Get, id.logicalAdapterIndex,
                                    id.displayLogicalIndex, &supported);
    return result == VYX_OK && supported > 0;
}

} // namespace

const char* ConnectorText(int connectorType)
{
    // Types without a case, such as 0 or 9, give an empty string and never null, so the caller may
    // test the first character directly.
    switch (connectorType) {
    case 1: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", VGA");
    case 2: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", DVI-D");
    case 3: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", DVI-I");
    case 4: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", NTSC");
    case 5: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", JPN");
    case 6: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", NONI2C-JPN");
    case 7: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", NONI2C-NTSC");
    case 8: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", PROPRIETARY");
    case 10:
    case 11: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", HDMI");
    case 12: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", SVIDEO");
    case 13: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", COMPOSITE");
    case 14: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", RCA");
    case 15: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", DISPLAYPORT");
    case 16: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", EDP");
    case 17: return QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", WIRELESSDISPLAY");
    default: return "";
    }
}

QString AdvancedSettingsPage(const DisplayKinds& kinds)
{
    // The first match wins, in the order HDMI, digital flat panel, LCD. With hdmi set, the choice
    // ends here: hdmi and digitalFlatPanel without underscan give an empty string, not the
    // flat-panel page.
    if (kinds.hdmi)
        return kinds.underscan ? QStringLiteral("LeafName=Leaf_DFP_DisplayScaling") : QString();
    if (kinds.digitalFlatPanel)
        return QStringLiteral("LeafName=Leaf_DFP_Attributes");
    if (kinds.lcdPanel)
        return QStringLiteral("LeafName=Leaf_LCD_Attributes");
    return {};
}

DisplayRows ReadDisplayRows()
{
    DisplayRows result;
    DisplayKinds kinds;
    Runtime::DnDServices* topology = ServiceLocator::GetDnDServices();
    for (const Core::DisplayRecord& display : ServiceLocator::GetSystemServices()->GetAllOvrinDisplays()) {
        const VyxDisplayID id = Runtime::CompletedDisplayId(display);
        DisplayTopologyInfo info;
        // A display skipped here gets no row and also sets no flag in kinds, so it has no say in
        // the settings page.
        if (!topology->GetDisplayTopologyInfo(id, info) || !info.found)
            continue;
        // A name that is not valid UTF-8 shows with replacement characters.
        QString label = QString::fromUtf8(display.name.data(), static_cast<int>(display.name.size()));
        if (info.cloned)
            label += Translated(QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", Cloned"));
        if (info.inWydexGroup)
            label += Translated(QT_TRANSLATE_NOOP("UI_Display::DisplayUI", ", Wydex"));
        if (const char* connector = ConnectorText(display.connector); *connector)
            label += Translated(connector);
        if (display.connector == 10 || display.connector == 11)
            kinds.hdmi = true;
        // A cloned display "A" with connector type 10 on adapter "B" reads "A, Cloned, HDMI (B) "
        // before translation; without an adapter name the bracketed part is missing.
        if (const std::optional<QString> adapter = AdapterName(id.physicalAdapterIndex))
            label += QStringLiteral(" (") + *adapter + QStringLiteral(") ");
        if (display.type == kDisplayTypeDigitalFlatPanel)
            kinds.digitalFlatPanel = true;
        if (display.type == kDisplayTypeLcd)
            kinds.lcdPanel = true;
        if (UnderscanSupported(id))
            kinds.underscan = true;
        result.rows.push_back({id, QString::fromStdString(info.displayNumbers), label});
    }
    // Chosen only after the loop, since a later display can still set a flag that changes the
    // page. With no rows, no flag is set and the argument is empty.
    result.pageArgument = AdvancedSettingsPage(kinds);
    return result;
}

} // namespace UI_Display
