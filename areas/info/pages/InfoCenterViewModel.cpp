/*
 * Turns the runtime's software, machine and GPU records into the menu and the label-and-value rows
 * the document shows, and into clipboard text. The setters store records; the row methods build a
 * page on demand and hold it, so a later record shows only once the held rows are dropped, as
 * UpdateMachineInfo and ClearHWData do. Positions tie the parts together: 0 is the overview, 1 the
 * software, and 2 onwards the GPUs in the order AddHWInfo got them. A caller that changes the GPU
 * list has to run BuildMenu again.
 */
#include "areas/info/pages/InfoCenterViewModel.h"

#include "ui/common/GpuNames.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdint>

namespace UI_InfoCenter {

namespace {

const char* const kContext = "Infocenter";

QString Tr(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

QString OrNotAvailable(const QString& text)
{
    return text.isEmpty() ? Runtime::kNotAvailable : text;
}

// Zero stands for a size that is not known, so it is not shown as 0 MB.
QString Megabytes(std::int32_t value)
{
    return value == 0 ? Runtime::kNotAvailable : QStringLiteral("%1 MB").arg(value);
}

QString Megahertz(std::int32_t value)
{
    return value == 0 ? Runtime::kNotAvailable : QStringLiteral("%1 MHz").arg(value);
}

// Whole thousands, rounded down: 25600 gives "25 GByte/s". The cast reads the 32 bits as unsigned,
// so a figure beyond the signed range still comes out positive: -1294967296 is read as 3000000000.
QString Bandwidth(std::int32_t megabytesPerSecond)
{
    if (megabytesPerSecond == 0)
        return Runtime::kNotAvailable;
    return QStringLiteral("%1 GByte/s").arg(static_cast<std::uint32_t>(megabytesPerSecond) / 1000);
}

// The first match wins, so the order matters: a linked GPU that is also active reads "Enabled",
// and a primary one reads "Primary" even when it is headless.
QString StatusWord(const Runtime::HWInfo& gpu)
{
    if (gpu.PrimaryGPU_)
        return Tr("Primary");
    if (gpu.ActiveGPU_)
        return gpu.Headless_ ? Tr("Headless") : Tr("Enabled");
    return gpu.LinkedAdapter_ ? Tr("Linked") : Tr("Disabled");
}

// The clipboard of the application, when it has one (a GUI application).
QClipboard* Clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

DataModel::DataModel(QObject* parent, QString name, QString value)
    : QObject(parent), name_(std::move(name)), value_(std::move(value))
{
}

InfoCenterViewModel::InfoCenterViewModel(QObject* parent, bool workstation)
    : BaseUiModel(parent), workstation_(workstation)
{
}

InfoCenterViewModel::~InfoCenterViewModel() = default;

// An empty argument leaves the earlier record in place. Rows that SWData has built are not made
// again, so this belongs before its first call.
void InfoCenterViewModel::SetSWInfo(const std::optional<Runtime::SWInfo>& info)
{
    if (info)
        software_ = info;
}

void InfoCenterViewModel::SetMachineInfo(const std::optional<Runtime::MachineInfo>& info)
{
    if (info)
        machine_ = info;
}

void InfoCenterViewModel::UpdateMachineInfo(const std::optional<Runtime::MachineInfo>& info)
{
    if (!info)
        return;
    machine_ = info;
    // Released later, as a document may still show them.
    for (QObject* row : overviewRows_)
        row->deleteLater();
    overviewRows_.clear();
    // Lowered before the signal, because the document may call OverviewData while handling it and
    // must get new rows.
    overviewBuilt_ = false;
    emit domachineinfoChanged();
}

void InfoCenterViewModel::AddHWInfo(const Runtime::HWInfo& info, int bdf)
{
    gpus_.push_back(info);
    // Kept in step with gpus_, as BuildMenu reads both lists by the same index.
    bdfs_.push_back(bdf);
}

void InfoCenterViewModel::ClearHWData()
{
    gpus_.clear();
    bdfs_.clear();
    for (auto& [position, rows] : hardwareRows_)
        for (QObject* row : rows)
            row->deleteLater();
    // The keys are positions in gpus_ and mean nothing once that list is emptied.
    hardwareRows_.clear();
}

void InfoCenterViewModel::BuildMenu()
{
    menu_.clear();
    menu_.append(Tr("Overview"));
    menu_.append(Tr("Software"));
    // An equal chipset elsewhere adds the bus; one on the same bus adds the
    // device and function too ("#3:0.1").
    std::vector<UI_Common::NamedGpu> named;
    for (std::size_t i = 0; i < gpus_.size(); ++i)
        named.push_back({gpus_[i].Chipset_, gpus_[i].BusNumber_, bdfs_[i]});
    // One entry for each GPU in list order, so the GPU at position i has menu entry i + 2, which
    // HWData relies on. A chipset "X200" told apart by its bus reads "X200  #3  (Primary)" on the
    // entry's second line.
    for (std::size_t i = 0; i < gpus_.size(); ++i) {
        const Runtime::HWInfo& gpu = gpus_[i];
        QString name = gpu.Chipset_;
        if (const QString distinction = UI_Common::GpuDistinction(named, i); !distinction.isEmpty())
            name += QStringLiteral("  #%1 ").arg(distinction);
        menu_.append(Tr("Hardware") + QLatin1Char('\n') + name + QStringLiteral(" (") + StatusWord(gpu) +
                     QLatin1Char(')'));
    }
}

DataModel* InfoCenterViewModel::Row(const char* label, const QString& value)
{
    return Row(QString::fromUtf8(label), value);
}

// A row is a child of the model and goes with it at the latest, if no refresh released it earlier.
// An empty value becomes the not-available text here, so callers need not test for it.
DataModel* InfoCenterViewModel::Row(const QString& label, const QString& value)
{
    return new DataModel(this, label, OrNotAvailable(value));
}

// Labels passed here have to begin with "Velar", since the first five characters are swapped:
// "Velar Software Version" becomes "Stelo Software Version".
QString InfoCenterViewModel::ProductLabel(const char* velarLabel) const
{
    QString label = QString::fromUtf8(velarLabel);
    if (workstation_)
        label.replace(0, 5, QStringLiteral("Stelo"));
    return label;
}

QList<QObject*> InfoCenterViewModel::OverviewData()
{
    if (overviewBuilt_)
        return overviewRows_;
    overviewBuilt_ = true;
    // With no record yet a default one is used, so the page has rows from the start;
    // UpdateMachineInfo drops them when more is known.
    const Runtime::MachineInfo machine = machine_.value_or(Runtime::MachineInfo{});
    if (!machine.SoftwareVersion_.isEmpty())
        overviewRows_.append(Row(ProductLabel("Velar Software Version"), machine.SoftwareVersion_));
    if (!machine.SoftwareEdition_.isEmpty())
        overviewRows_.append(Row(ProductLabel("Velar Software Edition"), machine.SoftwareEdition_));
    // With no GPU marked as primary, the graphics rows are left out.
    for (const Runtime::HWInfo& gpu : gpus_) {
        if (!gpu.PrimaryGPU_)
            continue;
        overviewRows_.append(Row("Graphics Chipset", gpu.Chipset_));
        overviewRows_.append(Row("Memory Size", Megabytes(gpu.MemSize_)));
        overviewRows_.append(Row("Memory Type", gpu.MemType_));
        overviewRows_.append(Row("Core Clock", Megahertz(gpu.CoreClock_)));
    }
    overviewRows_.append(Row("Windows Version", machine.OSName_));
    overviewRows_.append(Row("System Memory", machine.SystemMemory_));
    overviewRows_.append(Row("CPU Type", machine.CPUName_));
    return overviewRows_;
}

QList<QObject*> InfoCenterViewModel::SWData()
{
    if (softwareBuilt_)
        return softwareRows_;
    softwareBuilt_ = true;
    const Runtime::SWInfo sw = software_.value_or(Runtime::SWInfo{});
    softwareRows_.append(Row(ProductLabel("Velar Settings Version"), sw.SettingsVersion_));
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]+$"));
    // Shown when missing, as not available, or when it is digits only: "1234" gets a row,
    // "1.2-beta" does not.
    if (sw.SettingsReleaseVersion_.isEmpty() || wholeNumber.match(sw.SettingsReleaseVersion_).hasMatch())
        softwareRows_.append(Row(ProductLabel("Velar Settings Release Version"), sw.SettingsReleaseVersion_));
    softwareRows_.append(Row("Driver Packaging Version", sw.PackagingVersion_));
    softwareRows_.append(Row("Provider", sw.Provider_));
    softwareRows_.append(Row("2D Driver Version", sw.DriverVersion_));
    softwareRows_.append(Row(QStringLiteral("Direct3D%1 Version").arg(QChar(0x00AE)), sw.Direct3DVersion_));
    softwareRows_.append(Row(QStringLiteral("OpenGL%1 Version").arg(QChar(0x00AE)), sw.OpenGLVersion_));
    softwareRows_.append(Row(QStringLiteral("OpenCL%1 Version").arg(QChar(0x2122)), sw.OpenCLVersion_));
    softwareRows_.append(Row("Ovrin Ombrel Version", sw.OmbrelVersion_));
    softwareRows_.append(Row("Ovrin Ombrel API Version",
                             sw.OmbrelApiVersion_ == 0 ? QString() : QString::number(sw.OmbrelApiVersion_)));
    softwareRows_.append(Row("Ovrin Audio Driver Version", sw.AudioDriverVersion_));
    return softwareRows_;
}

QList<QObject*> InfoCenterViewModel::HWData(int index_)
{
    // From menu index to GPU: 2 is the first, 3 the second. With two GPUs, index 1 gives -1 and
    // index 4 gives 2; both lie outside, and the result is an empty list.
    const int position = index_ - 2;
    if (position < 0 || position >= static_cast<int>(gpus_.size()))
        return {};
    // Rows once built are handed out again until ClearHWData; otherwise each call would add
    // another set of children to the model.
    auto held = hardwareRows_.find(position);
    if (held != hardwareRows_.end())
        return held->second;
    const Runtime::HWInfo& gpu = gpus_[static_cast<std::size_t>(position)];
    QList<QObject*> rows{
        Row("Graphics Card Manufacturer", gpu.Manufacturer_),
        Row("Graphics Chipset", gpu.Chipset_),
        Row("Device ID", gpu.DeviceId_),
        Row("Vendor ID", gpu.VendorId_),
        Row("SubSystem ID", gpu.SubSysId_),
        Row("SubSystem Vendor ID", gpu.SubSysVendorId_),
        Row("Revision ID", gpu.RevisionId_),
        Row("Bus Type", gpu.BusType_),
        Row("Current Bus Settings", gpu.BusSettings_),
        Row("BIOS Version", gpu.BiosVersion_),
        Row("BIOS Part Number", gpu.BiosPartNumber_),
        Row("BIOS Date", gpu.BiosDate_),
        Row("Memory Size", Megabytes(gpu.MemSize_)),
        Row("Memory Type", gpu.MemType_),
        Row("Memory Clock", Megahertz(gpu.MemClock_)),
        Row("Core Clock", Megahertz(gpu.CoreClock_)),
        Row("Total Memory Bandwidth", Bandwidth(gpu.MemBandwidth_)),
        Row("2D Driver File Path", gpu.DriverFilePath_),
    };
    hardwareRows_[position] = rows;
    return rows;
}

int InfoCenterViewModel::MenuCount()
{
    // A built menu holds at least Overview and Software, so an empty one means that BuildMenu has
    // not run yet.
    if (menu_.isEmpty())
        BuildMenu();
    return menu_.size();
}

QString InfoCenterViewModel::MenuItem(int index_)
{
    if (menu_.isEmpty())
        BuildMenu();
    if (index_ < 0 || index_ >= menu_.size())
        return QStringLiteral("Unknown");
    return menu_[index_];
}

bool InfoCenterViewModel::IsHardwarePageRequested(int index_)
{
    if (index_ <= 0)
        return false;
    return index_ < MenuCount() - 1;
}

QString InfoCenterViewModel::GetAppDescription(int index_)
{
    switch (index_) {
    case 0:
        return QStringLiteral("View basic information about your system.");
    case 1:
        return QStringLiteral("View graphics software information about your system.");
    default:
        return QStringLiteral("View graphics hardware information about your system.");
    }
}

// Uses the same row methods as the page itself, so a page that was not opened yet can be copied
// too; its rows are then held for later.
QString InfoCenterViewModel::PageText(int index)
{
    QList<QObject*> rows;
    if (index == 0)
        rows = OverviewData();
    else if (index == 1)
        rows = SWData();
    else if (index >= 2)
        rows = HWData(index);
    QString text;
    for (QObject* object : rows) {
        // The three methods fill their lists through Row alone, so each object is a DataModel and
        // the cast needs no check.
        const auto* row = static_cast<DataModel*>(object);
        // Rows hold untranslated labels, so the label is translated here. A finished line reads
        // "Memory Size - 8192 MB".
        text += QCoreApplication::translate(kContext, row->name().toUtf8().constData()) + QStringLiteral(" - ") +
                row->value() + QLatin1Char('\n');
    }
    return text;
}

void InfoCenterViewModel::CopyAllToClipboard(int index_)
{
    CopyToClipboard(PageText(index_));
}

void InfoCenterViewModel::CopyToClipboard(QString text_)
{
    if (QClipboard* clipboard = Clipboard())
        clipboard->setText(text_);
}

} // namespace UI_InfoCenter
