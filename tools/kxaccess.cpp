// kxaccess: reads and drives the host's windows through Linux accessibility
// (AT-SPI), by the accessible names and actions their documents give.
//
//   kxaccess tree [--visible]
//   kxaccess press NAME [--window TITLE]
//   kxaccess wait NAME [TEXT] [--window TITLE] --timeout MS
//   kxaccess locate NAME [--window TITLE]
//   kxaccess focused
//   kxaccess clipboard
//
// The host is the application "sorvek" on the accessibility bus of the
// session (DBUS_SESSION_BUS_ADDRESS, or AT_SPI_BUS_ADDRESS directly); it
// registers there when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
// Names match whole and exactly; press and wait see only visible objects.
// Exit code 0 on success, 1 on failure, 2 on bad usage.
#include "tools/AccessBus.h"
#include "tools/AccessCommands.h"
#include "tools/ToolCommands.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using KxAccess::Failure;

const char* const kUsage =
    "usage: kxaccess tree [--visible]\n"
    "       kxaccess press NAME [--window TITLE]\n"
    "       kxaccess wait NAME [TEXT] [--window TITLE] --timeout MS\n"
    "       kxaccess locate NAME [--window TITLE]\n"
    "       kxaccess focused\n"
    "       kxaccess clipboard\n"
    "NAME is an accessible name, matched whole; TITLE a window's title.\n";

// A command whose failures are thrown as Failure.
std::function<int(const std::vector<std::string>&)> Failing(int (*command)(const std::vector<std::string>&))
{
    return [command](const std::vector<std::string>& args) {
        try {
            return command(args);
        } catch (const Failure& failure) {
            return KxTool::Fail("kxaccess", failure.text);
        }
    };
}

} // namespace

int main(int argc, char** argv)
{
    return KxTool::Run("kxaccess", kUsage, argc, argv, {
        {"tree", Failing(KxAccess::Tree)},
        {"press", Failing(KxAccess::Press)},
        {"wait", Failing(KxAccess::Wait)},
        {"locate", Failing(KxAccess::Locate)},
        {"focused", Failing(KxAccess::Focused)},
        {"clipboard", Failing(KxAccess::Clipboard)}
    });
}
