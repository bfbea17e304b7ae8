// The layering of the tree: platform/ includes nothing of ours, nor do the
// interfaces of other parties' libraries (interfaces/), which the programs
// use and the stand-ins behind them (standins/) implement; no program
// includes a stand-in's own headers. The base services include only the
// platform; the host only base and platform; the user-interface library
// only the host's layers; an area (areas/<area>/) only those and itself,
// and its code none of its tests, which use the tests' helpers but no other
// area's; of the host program, sorvek/, only its module list names the
// areas, and only their modules. Each area is one folder, with its library
// and its module named for it. The clean-up utility includes only base and
// platform; the wireless-display server only the platform. The parts of the
// wireless-display server (the folders of wireless/) stand in one order,
// each including only itself and those before it; the last, server/, owns
// the others, which hold the interface they use of their owner, never the
// owner's class. A header of ours is included with
// quotes and its path from the tree's root. Each program loads what it uses
// and nothing more: Qt's user interface is loaded only by the host's
// user-interface module (sorvekui.so), which the host loads with its first
// window, so the host itself starts with Qt Core at most; libcurl is loaded
// with the first download; and the programs without a user interface load
// no Qt at all, also with what they load as they run (the wireless-display
// server's display-control and encoder libraries; the X client libraries of
// the encoder's screen capture come in through the encoder library only).
#include "platform/Process.h"
#include "tests/support/CleanupFixture.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The area of a file under areas/: its folder's name.
std::optional<std::string> AreaOf(const std::string& path)
{
    static const std::regex kArea(R"(^areas/([^/]+)/)");
    std::smatch match;
    if (!std::regex_search(path, match, kArea))
        return std::nullopt;
    return match[1].str();
}

// Whether the file is one of an area's tests or their helpers.
bool InAreaTests(const std::string& path)
{
    static const std::regex kTests(R"(^areas/[^/]+/tests/)");
    return std::regex_search(path, kTests);
}

struct Layer {
    const char* folder;
    std::vector<const char*> mayInclude;
};

const Layer kLayers[] = {
    {"platform/", {"platform/"}},
    // The interfaces of other parties' libraries, as the programs are written
    // against them; the stand-ins behind them, with their own internals.
    {"interfaces/", {"interfaces/"}},
    {"standins/", {"platform/", "interfaces/", "standins/"}},
    {"core/base/", {"platform/", "interfaces/", "core/base/"}},
    {"core/host/", {"platform/", "interfaces/", "core/base/", "core/host/"}},
    {"core/", {"platform/", "interfaces/", "core/base/", "core/host/"}},
    {"ui/common/", {"platform/", "interfaces/", "core/base/", "core/host/", "ui/common/"}},
    // The build's generator of the controls' pictures: Qt only.
    {"ui/images/", {}},
    {"wireless/", {"platform/", "interfaces/", "wireless/"}},
    {"cleanup/", {"platform/", "interfaces/", "core/base/", "cleanup/"}},
};
// The host's one list of its areas' modules.
constexpr const char* kModuleList = "sorvek/HostModules.cpp";
const std::vector<const char*> kAreaMayInclude = {"platform/", "interfaces/", "core/base/", "core/host/", "ui/common/"};

// The parts of the wireless-display server in their order: each may include
// only itself and those before it. The last is their owner, the server's
// core and its process.
const char* const kWirelessParts[] = {
    "wireless/common/",  // logs, text, threads, sockets, the configuration
    "wireless/hdcp/",    // the HDCP relay and the remote I2C channel
    "wireless/quality/", // a connection's quality controller and statistics
    "wireless/stream/",  // the connection record, its stream sources and the transport
    "wireless/session/", // the RTSP session with its framing, the parameters
    "wireless/rtsp/",    // the link that accepts a sink and runs its session
    "wireless/server/",  // the owner
};
constexpr const char* kWirelessOwner = "wireless/server/";

// The folder of wireless/ a path is in ("wireless/" for a file directly
// there), and its place in the order (none for a folder not in it).
struct WirelessPart {
    std::string folder;
    std::optional<size_t> rank;
};

