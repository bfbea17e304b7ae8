/*
 * Turns the program's arguments into the settings of a run and holds the usage texts.
 * JoinArguments makes one string of argv, and ParseCommandLine searches that string rather than
 * separate arguments, passing the component text through two local helpers. AsksForHelp looks at
 * argv itself, so it needs no parsed result. Nothing here keeps state between calls.
 */
#include "cleanup/CommandLine.h"

#include <cstdio>
#include <string_view>

namespace Sweepora {

namespace {

// The component text of a silent run's command line.
std::string ComponentText(const std::string& text)
{
    // With a blank at the very end, blank + 1 equals the length, which substr accepts: "silent "
    // gives an empty text, while "silent" gives itself.
    const size_t blank = text.find(' ');
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

std::vector<std::string> ComponentKeys(const std::string& components)
{
    std::vector<std::string> keys;
    if (components.find(';') == std::string::npos)
        return keys;
    size_t start = 0;
    // "A;;B" gives "A", "" and "B"; after "A;" start equals the length, so the check below adds no
    // empty last key.
    for (size_t end = components.find(';'); end != std::string::npos; end = components.find(';', start)) {
        keys.push_back(components.substr(start, end - start));
        start = end + 1;
    }
    if (start < components.size())
        keys.push_back(components.substr(start));
    return keys;
}

} // namespace

CommandLine ParseCommandLine(const std::string& text)
{
    CommandLine line;
    line.silent = text.find("silent") != std::string::npos;
    // Leaves the defaults standing: driver passes on, no keys.
    if (!line.silent)
        return line;
    const std::string components = ComponentText(text);
    // "silent A;B" turns the passes off and yields two keys; "silent DisplayDriver" turns them on
    // and yields none.
    line.driverPasses = components.empty() || components.find("DisplayDriver") != std::string::npos;
    line.components = ComponentKeys(components);
    return line;
}

// GCC 12's optimiser reports an overlapping memcpy (-Wrestrict) inside
// std::string for "literal" + std::string below: a known false positive
// (GCC bug 105651), the two strings never share memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string JoinArguments(int argc, char** argv)
{
    std::string text;
    // Starts at 1 to skip the program's name. The bounds between arguments are lost: one argument
    // "silent A;" reads the same as two.
    for (int i = 1; i < argc; ++i)
        text += (i > 1 ? " " : "") + std::string(argv[i]);
    return text;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // The view makes == compare characters, not pointers; only a whole argument matches.
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "/?")
            return true;
    }
    return false;
}

// The header's extern declaration gives this const pointer external linkage; without it the name
// would be local to this file.
const char* const kUtilityUsage =
    "Usage: sweepora [silent [COMPONENTS]]\n"
    "Removes the maker's display and audio drivers, their devices and driver packages, its installed\n"
    "products and the traces its clean-up configuration lists.\n"
    "\n"
    "  sweepora                        asks for confirmation, removes everything and shows the finish\n"
    "                                  dialog; a confirmation no one can give removes nothing\n"
    "  sweepora silent DisplayDriver   removes everything without asking\n"
    "  sweepora silent                 removes the products and the listed traces; the driver packages,\n"
    "                                  devices and standalone drivers stay\n"
    "  sweepora silent KEY;[KEY;]...   removes only what the configuration's entries of these keys list\n"
    "  sweepora --help | -h | /?       prints this text and changes nothing\n"
    "\n"
    "Exit codes: 0 success, nothing to do or cancelled; 1 done with warnings; 2 failed (also when the\n"
    "confirmation could not be read or another clean-up run is under way).\n";

const char* const kWrapperUsage =
    "Usage: sweeporastub [silent [COMPONENTS]]\n"
    "Writes the clean-up utility sweepora and its engine into the user's temporary folder, starts it\n"
    "with these arguments and ends with its exit code (see sweepora --help); 10 when they could not be\n"
    "written, 11 when the utility did not start.\n"
    "\n"
    "  sweeporastub --help | -h | /?   prints this text and changes nothing\n";

int PrintUsage(const char* usage)
{
    // Output may be buffered, so a failed write can first show in the flush.
    return std::fputs(usage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace Sweepora
