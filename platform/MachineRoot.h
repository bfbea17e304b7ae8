#pragma once
// The simulated machine lives under one folder, the machine root.
#include <filesystem>
#include <string>

namespace Platform {

// The machine root: the path set by SetMachineRoot, else $KX_MACHINE_ROOT,
// else a per-user default ($XDG_DATA_HOME or ~/.local/share, + "kx-machine").
// A new or empty root is seeded from the default fixture on first use. A root
// that cannot be made or seeded (below a file, on a read-only or full disk)
// or that is not a folder ends the process with exit code 1, its path and
// the reason on standard error: nothing the programs do works without it.
std::filesystem::path MachineRoot();

// Overrides the machine root for this process (tests); an empty path goes
// back to the environment. The new root is seeded when empty.
void SetMachineRoot(const std::filesystem::path& root);

// The folder the default fixture is copied from: "machine" beside the
// program, else the source tree's resources/machine.
std::filesystem::path DefaultFixtureDir();

// Copies the fixture into root when root is missing or empty. Returns false
// when the copy failed (the root is then left as it was), with the reason in
// why when given.
bool SeedMachineRoot(const std::filesystem::path& root, const std::filesystem::path& fixture,
                     std::string* why = nullptr);

} // namespace Platform