WirelessPart WirelessPartOf(const std::string& path)
{
    const size_t slash = path.find('/', std::string("wireless/").size());
    WirelessPart part{slash == std::string::npos ? "wireless/" : path.substr(0, slash + 1), std::nullopt};
    for (size_t i = 0; i < std::size(kWirelessParts); ++i)
        if (part.folder == kWirelessParts[i])
            part.rank = i;
    return part;
}

// Why a part of the wireless-display server may not include the header;
// nothing when it may, or when the file or the header is no such part's.
std::optional<std::string> WirelessPartViolation(const std::string& file, const std::string& header)
{
    if (!StartsWith(file, "wireless/") || !StartsWith(header, "wireless/"))
        return std::nullopt;
    const WirelessPart from = WirelessPartOf(file);
    const WirelessPart to = WirelessPartOf(header);
    if (!from.rank)
        return from.folder + " is not among the parts of the server";
    if (!to.rank)
        return header + " is in " + to.folder + ", which is not among the parts of the server";
    if (*to.rank <= *from.rank)
        return std::nullopt;
    if (to.folder == kWirelessOwner)
        return from.folder + " may not include its owner's " + header + ": it holds the interface it uses";
    return from.folder + " may not include " + header + ": " + to.folder + " comes after it";
}

// The tests that may use the areas: those of the host's entry, which
// composes them, and of the tools that read an area's files.
bool TestsOfAreasUsers(const std::string& file)
{
    return StartsWith(file, "tests/host/") || StartsWith(file, "tests/tools/");
}

// Why the file may not include the header; nothing when it may.
std::optional<std::string> Violation(const std::string& file, const std::string& header)
{
    // The tests of a layer, and the helpers all tests share, use no area.
    if (StartsWith(file, "tests/"))
        return AreaOf(header) && !TestsOfAreasUsers(file)
                   ? std::optional<std::string>(file.substr(0, file.find('/', 6) + 1) + " may not include an area's " +
                                                header)
                   : std::nullopt;
    const auto allowed = [&](const std::vector<const char*>& prefixes) {
        for (const char* prefix : prefixes)
            if (StartsWith(header, prefix))
                return true;
        return false;
    };
    for (const Layer& layer : kLayers) {
        if (StartsWith(file, layer.folder)) {
            if (allowed(layer.mayInclude))
                return WirelessPartViolation(file, header);
            return std::string(layer.folder) + " may not include " + header;
        }
    }
    if (const auto area = AreaOf(file)) {
        const auto other = AreaOf(header);
        if (other && *other != *area)
            return "the " + *area + " area may not include another area's " + header;
        // An area's tests use any helper of the tests, never another area's.
        if (InAreaTests(file))
            return std::nullopt;
        if (other)
            return InAreaTests(header) ? "the " + *area + " area's code may not include its tests' " + header
                                       : std::optional<std::string>();
        if (allowed(kAreaMayInclude))
            return std::nullopt;
        return "the " + *area + " area may not include " + header;
    }
    if (StartsWith(file, "sorvek/") && AreaOf(header)) {
        const bool moduleHeader = header.size() > 8 && header.compare(header.size() - 8, 8, "Module.h") == 0;
        if (file == kModuleList && moduleHeader)
            return std::nullopt;
        if (file == kModuleList)
            return std::string(kModuleList) + " names the areas by their modules only, not " + header;
        return file + " may not include " + header + ": only " + kModuleList + " names the areas";
    }
    return std::nullopt; // the programs' other files, tools, tests and benchmarks
}

// A file including a header, and whether it may.
struct Case {
    const char* file;
    const char* header;
    bool allowed;
};

template <size_t N>
void ExpectVerdicts(const Case (&cases)[N])
{
    for (const Case& c : cases)
        EXPECT_EQ(!Violation(c.file, c.header).has_value(), c.allowed) << c.file << " including " << c.header;
}

