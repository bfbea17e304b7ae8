// The system-information runtime: the Plug and Play id, manufacturer, bus
// and memory texts; the hardware records over the stand-in driver (identity,
// BIOS, clocks, memory, bus, primary, headless, linked adapters), what a
// faulty driver's answers leave; the software record from the driver files,
// the registry and the driver; the machine record with the processor tool;
// and the records read on one thread while the main thread marks them stale
// and rebuilds them.
#include "areas/info/runtime/InfoCenter.h"

#include "areas/info/tests/support/InfoMachine.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/WindowsPath.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/HomeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Runtime::InfoCenter;
using namespace InfoTest;

// Each expected row pins how an id is cut up. Only what follows the first backslash is searched,
// by prefix and not by position, so a part missing there or written without a value comes back
// empty.
TEST(InfoCenterTexts, PnPIdsSplitIntoTheirParts)
{
    // A SUBSYS value holds two ids: 00421701 gives subsystem id 0042 from its first four
    // characters and subsystem vendor 1701 from its last four. With only two characters, as in
    // SUBSYS_12, both cuts yield 12.
    struct Case {
        QString pnp;
        PnPPartsText expected; // vendor, device, subsystem id, subsystem vendor, revision
    };
    // 10,240 letters with no known prefix in them. Alone they give five empty parts, and with
    // &VEN_1701 appended the vendor is still found, so a long id is not cut off before its end.
    const QString longId = QStringLiteral("PCI\\") + QString(10 * 1024, QLatin1Char('A'));
    const Case cases[] = {
        {QStringLiteral("PCI\\VEN_1701&DEV_ABCD&SUBSYS_00421701&REV_01\\4&1A2B&0&0008"),
         {"1701", "ABCD", "0042", "1701", "01"}},
        {QStringLiteral("PCI\\VEN_1701&DEV_ABCD&SUBSYS_12345678&REV_01\\4&1A2B&0&0008"),
         {"1701", "ABCD", "1234", "5678", "01"}},
        // Pieces in another order, and one without a value.
        {QStringLiteral("PCI\\REV_C7&SUBSYS_05101701&DEV&VEN_1701"), {"1701", "", "0510", "1701", "C7"}},
        {QStringLiteral("PCI\\DEV_7480&SUBSYS_05101701"), {"", "7480", "0510", "1701", ""}},
        {QStringLiteral("PCI\\VEN_&DEV"), {"", "", "", "", ""}},
        {QStringLiteral(""), {"", "", "", "", ""}},
        {QStringLiteral("\\"), {"", "", "", "", ""}},
        {QStringLiteral("VEN_1701&DEV_7480"), {"", "", "", "", ""}}, // no second part
        {QStringLiteral("PCI\\SUBSYS_12"), {"", "", "12", "12", ""}},
        {longId, {"", "", "", "", ""}},
        {longId + QStringLiteral("&VEN_1701"), {"1701", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        const Runtime::PnPParts parts = InfoCenter::ParsePnPString(c.pnp);
        // Text turns the five parts into one array, so a single comparison covers them all. The
        // message shows only the first 60 characters because of the two ids over 10 KiB.
        EXPECT_EQ(Text(parts), c.expected) << c.pnp.left(60).toStdString();
    }
}

// The vendor decides first and must match exactly: "1701 " with a trailing space counts as
// foreign. Then the subsystem vendor separates built from powered, and the workstation flag
// changes the text only when both ids are 1701.
TEST(InfoCenterTexts, ManufacturerFollowsVendorSubsystemAndProduct)
{
    struct Case {
        const char* vendor;
        const char* subSysVendor;
        bool workstation;
        const char* expected;
    };
    const Case cases[] = {
        {"1701", "1701", false, "Built by Ovrin"},
        {"1701", "1701", true, "Designed and Built by Ovrin"},
        {"1701", "5678", false, "Powered by Ovrin"},
        {"1701", "5678", true, "Powered by Ovrin"},
        {"Not Available", "1701", false, "Non-Ovrin Graphics Adapter"},
        {"10DE", "1701", true, "Non-Ovrin Graphics Adapter"},
        {"1701 ", "1701", false, "Non-Ovrin Graphics Adapter"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InfoCenter::ManufacturerOf(c.vendor, c.subSysVendor, c.workstation).toStdString(), c.expected)
            << c.vendor << " " << c.subSysVendor << " " << c.workstation;
}

// The bus type picks the type text, while the settings also depend on speed and lanes. Bus type 4
// with speed type 3 and 8 of 16 lanes is a PCI Express 3.0 bus running at "PCI Express 2.0 x8".
TEST(InfoCenterTexts, BusTypeAndSettingsOfTheChipset)
{
    struct Case {
        int busType, speedType, maxLanes, currentLanes, agp;
        const char* type;
        const char* settings;
    };
    // Some rows differ by one input on purpose. Speed type 0 on bus type 4 leaves the settings
    // empty. Bus type 2 shows x8 for 8 of 16 lanes but no suffix for 16 of 16. AGP takes its
    // suffix from the agp argument, and plain PCI ignores both lanes and agp. Bus types outside
    // the known ones give empty settings.
    const Case cases[] = {
        {4, 3, 16, 8, 0, "PCI Express 3.0", "PCI Express 2.0 x8"},
        {4, 4, 16, 16, 0, "PCI Express 3.0", "PCI Express 3.0 x16"},
        {4, 0, 16, 16, 0, "PCI Express 3.0", ""},
        {4, 4, 8, 16, 0, "PCI Express 3.0", "PCI Express 3.0"}, // more lanes than the maximum: no suffix
        {3, 3, 16, 4, 0, "PCI Express 2.0", "PCI Express 2.0 x4"},
        {2, 0, 16, 8, 0, "PCI Express", "PCI Express x8"},
        {2, 0, 16, 16, 0, "PCI Express", "PCI Express"},
        {1, 0, 0, 0, 8, "AGP", "AGP x8"},
        {0, 0, 16, 8, 4, "PCI", "PCI"},
        {7, 4, 16, 16, 0, "Unknown Bus Type", ""},
        {-1, 4, 16, 16, 0, "Unknown Bus Type", ""},
    };
    for (const Case& c : cases) {
        const Runtime::BusTexts texts =
            InfoCenter::BusTextsOf(c.busType, c.speedType, c.maxLanes, c.currentLanes, c.agp);
        EXPECT_EQ(texts.type.toStdString(), c.type) << "bus type " << c.busType << " speed " << c.speedType;
        EXPECT_EQ(texts.settings.toStdString(), c.settings) << "bus type " << c.busType << " speed " << c.speedType;
    }
}

// Both units round down. 1048575 KB is just under 1024 MB and shows 1023 MB, one more kilobyte
// makes 1 GB, and 16777215 KB shows 15 GB.
TEST(InfoCenterTexts, SystemMemoryInWholeGigabytesFromOneOn)
{
    struct Case {
        std::uint64_t kilobytes;
        const char* expected;
    };
    // The last row is 2^53 KB divided by 2^20, which is 2^33 GB. That does not fit in 32 bits, so
    // the calculation has to stay in 64 bits up to the text.
    const Case cases[] = {
        {0, "0 MB"},        {1023, "0 MB"},      {524288, "512 MB"},  {1048575, "1023 MB"},
        {1048576, "1 GB"},  {1048577, "1 GB"},   {16777216, "16 GB"}, {16777215, "15 GB"},
        {std::uint64_t{1} << 53, "8589934592 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InfoCenter::SystemMemoryText(c.kilobytes).toStdString(), c.expected) << c.kilobytes;
}

// The tool prints a heading line, then the name padded with spaces and line ends. The heading word
// is removed and each run of white space becomes one space, so a heading without a name gives an
// empty text.
TEST(InfoCenterTexts, ProcessorNameFromTheToolsOutput)
{
    struct Case {
        QByteArray output;
        const char* expected;
    };
    // "Name" is matched by case and also inside a word: "name" stays in the fifth row, while
    // "Nameless" becomes "less". The null expectation marks the row whose 1000 characters are cut
    // to 256.
    const Case cases[] = {
        {"Name                 \r\nIntel(R)  Core(TM)   i7-8700 CPU @ 3.20GHz  \r\n\r\n\r\n",
         "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
        {"Name\nOvrin Ryzal 7 5800X 8-Core Processor\n", "Ovrin Ryzal 7 5800X 8-Core Processor"},
        {"Name\r\n\r\n", ""},
        {"", ""},
        {"name\r\nNameless CPU\r\n", "name less CPU"},
        {QByteArray(1000, 'x'), nullptr},
    };
    for (const Case& c : cases) {
        const QString name = InfoCenter::ProcessorNameOf(c.output);
        if (c.expected)
            EXPECT_EQ(name.toStdString(), c.expected) << c.output.left(40).toStdString();
        else
            EXPECT_EQ(name, QString(256, QLatin1Char('x')));
    }
}

// The kernel driver and OpenCL files have one name for both bitnesses, while Direct3D, OpenGL and
// ombrel have one each. The audio file depends on the OS type as well.
TEST(InfoCenterTexts, DriverFilesByBitnessAndOsType)
{
    const auto files64 = InfoCenter::DriverFilesFor(true, 4);
    const auto files32 = InfoCenter::DriverFilesFor(false, 4);
    EXPECT_EQ(files64.kernelDriver, files32.kernelDriver);
    EXPECT_EQ(files64.openCL, files32.openCL);
    EXPECT_NE(files64.direct3D, files32.direct3D);
    EXPECT_NE(files64.openGL, files32.openGL);
    EXPECT_NE(files64.ombrel, files32.ombrel);
    // Six audio drivers: three OS families, each by bitness.
    std::set<QString> audio;
    // Ten combinations go into the set and six names remain, so several OS types share a file.
    // Types 2 and 0 are compared directly below.
    for (bool is64 : {true, false})
        for (int os : {4, 3, 2, 1, 0})
            audio.insert(InfoCenter::DriverFilesFor(is64, os).audio);
    EXPECT_EQ(audio.size(), 6u);
    EXPECT_EQ(InfoCenter::DriverFilesFor(true, 2).audio, InfoCenter::DriverFilesFor(true, 0).audio);
}

// The hardware records of a machine with two maker GPUs of the same name and
// one of another vendor.
TEST(InfoCenterHardware, RecordsOfEachMakerGpu)
{
    InfoMachine m(ThreeGpus());
    m.Start();
    const Runtime::HWInfoList list = m.runtime->GetHWInfo();
    // This must be an ASSERT: the lines below index both records, and going on with a shorter list
    // would read past its end.
    ASSERT_EQ(list.size(), 2u) << "the other vendor's GPU gets no record";

    const Runtime::HWInfo& first = list[0].second;
    EXPECT_EQ(list[0].first, m.Bdf(0));
    EXPECT_EQ(first.AdapterIndex_, 0);
    EXPECT_EQ(first.BusNumber_, 3);
    EXPECT_TRUE(first.GPUStatus_);
    EXPECT_TRUE(first.ActiveGPU_);
    // The fixture's primaryAdapter is 0, so only the first record may carry this flag.
    EXPECT_TRUE(first.PrimaryGPU_);
    EXPECT_FALSE(first.Headless_);
    EXPECT_FALSE(first.LinkedAdapter_);
    EXPECT_EQ(first.Chipset_, "Ovrin Korvane RX 7600");
    EXPECT_EQ(first.VendorId_, "1701");
    EXPECT_EQ(first.DeviceId_, "7480");
    EXPECT_EQ(first.SubSysId_, "0510");
    EXPECT_EQ(first.SubSysVendorId_, "1701");
    EXPECT_EQ(first.RevisionId_, "C7");
    EXPECT_EQ(first.Manufacturer_, "Built by Ovrin");
    // The fixture gives only the class id and the number, joined by a backslash. The record holds
    // the whole key path with forward slashes, and DriverKey(0) in the test support names the same
    // key below the local machine hive.
    EXPECT_EQ(first.DriverFilePath_, "/REGISTRY/MACHINE/SYSTEM/ControlSet001/Control/Class/"
                                     "{4d36e968-e325-11ce-bfc1-08002be10318}/0000");
    EXPECT_EQ(first.BiosPartNumber_, "113-D7480100-102");
    EXPECT_EQ(first.BiosVersion_, "022.001.002.008.000001");
    EXPECT_EQ(first.BiosDate_, "2023/05/10 21:14");
    EXPECT_EQ(first.CoreClock_, 2250);
    EXPECT_EQ(first.MemClock_, 1125);
    // The driver reports bytes and the record holds megabytes: 8589934592 / 1048576 = 8192.
    EXPECT_EQ(first.MemSize_, 8192);
    EXPECT_EQ(first.MemType_, "GDDR6");
    EXPECT_EQ(first.MemBandwidth_, 288000);
    EXPECT_EQ(first.BusType_, "PCI Express 3.0");
    EXPECT_EQ(first.BusSettings_, "PCI Express 3.0 x16");

    const Runtime::HWInfo& second = list[1].second;
    // The second GPU's fixture differs in having no displays, a configureState of [4, 12] instead
    // of [0, 0], and no BIOS or clock fields. The expectations below follow from these
    // differences.
    EXPECT_EQ(second.BusNumber_, 5);
    EXPECT_FALSE(second.PrimaryGPU_);
    EXPECT_FALSE(second.ActiveGPU_) << "no displays";
    EXPECT_TRUE(second.Headless_);
    EXPECT_EQ(second.Manufacturer_, "Powered by Ovrin");
    // SUBSYS_12345678 splits into 1234 and 5678. The subsystem vendor is therefore not 1701, which
    // is why the manufacturer reads "Powered by" although the vendor id is the maker's.
    EXPECT_EQ(second.SubSysId_, "1234");
    EXPECT_EQ(second.SubSysVendorId_, "5678");
    // The driver's "HBM" is spelled out here, while the lower-case "hbm" of the faulty driver test
    // is passed through unchanged, so the match depends on case.
    EXPECT_EQ(second.MemType_, "High Bandwidth Memory (HBM)");
    EXPECT_EQ(second.MemSize_, 4096);
    EXPECT_EQ(second.BusSettings_, "PCI Express 2.0 x8");
    // What the driver does not answer keeps its default.
    EXPECT_EQ(second.BiosVersion_, "Not Available");
    EXPECT_EQ(second.CoreClock_, 0);
    // A failed query is logged as a warning and does not drop the record: the other fields of the
    // same GPU were filled above.
    EXPECT_TRUE(m.log.Contains("EnsureHWInfoCache - WARNING - Failed to fetch BIOS info"));
    EXPECT_TRUE(m.log.Contains("EnsureHWInfoCache - WARNING - Failed to fetch clock info"));
}

// Linked: a GPU with memory that is not present, or one listed in an enabled
// and supported multi-GPU combination, even when it drives displays.
TEST(InfoCenterHardware, LinkedAdapters)
{
    struct Case {
        const char* what;
        std::string fixture;
        // One flag for each record in list order. Its length is also the expected number of
        // records, so a GPU that is not present still has to get one.
        std::vector<bool> linked;
    };
    // The multiGpu block may hang on either adapter, and the combination's indices decide who is
    // linked, not the adapter that reported it. A reported count of 1000000 must not lead past the
    // one real entry, a count of -5 reads none, and indices 7 and -3 match no adapter. For a GPU
    // that is not present, memory size 0 alone turns the flag off.
    const Case cases[] = {
        {"enabled combination of both", TwoGpus(R"("multiGpu": {"supported": true, "enabled": true,
                                                     "combinations": [[0, 1]]},)", ""),
         {true, true}},
        {"combination not enabled", TwoGpus(R"("multiGpu": {"supported": true, "enabled": false,
                                                 "combinations": [[0, 1]]},)", ""),
         {false, false}},
        {"combination listing the second alone", TwoGpus("", R"("multiGpu": {"supported": true, "enabled": true,
                                                    "combinations": [[1]]},)"),
         {false, true}},
        {"count beyond the list", TwoGpus(R"("multiGpu": {"supported": true, "enabled": true,
                                           "combinations": [[1]], "reportedCount": 1000000},)", ""),
         {false, true}},
        {"negative count", TwoGpus(R"("multiGpu": {"supported": true, "enabled": true,
                                    "combinations": [[0, 1]], "reportedCount": -5},)", ""),
         {false, false}},
        {"unknown adapter index", TwoGpus(R"("multiGpu": {"supported": true, "enabled": true,
                                           "combinations": [[7, -3]]},)", ""),
         {false, false}},
        {"second not present, with memory", TwoGpus("", R"("present": 0,)"), {false, true}},
        {"second not present, without memory", TwoGpus("", R"("present": 0, "memory": {"size": 0},)"),
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case, so no cached records carry over from the case before.
        InfoMachine m(c.fixture);
        m.Start();
        const Runtime::HWInfoList list = m.runtime->GetHWInfo();
        ASSERT_EQ(list.size(), c.linked.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].second.LinkedAdapter_, c.linked[i]) << "record " << i;
    }
}

