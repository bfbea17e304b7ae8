#include "tests/support/TempMachine.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace KxTest {

TempMachine::TempMachine()
{
    const char* env = std::getenv("KX_MACHINE_ROOT");
    if (env)
        previous_ = env;
    std::string pattern = (std::filesystem::temp_directory_path() / "kxmachine-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary machine root");
    root_ = pattern;
    setenv("KX_MACHINE_ROOT", root_.c_str(), 1);
    Platform::SetMachineRoot(root_);
    Platform::MachineRoot(); // seeds the new root from the default fixture
}

TempMachine::~TempMachine()
{
    // A pending count of repeated debug output goes to the machine it was
    // output on; written at exit, it would make the removed root again.
    Platform::FlushDebugOutput();
    Platform::SetMachineRoot(previous_);
    if (previous_.empty())
        unsetenv("KX_MACHINE_ROOT");
    else
        setenv("KX_MACHINE_ROOT", previous_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path BinDir()
{
    const char* env = std::getenv("KX_BIN_DIR");
    if (env && *env)
        return env;
#ifdef KX_BIN_DIR
    return KX_BIN_DIR;
#else
    return {};
#endif
}

static std::string ShellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Whether a run of this tool is checked for leaks at its exit. The tools
// that drive and read the machine run over a thousand times in the tests,
// and the leak check at exit (which reads some 10 MB of the sanitizer's own
// memory) took a third of each such run's time: it is kept for the tests of
// the tool itself.
static bool ChecksLeaksOf(const std::string& tool)
{
    static const std::set<std::string> driving{"kxaccess", "kxdesktop", "kxdriver", "kxreg"};
    if (driving.count(tool) == 0)
        return true;
    const char* checked = std::getenv("KX_LEAK_CHECKED_TOOLS");
    std::istringstream names(checked ? checked : "");
    for (std::string name; names >> name;)
        if (name == tool)
            return true;
    return false;
}

int RunTool(const std::string& tool, const std::vector<std::string>& args, std::string* output)
{
    std::string cmd;
    // The sanitizer reads its options left to right: a later one wins.
    if (const char* options = std::getenv("ASAN_OPTIONS"); options && !ChecksLeaksOf(tool))
        cmd = "ASAN_OPTIONS=" + ShellQuote(std::string(options) + ":detect_leaks=0") + " ";
    cmd += ShellQuote((BinDir() / tool).string());
    for (const auto& a : args)
        cmd.append(" ").append(ShellQuote(a));
    cmd += " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buf{};
    std::string out;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    int status = pclose(pipe);
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DebugOutput()
{
    return Platform::ReadFile(Platform::MachineRoot() / "debug" / "output.log").value_or("");
}

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    if (what.empty())
        return 0;
    std::size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace KxTest
