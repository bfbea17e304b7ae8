// kxdriver: looks at and changes the simulated graphics hardware, and talks
// to the display-control library inside running programs.
//
//   kxdriver show                    adapters and displays of the machine
//   kxdriver event N                 fires driver event N in every running library
//   kxdriver plug ADAPTER DISPLAY    connects a display
//   kxdriver unplug ADAPTER DISPLAY  disconnects a display
//
// ADAPTER is the library's adapter index, DISPLAY the display's number under
// that adapter, both as "show" prints them. A plug or unplug changes the
// machine file, then does what Windows and the driver do on a hot-plug:
// WM_DISPLAYCHANGE and WM_DEVICECHANGE (DBT_DEVNODES_CHANGED) go to every
// top-level window, and the driver signals its hot-plug event (10). The
// machine root comes from KX_MACHINE_ROOT. Exit code 0 on success, 1 on
// failure, 2 on bad usage.
#include "platform/Desktop.h"
#include "platform/Types.h"
#include "platform/drivers/vyxlib/VyxMachine.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kHotplugEvent = 10;
constexpr int kMaxEventNumber = 0xFFFF;
constexpr Platform::WParam DBT_DEVNODES_CHANGED = 0x0007;

const char* const kUsage =
    "usage: kxdriver show\n"
    "       kxdriver event N\n"
    "       kxdriver plug ADAPTER DISPLAY\n"
    "       kxdriver unplug ADAPTER DISPLAY\n";

struct UsageError {
    std::string text;
};

int ParseNumber(const std::string& text, const char* what, int max)
{
    int value = -1;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || value < 0 || value > max)
        throw UsageError{std::string("bad ") + what + ": '" + text + "'"};
    return value;
}

int Fail(const std::string& text)
{
    std::cerr << "kxdriver: " << text << "\n";
    return kFailed;
}

int Show(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"show takes no arguments"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    if (machine.adapters.empty()) {
        std::cout << "no adapter\n";
        return kOk;
    }
    for (const VyxSim::Adapter& a : machine.adapters) {
        const int bdf = (((a.bus & 0xFF) << 5 | (a.device & 0x1F)) << 3) | (a.function & 7);
        std::cout << "adapter " << a.index << "  bus " << a.bus << " device " << a.device << " function "
                  << a.function << " (BDF " << bdf << ")  vendor " << a.vendorId << "  "
                  << (a.present == 1 ? "present" : "not present")
                  << (a.index == machine.primaryAdapter ? "  primary" : "") << "  \"" << a.name << "\"\n";
        if (!a.aspects.empty())
            std::cout << "  aspects " << a.aspects << "\n";
        for (size_t d = 0; d < a.displays.size(); ++d) {
            const VyxSim::Display& display = a.displays[d];
            std::cout << "  display " << d << "  \"" << display.name << "\"  type " << display.type << "  connector "
                      << display.connector << "  " << (display.connected ? "connected" : "not connected") << "\n";
        }
    }
    return kOk;
}

int Event(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError{"event needs N"};
    const int number = ParseNumber(args[1], "event number", kMaxEventNumber);
    if (!VyxSim::AppendDriverEvent(number))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

int Plug(const std::vector<std::string>& args, bool connected)
{
    if (args.size() != 3)
        throw UsageError{args[0] + " needs ADAPTER and DISPLAY"};
    const int adapter = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int display = ParseNumber(args[2], "display", 0x7FFFFFFF);
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* found = machine.FindAdapter(adapter);
    if (found && display < static_cast<int>(found->displays.size()) &&
        found->displays[static_cast<size_t>(display)].connected == connected) {
        std::cout << "display " << display << " of adapter " << adapter << " is already "
                  << (connected ? "connected" : "not connected") << "\n";
        return kOk;
    }
    std::string error;
    if (!VyxSim::SetDisplayConnected(adapter, display, connected, &error))
        return Fail(error);
    // What Windows and the driver announce on a hot-plug.
    Platform::BroadcastMessage(Platform::WM_DISPLAYCHANGE, 32, (1080 << 16) | 1920);
    Platform::BroadcastMessage(Platform::WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    if (!VyxSim::AppendDriverEvent(kHotplugEvent))
        return Fail("cannot write " + VyxSim::EventFile().string());
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError{"no command"};
        const std::string& command = args[0];
        if (command == "show")
            return Show(args);
        if (command == "event")
            return Event(args);
        if (command == "plug")
            return Plug(args, true);
        if (command == "unplug")
            return Plug(args, false);
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError& e) {
        std::cerr << "kxdriver: " << e.text << "\n" << kUsage;
        return kBadUsage;
    }
}
