#include "cleanup/CommandLine.h"

namespace Sweepora {

namespace {

// The component text of a silent run's command line.
std::string ComponentText(const std::string& text)
{
    const size_t blank = text.find(' ');
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

std::vector<std::string> ComponentKeys(const std::string& components)
{
    std::vector<std::string> keys;
    if (components.find(';') == std::string::npos)
        return keys;
    size_t start = 0;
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
    if (!line.silent)
        return line;
    const std::string components = ComponentText(text);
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
    for (int i = 1; i < argc; ++i)
        text += (i > 1 ? " " : "") + std::string(argv[i]);
    return text;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace Sweepora