TEST(DependencyRules, TellWhatALayerMayInclude)
{
    const Case cases[] = {
        {"platform/Window.cpp", "platform/Desktop.h", true},
        {"platform/Window.cpp", "core/base/Log.h", false},
        {"standins/vyxlib/VyxLib.cpp", "interfaces/VyxLib.h", true},
        {"core/base/VyxApi.cpp", "core/host/EventManager.h", false},
        {"core/base/Log.cpp", "platform/Shell.h", true},
        {"core/host/UIThread.cpp", "ui/common/HiddenPreloadWindow.h", false},
        {"core/host/Lifecycle.cpp", "core/base/Log.h", true},
        {"core/host/Lifecycle.cpp", "areas/home/runtime/Notifications.h", false},
        {"ui/common/BaseUiModel.cpp", "core/host/Lifecycle.h", true},
        {"ui/common/BaseUiModel.cpp", "areas/home/pages/Launcher.h", false},
        {"ui/common/IdentifyWindow.cpp", "areas/display/runtime/DnDServices.h", false},
        {"ui/common/IdentifyWindow.cpp", "core/host/DisplayTopology.h", true},
        {"areas/home/runtime/SystemTray.cpp", "areas/home/pages/Launcher.h", true},
        {"areas/home/pages/Launcher.cpp", "areas/home/runtime/Notifications.h", true},
        {"areas/home/runtime/SystemTray.cpp", "areas/video/runtime/VideoRuntime.h", false},
        {"areas/display/pages/DisplayUI.cpp", "areas/display/runtime/DnDServices.h", true},
        {"areas/display/pages/DisplayUI.cpp", "areas/gaming/pages/GameManager.h", false},
        {"areas/gaming/runtime/GameManagerRuntime.cpp", "tests/support/Wait.h", false},
        {"areas/display/runtime/DnDServices.cpp", "areas/display/tests/support/WydexTestSupport.h", false},
        {"areas/video/tests/VideoPageTest.cpp", "tests/support/Wait.h", true},
        {"areas/video/tests/VideoPageTest.cpp", "standins/vyxlib/VyxMachine.h", true},
        {"areas/video/tests/VideoPageTest.cpp", "areas/video/tests/support/VideoTestSupport.h", true},
        {"areas/video/tests/VideoPageTest.cpp", "areas/display/tests/support/WydexTestSupport.h", false},
        {"wireless/Server.cpp", "core/host/EventManager.h", false},
        {"wireless/common/CWDUtility.cpp", "core/base/Log.h", false},
        {"cleanup/Utility.cpp", "core/base/Log.h", true},
        {"sorvek/HostEntry.cpp", "areas/home/runtime/SystemTray.h", false},
        {"sorvek/HostEntry.cpp", "ui/common/KXApplicationWindow.h", true},
        {"sorvek/HostEntry.cpp", "core/host/AreaModule.h", true},
        {"sorvek/HostUserInterface.cpp", "areas/home/pages/Launcher.h", false},
        {"sorvek/HostModules.cpp", "areas/video/VideoModule.h", true},
        {"sorvek/HostModules.cpp", "areas/video/pages/VideoTile.h", false},
        {"sorvek/HostModules.cpp", "areas/video/runtime/VideoRuntime.h", false},
        {"core/host/DeferredUI.cpp", "areas/home/pages/Launcher.h", false},
        {"core/Entry.cpp", "areas/home/runtime/SystemTray.h", false},
        {"tests/core/UIThreadTest.cpp", "areas/home/pages/Launcher.h", false},
        {"tests/support/QmlParticipants.h", "areas/home/pages/Launcher.h", false},
        {"tests/core/DisplayTopologyTest.cpp", "core/host/DisplayTopology.h", true},
        {"tests/host/SingletonOrderTest.cpp", "areas/home/runtime/SystemTray.h", true},
        {"tests/tools/GamesToolTest.cpp", "areas/gaming/runtime/RuntimeGameDatabase.h", true},
    };
    ExpectVerdicts(cases);
}