// A driver that answers nonsense: texts filling their fields, impossible
// memory sizes, an unknown bus; the records keep to what can be shown.
TEST(InfoCenterHardware, FaultyDriverAnswers)
{
    // Long enough to fill the driver's text fields, leaving no room for a terminating NUL. Getting
    // back exactly 256 characters shows that reading stops at the end of the field.
    const std::string full(256, 'B');
    struct Case {
        const char* what;
        std::string adapterFields;
        // The callbacks that compare with the full text hold it by reference, so it has to be
        // declared before the table and outlive the loop.
        std::function<void(const Runtime::HWInfo&)> check;
    };
    const Case cases[] = {
        {"BIOS texts without NUL",
         R"("bios": {"partNumber": ")" + full + R"(", "version": ")" + full + R"(", "date": ")" + full + R"("},)",
         [&](const Runtime::HWInfo& i) {
             EXPECT_EQ(i.BiosPartNumber_.toStdString(), full);
             EXPECT_EQ(i.BiosVersion_.toStdString(), full);
             EXPECT_EQ(i.BiosDate_.toStdString(), full);
         }},
        {"memory size negative", R"("memory": {"type": "GDDR5", "size": -8589934592, "bandwidth": 999},)",
         [](const Runtime::HWInfo& i) {
             // An impossible size becomes 0 instead of a negative or wrapped number, and the
             // bandwidth from the same answer is still used.
             EXPECT_EQ(i.MemSize_, 0);
             EXPECT_FALSE(i.LinkedAdapter_);
             EXPECT_EQ(i.MemBandwidth_, 999);
         }},
        {"memory size 2^63", R"("memory": {"type": "hbm", "size": 9223372036854775808},)",
         [](const Runtime::HWInfo& i) {
             // 2^63 is one more than the largest signed 64-bit number. It is treated like the
             // negative size and gives 0, while the type text is kept.
             EXPECT_EQ(i.MemSize_, 0);
             EXPECT_EQ(i.MemType_, "hbm");
         }},
        {"memory type filling its field", R"("memory": {"type": ")" + full + R"(", "size": 1048576},)",
         [&](const Runtime::HWInfo& i) {
             EXPECT_EQ(i.MemType_.toStdString(), full);
             EXPECT_EQ(i.MemSize_, 1);
         }},
        {"bus type -1", R"("chipset": {"busType": -1, "speedType": 4, "maxLanes": 16, "currentLanes": 16},)",
         [](const Runtime::HWInfo& i) {
             EXPECT_EQ(i.BusType_, "Unknown Bus Type");
             // BusTextsOf gives empty settings for an unknown bus, and the record then shows "Not
             // Available" instead of an empty text.
             EXPECT_EQ(i.BusSettings_, "Not Available");
         }},
        {"PnP id of 10 KiB", R"("pnp": "PCI\\)" + std::string(10 * 1024, 'V') + R"(",)",
         [](const Runtime::HWInfo& i) {
             // An id without a VEN_ part gives an empty vendor, which the record shows as "Not
             // Available". That is not 1701, so the manufacturer text is the foreign one.
             EXPECT_EQ(i.VendorId_, "Not Available");
             EXPECT_EQ(i.Manufacturer_, "Non-Ovrin Graphics Adapter");
         }},
        {"PnP id without values", R"("pnp": "PCI\\VEN_&DEV",)",
         [](const Runtime::HWInfo& i) {
             EXPECT_EQ(i.VendorId_, "Not Available");
             EXPECT_EQ(i.DeviceId_, "Not Available");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's fields are appended after the good defaults of the first GPU. The later value
        // of a repeated field wins, so each case spoils just the fields it names.
        InfoMachine m(OneGpu(c.adapterFields));
        m.Start();
        const Runtime::HWInfoList list = m.runtime->GetHWInfo();
        ASSERT_EQ(list.size(), 1u);
        c.check(list[0].second);
    }
}

// The cache is rebuilt after each of the three events, not after others,
// and not for events that came while paused.
TEST(InfoCenterHardware, StaleOnTheThreeEventsUnlessPaused)
{
    InfoMachine m(ThreeGpus());
    m.Start();
    // A build asks for the chipset once for each maker GPU, so a rise of two in this count means
    // exactly one rebuild. The third GPU, from another vendor, is not asked.
    const auto builds = [&] { return m.Calls("Vyx2_Adapter_ChipSetInfo_Get"); };
    m.runtime->GetHWInfo();
    const int afterFirst = builds();
    EXPECT_EQ(afterFirst, 2);
    for (std::uint32_t event : {KX_EVENT_GPUS_DIRTY, KX_EVENT_DISPLAYS_DIRTY, KX_EVENT_GD_MULTIGPU}) {
        const int before = builds();
        m.runtime->GetHWInfo();
        // Without this check a cache that rebuilt on every read would pass the rest of the loop
        // too.
        EXPECT_EQ(builds(), before) << "fresh cache reused";
        m.Post(event);
        m.runtime->GetHWInfo();
        EXPECT_EQ(builds(), before + 2) << std::hex << event;
    }
    m.Post(KX_EVENT_VIDEO_VALUES);
    // This count stays the reference down to the end of the test, because neither the unrelated
    // event nor the one sent while paused may add a build.
    int before = builds();
    m.runtime->GetHWInfo();
    EXPECT_EQ(builds(), before) << "another event";

    m.runtime->Pause();
    m.Post(KX_EVENT_GPUS_DIRTY);
    m.runtime->GetHWInfo();
    EXPECT_EQ(builds(), before) << "while paused";
    m.runtime->Unpause();
    // A new event is needed to show that listening has resumed. Two more calls are one rebuild, so
    // the event sent during the pause must not add a second one.
    m.Post(KX_EVENT_GPUS_DIRTY);
    m.runtime->GetHWInfo();
    EXPECT_EQ(builds(), before + 2) << "after unpause";
}

TEST(InfoCenterHardware, GpuChangesAppearAfterTheEvent)
{
    InfoMachine m(ThreeGpus());
    // The host's services subscribe to device changes when they are preloaded. Without this,
    // ChangeHardware's device message would not make the host's GPU list stale and no dirty event
    // would follow.
    ServiceLocator::GetSystemServices()->Preload();
    m.Start();
    ASSERT_EQ(m.runtime->GetHWInfo().size(), 2u);
    m.ChangeHardware(OneGpu(""));
    const Runtime::HWInfoList list = m.runtime->GetHWInfo();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].second.PrimaryGPU_);
}

