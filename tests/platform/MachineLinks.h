#pragma once
// Machine folders with symbolic links in them, for the tests of what is
// written and made through them: each arranges the machine root (root) with
// a folder outside it (outside).
#include <filesystem>

namespace KxTest {

// Users/Data is a link to the folder outside.
inline void LinkUsersDataOutside(const std::filesystem::path& root, const std::filesystem::path& outside)
{
    std::filesystem::create_directories(root / "Users");
    std::filesystem::create_directory_symlink(outside, root / "Users" / "Data");
}

// Linked is a link to the machine's own folder Real.
inline void LinkInsideTheMachine(const std::filesystem::path& root, const std::filesystem::path&)
{
    std::filesystem::create_directories(root / "Real");
    std::filesystem::create_directory_symlink(root / "Real", root / "Linked");
}

} // namespace KxTest