TEST(DependencyRules, KeepTheWirelessPartsFromTheirOwner)
{
    const Case cases[] = {
        {"wireless/rtsp/CWDRTSPLinkManager.cpp", "wireless/server/CMirova_WD1.h", false},
        {"wireless/session/RTSPClientSession.h", "wireless/server/CMirova.h", false},
        {"wireless/quality/CWDQOS2.cpp", "wireless/server/CMirova.h", false},
        {"wireless/common/CWDActiveConnection.h", "wireless/server/CMirova_WD1.h", false},
        {"wireless/stream/CWDStreamSourceKodo.cpp", "wireless/server/CWDDisplayTracker.h", false},
        {"wireless/rtsp/CWDRTSPLinkManager.cpp", "wireless/rtsp/IWDLinkOwner.h", true},
        {"wireless/rtsp/CWDRTSPLinkManager.h", "wireless/session/RTSPClientSession.h", true},
        {"wireless/stream/CWDStreamSourceBase.h", "wireless/quality/CWDQOS2.h", true},
        {"wireless/server/CMirova_WD1.cpp", "wireless/server/CMirova_WD1.h", true},
        {"wireless/server/COvrinMirovaMain.h", "wireless/server/CMirova_WD1.h", true},
        {"wireless/server/CMirova.h", "wireless/stream/IWDStreamOwner.h", true},
        {"tests/wireless/ServerFixture.h", "wireless/server/CMirova_WD1.h", true},
        {"bench/WfdSessionBench.cpp", "wireless/server/CMirova_WD1.h", true},
        {"wireless/hdcp/HDCP.cpp", "core/host/EventManager.h", false},
    };
    ExpectVerdicts(cases);
    EXPECT_EQ(Violation("wireless/rtsp/CWDConnectionManager.cpp", "wireless/server/CMirova_WD1.h"),
              "wireless/rtsp/ may not include its owner's wireless/server/CMirova_WD1.h: it holds the interface it "
              "uses");
}

TEST(DependencyRules, KeepTheWirelessPartsInOneOrder)
{
    const Case cases[] = {
        // Down the order, and inside a part.
        {"wireless/hdcp/HDCP.h", "wireless/common/CWDSocket.h", true},
        {"wireless/stream/CWDStreamSourceBase.h", "wireless/quality/IWDStreamQualityTarget.h", true},
        {"wireless/stream/CWDActiveConnection.cpp", "wireless/stream/CWDStreamSourceBase.h", true},
        {"wireless/session/RTSPClientSession.h", "wireless/hdcp/RemoteI2C.h", true},
        {"wireless/session/RTSPClientSession.h", "wireless/stream/CWDActiveConnection.h", true},
        {"wireless/rtsp/CWDRTSPLinkManager.h", "wireless/session/RTSPClientSession.h", true},
        {"wireless/server/CMirova.cpp", "wireless/quality/CWDQOS2.h", true},
        // Up the order: each of these once made a circle.
        {"wireless/common/CWDActiveConnection.cpp", "wireless/stream/CWDStreamSourceBase.h", false},
        {"wireless/common/CWDActiveConnection.cpp", "wireless/quality/CWDQOS2.h", false},
        {"wireless/quality/CWDQOS2.h", "wireless/stream/WDStreamTypes.h", false},
        {"wireless/session/RTSPClientSession.h", "wireless/rtsp/RTSPFraming.h", false},
        {"wireless/hdcp/HDCP.cpp", "wireless/session/WFDParameterSet.h", false},
        {"wireless/stream/IWDStreamOwner.h", "wireless/server/CMirova.h", false},
        // A folder outside the order, either way.
        {"wireless/video/Source.cpp", "wireless/common/CWDUtility.h", false},
        {"wireless/server/CMirova.cpp", "wireless/video/Source.h", false},
        {"wireless/Server.cpp", "wireless/common/CWDUtility.h", false},
        // Not a part: the tests, the tools and the benchmarks use any.
        {"tests/wireless/QualityControlTest.cpp", "wireless/quality/CWDQOS2.h", true},
        {"tools/wdprobe.cpp", "wireless/session/RTSPFraming.h", true},
    };
    ExpectVerdicts(cases);
    EXPECT_EQ(Violation("wireless/quality/CWDQOS2.h", "wireless/stream/WDStreamTypes.h"),
              "wireless/quality/ may not include wireless/stream/WDStreamTypes.h: wireless/stream/ comes after it");
    EXPECT_EQ(Violation("wireless/video/Source.cpp", "wireless/common/CWDUtility.h"),
              "wireless/video/ is not among the parts of the server");
}