// Each version has its own source: file metadata, a registry value or the driver. The values all
// differ, so a text taken from the wrong source fails.
TEST(InfoCenterSoftware, VersionsFromFilesRegistryAndDriver)
{
    struct Case {
        bool is64bit;
        int osMajor, osMinor;
        const char* direct3D;
        const char* audio;
    };
    const Case cases[] = {
        {true, 10, 0, "ovumdva64.dll", "drivers/BrennHDAudio64.sys"},
        {false, 6, 3, "ovumdva32.dll", "drivers/BrennHDAudio81.sys"},
        {true, 6, 1, "ovumdva64.dll", "drivers/BrennHDAudio764.sys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        // The callback runs in the constructor before the fixture is written, so bitness and
        // Windows version are in place before the runtime starts and picks its file names.
        InfoMachine m(ThreeGpus(), [&] {
            HomeTest::SetSystemFact("", "is64Bit", c.is64bit);
            HomeTest::SetWindowsVersion(c.osMajor, c.osMinor);
        });
        // Only the files written here.
        std::filesystem::remove_all(Platform::HostPath(Platform::SystemDirectory()));
        // This file feeds two fields: its version becomes the driver version and its company name
        // the provider. It and the files below must be written before Start, which loads the
        // records.
        WriteDriverFile("drivers/ovrinkmdap.sys", "31.0.21001.1000", "Ovrin Inc.");
        WriteDriverFile(c.direct3D, "31.0.21001.2000");
        WriteDriverFile(c.audio, "10.0.1.30");
        WriteDriverFile("OpenCL.dll", "3.0.0.1");
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine,
                                                 "SOFTWARE\\Brenn Technologies\\Install\\sorvek", "ProductVersion",
                                                 Platform::RegValue::String("2023.1010.1")));
        // The driver key of the last maker GPU the hardware records were built from.
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, DriverKey(1), "KorvaneVersion",
                                                 Platform::RegValue::String("1512")));
        m.Start();
        const auto sw = m.runtime->GetSWInfo();
        ASSERT_TRUE(sw);
        EXPECT_EQ(sw->DriverVersion_, "31.0.21001.1000");
        EXPECT_EQ(sw->Provider_, "Ovrin Inc.");
        EXPECT_EQ(sw->Direct3DVersion_, "31.0.21001.2000");
        EXPECT_EQ(sw->AudioDriverVersion_, "10.0.1.30");
        EXPECT_EQ(sw->OpenCLVersion_, "3.0.0.1");
        EXPECT_EQ(sw->OpenGLVersion_, "Not Available") << "no such file";
        EXPECT_EQ(sw->OmbrelVersion_, "Not Available");
        // This equals the fixture's driver version, and also its packaging text without the final
        // "-397534C" part.
        EXPECT_EQ(sw->PackagingVersion_, "23.20.17.03-231026a");
        EXPECT_EQ(sw->SettingsVersion_, "2023.1010.1");
        EXPECT_EQ(sw->SettingsReleaseVersion_, "1512");
        EXPECT_EQ(sw->OmbrelApiVersion_, 7);
    }
}

