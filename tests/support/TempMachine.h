#pragma once
// A private, temporary machine root for tests: created from the default
// fixture, made the process's machine root (and $KX_MACHINE_ROOT, so child
// processes share it), removed again at the end.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace KxTest {

class TempMachine {
public:
    TempMachine();
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

// The folder of the built programs (build/bin).
std::filesystem::path BinDir();

// Runs a program of build/bin with arguments, with the current machine
// root; returns its exit code and collects its standard output.
// The tools that set and read the machine as a user's hand does (kxaccess,
// kxdesktop, kxdriver, kxreg) have their leaks checked only in the tests
// that name them in KX_LEAK_CHECKED_TOOLS (their own).
int RunTool(const std::string& tool, const std::vector<std::string>& args, std::string* output = nullptr);

// The debug output of the current machine ("debug/output.log"), empty while
// nothing was written.
std::string DebugOutput();

// How many times what occurs in text, without overlaps; 0 for an empty what.
std::size_t Occurrences(const std::string& text, const std::string& what);

} // namespace KxTest
