#pragma once

#include <filesystem>

namespace zarn::desktop::commands {

// The source tree the program was built from, where a development run finds
// the plugin marketplace: known to every program that links the core
// (source_tree/build_tree.cpp, a library of its own), empty in the installed
// program, which defines it itself (source_tree/installed.cpp).
[[nodiscard]] std::filesystem::path source_tree();

}  // namespace zarn::desktop::commands