TEST(InfoCenterSoftware, NothingToReadLeavesNotAvailable)
{
    InfoMachine m(R"({"adapters": []})");
    // Before Start there is no record at all. After it the software record exists even on a
    // machine without GPUs, so callers have to tell a null result from one full of "Not
    // Available".
    EXPECT_FALSE(m.runtime->GetSWInfo());
    EXPECT_FALSE(m.runtime->GetMachineInfo());
    m.Start();
    const auto sw = m.runtime->GetSWInfo();
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->SettingsReleaseVersion_, "Not Available") << "driver path Unknown";
    EXPECT_EQ(sw->OmbrelApiVersion_, 0) << "no GPU present: not asked";
    EXPECT_EQ(m.Calls("Vyx2_Graphics_OmbrelVersion_Get"), 0);
    EXPECT_TRUE(m.runtime->GetHWInfo().empty());
}

// The rows pair a Windows version with an amount of memory, and one of them is a workstation,
// which reads differently named driver key texts.
TEST(InfoCenterMachine, WindowsMemoryProcessorAndEdition)
{
    struct Case {
        const char* what;
        int osMajor, osMinor;
        // A JSON value and not a number, so that a row can store the text "lots" or -1 and make
        // the memory query fail. The expected text is then empty, not "0 MB".
        Platform::JsonValue memory;
        bool workstation;
        const char* os;
        const char* memoryText;
        const char* edition;
    };
    const Case cases[] = {
        {"Windows 10, 16 GB", 10, 0, Platform::JsonValue(16777216.0), false, "Windows 10", "16 GB", "Velar Edition"},
        {"Windows 8.1, 1 GB", 6, 3, Platform::JsonValue(1048576.0), false, "Windows 8.1", "1 GB", "Velar Edition"},
        {"Windows 7, 768 MB", 6, 1, Platform::JsonValue(786432.0), true, "Windows 7 (Service Pack 1)", "768 MB",
         "Stelo Edition"},
        {"Windows 8, query fails", 6, 2, Platform::JsonValue("lots"), false, "Windows 8", "", "Velar Edition"},
        {"Vista", 6, 0, Platform::JsonValue(-1.0), false, "Unknown", "", "Velar Edition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InfoMachine m(ThreeGpus(), [&] {
            HomeTest::SetWindowsVersion(c.osMajor, c.osMinor);
            HomeTest::SetSystemFact("memory", "installedKB", c.memory);
            HomeTest::SetSystemFact("processor", "name", "Ovrin Ryzal 9 7950X 16-Core Processor");
        });
        // The override has to be in the registry before anything asks for the product type, hence
        // before Start.
        if (c.workstation)
            m.MakeWorkstation();
        // The first GPU's key has only a version, the second's both texts.
        SetDriverText(0, c.workstation ? "SteloSoftwareVersion" : "VelarSoftwareVersion", "23.11.1");
        // Version and edition are looked up separately. The version comes from the first GPU, so
        // 99.9 must not appear, while the edition comes from the second because the first has
        // none.
        SetDriverText(1, c.workstation ? "SteloSoftwareVersion" : "VelarSoftwareVersion", "99.9");
        // Both editions are written in every case, so the product type alone decides which one is
        // shown.
        SetDriverText(1, "SteloSoftwareEdition", "Stelo Edition");
        SetDriverText(1, "VelarSoftwareEdition", "Velar Edition");
        m.Start();
        // The processor query runs on its own thread. Reading the record before it ends could find
        // the processor name still missing.
        m.runtime->WaitProcessorQuery();
        const auto machine = m.runtime->GetMachineInfo();
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->OSName_.toStdString(), c.os);
        EXPECT_EQ(machine->SystemMemory_.toStdString(), c.memoryText);
        EXPECT_EQ(machine->CPUName_, "Ovrin Ryzal 9 7950X 16-Core Processor");
        EXPECT_EQ(machine->SoftwareVersion_, "23.11.1") << "the first GPU with a value wins";
        EXPECT_EQ(machine->SoftwareEdition_.toStdString(), c.edition);
        // One start with these arguments, so loading the records and reading them does not run the
        // tool again.
        EXPECT_EQ(ProgramStarts("wmic"), std::vector<std::string>{"cpu get name"});
    }
}

