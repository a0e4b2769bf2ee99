// The installed program knows no source tree: it finds what ships with it
// beside itself, and names no path of the machine it was built on.
#include <zarn/desktop/source_tree.hpp>

namespace zarn::desktop::commands {

std::filesystem::path source_tree() { return {}; }

}  // namespace zarn::desktop::commands