TEST(DependencyRules, HoldOverTheWholeTree)
{
    const fs::path root = KX_SOURCE_DIR;
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> violations;
    int filesRead = 0;
    for (const char* top :
         {"platform", "interfaces", "standins", "core", "ui", "areas", "wireless", "cleanup", "sorvek", "tests"}) {
        if (!fs::is_directory(root / top))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            ++filesRead;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include))
                    continue;
                if (auto why = Violation(file, match[1]))
                    violations.push_back(file + ":" + std::to_string(number) + ": " + *why);
            }
        }
    }
    EXPECT_GT(filesRead, 50) << "the sources were not found under " << root;
    for (const std::string& violation : violations)
        ADD_FAILURE() << violation;
}

// The names of the folders directly in the folder.
std::set<std::string> FoldersIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            names.insert(entry.path().filename().string());
    return names;
}

// Every first capture of the pattern over the file's lines.
std::set<std::string> Captures(const fs::path& file, const std::regex& pattern)
{
    std::set<std::string> found;
    std::ifstream in(file);
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, pattern))
            found.insert(match[1].str());
    return found;
}

// An area's name as its classes begin: "gaming" -> "Gaming".
std::string Capitalized(std::string name)
{
    if (!name.empty())
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

TEST(AreaRules, EachAreaIsOneFolderWithOneFrontDoor)
{
    // An area is its folder areas/<area>/, its library kx<area> (one
    // kx_area line of the root CMakeLists.txt) and its module object
    // areas/<area>/<Area>Module.h, which the host's module list includes.
    const fs::path root = KX_SOURCE_DIR;
    const std::set<std::string> folders = FoldersIn(root / "areas");
    EXPECT_GE(folders.size(), 5u) << "the areas were not found under " << root;
    EXPECT_EQ(Captures(root / "CMakeLists.txt", std::regex(R"(^kx_area\((\w+))")), folders)
        << "the root CMakeLists.txt makes an area's library with kx_area(<folder>)";
    // The module list includes areas/<area>/<Area>Module.h for each.
    std::set<std::string> modules;
    for (const std::string& area : folders)
        modules.insert(area + "/" + Capitalized(area));
    EXPECT_EQ(Captures(root / kModuleList, std::regex(R"re(^#include "areas/(\w+/\w+)Module\.h")re")), modules)
        << kModuleList << " lists each area's module, named for its folder, and no other";
    for (const std::string& area : folders) {
        const std::string name = Capitalized(area);
        EXPECT_TRUE(fs::is_regular_file(root / "areas" / area / (name + "Module.h")))
            << "areas/" << area << " has no front door " << name << "Module.h";
    }

    // Nothing of an area lives outside its folder: the shared user
    // interface holds only its common part and the pictures' generator
    // (which draws each area's list), and the tests' folders are
    // those of the layers and programs beside the areas, and the sweep of
    // every program's files.
    EXPECT_FALSE(fs::exists(root / "runtime"));
    EXPECT_EQ(FoldersIn(root / "ui"), (std::set<std::string>{"common", "images"}));
    EXPECT_EQ(FoldersIn(root / "Qml"), std::set<std::string>{"Common"});
    const std::set<std::string> testFolders = {"cleanup",   "core",    "host",  "platform", "standins", "structure",
                                               "support",   "sweep",   "tools", "ui",       "wireless"};
    for (const std::string& folder : FoldersIn(root / "tests"))
        EXPECT_TRUE(testFolders.count(folder))
            << "tests/" << folder << " is no layer's: an area's tests live in its folder";
    EXPECT_EQ(FoldersIn(root / "tests" / "ui"), (std::set<std::string>{"common", "controls", "scenes"}));
}

// The shared libraries a program may not load, by the start of their names.
struct LinkRule {
    std::vector<const char*> programs;
    std::vector<const char*> mayNotLoad;
};

const LinkRule kLinkRules[] = {
    // Qt Core at most: the clean-up utility, whose engine's library uses it,
    // and the host, whose user-interface module brings the rest.
    {{"sweepora", "sorvek"}, {"libQt5Gui", "libQt5Widgets", "libQt5Qml", "libQt5Quick", "libcurl"}},
    // Qt's pictures and clipboard, no user interface: the accessibility
    // client, and the generator that draws the pictures as the tree builds.
    {{"kxaccess", "kximagegen"}, {"libQt5Widgets", "libQt5Qml", "libQt5Quick", "libcurl"}},
    // Qt, but no HTTP (libcurl comes with the host's first download): the
    // host's user-interface module, the game library's tool, which runs the
    // gaming area's own library code, and the scene viewer of the shared
    // controls.
    {{"sorvekui.so", "kxgames", "kxscene"}, {"libcurl"}},
};

// Every other program (the wireless-display server, the clean-up wrapper, the
// programs the machine carries and the tools a user or a script runs from a
// terminal) loads no Qt and no libcurl.
const LinkRule kEveryOtherProgram = {{}, {"libQt5", "libcurl"}};

const LinkRule& RuleOf(const std::string& program)
{
    for (const LinkRule& rule : kLinkRules)
        for (const char* name : rule.programs)
            if (program == name)
                return rule;
    return kEveryOtherProgram;
}

// Why the program may not load the library; nothing when it may.
std::optional<std::string> LinkViolation(const std::string& program, const std::string& library)
{
    for (const char* prefix : RuleOf(program).mayNotLoad)
        if (StartsWith(library, prefix))
            return program + " may not load " + library;
    return std::nullopt;
}

// Every program the tree builds, by its path: the build names them all.
std::vector<fs::path> Programs()
{
    std::vector<fs::path> programs;
    std::string all = KX_PROGRAMS;
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = std::min(all.find(':', start), all.size());
        if (end > start)
            programs.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return programs;
}

// The file names of the shared libraries the program loads, as the dynamic
// loader finds them (ldd: those it links and those they link).
std::vector<std::string> LoadedLibraries(const fs::path& program)
{
    std::vector<std::string> libraries;
    const std::string command = "ldd '" + program.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return libraries;
    char line[4096];
    static const std::regex kLibrary(R"(^\s*(\S+\.so[^\s]*))");
    while (std::fgets(line, sizeof line, pipe)) {
        std::cmatch match;
        if (std::regex_search(line, match, kLibrary))
            libraries.push_back(fs::path(match[1].str()).filename().string());
    }
    ::pclose(pipe);
    return libraries;
}

TEST(LinkRules, TellWhatAProgramMayLoad)
{
    const struct {
        const char* program;
        const char* library;
        bool allowed;
    } cases[] = {
        {"mirovasvc", "libQt5Core.so.5", false},
        {"mirovasvc", "libcurl.so.4", false},
        {"mirovasvc", "libstdc++.so.6", true},
        {"kxreg", "libQt5Core.so.5", false},
        {"sweeporastub", "libQt5Widgets.so.5", false},
        {"sweepora", "libQt5Core.so.5", true},
        {"sweepora", "libQt5Quick.so.5", false},
        {"sweepora", "libcurl-gnutls.so.4", false},
        {"sorvek", "libQt5Core.so.5", true},
        {"sorvek", "libQt5Quick.so.5", false},
        {"sorvekui.so", "libQt5Quick.so.5", true},
        {"kxdriver", "libQt5Core.so.5", false},
        {"a-new-tool", "libQt5Core.so.5", false},
        {"a-new-tool", "libc.so.6", true},
        {"kxaccess", "libQt5Gui.so.5", true},
        {"kxaccess", "libQt5Quick.so.5", false},
        {"kxgames", "libQt5Quick.so.5", true},
        {"kxgames", "libcurl.so.4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!LinkViolation(c.program, c.library).has_value(), c.allowed) << c.program << " loading " << c.library;
}

TEST(LinkRules, HoldForEveryProgram)
{
    const auto programs = Programs();
    const auto has = [&](const char* name) {
        return std::any_of(programs.begin(), programs.end(), [&](const fs::path& p) { return p.filename() == name; });
    };
    for (const char* known : {"sorvek", "sweepora", "sweeporastub", "mirovasvc", "kxreg", "kxdriver", "kxaccess"})
        EXPECT_TRUE(has(known)) << "the build's list of programs lacks " << known;
    for (const fs::path& program : programs) {
        const auto libraries = LoadedLibraries(program);
        ASSERT_FALSE(libraries.empty()) << "ldd found no library of " << program;
        for (const std::string& library : libraries)
            if (auto why = LinkViolation(program.filename().string(), library))
                ADD_FAILURE() << *why;
    }
    // The checker sees what a module that does use Qt Quick loads.
    const auto module = LoadedLibraries(fs::path(KX_BIN_DIR) / "sorvekui.so");
    EXPECT_TRUE(
        std::any_of(module.begin(), module.end(), [](const std::string& l) { return StartsWith(l, "libQt5Quick"); }));
}

// The file names of the shared objects a running process has mapped, from
// /proc/PID/maps: what it linked and what it loaded since.
std::vector<std::string> MappedLibraries(int pid)
{
    std::vector<std::string> libraries;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string name = fs::path(line.substr(slash)).filename().string();
        if (name.find(".so") != std::string::npos &&
            std::find(libraries.begin(), libraries.end(), name) == libraries.end())
            libraries.push_back(name);
    }
    return libraries;
}

bool Maps(const std::vector<std::string>& libraries, const std::string& prefix)
{
    return std::any_of(libraries.begin(), libraries.end(),
                       [&](const std::string& library) { return StartsWith(library, prefix); });
}

// What the dynamic loader reported (LD_DEBUG=files) of one process: the
// program's file name and, for each shared object it loaded, the object whose
// need brought it in (empty for the program's own and for one loaded by
// name at run time).
struct LoaderReport {
    std::string program;
    std::vector<std::string> files;
    std::map<std::string, std::string> neededBy;
    std::set<std::string> loadedByName;
};

// The reports of the files "<folder>/ld.<pid>", one per process, by the
// program's file name (the runs of one program together).
std::map<std::string, LoaderReport> LoadedWhileRunning(const fs::path& folder)
{
    std::map<std::string, LoaderReport> reports;
    static const std::regex kProgram(R"(initialize program: (\S+))");
    static const std::regex kFile(R"(\bfile=(\S+) \[\d+\];\s+(needed|dynamically loaded) by (\S+))");
    const auto name = [](const std::string& path) { return fs::path(path).filename().string(); };
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path());
        LoaderReport report;
        std::string line;
        std::smatch match;
        while (std::getline(file, line)) {
            if (report.program.empty() && std::regex_search(line, match, kProgram)) {
                report.program = name(match[1].str());
            } else if (std::regex_search(line, match, kFile)) {
                const std::string library = name(match[1].str());
                report.files.push_back(library);
                if (match[2].str() == "needed")
                    report.neededBy.emplace(library, name(match[3].str()));
                else
                    report.loadedByName.insert(library);
            }
        }
        if (report.program.empty())
            continue;
        // A program that ran more than once reports each run.
        LoaderReport& all = reports[report.program];
        all.program = report.program;
        all.files.insert(all.files.end(), report.files.begin(), report.files.end());
        all.neededBy.insert(report.neededBy.begin(), report.neededBy.end());
        all.loadedByName.insert(report.loadedByName.begin(), report.loadedByName.end());
    }
    return reports;
}