// The tool printing binary or never ending: binary is no name, and a tool
// stopped at the limit gives no name and no edition texts in that call.
// Neither holds the preload: the query runs on a thread of its own, which
// tells the listener when it is done.
TEST(InfoCenterMachine, ProcessorToolGoneWrong)
{
    {
        InfoMachine m(ThreeGpus(), [] { HomeTest::SetSystemFact("processor", "wmic", "binary"); });
        // The value is longer than the read buffer. 520 bytes hold 260 two-byte characters, one of
        // which is the terminator, so 259 remain.
        SetDriverText(0, "VelarSoftwareEdition", std::string(520, 'E'));
        m.Start();
        m.runtime->WaitProcessorQuery();
        const auto machine = m.runtime->GetMachineInfo();
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->CPUName_, "") << "binary output is not a name";
        EXPECT_EQ(machine->SoftwareEdition_, QString(259, QLatin1Char('E'))) << "what a 520-byte buffer holds";
        EXPECT_TRUE(m.log.Contains("the processor tool's output is not text"));
    }
    {
        // Long enough for the tool to start on a loaded machine; it never ends.
        InfoCenter::SetProcessorQueryTimeout(3000);
        InfoMachine m(ThreeGpus(), [] { HomeTest::SetSystemFact("processor", "wmic", "endless"); });
        SetDriverText(0, "VelarSoftwareEdition", "Velar Edition");
        // Atomic because the listener is called on the query's thread while this thread reads the
        // count.
        std::atomic<int> answers{0};
        m.runtime->SetMachineInfoListener([&answers] { ++answers; });
        m.Start();
        // The preload is back while the tool still runs.
        auto machine = m.runtime->GetMachineInfo();
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->OSName_, "Windows 10");
        m.runtime->WaitProcessorQuery();
        // Safe to change only now that the wait is over and the query has used the short limit.
        InfoCenter::SetProcessorQueryTimeout(30000);
        machine = m.runtime->GetMachineInfo();
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->CPUName_, "");
        EXPECT_EQ(machine->SoftwareEdition_, "") << "not read after the tool gave up";
        EXPECT_EQ(machine->OSName_, "Windows 10");
        EXPECT_EQ(ProgramStarts("wmic").size(), 1u);
        // The listener is told once even though the tool gave no name, so a page waiting for the
        // answer does not wait forever.
        EXPECT_EQ(answers.load(), 1);
        // The listener refers to the local counter, which is destroyed before the machine because
        // it was declared after it. Removing the listener keeps a late call from touching a dead
        // variable.
        m.runtime->SetMachineInfoListener({});
    }
}

