#include "cleanup/CommandLine.h"

namespace Sweepora {

CommandLine ParseCommandLine(const std::string& text)
{
    CommandLine line;
    line.silent = text.find("silent") != std::string::npos;
    if (!line.silent)
        return line;
    const size_t blank = text.find(' ');
    const std::string components = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    line.driverPasses = components.empty() || components.find("DisplayDriver") != std::string::npos;
    if (components.find(';') == std::string::npos)
        return line;
    size_t start = 0;
    for (size_t end = components.find(';'); end != std::string::npos; end = components.find(';', start)) {
        line.components.push_back(components.substr(start, end - start));
        start = end + 1;
    }
    if (start < components.size())
        line.components.push_back(components.substr(start));
    return line;
}

std::string JoinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += (i > 1 ? " " : "") + std::string(argv[i]);
    return text;
}

} // namespace Sweepora