// The object that brought the library into the process: the library loaded
// by name at run time whose needs led to it, else the program itself.
std::string BroughtBy(const LoaderReport& report, std::string library)
{
    for (std::size_t depth = 0; depth < report.neededBy.size() + 1; ++depth) {
        if (report.loadedByName.count(library))
            return library;
        const auto parent = report.neededBy.find(library);
        if (parent == report.neededBy.end())
            break;
        library = parent->second;
    }
    return report.program;
}

// The wireless-display server loads no Qt and no libcurl, whatever brings a
// library in. It captures and encodes through the encoder library (vexo64),
// whose own libraries (FFmpeg's, the X client libraries of its screen
// capture) it may load through that library only: the server itself and
// the display-control library it loads bring in no X library.
std::optional<std::string> WirelessLoadViolation(const LoaderReport& report, const std::string& library)
{
    if (auto why = LinkViolation("mirovasvc", library))
        return why;
    const std::string broughtBy = BroughtBy(report, library);
    if (StartsWith(broughtBy, "vexo64"))
        return std::nullopt;
    for (const char* x : {"libX11", "libxcb", "libXext"})
        if (StartsWith(library, x))
            return "mirovasvc may not load " + library + " except through the encoder library (brought by " + broughtBy +
                   ")";
    return std::nullopt;
}