// A tool that never ends holds neither the preload nor the runtime's end:
// Destroy stops it long before its limit.
TEST(InfoCenterMachine, EndNeverWaitsForTheProcessorTool)
{
    // Ten minutes, twice the 300 seconds allowed below, so a Destroy that waited for the limit
    // would fail the check.
    InfoCenter::SetProcessorQueryTimeout(600000);
    {
        InfoMachine m(ThreeGpus(), [] { HomeTest::SetSystemFact("processor", "wmic", "endless"); });
        // Taken before Start, so the measured time covers the preload as well as Destroy.
        const auto before = std::chrono::steady_clock::now();
        m.Start();
        // Its first line tells that it runs.
        while (ProgramStarts("wmic").empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Called only after the tool's log shows a start, so it has a running program to stop and
        // not one that has yet to begin.
        m.runtime->Destroy();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(300));
        // The machine record can still be read after Destroy. Only the processor name is empty, as
        // the query was cut short.
        const auto machine = m.runtime->GetMachineInfo();
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->CPUName_, "");
    }
    InfoCenter::SetProcessorQueryTimeout(30000);
}

// The page reads copies on its thread while the main thread marks the cache
// stale and preloads again.
TEST(InfoCenterThreads, CopiesReadWhileTheMainThreadRebuilds)
{
    InfoMachine m(ThreeGpus());
    InfoCenter::SetProcessorQueryTimeout(30000);
    m.Start();
    std::atomic<bool> done{false};
    std::thread page([&] {
        for (int i = 0; i < 40; ++i) {
            const Runtime::HWInfoList list = m.runtime->GetHWInfo();
            EXPECT_EQ(list.size(), 2u);
            // Leaves the loop by break and not by ASSERT, which would return from the thread
            // function before done is set and leave the main loop running forever. Going on would
            // index a list that is too short.
            if (list.size() != 2u)
                break;
            EXPECT_EQ(list[0].second.Chipset_, "Ovrin Korvane RX 7600");
            const auto sw = m.runtime->GetSWInfo();
            EXPECT_TRUE(sw);
            if (!sw)
                break;
            EXPECT_EQ(sw->PackagingVersion_, "23.20.17.03-231026a");
        }
        done = true;
    });
    // Rebuilds for as long as the page thread reads, so the two overlap whatever the speed of the
    // machine.
    while (!done) {
        m.Post(KX_EVENT_GPUS_DIRTY);
        // Hardware first, because the software record reads its release version from the driver
        // key found by the hardware records.
        m.runtime->EnsureHWInfoCache();
        m.runtime->EnsureSWInfoCache();
    }
    // The thread uses the machine by reference, so it has to end before the machine is destroyed.
    // Destroying a std::thread that was not joined would also end the program.
    page.join();
}

} // namespace