TEST(LoadRules, TellWhatTheWirelessServerMayLoadAndThroughWhat)
{
    LoaderReport report;
    report.program = "mirovasvc";
    report.loadedByName = {"vexo64.so", "vyxlibxx.so"};
    report.neededBy = {{"libavcodec.so.59", "vexo64.so"}, {"libX11.so.6", "libavcodec.so.59"},
                       {"libxcb.so.1", "vyxlibxx.so"}, {"libXext.so.6", "mirovasvc"},
                       {"libQt5Core.so.5", "vexo64.so"}};
    const struct {
        const char* library;
        bool allowed;
    } cases[] = {
        {"libavcodec.so.59", true},  {"libX11.so.6", true},   {"libxcb.so.1", false},
        {"libXext.so.6", false},     {"libQt5Core.so.5", false}, {"libstdc++.so.6", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!WirelessLoadViolation(report, c.library).has_value(), c.allowed) << c.library;
}

TEST(LoadRules, HoldForTheRunningWirelessServer)
{
    // In its default (encoder) mode the server loads the display-control
    // library as it starts its object and the encoder library right after,
    // before any sink connects, each with whatever it needs. Once both are
    // mapped the server is stopped; the loader's report then holds all it
    // loaded.
    KxTest::TempMachine machine;
    const fs::path folder = machine.Root() / "loader";
    fs::create_directories(folder);
    ::setenv("LD_DEBUG", "files", 1);
    ::setenv("LD_DEBUG_OUTPUT", (folder / "ld").c_str(), 1);
    const std::optional<int> pid = Platform::StartProcess(fs::path(KX_BIN_DIR) / "mirovasvc", {}, false);
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
    ASSERT_TRUE(pid);
    const bool started = KxTest::WaitUntil([&] {
        const auto mapped = MappedLibraries(*pid);
        return Maps(mapped, "vyxlibxx") && Maps(mapped, "vexo64");
    });
    Platform::StopMachineProcesses("mirovasvc");
    Platform::WaitProcess(*pid, 30000);
    ASSERT_TRUE(started) << "mirovasvc did not load the display-control and encoder libraries";
    const auto loaded = LoadedWhileRunning(folder);
    ASSERT_EQ(loaded.count("mirovasvc"), 1u) << "the loader reported nothing of mirovasvc";
    const LoaderReport& report = loaded.at("mirovasvc");
    for (const std::string& library : report.files)
        if (auto why = WirelessLoadViolation(report, library))
            ADD_FAILURE() << *why << " (loaded while it runs)";
}

TEST(LoadRules, HoldForTheCleanUpUtilityAsItRuns)
{
    // A silent run loads the clean-up engine's library and starts the
    // programs it needs; the loader reports what each of them loaded.
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    const fs::path folder = machine.Root() / "loader";
    fs::create_directories(folder);
    ::setenv("LD_DEBUG", "files", 1);
    ::setenv("LD_DEBUG_OUTPUT", (folder / "ld").c_str(), 1);
    KxTest::RunTool("sweepora", KxTest::kFullSilentRun);
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
    const auto loaded = LoadedWhileRunning(folder);
    ASSERT_EQ(loaded.count("sweepora"), 1u) << "the loader reported nothing of sweepora";
    EXPECT_TRUE(Maps(loaded.at("sweepora").files, "Cleanup.so")) << "sweepora did not load the clean-up engine";
    for (const auto& [program, report] : loaded)
        for (const std::string& library : report.files)
            if (auto why = LinkViolation(program, library))
                ADD_FAILURE() << *why << " (loaded while it runs)";
}

} // namespace
